// "strips": the camera's three panels on one screen over the sample portrait: the beauty panel,
// the collage strip and the filter strip, bound to one set of edit settings, with a status line
// that shows the settings' filter, beauty level and the selected template. For flows/strips.flow.
#include <string>

#include <kit/Dispatch.h>
#include <kit/UI.h>

#include "CameraStrips.h"
#include "Services/AppTheme.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"
#include "ZREditParam.h"
#include "views/ZRBeautyView.h"
#include "views/ZRCollageCollectionView.h"
#include "views/ZRFilterContainerView.h"

namespace {

class StripsHostScreen : public ZRViewController {
 public:
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto root = view();
    const kit::Size screen = kit::Application::shared().screenSize();
    param_ = ZREditParam::create();

    // The picture the panels would change, above them.
    const double filterTop = screen.height - AppTheme::filterHeight();
    const double collageTop = filterTop - AppTheme::collageHeight();
    const double beautyTop = collageTop - AppTheme::beautyHeight();
    auto preview = kit::ImageView::create(kit::imageNamed("astronaut.png"));
    preview->setContentMode(kit::ContentMode::ScaleAspectFill);
    preview->setClipsToBounds(true);
    preview->setFrame({0, 0, screen.width, beautyTop});
    root->addSubview(preview);

    status_ = kit::Label::create();
    status_->accessibilityIdentifier = "status";
    status_->setTextColor(kit::Color::white());
    status_->setBackgroundColor(kit::Color{0, 0, 0, 0.5});
    status_->setTextAlignment(kit::TextAlignment::Center);
    status_->setFrame({0, 20, screen.width, 30});
    root->addSubview(status_);

    beauty_ = ZRBeautyView::initWithFrame({0, beautyTop, screen.width, AppTheme::beautyHeight()});
    beauty_->setBackgroundColor(kit::Color{1, 1, 1, 0.7});
    beauty_->setEventName("camera_select_beautify");
    root->addSubview(beauty_);
    beauty_->bindData(param_);

    strips_ = CameraStrips::addTo(*root, screen, param_);

    // The screen keeps the strips in step with the settings and the catalogue, as the camera does.
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<StripsHostScreen>(weak.lock()); };
    observer_ = std::make_unique<kit::Observer>(weak);
    observer_->observe(param_, std::vector<std::string>{"filter", "beautyLevel"}, kit::ObserveNew,
                       [self](const kit::Change& c) {
                         if (auto s = self()) {
                           if (c.key == "filter") s->strips_.filters->_filterSelectionUpdated();
                           s->showStatus();
                         }
                       });
    observer_->observe(ZRCollageDataSource::sharedInstance(), "selectedCollage", kit::ObserveNew,
                       [self](const kit::Change&) {
                         if (auto s = self()) s->showStatus();
                       });
    showStatus();
  }

  void viewDidAppear(bool animated) override {
    ZRViewController::viewDidAppear(animated);
    strips_.filters->_filterSelectionUpdated();
    strips_.collages->_selectionUpdated();
  }

 private:
  void showStatus() {
    const auto& filter = param_->filter();
    const auto& collage = ZRCollageDataSource::sharedInstance()->selectedCollage();
    status_->setText((filter ? filter->identifier() : std::string("none")) + " | level " +
                     std::to_string(param_->beautyLevel()) + " | " + (collage ? collage->identifier() : "none"));
  }

  ZREditParamPtr param_;
  std::shared_ptr<kit::Label> status_;
  std::shared_ptr<ZRBeautyView> beauty_;
  CameraStrips strips_;
  std::unique_ptr<kit::Observer> observer_;
};

}  // namespace

ZR_REGISTER_TEST_SCREEN("strips", [] { return std::make_shared<StripsHostScreen>(); });
