// Internal to AppSetting: the refresh's state and the URL check, shared by its two files.
#pragma once

#include <string>

namespace kit {
struct HTTPResponse;
}

namespace zr_appsetting {
bool canOpenURL(const std::string& url);
// Sets both switches from the configuration server's answer (outside input): kept on a failure,
// each "on" exactly when its value is the string "on", both off when the body is no JSON object.
void applyAnswer(const kit::HTTPResponse& answer);
void resetRefreshForTesting();
}  // namespace zr_appsetting
