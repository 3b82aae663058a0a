// The crash reporter. start() installs handlers for the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) with an alternate stack for the thread that calls it (the main
// thread), so a stack overflow there is reported too. A fatal
// signal writes <data>/Crashes/<UTC time>-<pid>.txt holding the signal, the faulting address
// and a backtrace, using only async-signal-safe calls (the backtrace machinery is warmed up by
// start(), so the handler allocates nothing), then lets the process die of the signal as it
// would have. start() also logs each report a previous run left behind.
#pragma once

#include <filesystem>
#include <vector>

namespace kit {

class CrashReporter {
 public:
  // Once per process; later calls do nothing. Main thread, at launch.
  static void start();
  static bool isStarted();
  // <data>/Crashes
  static std::filesystem::path reportsDir();
  // Reports in reportsDir(), oldest first.
  static std::vector<std::filesystem::path> pendingReports();
};

}  // namespace kit
