#include "AppDelegate.h"

#include "AppTheme.h"
#include "ZRScreenWiring.h"
#include "ZRViewController.h"

AppDelegate* AppDelegate::appDelegate() {
  return dynamic_cast<AppDelegate*>(kit::Application::shared().delegate().get());
}

bool AppDelegate::didFinishLaunching(kit::Application& app, const std::map<std::string, std::string>& options) {
  ZRWireScreens();
  AppTheme::apply();
  installRoot(app, firstScreen(options));
  return true;
}

kit::ViewControllerPtr AppDelegate::firstScreen(const std::map<std::string, std::string>&) {
  return std::make_shared<ZRViewController>();
}

void AppDelegate::installRoot(kit::Application& app, kit::ViewControllerPtr screen) {
  const kit::Size size = app.screenSize();
  kit::ApplicationDelegate::window = kit::Window::create({0, 0, size.width, size.height});
  root_ = RootViewController::create(std::move(screen));
  kit::ApplicationDelegate::window->setRootViewController(root_);
  kit::ApplicationDelegate::window->makeKeyAndVisible();
}
