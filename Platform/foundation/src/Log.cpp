/*
 * Filters messages by a level first read from ZORVI_LOG, then passes each to an installed sink or
 * writes a UTC-timestamped line to stderr. Both paths run under one mutex, so lines from different
 * threads do not interleave and the sink is never called concurrently. format builds printf-style
 * strings of any length.
 */
#include "kit/Log.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace kit {
namespace {

// Case-insensitive; an unset or unrecognised value means Info.
LogLevel levelFromEnv() {
  const char* v = std::getenv("ZORVI_LOG");
  if (!v) return LogLevel::Info;
  std::string s(v);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "debug") return LogLevel::Debug;
  if (s == "warning" || s == "warn") return LogLevel::Warning;
  if (s == "error") return LogLevel::Error;
  if (s == "off" || s == "none") return LogLevel::Off;
  return LogLevel::Info;
}

std::atomic<int>& levelRef() {
  // Read from the environment on first use only; setLevel overrides it afterwards.
  static std::atomic<int> level{static_cast<int>(levelFromEnv())};
  return level;
}

struct SinkState {
  std::mutex mu;
  std::function<void(LogLevel, const std::string&)> sink;
};

SinkState& sinkState() {
  static auto* s = new SinkState();  // never destroyed: threads may log during exit
  return *s;
}

const char* tag(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "D";
    case LogLevel::Info:
      return "I";
    case LogLevel::Warning:
      return "W";
    case LogLevel::Error:
      return "E";
    default:
      return "?";
  }
}

}  // namespace

void Log::write(LogLevel level, std::string_view message) {
  // Messages below the current threshold, and any message tagged Off, are dropped before the lock
  // is taken.
  if (level == LogLevel::Off || static_cast<int>(level) < levelRef().load()) return;
  auto& st = sinkState();
  std::lock_guard<std::mutex> lk(st.mu);
  if (st.sink) {
    st.sink(level, std::string(message));
    return;
  }
  using namespace std::chrono;
  auto t = system_clock::now();
  std::time_t secs = system_clock::to_time_t(t);
  // Milliseconds within the current second; 12345 ms since the epoch gives 345.
  int ms = static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
  std::tm tmv{};
  gmtime_r(&secs, &tmv);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tmv);
  std::fprintf(stderr, "%s.%03d zorvi[%s] %.*s\n", stamp, ms, tag(level), static_cast<int>(message.size()),
               message.data());
}

void Log::setLevel(LogLevel level) { levelRef() = static_cast<int>(level); }

LogLevel Log::level() { return static_cast<LogLevel>(levelRef().load()); }

void Log::setSink(std::function<void(LogLevel, const std::string&)> sink) {
  auto& st = sinkState();
  std::lock_guard<std::mutex> lk(st.mu);
  st.sink = std::move(sink);
}

// Fits in 512 bytes in one pass. Longer output is sized from the first return value and formatted
// again from a copy of the argument list, because the first list is consumed. On an encoding error
// the format string itself is returned.
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  char buf[512];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    out = fmt;
  } else if (static_cast<size_t>(n) < sizeof buf) {
    out.assign(buf, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, copy);
  }
  va_end(copy);
  return out;
}

}  // namespace kit
