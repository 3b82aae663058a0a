// The messaging app's share client. A desktop has no such application: the app id is
// registered in memory, "installed" follows the desktop's handler for its URL scheme
// ("weixin"), and a sent media message is kept in <data>/Outbox/messaging/ (a JSON record,
// the JPEG and the thumbnail) with nothing going over the network. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kit/Image.h>
#include <kit/Value.h>

namespace kit {

struct MessagingMediaMessage {
  std::string title, description;
  ImagePtr thumbnail;
  std::vector<std::uint8_t> imageData;  // the image object's JPEG
};

struct MessagingSendRequest {
  enum Scene { Session = 0, Timeline = 1 };
  bool textOnly = false;
  int scene = Session;
  MessagingMediaMessage message;
};

class MessagingApp {
 public:
  static constexpr const char* kURLScheme = "weixin";
  // Registers the application's id (kept in memory; the journal never holds it).
  static bool registerApp(const std::string& appId, const std::string& description);
  static bool isAppInstalled();
  // Installed and registered: the share interface can be used.
  static bool isAppSupportApi();
  // Accepted (true) when the app is there and the request was kept in the outbox.
  static bool send(const MessagingSendRequest& request);
  // {"call": "register", "description"}, {"call": "send", "scene", "title", "accepted", "file"}
  static std::vector<Value> journal();
  static void clearJournal();
};

}  // namespace kit
