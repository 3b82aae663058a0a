// Push notifications. A desktop has no push service: registration writes its settings to
// <data>/Outbox/push/ and the application is then handed a device token (made once and kept in
// <data>/push-token); no remote notification ever arrives, but tests can hand one in. The shell
// sets the two handlers that stand for the application delegate's entries. Main thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/Value.h"

namespace kit {

struct PushAction {
  enum class Activation { Foreground, Background };
  std::string identifier;
  std::string title;
  Activation activation = Activation::Foreground;
  bool authenticationRequired = false;
  bool destructive = false;
};

struct PushCategory {
  std::string identifier;
  std::vector<PushAction> actions;  // for the default action context, in order
};

struct PushSettings {
  enum Type : unsigned { Badge = 1, Sound = 2, Alert = 4 };
  unsigned types = 0;
  std::vector<PushCategory> categories;
};

class PushNotifications {
 public:
  // The push client.
  static void startWithAppKey(const std::string& appKey, const std::map<std::string, std::string>& launchOptions);
  // Registers the settings; then, on the main queue, the device-token handler gets the token.
  static void registerForRemoteNotifications(const PushSettings& settings);
  // The client's side of the two delegate entries: the token and a received notification.
  static void registerDeviceToken(const std::string& token);
  static void handleRemoteNotification(const Value& userInfo);

  // The application's entries (the shell sets them; null removes them).
  static void setDeviceTokenHandler(std::function<void(const std::string& token)> handler);
  static void setRemoteNotificationHandler(std::function<void(const Value& userInfo)> handler);

  // This installation's device token: 64 hexadecimal digits, made once.
  static std::string deviceToken();
  // Tests: a remote notification arrives (on the calling thread).
  static void deliverRemoteNotificationForTesting(const Value& userInfo);

  struct JournalEntry {
    std::string call;  // "start", "register", "token", "notification"
    Value detail;
  };
  static std::vector<JournalEntry> journal();
  static void clearJournal();
};

}  // namespace kit
