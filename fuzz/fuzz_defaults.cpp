// The user-defaults file: loaded by a store over it, every kind of getter asked for every key
// it holds, then a change written back (the write path reads what it loaded).
#include <cstdint>

#include "FuzzSupport.h"
#include "kit/UserDefaults.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = zr_fuzz::emptyScratchFolder("defaults");
  const fs::path file = dir / "defaults.json";
  zr_fuzz::writeFile(file, data, size);
  {
    kit::UserDefaults defaults(file);
    const kit::Value all = defaults.dictionaryRepresentation();
    if (all.is_object()) {
      for (const auto& [key, value] : all.items()) {
        (void)defaults.boolForKey(key);
        (void)defaults.integerForKey(key);
        (void)defaults.doubleForKey(key);
        (void)defaults.stringForKey(key);
        (void)defaults.arrayForKey(key);
        (void)defaults.dictionaryForKey(key);
      }
    }
    defaults.setInteger("fuzz", 1);
    (void)defaults.synchronize();
  }
  return 0;
}
