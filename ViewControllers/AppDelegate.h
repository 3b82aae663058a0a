// The application delegate as every screen reaches it: the window and the root navigation
// stack. Kept small here: the launch sequence (services, theme, first screen by launch URL,
// the return-to-foreground step) joins it with the application shell. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <kit/ui/Screen.h>

#include "RootViewController.h"

class AppDelegate : public kit::ApplicationDelegate {
 public:
  // The application's delegate when it is an AppDelegate, else nullptr.
  static AppDelegate* appDelegate();

  // The theme, then the window over the screen's bounds with the root navigation stack over
  // firstScreen(), key and visible.
  bool didFinishLaunching(kit::Application& app, const std::map<std::string, std::string>& options) override;

  std::shared_ptr<kit::Window> window() const { return kit::ApplicationDelegate::window; }
  const std::shared_ptr<RootViewController>& rootViewController() const { return root_; }

 protected:
  // The screen at the bottom of the stack at launch.
  virtual kit::ViewControllerPtr firstScreen(const std::map<std::string, std::string>& options);
  // Builds the window and the stack over `screen` (subclasses with their own launch call it).
  void installRoot(kit::Application& app, kit::ViewControllerPtr screen);

 private:
  std::shared_ptr<RootViewController> root_;
};
