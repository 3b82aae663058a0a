#include "kit/testing/TempDataDir.h"

namespace kit::test {

void TempDataDir::resetHooks() {}

}  // namespace kit::test
