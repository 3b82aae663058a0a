// The data folder's settings file: read over the resource settings (a refused file is moved
// aside), then every key it gave asked for as a string and as a value.
#include <cstdint>

#include "FuzzSupport.h"
#include "kit/Bundle.h"
#include "kit/services/Settings.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = zr_fuzz::emptyScratchFolder("settings");
  kit::Paths::setDataDirForTesting(dir);
  zr_fuzz::writeFile(dir / "settings.json", data, size);
  auto& settings = kit::ServiceSettings::shared();
  settings.reloadForTesting();
  for (const char* key : {"adFeedURL", "statsKey", "eventsKey", "rateUrl", "x", "nested"}) {
    (void)settings.string(key);
    (void)settings.value(key).dump();
  }
  return 0;
}
