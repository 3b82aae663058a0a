/*
 * Single-use tasks with their own cancelled, executing, finished and queued flags, run on a
 * DispatchQueue that is serial when maxConcurrent is 1 or less and concurrent otherwise. The
 * OperationQueue lists the operations it has handed out until each one's block ends, so callers
 * can count them, cancel them or wait for the list to empty. Each block marks the operation
 * executing, runs the task unless it was cancelled, marks it finished, then removes it from the
 * list and wakes the waiters.
 */
#include "kit/OperationQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kit {

// Guarded by its own `mu`; `queued` makes a second addOperation of the same operation do nothing.
struct Operation::State {
  std::mutex mu;
  Task task;
  bool cancelled = false;
  bool executing = false;
  bool finished = false;
  bool queued = false;
};

// The blocks hold this only weakly, so a block finishing after its OperationQueue is destroyed
// skips the bookkeeping.
struct OperationQueue::Shared {
  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<std::shared_ptr<Operation>> ops;
};

Operation::Operation(Task task) : st_(std::make_shared<State>()) { st_->task = std::move(task); }

// Before the block starts, the task never runs but the operation still ends finished; once the
// task runs, only the flag changes.
void Operation::cancel() {
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->cancelled = true;
}
bool Operation::isCancelled() const {
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->cancelled;
}
bool Operation::isExecuting() const {
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->executing;
}
bool Operation::isFinished() const {
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->finished;
}

OperationQueue::OperationQueue(std::string label, int maxConcurrent)
    : shared_(std::make_shared<Shared>()),
      queue_(DispatchQueue::create(
          std::move(label), maxConcurrent <= 1 ? DispatchQueue::Kind::Serial : DispatchQueue::Kind::Concurrent)) {}

OperationQueue::~OperationQueue() = default;

std::shared_ptr<Operation> OperationQueue::addOperation(Task task) {
  auto op = std::make_shared<Operation>(std::move(task));
  addOperation(op);
  return op;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& op) {
  if (!op) return;
  {
    std::lock_guard<std::mutex> lk(op->st_->mu);
    if (op->st_->queued) return;  // an operation runs at most once
    op->st_->queued = true;
  }
  {
    std::lock_guard<std::mutex> lk(shared_->mu);
    shared_->ops.push_back(op);
  }
  std::weak_ptr<Shared> weakShared = shared_;
  queue_->async([weakShared, op] {
    Task task;
    {
      std::lock_guard<std::mutex> lk(op->st_->mu);
      // A cancelled operation leaves `task` empty, yet its stored task is still cleared so its
      // captures are released.
      if (!op->st_->cancelled) {
        op->st_->executing = true;
        task = std::move(op->st_->task);
      }
      op->st_->task = nullptr;
    }
    if (task) task();
    task = nullptr;  // release the operation's captures before it counts as finished
    {
      std::lock_guard<std::mutex> lk(op->st_->mu);
      op->st_->executing = false;
      op->st_->finished = true;
    }
    if (auto shared = weakShared.lock()) {
      std::lock_guard<std::mutex> lk(shared->mu);
      shared->ops.erase(std::remove(shared->ops.begin(), shared->ops.end(), op), shared->ops.end());
      shared->cv.notify_all();
    }
  });
}

// A copy: later additions and removals do not change it.
std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> lk(shared_->mu);
  return shared_->ops;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lk(shared_->mu);
  return shared_->ops.size();
}

// Cancels only operations listed at this moment.
void OperationQueue::cancelAllOperations() {
  for (const auto& op : operations()) op->cancel();
}

// Returns only when the list is empty, including operations added while waiting. A task of this
// queue stays listed until it returns, so a call made from inside one does not return.
void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lk(shared_->mu);
  shared_->cv.wait(lk, [&] { return shared_->ops.empty(); });
}

}  // namespace kit
