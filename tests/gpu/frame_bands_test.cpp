// Row bands: every row once, the caller's band on the calling thread, and a band that throws
// (a helper's or the caller's) reaching the caller only after every band has finished.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "kit/Dispatch.h"
#include "kit/gpu/FrameBands.h"

namespace {

// 1000 x 600 is four bands of 250 rows: [0, 250) is the caller's.
constexpr int kRows = 1000;
constexpr int kColumns = 600;
// A bound for what should take milliseconds, so that a hang fails an assertion.
constexpr double kHangBound = 20;

// What the bands of one call share with the test; held by the call's thread too, so a call
// that never returns leaves nothing dangling.
struct Bands {
  explicit Bands(int rows) : rowCount(std::size_t(rows)) {}
  std::vector<std::atomic<int>> rowCount;
  std::atomic<int> helpersFinished{0};
  std::atomic<bool> helperThrew{false};
  std::atomic<bool> callerThrew{false};
};

struct Outcome {
  std::exception_ptr error;
  int helpersFinishedOnReturn = -1;
};

// forRowBands on a thread of its own; nullopt when it has not returned within kHangBound (the
// thread is then left behind).
std::optional<Outcome> callBounded(int rows, int columns, std::shared_ptr<Bands> bands,
                                   std::function<void(Bands&, int begin, int end)> work) {
  struct Call {
    kit::Semaphore returned;
    Outcome outcome;
  };
  auto call = std::make_shared<Call>();
  std::thread([call, rows, columns, bands, work = std::move(work)] {
    try {
      kit::forRowBands(rows, columns, [&](int begin, int end) { work(*bands, begin, end); });
    } catch (...) {
      call->outcome.error = std::current_exception();
    }
    call->outcome.helpersFinishedOnReturn = bands->helpersFinished.load();
    call->returned.signal();
  }).detach();
  if (!call->returned.wait(kHangBound)) return std::nullopt;
  return call->outcome;
}

void coverRows(Bands& bands, int begin, int end) {
  for (int y = begin; y < end; ++y) ++bands.rowCount[std::size_t(y)];
}

std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(FrameBandsTest, EveryRowIsCoveredOnceAndTheCallerTakesTheFirstBand) {
  struct Case {
    int rows, columns;
    int bands;  // how many calls of work are expected
  };
  const Case cases[] = {
      {0, 600, 0},    // nothing to do
      {10, 0, 0},     // nothing to do
      {1, 1, 1},      // a single pixel
      {100, 100, 1},  // small: one call
      {601, 500, 2},  // 300,500 pixels: two bands
      {kRows, kColumns, 4},
      {7, 100000, 4},   // rows that do not split evenly
      {2, 1000000, 4},  // fewer rows than bands: some bands are empty
      {4000, 3000, 4},  // large: still four
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    std::vector<std::atomic<int>> rowCount(std::size_t(std::max(c.rows, 0)));
    std::atomic<int> calls{0};
    std::atomic<bool> firstBandOnCaller{false};
    const auto caller = std::this_thread::get_id();
    kit::forRowBands(c.rows, c.columns, [&](int begin, int end) {
      ++calls;
      if (begin == 0 && end == c.rows / c.bands && std::this_thread::get_id() == caller) firstBandOnCaller = true;
      for (int y = begin; y < end; ++y) ++rowCount[std::size_t(y)];
    });
    EXPECT_EQ(calls.load(), c.bands);
    const int times = c.bands > 0 ? 1 : 0;  // an empty frame has no rows to cover
    for (int y = 0; y < c.rows; ++y) ASSERT_EQ(rowCount[std::size_t(y)].load(), times) << "row " << y;
    if (c.bands > 0) {
      EXPECT_TRUE(firstBandOnCaller.load());
    }
  }
}

// A helper band that throws signals all the same: the call rethrows instead of waiting for ever
// (which stalled the GPU processing queue, and the camera with it).
TEST(FrameBandsTest, AHelperBandThatThrowsReachesTheCallerInsteadOfHangingIt) {
  for (const int thrower : {1, 3}) {
    SCOPED_TRACE("band " + std::to_string(thrower) + " throws");
    auto bands = std::make_shared<Bands>(kRows);
    const int throwAt = kRows * thrower / 4;
    const auto outcome = callBounded(kRows, kColumns, bands, [throwAt](Bands& b, int begin, int end) {
      if (begin == throwAt) throw std::bad_alloc();
      coverRows(b, begin, end);
    });
    ASSERT_TRUE(outcome) << "forRowBands did not return within " << kHangBound << " s";
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), std::bad_alloc);
    for (int y = 0; y < kRows; ++y) {
      const bool thrown = y >= throwAt && y < throwAt + kRows / 4;
      ASSERT_EQ(bands->rowCount[std::size_t(y)].load(), thrown ? 0 : 1) << "row " << y;
    }
  }
  // The helpers' queue is as good as before.
  auto bands = std::make_shared<Bands>(kRows);
  const auto outcome = callBounded(kRows, kColumns, bands, coverRows);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->error);
  for (int y = 0; y < kRows; ++y) ASSERT_EQ(bands->rowCount[std::size_t(y)].load(), 1) << "row " << y;
}

// The caller's band throwing must not unwind the frame the helpers still use (the address
// sanitizer build sees the use after scope): the exception arrives after the slow helpers end.
TEST(FrameBandsTest, TheCallersBandThatThrowsWaitsForTheHelpersBeforeTheExceptionArrives) {
  auto bands = std::make_shared<Bands>(kRows);
  const auto outcome = callBounded(kRows, kColumns, bands, [](Bands& b, int begin, int end) {
    if (begin == 0) throw std::bad_alloc();
    sleepMs(100);
    coverRows(b, begin, end);
    ++b.helpersFinished;
  });
  ASSERT_TRUE(outcome) << "forRowBands did not return within " << kHangBound << " s";
  ASSERT_TRUE(outcome->error);
  EXPECT_THROW(std::rethrow_exception(outcome->error), std::bad_alloc);
  EXPECT_EQ(outcome->helpersFinishedOnReturn, 3) << "the exception arrived while helpers still ran";
  for (int y = kRows / 4; y < kRows; ++y) ASSERT_EQ(bands->rowCount[std::size_t(y)].load(), 1) << "row " << y;
}

// When several bands throw, the first exception thrown is the one that arrives; the later one
// is dropped (no leak under the address sanitizer).
TEST(FrameBandsTest, WhenBandsThrowTheFirstExceptionArrives) {
  for (const bool helperFirst : {true, false}) {
    SCOPED_TRACE(helperFirst ? "a helper throws first" : "the caller throws first");
    auto bands = std::make_shared<Bands>(kRows);
    // The later band waits until the earlier has thrown, and a while more.
    const auto outcome = callBounded(kRows, kColumns, bands, [helperFirst](Bands& b, int begin, int) {
      const bool callers = begin == 0;
      if (begin != 0 && begin != kRows / 4) return;
      if (callers != helperFirst) {
        (callers ? b.callerThrew : b.helperThrew) = true;
        throw std::runtime_error(callers ? "caller" : "helper");
      }
      kit::test::waitFor([&] { return (helperFirst ? b.helperThrew : b.callerThrew).load(); }, kHangBound);
      sleepMs(400);  // wide: the earlier band records its exception just after its flag
      throw std::runtime_error(callers ? "caller" : "helper");
    });
    ASSERT_TRUE(outcome) << "forRowBands did not return within " << kHangBound << " s";
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(messageOf(outcome->error), helperFirst ? "helper" : "caller");
  }
}

}  // namespace
