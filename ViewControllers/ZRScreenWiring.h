// The shell's side of ZRShell: it makes the screens of every family and joins them, over the
// application's window and root navigation stack (both held weakly: the stack carries this
// object). Also installs the program-wide routes and the packs' shop pages. Main thread.
#pragma once

#include <memory>

#include <kit/ui/Screen.h>

#include "Services/ZRShell.h"

class ZRScreenWiring : public ZRShell {
 public:
  // Over the window and the root stack, once the launch has built them.
  void attach(std::weak_ptr<kit::Window> window, std::weak_ptr<kit::NavigationController> root);

  // The routes of the web page, the shop and the camera and the packs' pages, registered once
  // per process (kit::Router is the process's). Each finds the root stack of the running
  // application's window when it is followed.
  static void registerRoutes();

  void startOver() override;
  kit::ViewControllerPtr shareScreen(kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) override;
  kit::ViewControllerPtr photoScreen(kit::ImagePtr photo, ZREditParamPtr settingsCopy) override;
  kit::ViewControllerPtr collageScreen(const std::vector<ZRCollageShot>& shots,
                                       const std::shared_ptr<ZRCollage>& collage,
                                       std::weak_ptr<ZRCollageViewControllerDelegate> delegate) override;
  kit::ViewControllerPtr settingsScreen() override;
  kit::ViewControllerPtr kesTroScreen() override;
  kit::ViewControllerPtr cameraScreen() override;
  void presentAlbumPicker(const kit::ViewControllerPtr& presenter) override;
  void showHint(const std::string& hintClass) override;
  std::shared_ptr<kit::Window> window() const override { return window_.lock(); }

 private:
  std::weak_ptr<kit::Window> window_;
  std::weak_ptr<kit::NavigationController> root_;
};
