// The two advertisement switches (app wall, partner campaign), kept in the user defaults and
// refreshed at most once an hour from the configuration server, and the tests that decide
// whether the partner promotion may show. Class operations only.
// Threads: the switches may be read and written from any thread; refreshAdSettingAsync is
// called on the main thread and does its request on a background queue.
#pragma once

#include <functional>
#include <string>

class AppSetting {
 public:
  // User defaults "shouldShowAppWallAds" / "KestroCampaign" (absent reads false); every write
  // synchronises at once.
  static bool shouldShowAppWallAds();
  static void setShouldShowAppWallAds(bool on);
  static void enableKestroCampaign(bool on);
  static bool kestroCampaignEnabled();

  // Country "TR", campaign on and the partner app not installed (tested in that order).
  static bool shouldShowKestro();
  // Whether the locale's country is "TR"; computed once per process.
  static bool _isTursky();
  // Whether "KestroCampaign://" can be opened.
  static bool _isKestroInstalled();
  // The partner's store link and banner picture address (settings "kestroURL", "kestroImgURL").
  static std::string kestroURL();
  static std::string kestroImgURL();

  // Asks the configuration server (setting "adConfigServer") for both switches, unless the
  // last attempt ended less than 3600 s ago on the monotonic clock. A 200 answer sets each
  // switch to whether its value is exactly "on" (a body that is not a JSON object switches both
  // off); any failure keeps both.
  static void refreshAdSettingAsync();
  // The request's address: "<server>/iosConfig/getAdConfig?version=<short version>".
  static std::string adConfigURL();

  // Tests: forget the last attempt and the country answer; runs after each finished attempt.
  static void resetForTesting();
  static void setAttemptFinishedHookForTesting(std::function<void()> hook);
};
