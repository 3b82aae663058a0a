/*
 * Writes a plain-text crash report when the process dies from SIGSEGV, SIGBUS, SIGILL, SIGFPE or
 * SIGABRT. start() runs once: it creates the reports folder, logs reports left by earlier runs,
 * and copies the folder path and a version header into fixed buffers. It then warms up backtrace()
 * and installs onFatalSignal() on an alternate stack. The handler uses only those buffers, Buffer
 * and raw system calls. It writes the signal, fault address, thread id and a symbolized backtrace
 * to a file named by UTC time and pid, then lets the default action end the process.
 */
#include "kit/services/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "kit/Bundle.h"
#include "kit/Log.h"
#include "kit/Version.h"

namespace kit {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Everything the handler needs, prepared by start().
char gDir[4096];
char gHeader[256];
std::atomic<bool> gStarted{false};
// Set by the first handler to run; any later fatal signal, on this thread or another, skips the
// report and goes straight to the default action.
std::atomic_flag gHandling = ATOMIC_FLAG_INIT;

// Async-signal-safe text building into a fixed buffer.
struct Buffer {
  char text[512];
  std::size_t len = 0;
  void add(const char* s) {
    while (*s && len + 1 < sizeof text) text[len++] = *s++;
    text[len] = 0;
  }
  void addNumber(std::uint64_t v, int width = 0, int base = 10) {
    char digits[32];
    int n = 0;
    // Digits are collected lowest first, padded with zeros up to width and copied out in reverse:
    // addNumber(7, 2) gives "07" and addNumber(255, 0, 16) gives "ff".
    do {
      digits[n++] = "0123456789abcdef"[v % static_cast<unsigned>(base)];
      v /= static_cast<unsigned>(base);
    } while (v && n < 32);
    while (n < width && n < 32) digits[n++] = '0';
    while (n > 0 && len + 1 < sizeof text) text[len++] = digits[--n];
    text[len] = 0;
  }
};

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Civil date from days since 1970-01-01 (H. Hinnant's algorithm): plain arithmetic.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (!gHandling.test_and_set()) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::int64_t secs = ts.tv_sec;
    std::int64_t y;
    unsigned mo, d;
    civilFromDays(secs / 86400, y, mo, d);
    // Seconds into the UTC day; 3725 becomes the time part 010205.
    std::int64_t sod = secs % 86400;

    Buffer path;
    path.add(gDir);
    path.add("/");
    path.addNumber(static_cast<std::uint64_t>(y), 4);
    path.addNumber(mo, 2);
    path.addNumber(d, 2);
    path.add("-");
    path.addNumber(static_cast<std::uint64_t>(sod / 3600), 2);
    path.addNumber(static_cast<std::uint64_t>(sod / 60 % 60), 2);
    path.addNumber(static_cast<std::uint64_t>(sod % 60), 2);
    path.add("-");
    path.addNumber(static_cast<std::uint64_t>(::getpid()));
    path.add(".txt");

    // The name is the folder, eight date digits, a dash, six time digits, a dash and the pid;
    // O_EXCL makes open() fail rather than write into a file that already has that name.
    int fd = ::open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Buffer head;
      head.add(gHeader);
      head.add("signal: ");
      head.addNumber(static_cast<std::uint64_t>(sig));
      head.add(" (");
      head.add(signalName(sig));
      head.add(")\naddress: 0x");
      head.addNumber(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr), 0, 16);
      head.add("\nthread: ");
      head.addNumber(static_cast<std::uint64_t>(::gettid()));
      head.add("\nbacktrace:\n");
      writeAll(fd, head.text, head.len);
      void* frames[kMaxFrames];
      int n = ::backtrace(frames, kMaxFrames);
      ::backtrace_symbols_fd(frames, n, fd);
      ::fsync(fd);
      ::close(fd);
    }
  }
  // The handlers were installed with SA_RESETHAND: the default action is back. A fault
  // happens again on return; a raised signal is raised again here.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
  errno = savedErrno;
}

}  // namespace

std::filesystem::path CrashReporter::reportsDir() { return Paths::dataDir() / "Crashes"; }

std::vector<std::filesystem::path> CrashReporter::pendingReports() {
  std::vector<std::filesystem::path> reports;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(reportsDir(), ec)) {
    if (entry.path().extension() == ".txt") reports.push_back(entry.path());
  }
  // Names start with fixed-width date and time digits, so sorting by path puts the reports oldest
  // first.
  std::sort(reports.begin(), reports.end());
  return reports;
}

bool CrashReporter::isStarted() { return gStarted.load(); }

void CrashReporter::start() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code ec;
    auto dir = reportsDir();
    std::filesystem::create_directories(dir, ec);
    // Restricts the folder to its owner. Errors here are ignored; if the folder is missing, open()
    // in the handler fails and no report is written.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    for (const auto& report : pendingReports())
      KLOG_WARN("crash reporter: a report of an earlier crash is waiting: %s", report.filename().c_str());

    std::string d = dir.string();
    if (d.size() >= sizeof gDir) {
      KLOG_WARN("crash reporter: data folder path too long; not started");
      // Nothing is installed and gStarted stays false; because call_once has completed, later
      // start() calls do not retry.
      return;
    }
    std::memcpy(gDir, d.c_str(), d.size() + 1);
    std::string header = "zorvi " + std::string(versionString()) + "\n";
    std::snprintf(gHeader, sizeof gHeader, "%s", header.c_str());

    // The first backtrace() loads the unwinder; done here so the handler never does.
    void* warm[4];
    ::backtrace(warm, 4);

    // The alternate stack lives for the rest of the process.
    alignas(16) static char altStack[kAltStackSize];
    // Lets the handler run after a stack overflow, when the faulting stack has no room left;
    // sigaltstack sets it for the calling thread only.
    stack_t alt{};
    alt.ss_sp = altStack;
    alt.ss_size = kAltStackSize;
    ::sigaltstack(&alt, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_RESETHAND restores the default action on entry, which the final raise() in the handler
    // relies on; SA_ONSTACK selects the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
    gStarted = true;
  });
}

}  // namespace kit
