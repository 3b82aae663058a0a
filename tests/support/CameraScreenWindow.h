// The camera screen as the application shows it: at the bottom of a root stack in a 375 x 667
// key window, the application active and the window laid out. Needs zr_screens.
#pragma once

#include <memory>

#include <kit/UI.h>

#include "RootViewController.h"
#include "ZRCameraViewController.h"

namespace zrtest {

struct CameraScreenWindow {
  std::shared_ptr<kit::Window> window;
  std::shared_ptr<ZRCameraViewController> screen;
  std::shared_ptr<RootViewController> nav;

  static CameraScreenWindow show() {
    CameraScreenWindow s;
    s.window = kit::Window::create({0, 0, 375, 667});
    kit::Application::shared().setKeyWindow(s.window);
    s.screen = std::make_shared<ZRCameraViewController>();
    s.nav = RootViewController::create(s.screen);
    s.window->setRootViewController(s.nav);
    s.window->makeKeyAndVisible();
    kit::Application::shared().becomeActive();
    s.window->layoutIfNeeded();
    return s;
  }
};

}  // namespace zrtest
