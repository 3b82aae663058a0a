// Opening URLs and other programs. A URL whose scheme has an in-application handler (the
// application's own scheme "zararuzuro", set by the shell; the settings URL) is answered by
// that handler. Any other URL goes to the desktop: it can be opened when the desktop has a
// handler for its scheme (GIO's "x-scheme-handler/<scheme>", scheme lower-cased), and opening
// it launches that handler as xdg-open does. Schemes compare without case. Any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kit {

class URLOpener {
 public:
  static constexpr const char* kOwnScheme = "zararuzuro";
  // The platform's "open this application's settings" URL.
  static constexpr const char* kSettingsURL = "app-settings:";

  // True when an in-application handler or a desktop handler takes the URL's scheme.
  static bool canOpenURL(const std::string& url);
  // Hands the URL to its handler; false when none takes it or the launch failed.
  static bool openURL(const std::string& url);

  // The application's answer for its own scheme (the shell sets it at launch; null removes it).
  using Handler = std::function<bool(const std::string& url)>;
  static void setOwnSchemeHandler(Handler handler);
  // An in-application handler for another scheme, e.g. "app-settings" (null removes it).
  static void setSchemeHandler(const std::string& scheme, Handler handler);

  // Lower-cased scheme of url; empty when url has none.
  static std::string schemeOf(const std::string& url);

  struct JournalEntry {
    std::string call;  // "canOpenURL" or "openURL"
    std::string url;
    bool result = false;
  };
  static std::vector<JournalEntry> journal();
  static void clearJournal();
};

}  // namespace kit
