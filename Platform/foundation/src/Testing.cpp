/*
 * Test hook: reloads the standard user defaults from disk.
 */
#include "kit/UserDefaults.h"
#include "kit/testing/TempDataDir.h"

namespace kit::test {

void TempDataDir::resetHooks() { UserDefaults::resetStandardForTesting(); }

}  // namespace kit::test
