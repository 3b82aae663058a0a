// A stand-in for the application's shell (ZRShell.h) that a screen test hands the root stack:
// each answer the test sets replaces the real shell's; the others go to the shell it wraps
// (none: the call does nothing and screens come back nullptr). Needs the screens' shared target.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Services/ZRShell.h"

namespace uitest {

class FakeShell : public ZRShell {
 public:
  explicit FakeShell(std::shared_ptr<ZRShell> real = nullptr) : real_(std::move(real)) {}

  // Wraps the shell `root` carries (a RootViewController or the application's delegate before
  // launch) and takes its place; answers the fake.
  template <class Carrier>
  static std::shared_ptr<FakeShell> over(Carrier& root) {
    auto fake = std::make_shared<FakeShell>(root.shell() ? sharedOf(root) : nullptr);
    root.setShell(fake);
    return fake;
  }

  // The answers a test may set, one per operation of ZRShell.
  std::function<void()> onStartOver;
  std::function<kit::ViewControllerPtr(kit::ImagePtr, std::shared_ptr<ZRPendingSave>)> onShareScreen;
  std::function<kit::ViewControllerPtr(kit::ImagePtr, ZREditParamPtr)> onPhotoScreen;
  std::function<kit::ViewControllerPtr(const std::vector<ZRCollageShot>&, const std::shared_ptr<ZRCollage>&,
                                       std::weak_ptr<ZRCollageViewControllerDelegate>)>
      onCollageScreen;
  std::function<kit::ViewControllerPtr()> onSettingsScreen;
  std::function<kit::ViewControllerPtr()> onKesTroScreen;
  std::function<kit::ViewControllerPtr()> onCameraScreen;
  std::function<void(const kit::ViewControllerPtr& presenter)> onAlbumPicker;
  std::function<void(const std::string& hintClass)> onShowHint;

 private:
  // The test's answer when set, else the wrapped shell's, else nothing.
  template <class Answer, class Operation, class... Args>
  auto answer(const Answer& mine, Operation operation, Args&&... args) {
    using Result = decltype((real_.get()->*operation)(std::forward<Args>(args)...));
    if (mine) return mine(std::forward<Args>(args)...);
    if (real_) return (real_.get()->*operation)(std::forward<Args>(args)...);
    return Result();
  }

 public:
  // -- ZRShell
  void startOver() override { answer(onStartOver, &ZRShell::startOver); }
  kit::ViewControllerPtr shareScreen(kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) override {
    return answer(onShareScreen, &ZRShell::shareScreen, std::move(image), std::move(save));
  }
  kit::ViewControllerPtr photoScreen(kit::ImagePtr photo, ZREditParamPtr settingsCopy) override {
    return answer(onPhotoScreen, &ZRShell::photoScreen, std::move(photo), std::move(settingsCopy));
  }
  kit::ViewControllerPtr collageScreen(const std::vector<ZRCollageShot>& shots,
                                       const std::shared_ptr<ZRCollage>& collage,
                                       std::weak_ptr<ZRCollageViewControllerDelegate> delegate) override {
    return answer(onCollageScreen, &ZRShell::collageScreen, shots, collage, std::move(delegate));
  }
  kit::ViewControllerPtr settingsScreen() override { return answer(onSettingsScreen, &ZRShell::settingsScreen); }
  kit::ViewControllerPtr kesTroScreen() override { return answer(onKesTroScreen, &ZRShell::kesTroScreen); }
  kit::ViewControllerPtr cameraScreen() override { return answer(onCameraScreen, &ZRShell::cameraScreen); }
  void presentAlbumPicker(const kit::ViewControllerPtr& presenter) override {
    answer(onAlbumPicker, &ZRShell::presentAlbumPicker, presenter);
  }
  void showHint(const std::string& hintClass) override { answer(onShowHint, &ZRShell::showHint, hintClass); }
  std::shared_ptr<kit::Window> window() const override { return real_ ? real_->window() : nullptr; }

 private:
  template <class Carrier>
  static std::shared_ptr<ZRShell> sharedOf(Carrier& root) {
    if constexpr (requires { root.sharedShell(); })
      return root.sharedShell();
    else
      return root.shell();
  }

  std::shared_ptr<ZRShell> real_;
};

}  // namespace uitest
