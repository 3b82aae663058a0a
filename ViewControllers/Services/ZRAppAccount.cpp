/*
 * Looks up each key by name in the shared service settings on every call, with no caching.
 */
#include "Services/ZRAppAccount.h"

#include <kit/services/Settings.h>

namespace {
std::string setting(const char* key) { return kit::ServiceSettings::shared().string(key); }
}  // namespace

std::string ZRAppAccount::statsKey() { return setting("statsKey"); }
std::string ZRAppAccount::eventsKey() { return setting("eventsKey"); }
std::string ZRAppAccount::facebookAppID() { return setting("facebookAppID"); }
std::string ZRAppAccount::rateUrl() { return setting("rateUrl"); }
std::string ZRAppAccount::fbInviteUrl() { return setting("fbInviteUrl"); }
std::string ZRAppAccount::wechatKey() { return setting("wechatKey"); }
// No settings lookup here, so this always returns an empty optional.
std::optional<std::string> ZRAppAccount::crashReportKey() { return std::nullopt; }
std::string ZRAppAccount::feedbackEmail() { return setting("feedbackEmail"); }
