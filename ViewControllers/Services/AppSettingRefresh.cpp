/*
 * Refreshes the two advertisement switches from a configuration server at most once per
 * kRefreshInterval. refreshAdSettingAsync checks when the last attempt finished, runs the request
 * on a background queue, applies the answer through applyAnswer, stamps the time, then calls the
 * test hook. gLastAttempt is shared between the main-thread check and the background write, and
 * the hook sits behind a mutex.
 */
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/Value.h>
#include <kit/services/HTTP.h>
#include <kit/services/Settings.h>
#include <kit/services/URLOpener.h>

#include "Services/AppSetting.h"
#include "Services/AppSettingState.h"

namespace {
constexpr double kRefreshInterval = 3600;
constexpr double kRequestTimeout = 20;

// End of the last attempt on the monotonic clock (kit::Clock); NaN before the first. Read on
// the main thread, written on the background queue.
std::atomic<double> gLastAttempt{std::nan("")};

std::mutex gHookMutex;
std::function<void()> gAttemptHook;

bool isOn(const kit::Value& object, const char* key) {
  auto it = object.find(key);
  // Only the exact string "on" counts; "ON", a boolean true, or a missing key all read as off.
  return it != object.end() && it->is_string() && it->get<std::string>() == "on";
}

}  // namespace

namespace zr_appsetting {
bool canOpenURL(const std::string& url) { return kit::URLOpener::canOpenURL(url); }

void applyAnswer(const kit::HTTPResponse& answer) {
  // A transport error, any status other than 200, or an empty body leaves both switches as they
  // were.
  if (!answer.error.empty() || answer.status != 200 || answer.body.empty()) {
    KLOG_INFO("ad settings: no usable answer (status %ld%s%s); switches kept", answer.status,
              answer.error.empty() ? "" : ", ", answer.error.c_str());
    return;
  }
  // Fragments are allowed; anything but an object (or bad JSON) switches both off.
  kit::Value body = kit::Value::parse(answer.body, nullptr, false);
  // Parsing with exceptions off yields a discarded value on bad JSON; that and any non-object
  // become an empty object, so both keys read as off.
  if (body.is_discarded() || !body.is_object()) body = kit::Value::object();
  AppSetting::setShouldShowAppWallAds(isOn(body, "adWallStatus"));
  AppSetting::enableKestroCampaign(isOn(body, "adTrStatus"));
}

void resetRefreshForTesting() {
  gLastAttempt = std::nan("");
  std::lock_guard<std::mutex> lock(gHookMutex);
  gAttemptHook = nullptr;
}
}  // namespace zr_appsetting

void AppSetting::setAttemptFinishedHookForTesting(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gAttemptHook = std::move(hook);
}

std::string AppSetting::kestroURL() { return kit::ServiceSettings::shared().string("kestroURL"); }
std::string AppSetting::kestroImgURL() { return kit::ServiceSettings::shared().string("kestroImgURL"); }

std::string AppSetting::adConfigURL() {
  std::string server = kit::ServiceSettings::shared().string("adConfigServer");
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Trailing slashes are trimmed first, so a server setting of "srv//" yields
  // "srv/iosConfig/getAdConfig?version=..." with a single slash.
  return server + "/iosConfig/getAdConfig?version=" + kit::Bundle::shortVersionString();
}

void AppSetting::refreshAdSettingAsync() {
  const double last = gLastAttempt.load();
  // Example: if the last attempt ended at 100 s, a call at 3000 s (2900 < 3600) returns, while one
  // at 3800 s goes on. The stamp is written only when an attempt ends, so calls made while one is
  // still running start another.
  if (!std::isnan(last) && kit::Clock::now() - last < kRefreshInterval) return;
  kit::DispatchQueue::global(kit::DispatchQueue::Priority::Default)->async([] {
    kit::HTTPRequest request;
    request.url = adConfigURL();
    request.timeoutSeconds = kRequestTimeout;
    // With no server set, the request is skipped but the time is still stamped, so the next try
    // waits the full interval.
    if (kit::ServiceSettings::shared().string("adConfigServer").empty()) {
      KLOG_INFO("ad settings: no configuration server set; switches kept");
    } else {
      zr_appsetting::applyAnswer(kit::HTTP::get(request));
    }
    gLastAttempt = kit::Clock::now();
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(gHookMutex);
      // The hook is copied under the lock and called outside it, so the hook may set a new hook
      // without deadlocking.
      hook = gAttemptHook;
    }
    if (hook) hook();
  });
}
