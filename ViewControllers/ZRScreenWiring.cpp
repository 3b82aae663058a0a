#include "ZRScreenWiring.h"

#include "ZRCameraViewController.h"
#include "ZRCollageViewController.h"
#include "ZRImageViewController.h"
#include "ZROnBoardViewController.h"
#include "ZRPackPages.h"
#include "ZRSettingViewController.h"
#include "ZRShopViewController.h"
#include "ZRShareViewController.h"
#include "ZRUserHelper.h"
#include "ZRWebViewController.h"

void ZRWireScreens() {
  static bool wired = false;
  if (wired) return;
  wired = true;
  // One line (or a few) per screen, in this order: share, web, camera, photo and album edit,
  // collage, shop, settings, start screen.
  ZRViewController::shareScreenFactory() = [](kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) {
    return ZRShareViewController::create(std::move(image), true, std::move(save));
  };
  ZRWebViewController::registerRoute();
  ZRCameraViewController::registerCameraRoute();
  ZRCameraViewController::collageScreenFactory() = ZRCollageViewController::screenWithShots;
  ZRShopViewController::registerRoute();
  ZRInstallPackPages();
  ZRCameraViewController::helperPresenter() = [](const std::string& hint) { UserHelper::showHelper(hint); };
  ZRCameraViewController::settingsScreenFactory() = [] { return std::make_shared<ZRSettingViewController>(); };
  ZRViewController::kesTroScreenFactory() = [] { return std::make_shared<ZRImageViewController>(); };
  // Start screen: the camera screen takes its place.
  ZROnBoardViewController::cameraScreenFactory() = [] { return std::make_shared<ZRCameraViewController>(); };
}
