// Splits work over two threads: the first half of the lines on a worker, the rest on the
// calling thread; both are done when this returns. Should no thread start, or split be false,
// the caller does all.
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>

namespace fb {

template <class Work>
void runOnTwoThreads(int32_t lines, const Work& work, bool split = true) {
  if (!split) {
    work(0, lines);
    return;
  }
  const int32_t half = lines / 2;
  std::thread first;
  try {
    first = std::thread([&work, half] { work(0, half); });
  } catch (const std::system_error&) {
    work(0, half);
  }
  work(half, lines);
  if (first.joinable()) first.join();
}

}  // namespace fb
