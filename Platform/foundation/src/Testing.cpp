#include "kit/testing/TempDataDir.h"
#include "kit/UserDefaults.h"

namespace kit::test {

void TempDataDir::resetHooks() { UserDefaults::resetStandardForTesting(); }

}  // namespace kit::test
