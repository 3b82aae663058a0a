/*
 * Sets up the window's navigation stack so that its kit delegate is a Forwarder over a delegate
 * multiplexer, which create() fills with the controller itself; each navigation message thus
 * reaches the controller's own animationControllerFor and didShowViewController. The first picks
 * the transition through ARNavigationTransitionController; the second runs the handler given to
 * setDidShowHandler. The startOver family hands the retake to the first retake-handling screen
 * from the bottom, or pops to the root.
 */
#include "RootViewController.h"

#include <kit/Log.h>

#include "start/ARNavigationTransition.h"

// The stack's own delegate: hands each message to the multiplexer's delegates; the last
// answer of a question wins.
class RootViewController::Forwarder : public kit::NavigationControllerDelegate {
 public:
  explicit Forwarder(std::shared_ptr<Delegates> delegates) : delegates_(std::move(delegates)) {}
  std::shared_ptr<kit::AnimatedTransitioning> animationControllerFor(kit::NavigationController& nav,
                                                                     kit::NavigationOperation op,
                                                                     kit::ViewController& from,
                                                                     kit::ViewController& to) override {
    // Each delegate's answer overwrites the one before it, nullptr included; with no delegates
    // registered the answer is nullptr.
    std::shared_ptr<kit::AnimatedTransitioning> answer;
    delegates_->forEach(
        [&](kit::NavigationControllerDelegate& d) { answer = d.animationControllerFor(nav, op, from, to); });
    return answer;
  }
  void willShowViewController(kit::NavigationController& nav, kit::ViewController& vc, bool animated) override {
    delegates_->forEach([&](kit::NavigationControllerDelegate& d) { d.willShowViewController(nav, vc, animated); });
  }
  void didShowViewController(kit::NavigationController& nav, kit::ViewController& vc, bool animated) override {
    delegates_->forEach([&](kit::NavigationControllerDelegate& d) { d.didShowViewController(nav, vc, animated); });
  }

 private:
  std::shared_ptr<Delegates> delegates_;
};

RootViewController::RootViewController(kit::ViewControllerPtr root) : kit::NavigationController(std::move(root)) {
  interactivePopEnabled = false;
  navigationBarHidden = true;
  navigationDelegates_ = std::make_shared<Delegates>();
  // The Forwarder shares the multiplexer created just above; it is kept in forwarder_ as well as
  // installed as the stack's delegate.
  forwarder_ = std::make_shared<Forwarder>(navigationDelegates_);
  delegate = forwarder_;
}

std::shared_ptr<RootViewController> RootViewController::create(kit::ViewControllerPtr root) {
  auto controller = std::make_shared<RootViewController>(std::move(root));
  // Only here does the controller join its own delegates, since adding it needs its shared
  // pointer; a controller made with the bare constructor never has its own overrides called
  // through the Forwarder.
  controller->navigationDelegates_->add(controller);
  return controller;
}

void RootViewController::viewDidLoad() {
  kit::NavigationController::viewDidLoad();
  // These are set again after the base viewDidLoad, so the hidden bar and the disabled back-swipe
  // still hold once the view has loaded.
  navigationBarHidden = true;
  interactivePopEnabled = false;
}

std::shared_ptr<kit::AnimatedTransitioning> RootViewController::animationControllerFor(kit::NavigationController&,
                                                                                       kit::NavigationOperation op,
                                                                                       kit::ViewController& from,
                                                                                       kit::ViewController& to) {
  return ARNavigationTransitionController::animationControllerForOperation(op, from, to);
}

void RootViewController::didShowViewController(kit::NavigationController&, kit::ViewController&, bool) {
  // With no handler set, a finished show does nothing here.
  if (didShow_) didShow_();
}

ZRRetakeHandling* RootViewController::cameraViewController() const {
  for (const auto& screen : viewControllers())
    if (auto* camera = dynamic_cast<ZRRetakeHandling*>(screen.get())) return camera;
  return nullptr;
}

void RootViewController::startOver() {
  // With no camera screen in the stack, every variant falls back to the animated pop to the root,
  // and the filter or collage is not used.
  if (auto* camera = cameraViewController())
    camera->retake();
  else
    popToRootViewController(true);
}

void RootViewController::startOverWithFilter(const std::shared_ptr<ZRFilter>& filter) {
  if (auto* camera = cameraViewController())
    camera->retakeWithFilter(filter);
  else
    popToRootViewController(true);
}

void RootViewController::startOverWithCollage(const std::shared_ptr<ZRCollage>& collage) {
  if (auto* camera = cameraViewController())
    camera->retakeWithCollage(collage);
  else
    popToRootViewController(true);
}
