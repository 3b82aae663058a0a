// Internal to AppSetting: the refresh's state and the URL check, shared by its two files.
#pragma once

#include <string>

namespace zr_appsetting {
bool canOpenURL(const std::string& url);
void resetRefreshForTesting();
}  // namespace zr_appsetting
