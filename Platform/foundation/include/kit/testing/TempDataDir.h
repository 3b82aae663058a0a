// Test helper: a fresh, private data folder for the lifetime of the object.
//   kit::test::TempDataDir data;   // Paths::dataDir() now points into it
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kit/Bundle.h"
#include "kit/Dispatch.h"

namespace kit::test {

class TempDataDir {
 public:
  TempDataDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / "zorvi-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    Paths::setDataDirForTesting(dir_);
    resetHooks();
  }
  ~TempDataDir() {
    resetHooks();
    Paths::setDataDirForTesting({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }

 private:
  // Shared instances that cache the data folder start over with the new one.
  static void resetHooks();

  std::filesystem::path dir_;
};

// A manual clock for the lifetime of the object: pending delayed calls, timers and main-queue
// tasks are dropped on entry and on exit.
class ManualClock {
 public:
  ManualClock() { Clock::resetForTesting(); }
  ~ManualClock() {
    Clock::resetForTesting();
    Clock::useTestClock(false);
  }
  void advance(double seconds) { Clock::advance(seconds); }
  double now() const { return Clock::now(); }
};

}  // namespace kit::test
