// "collage": a stand-in for the camera's collage shooting. A button per template of the
// catalogue ("make:ID") shoots every cell from the sample portrait (cell i with the i-th look of
// the catalogue, beauty level 3, the even cells mirrored, emoji templates with a sticker) and
// pushes the collage result screen; a status line shows the cell the screen asked to retake.
// For flows/collage.flow.
#include <string>

#include <kit/UI.h>

#include "SampleCollageShots.h"
#include "Services/ZRCollageShot.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"
#include "ZRCollage.h"
#include "ZREditParam.h"
#include "ZRFilter.h"
#include "ZRFilterDataSource.h"
#include "collage/ZRCollageViewController.h"

namespace {

class CollageHostScreen : public ZRViewController, public ZRCollageViewControllerDelegate {
 public:
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    const kit::Size screen = kit::Application::shared().screenSize();
    status_ = kit::Label::create();
    status_->accessibilityIdentifier = "status";
    status_->setTextAlignment(kit::TextAlignment::Center);
    status_->setFrame({0, 30, screen.width, 30});
    status_->setText("no retake");
    view()->addSubview(status_);

    double y = 80;
    // Every template of every pack, downloaded or not.
    for (const auto& group : ZRCollageDataSource::sharedInstance()->allCollageGroups())
      for (const auto& collage : group->collages()) {
        if (collage->ignoreCollage()) continue;
        auto button = kit::Button::create();
        button->accessibilityIdentifier = "make:" + collage->identifier();
        button->setTitle(collage->identifier());
        button->setTitleColor(kit::Color{0.2, 0.2, 0.2, 1});
        button->setFrame({40, y, screen.width - 80, 36});
        std::weak_ptr<kit::Responder> weak = weak_from_this();
        button->touchUpInside([weak, collage] {
          if (auto self = std::dynamic_pointer_cast<CollageHostScreen>(weak.lock())) self->shoot(collage);
        });
        view()->addSubview(button);
        y += 40;
      }
  }

  void shouldRetakePhotoAtIndex(std::size_t index) override {
    status_->setText("retake " + std::to_string(index));
    if (auto nav = navigationController()) nav->popToViewController(this, false);
  }

 private:
  void shoot(const std::shared_ptr<ZRCollage>& collage) {
    kit::ImagePtr portrait = kit::imageNamed("astronaut.png");
    if (!portrait) return;
    auto jpeg = std::make_shared<const std::vector<std::uint8_t>>(portrait->encodeJPEG(0.9));
    const std::vector<ZRCollageShot> shots = zrtest::sampleCollageShots(*collage, jpeg);
    std::weak_ptr<ZRCollageViewControllerDelegate> delegate =
        std::dynamic_pointer_cast<CollageHostScreen>(shared_from_this());
    if (auto nav = navigationController())
      nav->pushViewController(ZRCollageViewController::screenWithShots(shots, collage, delegate), true);
  }

  std::shared_ptr<kit::Label> status_;
};

}  // namespace

ZR_REGISTER_TEST_SCREEN("collage", [] { return std::make_shared<CollageHostScreen>(); });

// "collage-camera": the camera screen with a status line "shots N" (N = the stored shots, "busy"
// while a still is in work), so a flow can wait for each shot. For flows/collage_camera.flow.
#include <kit/Dispatch.h>

#include "camera/ZRCameraViewController.h"

namespace {

class CollageCameraHostScreen : public ZRCameraViewController {
 public:
  void viewDidLoad() override {
    ZRCameraViewController::viewDidLoad();
    status_ = kit::Label::create();
    status_->accessibilityIdentifier = "shots";
    status_->setTextColor(kit::Color{1, 1, 1, 1});
    status_->setTextAlignment(kit::TextAlignment::Center);
    status_->setFrame({0, 50, kit::Application::shared().screenSize().width, 24});
    view()->addSubview(status_);
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    timer_ = kit::Timer::scheduled(0.1, true, [weak](kit::Timer& t) {
      auto self = std::dynamic_pointer_cast<CollageCameraHostScreen>(weak.lock());
      if (!self) {
        t.invalidate();
        return;
      }
      self->status_->setText(self->isCapturing()
                                 ? std::string("busy")
                                 : "shots " + std::to_string(self->collageShots().collageImages().size()));
    });
  }
  ~CollageCameraHostScreen() override {
    if (timer_) timer_->invalidate();
  }

 private:
  std::shared_ptr<kit::Label> status_;
  std::shared_ptr<kit::Timer> timer_;
};

}  // namespace

ZR_REGISTER_TEST_SCREEN("collage-camera", [] { return std::make_shared<CollageCameraHostScreen>(); });
