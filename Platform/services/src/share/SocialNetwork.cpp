/*
 * Answers a social network's client and dialog calls by logging each one in a single process-wide
 * journal that tests read back. For shares and invites it also writes what would be sent into the
 * local outbox. keep() stores the pictures as JPEG files and then a JSON record naming them.
 * ShareDialog::show and AppInviteDialog::show report to their delegates on the main queue, after
 * they have returned.
 */
#include "kit/services/SocialNetwork.h"

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/services/Settings.h>
#include <kit/services/URLOpener.h>

#include "ShareSupport.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

// A function-local static, made on first use and shared by every class below.
share::Journal& socialJournal() {
  static share::Journal j;
  return j;
}

constexpr double kJPEGQuality = 0.9;

std::string lowerScheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string s;
  for (char c : url.substr(0, colon)) s += char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Writes the pictures and a record of the request; the record's path, or empty.
fs::path keep(const std::string& service, const std::string& kind, const std::vector<ImagePtr>& pictures,
              Value record) {
  fs::path dir = share::outboxDir(service);
  if (dir.empty()) return {};
  std::string stem = kind + "-" + share::timeStamp();
  Value files = Value::array();
  // Pictures are numbered from 1 beside the record, as in photo-share-<stamp>-1.jpg. A failed
  // encode or write returns empty before the record is written, so a record exists only when all
  // its pictures do.
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto jpeg = pictures[i]->encodeJPEG(kJPEGQuality);
    fs::path f = jpeg.empty()
                     ? fs::path()
                     : share::writeFresh(dir, stem + "-" + std::to_string(i + 1), ".jpg", jpeg.data(), jpeg.size());
    if (f.empty()) return {};
    files.push_back(f.filename().string());
  }
  record["kind"] = kind;
  // The record names its pictures by file name only, relative to its own folder.
  record["pictures"] = files;
  return share::writeFresh(dir, stem, ".json", record.dump(2) + "\n");
}

}  // namespace

bool SocialNetworkClient::didFinishLaunching(const std::map<std::string, std::string>& launchOptions) {
  Value keys = Value::array();
  for (auto& [k, v] : launchOptions) keys.push_back(k);
  socialJournal().add({{"call", "launch"}, {"options", keys}});
  return true;
}

bool SocialNetworkClient::openURL(const std::string& url, const std::string& sourceApplication) {
  std::string appId = ServiceSettings::shared().string("facebookAppID");
  bool ours = !appId.empty() && lowerScheme(url) == "fb" + appId;
  // The URL may carry tokens: the journal keeps only its scheme and the answer.
  socialJournal().add({{"call", "openURL"}, {"scheme", lowerScheme(url)}, {"handled", ours}});
  return ours;
}

void SocialNetworkClient::activateApp() { socialJournal().add({{"call", "activate"}}); }

std::vector<Value> SocialNetworkClient::journal() { return socialJournal().entries(); }
void SocialNetworkClient::clearJournal() { socialJournal().clear(); }

bool ShareDialog::canShow() const {
  bool picture = false;
  // Showing needs at least one photo with a picture and an application that answers the app URL
  // scheme.
  for (auto& p : content_.photos) picture = picture || p.image;
  return picture && URLOpener::canOpenURL(std::string(SocialNetworkClient::kAppURLScheme) + "://");
}

bool ShareDialog::show() {
  if (!canShow()) {
    socialJournal().add({{"call", "share"}, {"shown", false}});
    return false;
  }
  std::vector<ImagePtr> pictures;
  Value generated = Value::array();
  // Photos without a picture are dropped, and userGenerated stays in step with the pictures kept.
  for (auto& p : content_.photos)
    if (p.image) {
      pictures.push_back(p.image);
      generated.push_back(p.userGenerated);
    }
  fs::path record = keep("social", "photo-share", pictures, {{"userGenerated", generated}});
  socialJournal().add({{"call", "share"}, {"shown", true}, {"photos", pictures.size()}, {"file", record.string()}});
  // The closure holds the dialog until it runs and locks the delegate only then. By that time show
  // has already returned true, even when keeping failed.
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, ok = !record.empty(), file = record.filename().string()] {
    auto d = self->delegate.lock();
    if (!d) return;
    if (ok)
      d->sharerDidComplete(*self, {{"postId", file}});
    else
      d->sharerDidFail(*self, "the share could not be kept in the outbox");
  });
  return true;
}

void MessengerSharer::shareImage(const ImagePtr& image, const Value& options) {
  // Without a picture nothing is written, and the journal records an empty file path.
  fs::path record = image ? keep("messenger", "image", {image}, Value::object()) : fs::path();
  socialJournal().add({{"call", "messenger"}, {"picture", image != nullptr}, {"file", record.string()}});
}

void AppInviteDialog::show(ViewController* from, const AppInviteContent& content,
                           std::weak_ptr<AppInviteDialogDelegate> delegate) {
  fs::path record = keep("social", "app-invite", {}, {{"appLinkURL", content.appLinkURL}});
  socialJournal().add({{"call", "invite"}, {"file", record.string()}});
  // The delegate is locked only when the posted work runs, so a delegate released in the meantime
  // hears nothing.
  DispatchQueue::main()->async([delegate, ok = !record.empty()] {
    auto d = delegate.lock();
    if (!d) return;
    if (ok)
      d->appInviteDialogDidComplete({{"didComplete", true}});
    else
      d->appInviteDialogDidFail("the invitation could not be kept in the outbox");
  });
}

}  // namespace kit
