/*
 * Keeps the two advertisement switches as booleans in the standard user defaults, writing each
 * change through at once. It answers the partner-promotion test from the country, the stored
 * switch and whether the partner scheme opens. The country answer is computed once per
 * CountryFlag; resetForTesting swaps in a fresh one and also clears the refresh state.
 */
#include "Services/AppSetting.h"

#include <mutex>

#include <kit/Locale.h>
#include <kit/UserDefaults.h>
#include <kit/ui/Screen.h>

#include "Services/AppSettingState.h"

namespace {
const char* const kAppWallKey = "shouldShowAppWallAds";
const char* const kKestroKey = "KestroCampaign";

struct CountryFlag {
  std::once_flag once;
  bool turkey = false;
};
// Replaced whole by resetForTesting, so a test can ask again.
std::unique_ptr<CountryFlag>& countryFlag() {
  // A once_flag cannot be rearmed, so a reset replaces the whole struct rather than the flag
  // inside it.
  static auto flag = std::make_unique<CountryFlag>();
  return flag;
}
}  // namespace

bool AppSetting::shouldShowAppWallAds() { return kit::UserDefaults::standardUserDefaults().boolForKey(kAppWallKey); }

void AppSetting::setShouldShowAppWallAds(bool on) {
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  defaults.setBool(kAppWallKey, on);
  defaults.synchronize();
}

void AppSetting::enableKestroCampaign(bool on) {
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  defaults.setBool(kKestroKey, on);
  defaults.synchronize();
}

bool AppSetting::kestroCampaignEnabled() { return kit::UserDefaults::standardUserDefaults().boolForKey(kKestroKey); }

// Because of short-circuiting, the scheme check runs only when the country and the switch both
// pass.
bool AppSetting::shouldShowKestro() { return _isTursky() && kestroCampaignEnabled() && !_isKestroInstalled(); }

bool AppSetting::_isTursky() {
  auto& flag = *countryFlag();
  std::call_once(flag.once, [&] { flag.turkey = kit::Locale::countryCode() == "TR"; });
  return flag.turkey;
}

bool AppSetting::_isKestroInstalled() { return zr_appsetting::canOpenURL("KestroCampaign://"); }

void AppSetting::resetForTesting() {
  countryFlag() = std::make_unique<CountryFlag>();
  zr_appsetting::resetRefreshForTesting();
}
