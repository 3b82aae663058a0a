// The one way screen tests drive the key window: find a control by automation identifier, tap
// it, pump the main loop until a condition holds (real time), advance the test clock until a
// condition holds. Fixtures inherit `uitest::Driving` beside their test base and call these
// unqualified; other code calls `uitest::Driving::…`. Main thread only.
//
// The waits answer a gtest assertion result: true when the condition held, else a message with
// the time limit, so `ASSERT_TRUE(pumpUntil(…)) << "what"` says what timed out. Waiting for
// other threads without running the main loop at all is `kit::test::waitFor` (WaitFor.h).
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/UI.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace uitest {

struct Driving {
  // The front-most visible view with this identifier (not hidden, alpha above 0, inside the
  // window: what a person could touch), or nullptr.
  static kit::View* visibleById(const std::string& id) { return kit::Automation::findByIdentifier(id); }

  // The front-most view with this identifier under the window, hidden, transparent or outside
  // the window too (a view fading out under an animation has its final alpha 0 at once), or
  // nullptr.
  static kit::View* byIdEvenIfHidden(const std::string& id) {
    auto window = kit::Automation::window();
    if (!window) return nullptr;
    window->layoutIfNeeded();
    auto found = kit::findViews(window.get(), [&](kit::View* v) { return v->accessibilityIdentifier == id; });
    return found.empty() ? nullptr : found.back();
  }

  // Taps the centre of the front-most visible view with this identifier; fails, naming it, when
  // none is visible.
  static ::testing::AssertionResult tapId(const std::string& id) {
    kit::View* v = visibleById(id);
    if (!v) return ::testing::AssertionFailure() << "no visible control \"" << id << "\"";
    kit::Automation::tap(v);
    return ::testing::AssertionSuccess();
  }

  // Runs the main queue (ready tasks, due timers) until `done` holds, for at most `seconds` of
  // real time: work that other threads and processes finish. The test clock stands still.
  static ::testing::AssertionResult pumpUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return timedOut("pumping the main queue", seconds);
      kit::RunLoop::main().runOnce(0.005);
    }
    return ::testing::AssertionSuccess();
  }

  // Advances the test clock `step` seconds at a time (in frames, pumping the main queue), with
  // 2 ms of real time between steps for other threads, until `done` holds; at most `seconds`
  // of real time. For animations, delayed calls and timers that wait on other threads' work.
  static ::testing::AssertionResult advanceUntil(const std::function<bool()>& done, double seconds = 20,
                                                 double step = 0.02) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return timedOut("advancing the test clock", seconds);
      kit::Automation::advance(step);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static ::testing::AssertionResult timedOut(const char* how, double seconds) {
    std::ostringstream limit;  // plain precision: "0.1 s", not gtest's 17 digits
    limit << seconds;
    return ::testing::AssertionFailure() << "the condition did not hold after " << limit.str() << " s of real time "
                                         << how;
  }
};

}  // namespace uitest
