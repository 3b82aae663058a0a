// The base of every screen: the theme background, a hidden status bar, and the services several
// screens share: the share screen for a finished picture, the album write, the app-wall icon in
// the top-right corner and the partner promotion pop-up. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <kit/Image.h>
#include <kit/ui/Screen.h>

// What became of a picture handed to the album, for a screen that shows the outcome before
// the write has finished (the share screen shows success until told otherwise). Main thread.
class ZRPendingSave {
 public:
  enum class State { Pending, Saved, Failed };
  static std::shared_ptr<ZRPendingSave> create() { return std::make_shared<ZRPendingSave>(); }
  State state() const { return state_; }
  // The album's reason, when the write failed.
  const std::string& error() const { return error_; }
  // Runs once when the write fails (at once when it already has).
  void whenFailed(std::function<void(const std::string& error)> fn);
  // The outcome; the first report counts.
  void report(bool ok, const std::string& error);

 private:
  State state_ = State::Pending;
  std::string error_;
  std::vector<std::function<void(const std::string&)>> failed_;
};

namespace kit {
class AppWallManager;
}

class ZRViewController : public kit::ViewController {
 public:
  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override { return true; }

  // Pushes the shell's share screen for the picture at once, animated, on this screen's
  // navigation controller; `save` (optional) is the album write it reports on. Without a shell
  // (ZRShell.h) it logs and pushes nothing.
  void shareImage(kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save = nullptr);
  // Writes the picture to the album on the album's queue. The completion (optional) runs on the
  // main queue with true, or false and the reason; a failure is logged with its reason.
  using SaveCompletion = std::function<void(bool ok, const std::string& error)>;
  void saveImage(kit::ImagePtr image, SaveCompletion completion = nullptr);
  // Both in one: saves, and pushes the share screen watching that write.
  void saveAndShareImage(kit::ImagePtr image);

  // The 40 x 40 icon at the top-right corner (top + 2, right - (10 + rightMargin)): the partner
  // promotion when AppSetting::shouldShowKestro, else the app wall of unitId.
  void setupAppWallAdWithID(const std::string& unitId, double rightMargin);
  // Presents the partner promotion pop-up over this screen, not animated.
  void showKesTro();

  const std::shared_ptr<kit::AppWallManager>& wallAdManager() const { return wallAdManager_; }
  const kit::ViewPtr& appWallIconContainer() const { return adContainer_; }

 private:
  std::shared_ptr<kit::AppWallManager> wallAdManager_;
  kit::ViewPtr adContainer_;
};
