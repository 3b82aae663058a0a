// Custom push and pop animations of the root navigation stack. Only the step between the start
// screen and the camera screen has one (ZROnboardCameraTranstion: the logo spins for a second,
// then the two halves slide apart over the camera); every other step gets nullptr and so the
// platform's standard slide. Main thread.
#pragma once

#include <memory>

#include <kit/ui/Screen.h>

// The base transition: completes at once. Subclasses replace the push and pop steps.
class ARNavigationTransition : public kit::AnimatedTransitioning {
 public:
  kit::NavigationOperation operationType = kit::NavigationOperation::None;

  double transitionDuration(kit::TransitionContext& ctx) override;
  // Pop and push go to their steps; any other operation puts the destination over the
  // container's bounds and completes.
  void animateTransition(std::shared_ptr<kit::TransitionContext> ctx) override;
  virtual void pushTransitionFrom(const kit::ViewControllerPtr& from, const kit::ViewControllerPtr& to,
                                  const std::shared_ptr<kit::TransitionContext>& ctx);
  virtual void popTransitionFrom(const kit::ViewControllerPtr& from, const kit::ViewControllerPtr& to,
                                 const std::shared_ptr<kit::TransitionContext>& ctx);
};

// Start screen -> camera screen: 1.0 s of logo spin, then 0.5 s of the halves sliding apart
// (1.5 s in all). The way back fades the source in over 1.5 s (nothing in the program takes it).
class ZROnboardCameraTranstion : public ARNavigationTransition {
 public:
  static constexpr double kDuration = 1.5;
  static constexpr double kSpinBeforeSplit = 1.0;

  double transitionDuration(kit::TransitionContext& ctx) override;
  void pushTransitionFrom(const kit::ViewControllerPtr& from, const kit::ViewControllerPtr& to,
                          const std::shared_ptr<kit::TransitionContext>& ctx) override;
  void popTransitionFrom(const kit::ViewControllerPtr& from, const kit::ViewControllerPtr& to,
                         const std::shared_ptr<kit::TransitionContext>& ctx) override;
};

class ARNavigationTransitionController {
 public:
  // A ZROnboardCameraTranstion for a step between the start screen and the camera screen (in
  // either direction), else nullptr.
  static std::shared_ptr<kit::AnimatedTransitioning> animationControllerForOperation(kit::NavigationOperation op,
                                                                                     kit::ViewController& from,
                                                                                     kit::ViewController& to);
  // True when first is of kind A and second of kind B, or the other way round.
  template <class A, class B>
  static bool areTransitionsFromClass(const kit::ViewController& first, const kit::ViewController& second) {
    return (dynamic_cast<const A*>(&first) && dynamic_cast<const B*>(&second)) ||
           (dynamic_cast<const B*>(&first) && dynamic_cast<const A*>(&second));
  }
};
