// Linked into every test program of the sanitizer builds. LeakSanitizer's check at exit stops
// every thread to scan it, and crashes ("Tracer caught signal 11") when a thread is tearing
// down at that moment, e.g. a pool's worker let go by a static destructor. Registered before
// any other static object, this runs after all their destructors and just before the check,
// and waits (at most 2 s) until no thread has ended for 100 ms.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

int threadCount() {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

void settleThreads() {
  using namespace std::chrono;
  const auto until = steady_clock::now() + seconds(2);
  int last = threadCount(), quiet = 0;
  while (quiet < 5 && steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(20));
    const int n = threadCount();
    quiet = n == last ? quiet + 1 : 0;
    last = n;
  }
}

// Exit handlers run in the reverse order of their registration: this one, registered before
// every static constructor (priority 101), runs after every static destructor.
__attribute__((constructor(101))) void registerSettleThreads() { std::atexit(settleThreads); }

}  // namespace
