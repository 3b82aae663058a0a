// Waiting in real time for work of other threads (camera sessions, encoders, servers), without
// pumping any run loop: polls `done` every 5 ms for at most `seconds`; answers whether it held.
// Waits that run the main queue or the test clock are the driving kit's (Driving.h).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kit::test {

inline bool waitFor(const std::function<bool()>& done, double seconds = 15) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace kit::test
