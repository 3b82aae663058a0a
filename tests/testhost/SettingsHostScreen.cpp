// "settings": a base screen standing where the camera will be, whose `settings` button pushes
// the settings screen, with a status line of the camera settings the screen switches (read on
// every return). "settings-kestro": the same in the partner's market (country "TR", the
// app-wall and campaign switches on), where the settings screen's ad icon opens the pop-up.
// For flows/settings.flow and flows/settings_kestro.flow.
#include <stdlib.h>

#include <string>

#include <kit/UI.h>

#include "Services/AppSetting.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"
#include "settings/ZRSettingViewController.h"

namespace {

class SettingsHostScreen : public ZRViewController {
 public:
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto root = view();
    const kit::Size screen = kit::Application::shared().screenSize();

    status_ = kit::Label::create();
    status_->accessibilityIdentifier = "status";
    status_->setTextAlignment(kit::TextAlignment::Center);
    status_->setFrame({0, 80, screen.width, 30});
    root->addSubview(status_);

    auto open = kit::Button::create();
    open->setTitle("Settings");
    open->setTitleColor(kit::Color::white());
    open->setBackgroundColor(kit::Color{0.36, 0.36, 0.36, 1});
    open->accessibilityIdentifier = "settings";
    open->setFrame({screen.width / 2 - 60, 140, 120, 44});
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    open->touchUpInside([weak] {
      auto self = std::static_pointer_cast<SettingsHostScreen>(weak.lock());
      if (self && self->navigationController())
        self->navigationController()->pushViewController(std::make_shared<ZRSettingViewController>(), true);
    });
    root->addSubview(open);
  }

  void viewWillAppear(bool animated) override {
    ZRViewController::viewWillAppear(animated);
    auto& s = ZRCameraSetting::sharedInstance();
    status_->setText(std::string("watermark ") + (s.addWatermark() ? "on" : "off") + " | original " +
                     (s.autoSaveOriginal() ? "on" : "off"));
  }

 private:
  std::shared_ptr<kit::Label> status_;
};

}  // namespace

ZR_REGISTER_TEST_SCREEN("settings", [] { return std::make_shared<SettingsHostScreen>(); });
ZR_REGISTER_TEST_SCREEN("settings-kestro", [] {
  ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
  AppSetting::resetForTesting();
  AppSetting::setShouldShowAppWallAds(true);
  AppSetting::enableKestroCampaign(true);
  return std::make_shared<SettingsHostScreen>();
});
