// The camera screen as the application shows it: at the bottom of a root stack in a 375 x 667
// key window, the application active and the window laid out. The stack's shell makes the photo
// screen and presents the album picker; other screens are not part of it. Needs zr_shell.
#pragma once

#include <memory>

#include <kit/UI.h>

#include "FakeShell.h"
#include "RootViewController.h"
#include "camera/ZRCameraViewController.h"
#include "edit/ZRAlbumEditViewController.h"
#include "edit/ZRPhotoViewController.h"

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
    auto shell = std::make_shared<uitest::FakeShell>();
    shell->onPhotoScreen = [](kit::ImagePtr photo, ZREditParamPtr settings) -> kit::ViewControllerPtr {
      return ZRPhotoViewController::photoScreen(std::move(photo), std::move(settings));
    };
    shell->onAlbumPicker = ZRAlbumEditViewController::presentAlbumPicker;
    s.nav->setShell(shell);
    s.window->setRootViewController(s.nav);
    s.window->makeKeyAndVisible();
    kit::Application::shared().becomeActive();
    s.window->layoutIfNeeded();
    return s;
  }
};

}  // namespace zrtest
