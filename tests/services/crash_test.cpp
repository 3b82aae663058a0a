/*
 * Checks that CrashReporter, once started, writes a text report for a fatal signal and still lets
 * that signal kill the process. It also checks that a later start logs a line naming a report that
 * is already waiting. Each crash runs in a death-test child. The parent then looks for the report
 * in the same TempDataDir, which works only because the report is written to disk before the child
 * dies.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "kit/Log.h"
#include "kit/services/CrashReporter.h"
#include "kit/testing/TempDataDir.h"

using kit::CrashReporter;

namespace {

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Recurses with a 1 KiB frame on each call until the stack is exhausted; noinline, and reading pad
// after the recursive call returns, keep every frame in use.
__attribute__((noinline)) int overflow(int depth) {
  if (depth < 0) return 0;  // never: the stack runs out first
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  return overflow(depth + 1) + pad[0];
}

// A store to the null page that the compiler must make and the undefined-behaviour checker
// must let through: the fault itself is what is tested.
__attribute__((no_sanitize("undefined"))) void storeToNull() {
  // Both the pointer and the pointee are volatile, so the store is kept exactly as written.
  volatile int* volatile p = nullptr;
  *p = 1;
}

}  // namespace

TEST(CrashReporterTest, AFatalSignalLeavesAReportAndTheProcessStillDies) {
  // The "fast" style forks without re-running the test binary, so CrashReporter::start inside
  // EXPECT_EXIT runs only in the child.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    int signal;
    void (*crash)();
  } cases[] = {
      {"SIGSEGV", SIGSEGV, storeToNull},
      {"SIGABRT", SIGABRT, [] { std::abort(); }},
      {"SIGSEGV", SIGSEGV, [] { overflow(0); }},  // a stack overflow, reported from the alternate stack
  };
  for (const auto& c : cases) {
    kit::test::TempDataDir data;
    EXPECT_EXIT(
        {
          CrashReporter::start();
          c.crash();
        },
        ::testing::KilledBySignal(c.signal), "")
        << c.name;
    auto reports = CrashReporter::pendingReports();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    std::string text = readFile(reports[0]);
    // The report names the signal in parentheses, as in "(SIGABRT)", has a "backtrace:" section,
    // and runs to more than six lines in all.
    EXPECT_NE(text.find(std::string("(") + c.name + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos) << text;
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 6) << text;  // some frames
  }
}

TEST(CrashReporterTest, TheNextStartSaysAReportIsWaiting) {
  kit::test::TempDataDir data;
  std::filesystem::create_directories(CrashReporter::reportsDir());
  std::ofstream(CrashReporter::reportsDir() / "20261214-001500-42.txt") << "signal: 11 (SIGSEGV)\n";
  std::vector<std::string> lines;
  // The sink collects log lines only during start; it is cleared right afterwards, while the
  // captured vector is still alive.
  kit::Log::setSink([&](kit::LogLevel, const std::string& line) { lines.push_back(line); });
  CrashReporter::start();
  kit::Log::setSink(nullptr);
  EXPECT_TRUE(CrashReporter::isStarted());
  bool said = false;
  for (const auto& l : lines) said = said || l.find("20261214-001500-42.txt") != std::string::npos;
  EXPECT_TRUE(said);
}
