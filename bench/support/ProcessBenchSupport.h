// Set-up shared by the screen benchmarks: the process's memory from /proc/self/status, and the
// median of per-frame times gathered on another thread.
#pragma once

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace procbench {

// A "<key>: N kB" line of /proc/self/status in MiB (VmRSS: resident now, VmHWM: its peak), or 0.
inline double statusMiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}
inline double residentMiB() { return statusMiB("VmRSS"); }

// Starts a new peak (Linux: writing 5 to clear_refs resets VmHWM to the current size).
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Times in milliseconds added from any thread; median() of what has come so far (0 for none).
class Samples {
 public:
  void add(double ms) {
    std::lock_guard<std::mutex> g(mu_);
    ms_.push_back(ms);
  }
  double median() {
    std::lock_guard<std::mutex> g(mu_);
    if (ms_.empty()) return 0;
    auto v = ms_;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }

 private:
  std::mutex mu_;
  std::vector<double> ms_;
};

}  // namespace procbench
