/*
 * Carries out the navigation transitions declared alongside: the base class sends push and pop to
 * virtual steps that complete at once, and the start-to-camera subclass animates both. The
 * controller makes a transition only when one side is the start screen and the other a
 * retake-handling screen. It stamps the operation on the new object so that animateTransition can
 * pick the step. Every path ends in completeTransition(true), and the context needs that call
 * before the navigation can finish.
 */
#include "start/ARNavigationTransition.h"

#include "start/ZROnBoardViewController.h"

double ARNavigationTransition::transitionDuration(kit::TransitionContext&) { return 0.3; }

void ARNavigationTransition::animateTransition(std::shared_ptr<kit::TransitionContext> ctx) {
  auto from = ctx->fromViewController();
  auto to = ctx->toViewController();
  switch (operationType) {
    case kit::NavigationOperation::Pop:
      popTransitionFrom(from, to, ctx);
      break;
    case kit::NavigationOperation::Push:
      pushTransitionFrom(from, to, ctx);
      break;
    default:
      // With no animated step the destination still needs a frame, so it takes the container's
      // bounds before the context is told the transition is over.
      if (to) to->view()->setFrame(ctx->containerView()->bounds());
      ctx->completeTransition(true);
  }
}

void ARNavigationTransition::pushTransitionFrom(const kit::ViewControllerPtr&, const kit::ViewControllerPtr&,
                                                const std::shared_ptr<kit::TransitionContext>& ctx) {
  ctx->completeTransition(true);
}

void ARNavigationTransition::popTransitionFrom(const kit::ViewControllerPtr&, const kit::ViewControllerPtr&,
                                               const std::shared_ptr<kit::TransitionContext>& ctx) {
  ctx->completeTransition(true);
}

double ZROnboardCameraTranstion::transitionDuration(kit::TransitionContext&) { return kDuration; }

void ZROnboardCameraTranstion::pushTransitionFrom(const kit::ViewControllerPtr& from, const kit::ViewControllerPtr& to,
                                                  const std::shared_ptr<kit::TransitionContext>& ctx) {
  kit::View* container = ctx->containerView();
  const kit::ViewPtr fromView = from->view();
  // The camera view goes beneath the start screen's view, so the camera is revealed as the halves
  // slide away instead of covering them.
  container->insertSubviewBelow(to->view(), fromView.get());
  auto start = std::dynamic_pointer_cast<ZROnBoardViewController>(from);
  // The spin starts at once, outside the animation block. Only split() is animated, after a 1.0 s
  // delay and over the remaining 0.5 s (1.5 − 1.0).
  if (start) start->rotate();
  kit::AnimationOptions options;
  options.duration = transitionDuration(*ctx) - kSpinBeforeSplit;
  options.delay = kSpinBeforeSplit;
  options.beginFromCurrentState = false;
  kit::View::animate(
      options,
      [start] {
        if (start) start->split();
      },
      [fromView, ctx](bool) {
        // The start screen's view leaves the container only when the slide has ended, so the
        // halves stay visible for the whole animation.
        fromView->removeFromSuperview();
        ctx->completeTransition(true);
      });
}

void ZROnboardCameraTranstion::popTransitionFrom(const kit::ViewControllerPtr& from, const kit::ViewControllerPtr& to,
                                                 const std::shared_ptr<kit::TransitionContext>& ctx) {
  const kit::ViewPtr fromView = from->view();
  // On the way back the destination sits above, and the source starts fully transparent and fades
  // to opaque over 1.5 s before it is removed.
  ctx->containerView()->insertSubviewAbove(to->view(), fromView.get());
  fromView->setAlpha(0);
  kit::View::animate(
      transitionDuration(*ctx), [fromView] { fromView->setAlpha(1); },
      [fromView, ctx](bool) {
        fromView->removeFromSuperview();
        ctx->completeTransition(true);
      });
}

std::shared_ptr<kit::AnimatedTransitioning> ARNavigationTransitionController::animationControllerForOperation(
    kit::NavigationOperation op, kit::ViewController& from, kit::ViewController& to) {
  // The camera is the screen that takes retakes.
  if (!areTransitionsFromClass<ZROnBoardViewController, ZRRetakeHandling>(from, to)) return nullptr;
  // A fresh object for each request, because operationType is per-instance state that
  // animateTransition reads later.
  auto transition = std::make_shared<ZROnboardCameraTranstion>();
  transition->operationType = op;
  return transition;
}
