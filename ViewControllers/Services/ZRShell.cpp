/*
 * Finds the shell for a screen by walking up through its presenters, and finds the navigation
 * stack at the root of the application's window.
 */
#include "Services/ZRShell.h"

ZRShell* ZRShellOf(const kit::ViewController& screen) {
  // Each step checks the screen itself, then its navigation stack, before moving to its presenter;
  // the first carrier met wins, and the walk ends after a screen with no presenter.
  for (const kit::ViewController* vc = &screen; vc; vc = vc->presentingViewController()) {
    if (auto* carrier = dynamic_cast<const ZRShellCarrier*>(vc)) return carrier->shell();
    if (auto* carrier = dynamic_cast<const ZRShellCarrier*>(vc->navigationController())) return carrier->shell();
  }
  return nullptr;
}

kit::NavigationController* ZRApplicationRootStack() {
  const auto& app = kit::Application::shared().delegate();
  if (!app || !app->window) return nullptr;
  // A root screen that is not a navigation stack gives nullptr through the dynamic_cast.
  return dynamic_cast<kit::NavigationController*>(app->window->rootViewController().get());
}
