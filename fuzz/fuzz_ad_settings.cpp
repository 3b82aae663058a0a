// The configuration server's answer to the advertisement-settings request: the first byte picks
// the status and whether the exchange failed, the rest is the body. Whatever the answer, both
// switches end on or off as read back from the user defaults, and an answer that is not a usable
// 200 leaves them as they were.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Services/AppSetting.h"
#include "Services/AppSettingState.h"
#include "kit/Bundle.h"
#include "kit/services/HTTP.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  kit::Paths::setDataDirForTesting(zr_fuzz::scratchDir());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const long kStatuses[] = {200, 200, 200, 200, 204, 301, 404, 500, 0};
  kit::HTTPResponse answer;
  answer.status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
  if (data[0] & 0x80) answer.error = "transfer failed";
  answer.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);

  // Start from a state the answer must change to be seen: both on, or both off.
  const bool before = data[0] & 0x40;
  AppSetting::setShouldShowAppWallAds(before);
  AppSetting::enableKestroCampaign(before);
  zr_appsetting::applyAnswer(answer);

  const bool usable = answer.error.empty() && answer.status == 200 && !answer.body.empty();
  if (!usable && (AppSetting::shouldShowAppWallAds() != before || AppSetting::kestroCampaignEnabled() != before))
    std::abort();  // a failed answer changed a switch
  return 0;
}
