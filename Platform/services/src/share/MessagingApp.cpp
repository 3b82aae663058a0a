/*
 * Registers with an external messaging app and, when registered and that app's URL scheme can be
 * opened, saves a send request as files in the "messaging" outbox. Registration is a process-wide
 * flag, and isAppSupportApi needs both the flag and the installed app. Every register and send
 * call is added to a shared journal.
 */
#include "kit/services/MessagingApp.h"

#include <atomic>
#include <mutex>

#include <kit/Log.h>
#include <kit/services/URLOpener.h>

#include "ShareSupport.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

share::Journal& messagingJournal() {
  static share::Journal j;
  return j;
}
std::atomic<bool> gRegistered{false};

}  // namespace

bool MessagingApp::registerApp(const std::string& appId, const std::string& description) {
  // Any non-empty id registers, and an empty one clears the flag. The id itself is neither stored
  // nor journaled.
  gRegistered = !appId.empty();
  messagingJournal().add({{"call", "register"}, {"description", description}, {"registered", bool(gRegistered)}});
  return gRegistered;
}

bool MessagingApp::isAppInstalled() { return URLOpener::canOpenURL(std::string(kURLScheme) + "://"); }

bool MessagingApp::isAppSupportApi() { return gRegistered && isAppInstalled(); }

bool MessagingApp::send(const MessagingSendRequest& request) {
  const auto& m = request.message;
  fs::path record;
  // A request that is not text-only needs image data. Otherwise nothing is written, and send
  // returns false.
  if (isAppSupportApi() && (request.textOnly || !m.imageData.empty())) {
    fs::path dir = share::outboxDir("messaging");
    std::string stem = "message-" + share::timeStamp();
    Value r{
        {"textOnly", request.textOnly}, {"scene", request.scene}, {"title", m.title}, {"description", m.description}};
    bool ok = !dir.empty();
    if (ok && !m.imageData.empty()) {
      // The image is saved with a ".jpg" name whatever its bytes are.
      fs::path image = share::writeFresh(dir, stem + "-image", ".jpg", m.imageData.data(), m.imageData.size());
      ok = !image.empty();
      // The record stores only file names, since the files sit beside the JSON in the same folder.
      r["image"] = image.filename().string();
    }
    if (ok && m.thumbnail) {
      auto png = m.thumbnail->encodePNG();
      fs::path thumb = share::writeFresh(dir, stem + "-thumb", ".png", png.data(), png.size());
      ok = !thumb.empty();
      r["thumbnail"] = thumb.filename().string();
    }
    // The JSON is written only after the image and thumbnail steps succeed. If any step fails,
    // record stays empty.
    if (ok) record = share::writeFresh(dir, stem, ".json", r.dump(2) + "\n");
  }
  // A request counts as accepted only when its JSON record exists on disk.
  bool accepted = !record.empty();
  messagingJournal().add({{"call", "send"},
                          {"scene", request.scene},
                          {"title", m.title},
                          {"accepted", accepted},
                          {"file", record.string()}});
  return accepted;
}

std::vector<Value> MessagingApp::journal() { return messagingJournal().entries(); }
void MessagingApp::clearJournal() { messagingJournal().clear(); }

}  // namespace kit
