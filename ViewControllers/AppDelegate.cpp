/*
 * Runs the application's launch: routes are registered, each outside client is started inside
 * launchStep so that a throw is only logged, the theme is applied, the window is built over the
 * first screen, and push and the rating prompt are set up. Own-scheme URLs are admitted by openURL
 * and reach routeOwnURL after kRouteDelay. There they wait in held_ while the start screen is in
 * the stack, then pass through routeBetweenTransitions, which waits for the stack to stop moving
 * before kit::Router opens them. delayed_ counts the URLs sitting in a timer and held_ holds the
 * parked ones; their sum caps admission. Timed calls find the delegate again through appDelegate()
 * instead of holding it.
 */
#include "AppDelegate.h"

#include <exception>

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/Router.h>
#include <kit/services/Ads.h>
#include <kit/services/CrashReporter.h>
#include <kit/services/MessagingApp.h>
#include <kit/services/Push.h>
#include <kit/services/RatingPrompt.h>
#include <kit/services/Settings.h>
#include <kit/services/SocialNetwork.h>
#include <kit/services/URLOpener.h>
#include <kit/services/UsageStatistics.h>

#include "Services/AppSetting.h"
#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRAppAccount.h"
#include "ZRScreenWiring.h"
#include "start/ZROnBoardViewController.h"

namespace {

// An outside client that throws is logged and left behind; the launch goes on.
template <class F>
void launchStep(const char* name, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    // e.what() is logged with the step's name; the catch-all below covers throws of non-exception
    // types, which carry no message.
    KLOG_ERROR("launch: %s failed: %s", name, e.what());
  } catch (...) {
    KLOG_ERROR("launch: %s failed", name);
  }
}

std::string setting(const char* key) { return kit::ServiceSettings::shared().string(key); }

}  // namespace

AppDelegate* AppDelegate::appDelegate() {
  // With no delegate, or one of another type, the cast yields nullptr; every timed or push
  // callback below checks for that before touching the delegate.
  return dynamic_cast<AppDelegate*>(kit::Application::shared().delegate().get());
}

// -- launch and lifecycle

bool AppDelegate::didFinishLaunching(kit::Application& app, const std::map<std::string, std::string>& options) {
  // Routes are registered before anything can be routed, so a launch URL handed on at the end
  // finds them.
  ZRScreenWiring::registerRoutes();
  launchStep("social network", [&] { kit::SocialNetworkClient::didFinishLaunching(options); });
  launchStep("conversion ping",
             [] { kit::ConversionPing::report(setting("conversionId"), setting("conversionLabel"), "0.00", false); });
  AppTheme::apply();
  launchStep("messaging app", [] { kit::MessagingApp::registerApp(ZRAppAccount::wechatKey(), "Zorvi"); });
  launchStep("usage statistics", [] { kit::UsageStatistics::startWithAppKey(ZRAppAccount::statsKey()); });
  launchStep("analytics", [&] { DataTracking::startDataTracking(options); });
  launchStep("crash reporter", [] {
    if (!kit::CrashReporter::isStarted()) kit::CrashReporter::start();
  });

  app.setOwnScheme(kOwnScheme);
  // The handler only posts delivery to the main thread and answers true at once; the URL is
  // handled on a later main-thread turn.
  kit::URLOpener::setOwnSchemeHandler([](const std::string& url) {
    kit::onMain([url] { kit::Application::shared().deliverURL(url, ""); });
    return true;
  });
  // The window and stack exist before push setup and before a launch URL goes to openURL, so later
  // routing has a root to inspect.
  installRoot(app, firstScreen(options));

  setupPushNotifications(options);
  launchStep("rating prompt", [] {
    auto& rating = kit::RatingPrompt::shared();
    rating.setAppURL(ZRAppAccount::rateUrl());
    rating.setSignificantEventsUntilPrompt(2);
    rating.setUsesUntilPrompt(1);
    rating.setDaysUntilPrompt(0);
    rating.setUsesPerWeekForPrompt(5.0);
    rating.setPromptAtLaunch(false);
  });
  launchStep("advertising",
             [] { kit::AdClient::shared().setAppId(setting("advertisingAppId"), setting("advertisingApiKey")); });
  // Launch gets the same app-wall preload and switch refresh as each return to the foreground.
  appDidComeback();

  // A launch through a URL: the camera screen is in place; the URL then takes the usual road.
  if (auto url = options.find("url"); url != options.end() && !url->second.empty()) openURL(app, url->second, "");
  return true;
}

void AppDelegate::setupPushNotifications(const std::map<std::string, std::string>& options) {
  launchStep("push", [&] {
    kit::PushNotifications::setDeviceTokenHandler([](const std::string& token) {
      // The handlers look the delegate up at call time rather than capturing this; with no
      // AppDelegate the token or notification is not forwarded.
      if (auto* self = appDelegate()) self->didRegisterForRemoteNotificationsWithDeviceToken(token);
    });
    kit::PushNotifications::setRemoteNotificationHandler([](const kit::Value& userInfo) {
      if (auto* self = appDelegate()) self->didReceiveRemoteNotification(userInfo);
    });
    kit::PushNotifications::startWithAppKey(ZRAppAccount::statsKey(), options);
    // One category with two actions: accept runs in the foreground with both trailing flags false,
    // and reject runs in the background with both set.
    kit::PushAction accept{"action1_identifier", "Accept", kit::PushAction::Activation::Foreground, false, false};
    kit::PushAction reject{"action2_identifier", "Reject", kit::PushAction::Activation::Background, true, true};
    kit::PushSettings settings;
    settings.types = kit::PushSettings::Badge | kit::PushSettings::Sound | kit::PushSettings::Alert;
    settings.categories.push_back({"category1", {accept, reject}});
    kit::PushNotifications::registerForRemoteNotifications(settings);
  });
}

