/*
 * Tests OperationQueue. With one worker, cancelAllOperations marks the running operation cancelled
 * but lets it run to its end, drops the operations still waiting, and still accepts new work
 * afterwards. A second test checks that an operation's captures are released once it finishes, and
 * that destroying the queue first runs everything still queued.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "kit/OperationQueue.h"

using namespace kit;

namespace {

TEST(OperationQueue, CancelDropsWaitingOperationsButNotTheRunningOne) {
  OperationQueue q("test.ops", 1);
  Semaphore started, release;
  std::vector<int> ran;
  std::mutex mu;
  auto record = [&](int i) {
    std::lock_guard<std::mutex> lk(mu);
    ran.push_back(i);
  };
  auto first = q.addOperation([&] {
    started.signal();
    release.wait(5);
    record(1);
  });
  // The first operation must already be running before the others are queued, so that cancel finds
  // one executing and two waiting.
  ASSERT_TRUE(started.wait(5));
  auto second = q.addOperation([&] { record(2); });
  auto third = q.addOperation([&] { record(3); });
  EXPECT_EQ(q.operationCount(), 3u);
  EXPECT_TRUE(first->isExecuting());
  // What a preview update does: cancel everything waiting, then queue the newest.
  q.cancelAllOperations();
  auto newest = q.addOperation([&] { record(4); });
  release.signal();
  q.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, (std::vector<int>{1, 4}));
  EXPECT_TRUE(first->isCancelled());  // flagged, but it ran to its end
  // A waiting operation dropped by cancel never ran, yet it still reports finished.
  EXPECT_TRUE(second->isFinished());
  EXPECT_TRUE(third->isCancelled());
  EXPECT_TRUE(newest->isFinished());
  EXPECT_EQ(q.operationCount(), 0u);
}

TEST(OperationQueue, ReleasesCapturesAndOutlivesNothing) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  std::atomic<int> n{0};
  {
    OperationQueue q;
    q.addOperation([token] {});
    token.reset();
    q.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(weak.expired());
    for (int i = 0; i < 50; ++i) q.addOperation([&] { ++n; });
  }  // destruction lets queued operations run first
  EXPECT_EQ(n.load(), 50);
}

}  // namespace
