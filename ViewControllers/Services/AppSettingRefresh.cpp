// Until the outside-services library has HTTP and URL opening: no refresh.
#include <kit/Log.h>
#include <kit/ui/Screen.h>

#include "AppSetting.h"
#include "AppSettingState.h"

namespace zr_appsetting {
bool canOpenURL(const std::string& url) { return kit::Application::shared().canOpenURL(url); }
void resetRefreshForTesting() {}
}  // namespace zr_appsetting
void AppSetting::setAttemptFinishedHookForTesting(std::function<void()>) {}
std::string AppSetting::kestroURL() { return ""; }
std::string AppSetting::kestroImgURL() { return ""; }
std::string AppSetting::adConfigURL() { return ""; }
void AppSetting::refreshAdSettingAsync() { KLOG_INFO("ad settings: no HTTP client yet"); }
