// What the album picker's benchmarks share: a library of one Pictures folder, and a window on
// the test clock whose root screen presents the picker.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <kit/AssetsLibrary.h>
#include <kit/UI.h>

namespace pickerbench {

inline std::shared_ptr<kit::AssetsLibrary> picturesLibrary(const std::filesystem::path& dir) {
  return std::make_shared<kit::AssetsLibrary>(
      std::vector<kit::PhotoGroupSource>{{"Pictures", kit::PhotoGroupType::PhotoStream, dir}});
}

// A phone-sized window, shown, with a plain root screen; the test clock runs while it lives.
class PickerWindow {
 public:
  PickerWindow() {
    kit::Clock::useTestClock(true);
    window_ = kit::Window::create({0, 0, 375, 667});
    root_ = kit::ViewController::make<kit::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }
  ~PickerWindow() {
    window_.reset();
    kit::Clock::useTestClock(false);
  }
  PickerWindow(const PickerWindow&) = delete;
  PickerWindow& operator=(const PickerWindow&) = delete;

  kit::Window& window() { return *window_; }
  kit::ViewController& root() { return *root_; }

 private:
  std::shared_ptr<kit::Window> window_;
  std::shared_ptr<kit::ViewController> root_;
};

}  // namespace pickerbench
