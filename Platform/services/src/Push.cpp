/*
 * Records every push call in an in-memory journal guarded by one mutex, and writes registration
 * and device-token requests as JSON files to the "push" outbox. A registration converts the
 * settings to a Value, journals them, writes them out and then queues a main-thread task that
 * hands deviceToken() to the token handler. The journal and both handlers live in heap objects
 * that are never freed. Handlers are copied out under the lock and called after it is released.
 * deviceToken keeps one token in a data-folder file and replaces it when the file is unreadable or
 * holds no valid token.
 */
#include "kit/services/Push.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <sstream>

#include "ServiceOutbox.h"
#include "kit/Bundle.h"
#include "kit/DataFile.h"
#include "kit/Dispatch.h"
#include "kit/Log.h"

namespace kit {

namespace {

// Guards the journal and both handlers; the token file is serialized separately by the mutex
// inside deviceToken.
std::mutex pushMutex;
std::vector<PushNotifications::JournalEntry>& pushJournal() {
  static auto* list = new std::vector<PushNotifications::JournalEntry>();
  return *list;
}
std::function<void(const std::string&)>& tokenHandler() {
  static auto* handler = new std::function<void(const std::string&)>();
  return *handler;
}
std::function<void(const Value&)>& notificationHandler() {
  static auto* handler = new std::function<void(const Value&)>();
  return *handler;
}

// Appends under pushMutex; the detail is moved into the entry, so the caller's copy is not kept.
void record(const std::string& call, Value detail) {
  std::lock_guard lock(pushMutex);
  pushJournal().push_back({call, std::move(detail)});
}

// Accepts exactly 64 hex digits of either case, the length newToken produces from 32 bytes; a
// 63-character string, or one with a 'g', is rejected.
bool isHexToken(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string newToken() {
  unsigned char bytes[32];
  bool ok = false;
  // A failed open or a short read leaves ok false, and every byte is then refilled from
  // std::random_device.
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ok = ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    ::close(fd);
  }
  if (!ok) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string token;
  // High nibble first, so byte 0xA7 becomes "a7" and 32 bytes give 64 lowercase digits.
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

// Type flags are listed in the fixed order badge, sound, alert; any activation other than
// Foreground is written as "background".
Value settingsToValue(const PushSettings& settings) {
  Value types = Value::array();
  if (settings.types & PushSettings::Badge) types.push_back("badge");
  if (settings.types & PushSettings::Sound) types.push_back("sound");
  if (settings.types & PushSettings::Alert) types.push_back("alert");
  Value categories = Value::array();
  for (const auto& category : settings.categories) {
    Value actions = Value::array();
    for (const auto& a : category.actions) {
      actions.push_back(
          {{"identifier", a.identifier},
           {"title", a.title},
           {"activation", a.activation == PushAction::Activation::Foreground ? "foreground" : "background"},
           {"authenticationRequired", a.authenticationRequired},
           {"destructive", a.destructive}});
    }
    categories.push_back({{"identifier", category.identifier}, {"actions", actions}});
  }
  return {{"types", types}, {"categories", categories}};
}

}  // namespace

void PushNotifications::startWithAppKey(const std::string& appKey, const std::map<std::string, std::string>&) {
  // The options map is ignored and the journal keeps only whether a key was given, never the key
  // itself.
  record("start", {{"appKeySet", !appKey.empty()}});
}

void PushNotifications::registerForRemoteNotifications(const PushSettings& settings) {
  Value detail = settingsToValue(settings);
  // The journal gets the settings before "request" is added, so only the outbox file carries that
  // field.
  record("register", detail);
  detail["request"] = "register";
  outbox::write("push", "register", detail);
  // What the system does after a registration: hand the application its device token.
  onMain([] {
    // The handler is copied under the lock and called outside it, so it may call
    // setDeviceTokenHandler without deadlocking on the non-recursive mutex.
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(pushMutex);
      handler = tokenHandler();
    }
    if (handler) handler(deviceToken());
  });
}

void PushNotifications::registerDeviceToken(const std::string& token) {
  record("token", token);
  outbox::write("push", "token", {{"request", "device-token"}, {"token", token}});
}

// Only journals; handlers run only through deliverRemoteNotificationForTesting.
void PushNotifications::handleRemoteNotification(const Value& userInfo) { record("notification", userInfo); }

void PushNotifications::setDeviceTokenHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(pushMutex);
  tokenHandler() = std::move(handler);
}

void PushNotifications::setRemoteNotificationHandler(std::function<void(const Value&)> handler) {
  std::lock_guard lock(pushMutex);
  notificationHandler() = std::move(handler);
}

std::string PushNotifications::deviceToken() {
  static std::mutex tokenMutex;
  std::lock_guard lock(tokenMutex);
  const auto file = Paths::dataDir() / "push-token";
  // Reads at most 4096 bytes; only the first whitespace-separated word is taken, so a trailing
  // newline is ignored.
  DataFile::Bytes stored = DataFile::read(file, 4096);
  if (stored.status == DataFile::Status::Ok) {
    std::istringstream in(stored.bytes);
    std::string token;
    if (in >> token && isHexToken(token)) return token;
  } else if (stored.status != DataFile::Status::Missing) {
    // A missing file is silent, while other read failures are logged; a readable file without a
    // valid token is replaced without a log line.
    KLOG_WARN("push: the device token file %s; a new token replaces it", DataFile::describe(stored.status));
  }
  std::string token = newToken();
  std::string error;
  // A failed write is only logged and the fresh token is still returned, so the next call reads
  // nothing and makes another one.
  if (!DataFile::writeAtomically(file, token + "\n", 0600, &error))
    KLOG_WARN("push: could not keep the device token: %s", error.c_str());
  return token;
}

void PushNotifications::deliverRemoteNotificationForTesting(const Value& userInfo) {
  // Same copy-then-call pattern as the token handler; without a handler the notification is
  // dropped.
  std::function<void(const Value&)> handler;
  {
    std::lock_guard lock(pushMutex);
    handler = notificationHandler();
  }
  if (handler) handler(userInfo);
}

std::vector<PushNotifications::JournalEntry> PushNotifications::journal() {
  std::lock_guard lock(pushMutex);
  // Returns a copy, so callers can inspect it while later calls keep appending.
  return pushJournal();
}

void PushNotifications::clearJournal() {
  std::lock_guard lock(pushMutex);
  pushJournal().clear();
}

}  // namespace kit
