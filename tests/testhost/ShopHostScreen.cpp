// "shop": a stand-in for the camera as far as the shop needs one: a `shop` button that opens
// "zararuzuro://shop", the filter and collage strips (which follow the catalogue), and the
// camera route, answered by popping back here and showing what it was asked for in a status
// line ("camera: collage ID"). For flows/shop*.flow.
#include <string>

#include <kit/Router.h>
#include <kit/UI.h>

#include "CameraStrips.h"
#include "RootViewController.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"
#include "ZRCollage.h"
#include "ZREditParam.h"
#include "ZRFilterDataSource.h"
#include "kit/NotificationCenter.h"
#include "views/ArrayDataSource.h"
#include "views/ZRCollageCollectionView.h"
#include "views/ZRFilterContainerView.h"

namespace {

class ShopHostScreen : public ZRViewController {
 public:
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto root = view();
    const kit::Size screen = kit::Application::shared().screenSize();
    param_ = ZREditParam::create();

    shop_ = kit::Button::create(kit::Button::Type::System);
    shop_->setTitle("Shop");
    shop_->accessibilityIdentifier = "shop";
    shop_->setFrame({screen.width - 90, 20, 80, 40});
    shop_->touchUpInside([] { kit::Router::shared().open(ZRRouterHelper::shopRouteURL()); });
    root->addSubview(shop_);

    status_ = kit::Label::create("camera: none");
    status_->setTextAlignment(kit::TextAlignment::Center);
    status_->setFrame({0, 80, screen.width, 30});
    root->addSubview(status_);
    strip_ = kit::Label::create();
    strip_->setTextAlignment(kit::TextAlignment::Center);
    strip_->setFrame({0, 120, screen.width, 30});
    root->addSubview(strip_);

    strips_ = CameraStrips::addTo(*root, screen, param_);

    std::weak_ptr<kit::Responder> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<ShopHostScreen>(weak.lock()); };
    kit::Router::shared().registerPattern(ZRRouterHelper::cameraURL(), [self](const kit::Router::Params& p) {
      auto s = self();
      if (!s) return;
      auto setting = p.count("setting") ? p.at("setting") : "";
      auto id = p.count("id") ? p.at("id") : "";
      s->status_->setText("camera: " + setting + " " + id);
      if (s->navigationController()) s->navigationController()->popToRootViewController(true);
    });
    auto& center = kit::NotificationCenter::defaultCenter();
    for (const char* name : {ZRFilterDataSourceChangedNotification, ZRFilterContentChangeNotification})
      observers_.push_back(center.addObserver(name, [self](const kit::Notification&) {
        if (auto s = self()) s->showStrip();
      }));
    showStrip();
  }

 private:
  // How many looks the filter strip lists (its separator not counted).
  void showStrip() {
    const auto& list = *strips_.filters->filterDataSource()->items();
    long looks = 0;
    for (const auto& item : list)
      if (std::dynamic_pointer_cast<ZRFilter>(item)) ++looks;
    strip_->setText("strip: " + std::to_string(looks) + " looks");
  }

  ZREditParamPtr param_;
  std::shared_ptr<kit::Button> shop_;
  std::shared_ptr<kit::Label> status_, strip_;
  CameraStrips strips_;
  std::vector<std::shared_ptr<kit::NotificationObserver>> observers_;
};

}  // namespace

ZR_REGISTER_TEST_SCREEN("shop", [] { return std::make_shared<ShopHostScreen>(); });
