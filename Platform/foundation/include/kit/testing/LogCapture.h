// Test helper: collects the log lines written while it is alive.
//   kit::test::LogCapture log;  ...;  EXPECT_TRUE(log.contains("refused"));
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kit/Log.h"

namespace kit::test {

// Installs a log sink on construction that appends each written line to a mutex-guarded list, and
// puts stderr output back when destroyed. The query methods read that list under the same lock,
// since lines may be written from other threads.
class LogCapture {
 public:
  LogCapture() {
    Log::setSink([this](LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> lk(mu_);
      lines_.push_back(line);
    });
  }
  // The sink is global, so this resets it even when another capture was installed after this one;
  // captures must not overlap.
  ~LogCapture() { Log::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool contains(const std::string& part) const {
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lk(mu_);
    return lines_.size();
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lk(mu_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lk(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace kit::test