void AppDelegate::appDidComeback() {
  launchStep("app wall", [] {
    // The preload reads the switch as stored now; the refresh below runs in the background and can
    // only change it for a later call.
    if (AppSetting::shouldShowAppWallAds()) kit::AdClient::shared().preloadAppWall(setting("appWallUnitLaunch"));
  });
  launchStep("advertisement switches", [] { AppSetting::refreshAdSettingAsync(); });
}

void AppDelegate::willEnterForeground(kit::Application&) { appDidComeback(); }

void AppDelegate::didBecomeActive(kit::Application&) {
  launchStep("social network", [] { kit::SocialNetworkClient::activateApp(); });
}

kit::ViewControllerPtr AppDelegate::firstScreen(const std::map<std::string, std::string>& options) {
  // A launch URL gets the camera screen built over the current shell_, so a shell set through
  // setShell before launch reaches it too.
  if (auto url = options.find("url"); url != options.end() && !url->second.empty())
    return ZROnBoardViewController::makeCameraScreen(shell_.get());
  return std::make_shared<ZROnBoardViewController>();
}

void AppDelegate::installRoot(kit::Application& app, kit::ViewControllerPtr screen) {
  const kit::Size size = app.screenSize();
  kit::ApplicationDelegate::window = kit::Window::create({0, 0, size.width, size.height});
  root_ = RootViewController::create(std::move(screen));
  wiring_->attach(kit::ApplicationDelegate::window, root_);
  root_->setShell(shell_);
  // After each finished show the delegate tries the held URLs; routeHeldURLs returns at once while
  // the start screen is still in the stack.
  root_->setDidShowHandler([] {
    if (auto* self = appDelegate()) self->routeHeldURLs();
  });
  kit::ApplicationDelegate::window->setRootViewController(root_);
  kit::ApplicationDelegate::window->makeKeyAndVisible();
}

// -- URLs and push

bool AppDelegate::openURL(kit::Application&, const std::string& url, const std::string& sourceApplication) {
  // Other schemes go to the social-network client, and its answer is returned.
  if (kit::URLOpener::schemeOf(url) != kOwnScheme) return kit::SocialNetworkClient::openURL(url, sourceApplication);
  KLOG_INFO("%s", url.c_str());
  // A URL whose percent escapes don't decode is refused but still answered true, so it is not
  // passed on elsewhere.
  if (!kit::Router::percentDecode(url)) {
    KLOG_WARN("own URL refused: malformed percent escape");
    return true;
  }
  // URLs in their delay or waiting for a transition (*delayed_) and held ones both count: with 5
  // timed and 3 held, 5 + 3 = 8 reaches kMaxWaitingURLs, and a ninth is dropped.
  if (*delayed_ + held_.size() >= kMaxWaitingURLs) {
    KLOG_WARN("own URL dropped: %zu own URLs already wait: %s", kMaxWaitingURLs, url.c_str());
    return true;
  }
  ++*delayed_;
  // The lambda copies the shared counter, not this, so the decrement runs even after the delegate
  // is gone.
  kit::afterOnMain(kRouteDelay, [delayed = delayed_, url] {
    --*delayed;
    if (auto* self = appDelegate()) self->routeOwnURL(url);
  });
  return true;
}

void AppDelegate::routeOwnURL(const std::string& url) {
  // While a start screen is anywhere in the stack the URL is parked; the didShow handler installed
  // by installRoot routes it later.
  if (startScreenInStack()) {
    KLOG_INFO("own URL held until the camera screen is in place: %s", url.c_str());
    held_.push_back(url);
    return;
  }
  routeBetweenTransitions(url);
}

void AppDelegate::routeHeldURLs() {
  if (held_.empty() || startScreenInStack()) return;
  // held_ is moved out and then cleared, so the loop walks a fixed list and held_ is surely empty
  // again, since a moved-from vector is only valid, not guaranteed empty.
  auto urls = std::move(held_);
  held_.clear();
  for (const auto& url : urls) {
    KLOG_INFO("own URL held during the start screen, routed now: %s", url.c_str());
    routeBetweenTransitions(url);
  }
}

// A route looks at the top screen to update it instead of pushing a copy; a screen pushed during
// a transition waits behind it, out of the next route's sight. So a URL waits for the stack to
// stand still (it still counts as waiting).
void AppDelegate::routeBetweenTransitions(const std::string& url) {
  if (root_ && root_->isTransitioning()) {
    // Each retry counts as waiting again, so the cap in openURL still sees it; it checks again
    // every kTransitionRetryDelay until the stack is still. With no root_ the URL is opened at
    // once.
    ++*delayed_;
    kit::afterOnMain(kTransitionRetryDelay, [delayed = delayed_, url] {
      --*delayed;
      if (auto* self = appDelegate()) self->routeBetweenTransitions(url);
    });
    return;
  }
  kit::Router::shared().open(url);
}

bool AppDelegate::startScreenInStack() const {
  if (!root_) return false;
  // A ZROnBoardViewController at any depth counts, not only the top screen.
  for (const auto& screen : root_->viewControllers())
    if (dynamic_cast<ZROnBoardViewController*>(screen.get())) return true;
  return false;
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
  kit::PushNotifications::registerDeviceToken(token);
}

void AppDelegate::didReceiveRemoteNotification(const kit::Value& userInfo) {
  kit::PushNotifications::handleRemoteNotification(userInfo);
}
