// The application's delegate: the launch sequence (outside clients, theme, analytics, the one
// window over the root navigation stack, push, rating prompt, advertising), the lifecycle
// answers, and the door for URLs. The root stack carries the shell (ZRScreenWiring) through
// which screens reach the window and one another. Main thread.
//
// URLs of the own scheme "zararuzuro" are routed by kit::Router 1.0 s after they arrive, as
// received (the router decodes each component once). One that comes due while the start screen
// is still in the stack waits until the camera screen has replaced it (logged when held and
// when routed); one that comes due during a transition of the root stack waits for its end, so
// the route sees the screen that is on top. At most kMaxWaitingURLs wait at once, for any of
// these; one more is dropped with a log line. Other schemes go to the social-network client.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kit/Value.h>
#include <kit/ui/Screen.h>

#include "RootViewController.h"
#include "ZRScreenWiring.h"

class AppDelegate : public kit::ApplicationDelegate {
 public:
  static constexpr const char* kOwnScheme = "zararuzuro";
  static constexpr double kRouteDelay = 1.0;
  static constexpr std::size_t kMaxWaitingURLs = 8;
  // How often a URL due during a screen transition looks again whether it has ended.
  static constexpr double kTransitionRetryDelay = 0.1;

  // The application's delegate when it is an AppDelegate, else nullptr.
  static AppDelegate* appDelegate();

  // -- launch and lifecycle
  // The launch sequence; a launch option "url" starts on the camera screen and then hands the
  // URL to openURL. No step stops the sequence. Answers true.
  bool didFinishLaunching(kit::Application& app, const std::map<std::string, std::string>& options) override;
  void setupPushNotifications(const std::map<std::string, std::string>& options);
  // Launch and every return to the foreground: app-wall preload when switched on, and the
  // advertisement switches' refresh (at most once an hour).
  void appDidComeback();
  void willEnterForeground(kit::Application& app) override;
  void didBecomeActive(kit::Application& app) override;

  // -- URLs and push
  // Own scheme (any case): logged, routed kRouteDelay later (dropped when kMaxWaitingURLs
  // already wait), answers true. Others: the social network's answer.
  bool openURL(kit::Application& app, const std::string& url, const std::string& sourceApplication) override;
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token);
  void didReceiveRemoteNotification(const kit::Value& userInfo);

  std::shared_ptr<kit::Window> window() const { return kit::ApplicationDelegate::window; }
  const std::shared_ptr<RootViewController>& rootViewController() const { return root_; }
  // The shell the root stack carries: the screen wiring, unless one was set before launch
  // (tests hand a stand-in that wraps screenWiring()).
  const std::shared_ptr<ZRShell>& shell() const { return shell_; }
  void setShell(std::shared_ptr<ZRShell> shell) { shell_ = std::move(shell); }
  const std::shared_ptr<ZRScreenWiring>& screenWiring() const { return wiring_; }
  // Own URLs waiting for the start screen to go.
  const std::vector<std::string>& heldURLs() const { return held_; }

 protected:
  // The screen at the bottom of the stack at launch: the camera screen for a launch through a
  // URL, else the start screen.
  virtual kit::ViewControllerPtr firstScreen(const std::map<std::string, std::string>& options);
  // Builds the window and the stack over `screen`, key and visible; the stack carries shell().
  void installRoot(kit::Application& app, kit::ViewControllerPtr screen);

 private:
  void routeOwnURL(const std::string& url);
  void routeHeldURLs();
  void routeBetweenTransitions(const std::string& url);
  bool startScreenInStack() const;

  std::shared_ptr<ZRScreenWiring> wiring_ = std::make_shared<ZRScreenWiring>();
  std::shared_ptr<ZRShell> shell_ = wiring_;
  std::shared_ptr<RootViewController> root_;
  std::vector<std::string> held_;
  // Own URLs in their kRouteDelay or waiting for a transition to end; shared with the delayed
  // calls, which may outlive this delegate.
  std::shared_ptr<std::size_t> delayed_ = std::make_shared<std::size_t>(0);
};
