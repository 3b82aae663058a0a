// The application's identities at outside services, read from the service settings file
// ("settings.json" in the resources, overridable in the data folder). Never logged. Any thread.
#pragma once

#include <optional>
#include <string>

class ZRAppAccount {
 public:
  static std::string statsKey();   // usage statistics (and push) application key
  static std::string eventsKey();  // event analytics application key
  static std::string facebookAppID();
  static std::string rateUrl();      // the store's rating page, a URL
  static std::string fbInviteUrl();  // an app-link short link, a URL
  static std::string wechatKey();
  static std::optional<std::string> crashReportKey();  // none: the crash reporter takes no key
  static std::string feedbackEmail();
};
