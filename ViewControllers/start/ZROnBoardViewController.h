// The start screen: the logo on two white halves. It asks for camera and photo access and,
// once both are granted, replaces the whole stack by the camera screen (the start-to-camera
// transition spins the logo and slides the halves apart). While an access is denied or
// restricted it shows the `permission` button, which opens the privacy page; closing that page
// (or coming back to the foreground) decides again.
//
// Threads: the access requests answer on the platform's queues; every decision, the stack
// replacement and the button run on the main queue. The stack is replaced at most once, and
// only while this screen is on top.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <kit/ui/Controls.h>

#include "Services/ZRShell.h"
#include "Services/ZRViewController.h"

class ZROnBoardViewController : public ZRViewController {
 public:
  // The screen that replaces this one: the shell's camera screen (without a shell, logged, a
  // plain screen).
  static kit::ViewControllerPtr makeCameraScreen(ZRShell* shell);

  // The logo's share of the width and the seam's share of the height.
  static constexpr double kLogoWidthRatio = 0.3125;
  static constexpr double kSeamRatio = 0.35;

  ~ZROnBoardViewController() override;

  // -- construction and view set-up
  void viewDidLoad() override;

  // -- actions
  // Decides again from the current access states (main thread).
  void nextStep();
  // Opens the privacy page through the platform's settings URL.
  void askForPermission();

  // -- the transition's steps
  // The endless logo spin ("rotationAnimation" on the logo's layer).
  void rotate();
  // Halves off the screen's edges, logo to alpha 0.01 (animated inside the transition).
  void split();

  // -- state tests and flows look at
  const kit::ViewPtr& top() const { return top_; }
  const kit::ViewPtr& bottom() const { return bottom_; }
  const std::shared_ptr<kit::ImageView>& logoView() const { return logoView_; }
  const std::shared_ptr<kit::Button>& permissionBtn() const { return permissionBtn_; }
  // True once this screen has asked for the camera screen.
  bool hasReplacedStack() const { return replaced_; }

 private:
  void firstDecision();
  void replaceStackWithCamera();
  std::weak_ptr<ZROnBoardViewController> weakSelf();

  kit::ViewPtr top_, bottom_;
  std::shared_ptr<kit::ImageView> logoView_;
  std::shared_ptr<kit::Button> permissionBtn_;
  std::vector<std::shared_ptr<void>> observations_;
  bool replaced_ = false;
};
