/*
 * Maps platform permission statuses to ZRAccessState and sends both access requests through one
 * helper that picks the success or failure closure. It also opens the rating link, records in the
 * user defaults only a successful open, and shows a one-button alert.
 */
#include "Services/ZRApplication.h"

#include <kit/Bundle.h>
#include <kit/UserDefaults.h>
#include <kit/ui/Controls.h>

#include <kit/services/URLOpener.h>
#include "Services/ZRAppAccount.h"

namespace {
const char* const kHaveRatedKey = "haveRated";

// The closures are moved into the completion, which runs one of them. Only Authorized selects
// success; every other status selects failure. An empty std::function is skipped, because calling
// it would throw.
void request(kit::MediaAccess access, std::function<void()> success, std::function<void()> failure) {
  kit::Permissions::requestAccess(
      access, [success = std::move(success), failure = std::move(failure)](kit::AuthorizationStatus status) {
        const auto& chosen = status == kit::AuthorizationStatus::Authorized ? success : failure;
        if (chosen) chosen();
      });
}
}  // namespace

ZRAccessState ZRApplication::accessStateFor(kit::AuthorizationStatus status) {
  // The index is the status minus one: status 1 gives Restricted, 2 Denied, 3 Granted. Status 0 or
  // anything above 3 falls outside the table and gives ZRAccessNotAsked.
  static const ZRAccessState table[] = {ZRAccessRestricted, ZRAccessDenied, ZRAccessGranted};
  const int index = static_cast<int>(status) - 1;
  return index >= 0 && index < 3 ? table[index] : ZRAccessNotAsked;
}

ZRAccessState ZRApplication::hasAccessToCamera() {
  return accessStateFor(kit::Permissions::status(kit::MediaAccess::Camera));
}

ZRAccessState ZRApplication::hasAccessToPhotos() {
  return accessStateFor(kit::Permissions::status(kit::MediaAccess::Photos));
}

void ZRApplication::requestAccessToCameraWithSuccess(std::function<void()> success, std::function<void()> failure) {
  request(kit::MediaAccess::Camera, std::move(success), std::move(failure));
}

void ZRApplication::requestAccessToPhotosWithSuccess(std::function<void()> success, std::function<void()> failure) {
  request(kit::MediaAccess::Photos, std::move(success), std::move(failure));
}

void ZRApplication::rateApp() {
  const std::string url = ZRAppAccount::rateUrl();
  // An empty or unopenable URL returns before haveRated is touched.
  if (url.empty() || !kit::URLOpener::canOpenURL(url)) return;
  // A failed open also leaves haveRated unset, so the flag records only a link that actually
  // opened.
  if (!kit::URLOpener::openURL(url)) return;
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  defaults.setBool(kHaveRatedKey, true);
  defaults.synchronize();
}

bool ZRApplication::haveRated() { return kit::UserDefaults::standardUserDefaults().boolForKey(kHaveRatedKey); }

void ZRApplication::showMessage(const std::string& text) {
  kit::AlertView::show(text, "", kit::Bundle::localizedString("OK"));
}
