/*
 * Implements the shell by handing each screen request to that screen family's own maker, and keeps
 * weak handles to the window and root stack that attach sets. registerRoutes installs handlers
 * with the process-wide router; each handler looks up the root stack only when its route fires.
 */
#include "ZRScreenWiring.h"

#include <kit/Router.h>

#include "RootViewController.h"
#include "Services/ZRRouterHelper.h"
#include "camera/ZRCameraViewController.h"
#include "collage/ZRCollageViewController.h"
#include "edit/ZRAlbumEditViewController.h"
#include "edit/ZRPhotoViewController.h"
#include "settings/ZRImageViewController.h"
#include "settings/ZRSettingViewController.h"
#include "share/ZRShareViewController.h"
#include "shop/ZRPackPages.h"
#include "shop/ZRShopViewController.h"
#include "start/ZRUserHelper.h"
#include "web/ZRWebViewController.h"

void ZRScreenWiring::attach(std::weak_ptr<kit::Window> window, std::weak_ptr<kit::NavigationController> root) {
  window_ = std::move(window);
  root_ = std::move(root);
}

void ZRScreenWiring::registerRoutes() {
  // The static flag makes every call after the first return at once, so each pattern is registered
  // a single time per process.
  static bool registered = false;
  if (registered) return;
  registered = true;
  auto& router = kit::Router::shared();
  router.registerPattern(ZRRouterHelper::webViewURL(), [](const kit::Router::Params& p) {
    // ZRApplicationRootStack is called when the route is followed, not at registration, so the
    // handler sees whichever stack is current then.
    ZRWebViewController::webViewRouteHandler(ZRApplicationRootStack(), p);
  });
  ZRCameraViewController::registerCameraRoute();
  router.registerPattern(ZRRouterHelper::shopRouteURL(), [](const kit::Router::Params& p) {
    ZRShopViewController::shopRouteHandler(ZRApplicationRootStack(), p);
  });
  // The function itself is passed rather than its result, so the pack pages also resolve the stack
  // only when used.
  ZRInstallPackPages(ZRApplicationRootStack);
}

void ZRScreenWiring::startOver() {
  // Nothing happens when the stack is gone or its root is not a RootViewController.
  if (auto root = std::dynamic_pointer_cast<RootViewController>(root_.lock())) root->startOver();
}

kit::ViewControllerPtr ZRScreenWiring::shareScreen(kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) {
  return ZRShareViewController::create(std::move(image), true, std::move(save));
}

kit::ViewControllerPtr ZRScreenWiring::photoScreen(kit::ImagePtr photo, ZREditParamPtr settingsCopy) {
  return ZRPhotoViewController::photoScreen(std::move(photo), std::move(settingsCopy));
}

kit::ViewControllerPtr ZRScreenWiring::collageScreen(const std::vector<ZRCollageShot>& shots,
                                                     const std::shared_ptr<ZRCollage>& collage,
                                                     std::weak_ptr<ZRCollageViewControllerDelegate> delegate) {
  return ZRCollageViewController::screenWithShots(shots, collage, std::move(delegate));
}

kit::ViewControllerPtr ZRScreenWiring::settingsScreen() { return std::make_shared<ZRSettingViewController>(); }

kit::ViewControllerPtr ZRScreenWiring::kesTroScreen() { return std::make_shared<ZRImageViewController>(); }

kit::ViewControllerPtr ZRScreenWiring::cameraScreen() { return std::make_shared<ZRCameraViewController>(); }

void ZRScreenWiring::presentAlbumPicker(const kit::ViewControllerPtr& presenter) {
  ZRAlbumEditViewController::presentAlbumPicker(presenter);
}

// window() locks the weak handle, so the hint is given a null window once the window is gone.
void ZRScreenWiring::showHint(const std::string& hintClass) { UserHelper::showHelper(hintClass, window()); }
