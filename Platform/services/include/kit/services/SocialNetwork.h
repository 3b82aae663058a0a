// The social network's client. A desktop has no such application, so each request is kept
// in <data>/Outbox/social/ (a JSON record and its picture) and nothing goes over the network.
// Whether the network's application counts as installed follows the desktop's handler for
// its URL scheme ("fbapi"), so on a plain desktop the share dialog cannot show.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kit/Image.h>
#include <kit/UI.h>
#include <kit/Value.h>

namespace kit {

class SocialNetworkClient {
 public:
  static constexpr const char* kAppURLScheme = "fbapi";
  // The launch hook; answers true.
  static bool didFinishLaunching(const std::map<std::string, std::string>& launchOptions);
  // The URL-opening hook: true only for the client's own callback URLs ("fb<app id>://...",
  // the app id from the service settings); any other URL answers false.
  static bool openURL(const std::string& url, const std::string& sourceApplication);
  // The activation event.
  static void activateApp();
  // {"call": "launch"|"openURL"|"activate"|"share"|"messenger"|"invite", ...}; never a key.
  static std::vector<Value> journal();
  static void clearJournal();
};

struct SharePhoto {
  ImagePtr image;
  bool userGenerated = false;
};
struct SharePhotoContent {
  std::vector<SharePhoto> photos;
};

class ShareDialog;
class SharingDelegate {
 public:
  virtual ~SharingDelegate() = default;
  virtual void sharerDidComplete(ShareDialog& sharer, const Value& results) = 0;
  virtual void sharerDidFail(ShareDialog& sharer, const std::string& error) = 0;
  virtual void sharerDidCancel(ShareDialog& sharer) = 0;
};

// The photo share dialog.
class ShareDialog : public std::enable_shared_from_this<ShareDialog> {
 public:
  explicit ShareDialog(SharePhotoContent content) : content_(std::move(content)) {}
  std::weak_ptr<SharingDelegate> delegate;
  const SharePhotoContent& content() const { return content_; }
  // The network's application is installed (its URL scheme has a handler) and the content
  // holds a picture.
  bool canShow() const;
  // Hands the photos to the outbox; the delegate hears completed (or failed when the outbox
  // could not be written) on the main queue. False when it cannot show.
  bool show();

 private:
  SharePhotoContent content_;
};

// The image share to the network's messenger: kept in <data>/Outbox/messenger/; reports
// nothing back.
class MessengerSharer {
 public:
  static void shareImage(const ImagePtr& image, const Value& options = nullptr);
};

struct AppInviteContent {
  std::string appLinkURL;
};
class AppInviteDialogDelegate {
 public:
  virtual ~AppInviteDialogDelegate() = default;
  virtual void appInviteDialogDidComplete(const Value& results) = 0;
  virtual void appInviteDialogDidFail(const std::string& error) = 0;
};
// The app-invite dialog: the invitation is kept in <data>/Outbox/social/; the delegate hears
// completion (or failure when the outbox could not be written) on the main queue.
class AppInviteDialog {
 public:
  static void show(ViewController* from, const AppInviteContent& content,
                   std::weak_ptr<AppInviteDialogDelegate> delegate);
};

}  // namespace kit
