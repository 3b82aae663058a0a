// The one navigation stack of the window. Its own bar stays hidden (every screen draws its
// own), the back-swipe is off for good (screens are left through their own buttons), and the
// startOver family leads back to the camera after a save or share. The step between the start
// screen and the camera screen has its own animation (ARNavigationTransition.h). It carries the
// shell its screens reach through ZRShellOf. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <kit/DelegateMultiplexer.h>
#include <kit/ui/Screen.h>

#include "Services/ZRShell.h"

class RootViewController : public kit::NavigationController,
                           public kit::NavigationControllerDelegate,
                           public ZRShellCarrier {
 public:
  // Use create(): the delegate multiplexer needs the controller's shared pointer.
  explicit RootViewController(kit::ViewControllerPtr root);
  static std::shared_ptr<RootViewController> create(kit::ViewControllerPtr root);

  bool prefersStatusBarHidden() const override { return true; }
  void viewDidLoad() override;

  // The start-to-camera transition between those two screens; nullptr (the standard slide)
  // for every other push and pop.
  std::shared_ptr<kit::AnimatedTransitioning> animationControllerFor(kit::NavigationController& nav,
                                                                     kit::NavigationOperation op,
                                                                     kit::ViewController& from,
                                                                     kit::ViewController& to) override;
  // Runs after every finished push, pop or replacement (the shell routes waiting URLs there).
  void didShowViewController(kit::NavigationController& nav, kit::ViewController& vc, bool animated) override;
  void setDidShowHandler(std::function<void()> handler) { didShow_ = std::move(handler); }

  // The first screen from the bottom that handles retakes (the camera screen), or nullptr.
  ZRRetakeHandling* cameraViewController() const;
  // The camera's retake when it is on the stack, else pop to the root, animated.
  void startOver();
  void startOverWithFilter(const std::shared_ptr<ZRFilter>& filter);
  void startOverWithCollage(const std::shared_ptr<ZRCollage>& collage);

  // The shell the stack's screens reach (the application's, or a test's stand-in).
  ZRShell* shell() const override { return shell_.get(); }
  const std::shared_ptr<ZRShell>& sharedShell() const { return shell_; }
  void setShell(std::shared_ptr<ZRShell> shell) { shell_ = std::move(shell); }

  // The navigation delegates (the controller itself), forwarded to by the stack's delegate.
  using Delegates = kit::DelegateMultiplexer<kit::NavigationControllerDelegate>;
  const std::shared_ptr<Delegates>& navigationDelegates() const { return navigationDelegates_; }

 private:
  class Forwarder;
  std::shared_ptr<Delegates> navigationDelegates_;
  std::shared_ptr<Forwarder> forwarder_;
  std::function<void()> didShow_;
  std::shared_ptr<ZRShell> shell_;
};
