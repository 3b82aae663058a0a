#include "kit/Version.h"

namespace kit {
// Returns the version text fixed by a macro at compile time.
const char* versionString() { return ZORVI_VERSION; }
}  // namespace kit
