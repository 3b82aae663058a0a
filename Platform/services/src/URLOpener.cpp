/*
 * Opens URLs by scheme: an in-app handler registered for the scheme wins, otherwise the desktop's
 * default application for that scheme is launched through GIO. Handlers and a journal of
 * canOpenURL and openURL calls share one mutex. Schemes are normalized by schemeOf both when
 * registering and when looking up, so case does not matter.
 */
#include "kit/services/URLOpener.h"

#include <gio/gio.h>

#include <cctype>
#include <map>
#include <mutex>

#include "kit/Log.h"

namespace kit {

namespace {

// Guards handlers and journal; handlers are copied out so they run without the lock held.
std::mutex mutex;
std::map<std::string, URLOpener::Handler>& handlers() {
  static auto* map = new std::map<std::string, URLOpener::Handler>();
  return *map;
}
std::vector<URLOpener::JournalEntry>& entries() {
  static auto* list = new std::vector<URLOpener::JournalEntry>();
  return *list;
}

URLOpener::Handler inAppHandler(const std::string& scheme) {
  std::lock_guard lock(mutex);
  auto it = handlers().find(scheme);
  return it == handlers().end() ? nullptr : it->second;
}

void record(const char* call, const std::string& url, bool result) {
  std::lock_guard lock(mutex);
  entries().push_back({call, url, result});
}

bool desktopHasHandler(const std::string& scheme) {
  // The lookup returns a new reference, released at once since only its existence matters.
  GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!info) return false;
  g_object_unref(info);
  return true;
}

}  // namespace

std::string URLOpener::schemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return "";
  for (char& c : scheme) {
    auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return "";
    c = static_cast<char>(std::tolower(u));
  }
  return scheme;
}

bool URLOpener::canOpenURL(const std::string& url) {
  std::string scheme = schemeOf(url);
  bool result = false;
  // An in-app handler answers first, so a scheme the desktop also knows is still reported as
  // openable.
  if (!scheme.empty()) result = inAppHandler(scheme) != nullptr || desktopHasHandler(scheme);
  record("canOpenURL", url, result);
  return result;
}

bool URLOpener::openURL(const std::string& url) {
  std::string scheme = schemeOf(url);
  bool result = false;
  if (scheme.empty()) {
    KLOG_INFO("open url: no scheme; not opened");
  } else if (auto handler = inAppHandler(scheme)) {
    // The result is whatever the in-app handler returns.
    result = handler(url);
  } else if (GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str())) {
    // A one-element list built on the stack that points into url's buffer, which lives through the
    // launch call.
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    result = g_app_info_launch_uris(info, &uris, nullptr, &error);
    if (!result) {
      KLOG_WARN("open url: the %s handler did not start: %s", scheme.c_str(), error ? error->message : "?");
      g_clear_error(&error);
    }
    g_object_unref(info);
  } else {
    KLOG_INFO("open url: no handler for %s:", scheme.c_str());
  }
  record("openURL", url, result);
  return result;
}

void URLOpener::setOwnSchemeHandler(Handler handler) { setSchemeHandler(kOwnScheme, std::move(handler)); }

void URLOpener::setSchemeHandler(const std::string& scheme, Handler handler) {
  // Normalized like a URL's scheme, so "App-Settings" registers as "app-settings"; an empty
  // handler removes the entry.
  std::string key = schemeOf(scheme + ":");
  std::lock_guard lock(mutex);
  if (handler)
    handlers()[key] = std::move(handler);
  else
    handlers().erase(key);
}

std::vector<URLOpener::JournalEntry> URLOpener::journal() {
  std::lock_guard lock(mutex);
  return entries();
}

void URLOpener::clearJournal() {
  std::lock_guard lock(mutex);
  entries().clear();
}

}  // namespace kit
