/*
 * Checks task queues, delayed calls, timers and the synchronisation helpers. Tests on the fixture
 * drive Clock through test::ManualClock, so delayed work and timers fire exactly when the test
 * advances time. The other tests use real threads and, where noted, the real clock, and they
 * switch the clock back themselves. Tests that wait on main-queue work keep pumping or running
 * RunLoop::main() themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kit/Dispatch.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;

namespace {

// Clock::now() moves only through clock.advance, and the tests below show that advancing also runs
// the main-queue calls that fall due.
class DispatchTest : public ::testing::Test {
 protected:
  test::ManualClock clock;
};

TEST_F(DispatchTest, MainQueueRunsInOrderIncludingNestedPosts) {
  std::vector<int> order;
  onMain([&] {
    order.push_back(1);
    onMain([&] { order.push_back(3); });
  });
  onMain([&] { order.push_back(2); });
  // pumpUntilIdle answers how many tasks it ran, including tasks posted during the pump.
  EXPECT_EQ(RunLoop::main().pumpUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(RunLoop::main().pumpUntilIdle(), 0u);
}

TEST_F(DispatchTest, DelayedCallsRunInTimeOrderOnlyWhenDue) {
  std::vector<std::string> fired;
  afterOnMain(2.0, [&] { fired.push_back("2s"); });
  afterOnMain(0.3, [&] {
    fired.push_back("0.3s");
    EXPECT_DOUBLE_EQ(Clock::now(), 0.3);
    // This call is scheduled at 0.3, so it falls due at 0.6, before the 1 s call.
    afterOnMain(0.3, [&] { fired.push_back("0.6s"); });
  });
  afterOnMain(1.0, [&] { fired.push_back("1s"); });
  clock.advance(0.29);
  EXPECT_TRUE(fired.empty());
  // Reaching exactly 0.3 is enough for the call due at that time.
  clock.advance(0.01);
  EXPECT_EQ(fired, (std::vector<std::string>{"0.3s"}));
  clock.advance(5);
  EXPECT_EQ(fired, (std::vector<std::string>{"0.3s", "0.6s", "1s", "2s"}));
  // 0.29 + 0.01 + 5 = 5.3. A single advance runs every due call in time order, including the one
  // scheduled meanwhile.
  EXPECT_DOUBLE_EQ(Clock::now(), 5.3);
}

TEST_F(DispatchTest, CancelledDelayedCallNeverRuns) {
  int runs = 0;
  auto a = afterOnMain(1.0, [&] { ++runs; });
  auto b = afterOnMain(1.0, [&] { runs += 10; });
  a->cancel();
  a->cancel();
  EXPECT_TRUE(a->isCancelled());
  EXPECT_FALSE(b->isCancelled());
  clock.advance(3);
  EXPECT_EQ(runs, 10);
  b->cancel();  // after it ran: harmless
}

TEST_F(DispatchTest, ZeroDelayRunsOnNextPump) {
  bool ran = false;
  afterOnMain(0, [&] { ran = true; });
  RunLoop::main().pumpUntilIdle();
  EXPECT_TRUE(ran);
}

TEST_F(DispatchTest, RepeatingAndOneShotTimers) {
  std::vector<double> ticks;
  int oneShot = 0;
  // Within 3.5 s the repeating timer fires once per period, at 1, 2 and 3, and each fire sees its
  // own due time. The one-shot timer fires once and is invalid afterwards.
  auto repeating = Timer::scheduled(1.0, true, [&](Timer&) { ticks.push_back(Clock::now()); });
  auto once = Timer::scheduled(0.5, false, [&](Timer&) { ++oneShot; });
  clock.advance(3.5);
  EXPECT_EQ(ticks, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(oneShot, 1);
  EXPECT_FALSE(once->isValid());
  EXPECT_TRUE(repeating->isValid());
  repeating->invalidate();
  clock.advance(3);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(DispatchTest, TimerCanInvalidateItselfWhileFiring) {
  int fires = 0;
  auto t = Timer::scheduled(0.5, true, [&](Timer& self) {
    // Invalidating from inside the callback stops it after the fires at 0.5 and 1.0, even though
    // 10 s pass.
    if (++fires == 2) self.invalidate();
  });
  clock.advance(10);
  EXPECT_EQ(fires, 2);
  EXPECT_FALSE(t->isValid());
}

TEST_F(DispatchTest, DelayedCallOnBackgroundQueueRunsThere) {
  auto q = DispatchQueue::create("test.bg");
  Semaphore done;
  std::atomic<bool> onQueue{false};
  q->after(3.0, [&] {
    onQueue = q->isCurrent();
    done.signal();
  });
  // Real time passes during this wait, but the delay is measured on the test clock, so nothing
  // runs until the clock is advanced.
  EXPECT_FALSE(done.wait(0.05));
  clock.advance(3.0);
  EXPECT_TRUE(done.wait(5));
  EXPECT_TRUE(onQueue);
}

TEST(Dispatch, SerialQueueKeepsOrderAndSyncFromItselfRunsInline) {
  auto q = DispatchQueue::create("test.serial");
  std::vector<int> order;
  for (int i = 0; i < 100; ++i) q->async([&, i] { order.push_back(i); });
  bool inner = false;
  // On a serial queue, sync runs after the 100 queued tasks, so order is complete once it returns.
  q->sync([&] {
    EXPECT_TRUE(q->isCurrent());
    EXPECT_EQ(DispatchQueue::current(), q);
    q->sync([&] { inner = true; });  // would deadlock unless run inline
  });
  EXPECT_TRUE(inner);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(q->isCurrent());
}

TEST(Dispatch, ConcurrentQueueRunsTasksInParallel) {
  auto q = DispatchQueue::create("test.concurrent", DispatchQueue::Kind::Concurrent);
  // Two tasks that each wait for the other can only finish when they run at the same time.
  Semaphore a, b, done;
  q->async([&] {
    a.signal();
    EXPECT_TRUE(b.wait(5));
    done.signal();
  });
  q->async([&] {
    b.signal();
    EXPECT_TRUE(a.wait(5));
    done.signal();
  });
  EXPECT_TRUE(done.wait(5));
  EXPECT_TRUE(done.wait(5));
}

TEST(Dispatch, QueueThreadEndsWithLastReferenceAfterPendingTasks) {
  std::atomic<int> ran{0};
  {
    auto q = DispatchQueue::create("test.lifetime");
    for (int i = 0; i < 10; ++i) q->async([&] { ++ran; });
  }
  // Dropping the last reference still lets the ten queued tasks run before the queue's thread
  // ends.
  EXPECT_EQ(ran.load(), 10);
  // Last reference dropped inside one of the queue's own tasks.
  Semaphore done;
  {
    auto q = DispatchQueue::create("test.self");
    // The task holds a copy of q and drops it itself, so the last reference is released on the
    // queue's own thread.
    q->async([q, &done]() mutable {
      q.reset();
      done.signal();
    });
  }
  EXPECT_TRUE(done.wait(5));
}

TEST(Dispatch, SyncFromAnotherThreadWaitsForResultAndPassesExceptions) {
  auto q = DispatchQueue::create("test.sync");
  int value = 0;
  q->sync([&] { value = 42; });
  EXPECT_EQ(value, 42);
  // An exception thrown by a sync task is rethrown to the caller.
  EXPECT_THROW(q->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  // The queue survives a throwing async task.
  q->async([] { throw std::runtime_error("ignored"); });
  q->sync([&] { value = 7; });
  EXPECT_EQ(value, 7);
}

TEST(Dispatch, MainSyncFromWorkerRunsOnMainThread) {
  Clock::resetForTesting();
  auto q = DispatchQueue::create("test.tomain");
  std::atomic<bool> ranOnMain{false};
  Semaphore done;
  q->async([&] {
    DispatchQueue::main()->sync([&] { ranOnMain = DispatchQueue::main()->isCurrent(); });
    done.signal();
  });
  while (!done.wait(0)) RunLoop::main().runOnce(0.01);
  EXPECT_TRUE(ranOnMain);
  // Switches back to the real clock for the tests that follow.
  Clock::useTestClock(false);
}

TEST(Dispatch, GlobalQueueAndCurrent) {
  EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());
  auto g = DispatchQueue::global();
  EXPECT_EQ(g, DispatchQueue::global());
  EXPECT_EQ(g->kind(), DispatchQueue::Kind::Concurrent);
  std::shared_ptr<DispatchQueue> seen;
  g->sync([&] { seen = DispatchQueue::current(); });
  EXPECT_EQ(seen, g);
}

TEST(Dispatch, RunLoopStopsFromAnotherThreadOnRealClock) {
  Clock::useTestClock(false);
  bool late = false;
  Semaphore fired;
  afterOnMain(0.02, [&] {
    late = true;
    fired.signal();
  });
  std::thread stopper([&] {
    fired.wait(10);
    RunLoop::main().stop();
  });
  // run blocks until stop is called from the other thread, which happens only after the delayed
  // call has fired.
  RunLoop::main().run();
  stopper.join();
  EXPECT_TRUE(late);
  EXPECT_FALSE(RunLoop::main().isRunning());
}

TEST(Dispatch, RepeatingTimerOnRealClock) {
  Clock::useTestClock(false);
  int fires = 0;
  auto t = Timer::scheduled(0.005, true, [&](Timer& self) {
    if (++fires == 3) self.invalidate();
  });
  // At most 500 turns of 10 ms, so a timer that never stops cannot hang the test.
  for (int i = 0; i < 500 && t->isValid(); ++i) RunLoop::main().runOnce(0.01);
  EXPECT_EQ(fires, 3);
  EXPECT_FALSE(t->isValid());
}

TEST(Dispatch, PendingDelayKeepsItsRemainingTimeAcrossClockSwitch) {
  Clock::resetForTesting();
  bool ran = false;
  afterOnMain(2.0, [&] { ran = true; });
  // 1 s of the 2 s delay has passed when the clock switches.
  Clock::advance(1.0);
  Clock::useTestClock(true);  // back to 0: one second is still left
  Clock::advance(0.9);
  EXPECT_FALSE(ran);
  Clock::advance(0.1);
  EXPECT_TRUE(ran);
  Clock::resetForTesting();
  Clock::useTestClock(false);
}

TEST(Dispatch, SemaphoreCountsAndTimesOut) {
  // The semaphore starts with two permits: two waits pass at once and the third times out.
  Semaphore s(2);
  EXPECT_TRUE(s.wait(0));
  EXPECT_TRUE(s.wait(0));
  EXPECT_FALSE(s.wait(0.01));
  std::thread t([&] { s.signal(); });
  EXPECT_TRUE(s.wait(5));
  t.join();
}

TEST(Dispatch, OnceRunsExactlyOnceAcrossThreads) {
  Once once;
  std::atomic<int> n{0};
  std::vector<std::thread> ts;
  // Eight threads race into call, and only one of them runs the closure.
  for (int i = 0; i < 8; ++i) ts.emplace_back([&] { once.call([&] { ++n; }); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(n.load(), 1);
}

// The end of the program waits for background work: a task in work, what is queued behind it
// and what it hands to another global queue all end before the wait does.
TEST(Dispatch, WaitingForGlobalQueuesCoversTasksInWorkQueuedAndChained) {
  Semaphore started, release;
  std::atomic<int> finished{0};
  DispatchQueue::global(DispatchQueue::Priority::High)->async([&] {
    started.signal();
    release.wait();
    DispatchQueue::global(DispatchQueue::Priority::Low)->async([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
    ++finished;
  });
  ASSERT_TRUE(started.wait(5));
  // Held in work: the wait gives up when its time is over.
  EXPECT_FALSE(DispatchQueue::waitForGlobalQueues(0.05));
  release.signal();
  EXPECT_TRUE(DispatchQueue::waitForGlobalQueues(30));
  EXPECT_EQ(finished.load(), 2);
  // With nothing left, a zero timeout answers true at once.
  EXPECT_TRUE(DispatchQueue::waitForGlobalQueues(0));
}

// A queue of its own is idle once its queued and running tasks have ended, whether they return
// or throw; the wait gives up when its time is over.
TEST(Dispatch, WaitingForAQueueCoversItsQueuedAndRunningTasks) {
  auto queue = DispatchQueue::create("test.idle");
  EXPECT_TRUE(queue->waitUntilIdle(0));
  Semaphore started, release;
  std::atomic<int> finished{0};
  queue->async([&] {
    started.signal();
    release.wait();
    ++finished;
  });
  queue->async([&] {
    ++finished;
    // A task that throws still counts as ended for waitUntilIdle.
    throw std::runtime_error("a task that fails");
  });
  queue->async([&] { ++finished; });
  ASSERT_TRUE(started.wait(5));
  EXPECT_FALSE(queue->waitUntilIdle(0.05));
  release.signal();
  EXPECT_TRUE(queue->waitUntilIdle(30));
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
