/*
 * Runs tasks on dispatch queues. Worker-backed queues each own threads that drain a QueueState
 * deque they share, while the main queue is drained only by whatever thread runs or pumps the
 * RunLoop. Delayed calls and timers go through one Scheduler that keys entries by id and orders
 * them by due time. On the real clock its detached thread hands due entries to their queue's
 * async; on the test clock Clock::advance and pumpUntilIdle do that instead. Clock::now switches
 * between a steady-clock offset and a manually advanced value, and each switch rebases pending
 * entries. Timers post to the main queue and reschedule themselves after each firing.
 */
#include "kit/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kit/Log.h"

namespace kit {
namespace {

// ---------------------------------------------------------------------------------------
// Clock state

std::atomic<bool> gTestClock{false};
// Test-clock time in seconds. It is reset to zero on each clock switch and moved forward only by
// Clock::advance.
std::atomic<double> gManualNow{0.0};

double realNow() {
  using namespace std::chrono;
  // Fixed on the first call, so the first result is about 0 and later results count seconds from
  // that moment.
  static const steady_clock::time_point start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

// The thread that runs (or pumps) the main run loop; the process's first thread by default.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

// Compares against the thread last recorded by run, pumpUntilIdle or runOnce, so a test that pumps
// from another thread makes that thread main.
bool onMainThread() { return std::this_thread::get_id() == gMainThread.load(); }

// Logs any exception instead of propagating it, so a throwing task cannot end a worker thread or
// the run loop; `where` names the queue in the log line.
void runGuarded(const Task& task, const char* where) {
  try {
    task();
  } catch (const std::exception& e) {
    KLOG_ERROR("uncaught exception in a task on %s: %s", where, e.what());
  } catch (...) {
    KLOG_ERROR("uncaught exception in a task on %s", where);
  }
}

// ---------------------------------------------------------------------------------------
// Worker-backed queues

struct QueueState;
// The queue state whose worker is the current thread, or null on other threads; isCurrent and
// current() rely on it to recognise a queue's own threads.
thread_local QueueState* tlQueue = nullptr;

struct QueueState {
  std::string label;
  DispatchQueue::Kind kind;
  // Weak, so the state shared with worker threads does not keep the queue alive; current() locks
  // it to return the queue.
  std::weak_ptr<DispatchQueue> owner;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;
  // Tasks popped but not yet finished. The queue counts as idle only when this is zero and the
  // deque is empty.
  std::size_t running = 0;
  std::condition_variable idle;  // notified when the last task in work ends with none queued
  // Set by the destructor. Workers still drain the remaining tasks before they exit.
  bool closing = false;
};

// The real-time moment `seconds` from now (a negative wait: now).
std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
  // Example: 1.5 gives now plus 1.5 s, while -3 is clamped to 0, so a wait with this deadline
  // makes a single check.
  return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(std::max(0.0, seconds)));
}

// Takes the state by shared_ptr, so it outlives the WorkerQueue when a thread is detached in the
// destructor. The loop exits only when closing is set and the deque is empty.
void workerLoop(std::shared_ptr<QueueState> st) {
  tlQueue = st.get();
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lk(st->mu);
      st->cv.wait(lk, [&] { return !st->tasks.empty() || st->closing; });
      if (st->tasks.empty()) break;
      task = std::move(st->tasks.front());
      st->tasks.pop_front();
      // Counted before unlocking, so waitIdle never sees an empty deque with zero running while
      // this task is in flight.
      ++st->running;
    }
    runGuarded(task, st->label.c_str());
    task = nullptr;  // release captures on this thread, outside the lock
    std::lock_guard<std::mutex> lk(st->mu);
    // Only the last finishing task with nothing queued notifies, so with several workers the
    // earlier finishers stay silent.
    if (--st->running == 0 && st->tasks.empty()) st->idle.notify_all();
  }
  tlQueue = nullptr;
}

// Defined after the Scheduler it relies on.
std::shared_ptr<Cancellable> scheduleAfter(const std::shared_ptr<DispatchQueue>& q, double s, Task task);

// Blocks the caller until the task has run on q. The locals are captured by reference, which holds
// only because this frame waits for done before returning. An exception is caught on the queue
// thread and rethrown here on the caller.
void syncVia(DispatchQueue& q, const Task& task) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  q.async([&] {
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    // done is set under m, so the waiter cannot miss the notify between its predicate check and
    // going to sleep.
    std::lock_guard<std::mutex> lk(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lk(m);
  cv.wait(lk, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

// sync() of a queue: at once when already on it, else through syncVia.
void syncOn(DispatchQueue& q, const Task& task) {
  if (!task) return;
  // Running inline avoids a deadlock: a serial queue's only worker, waiting on a task queued
  // behind itself, would never proceed.
  if (q.isCurrent()) {
    task();
    return;
  }
  syncVia(q, task);
}

class WorkerQueue final : public DispatchQueue {
 public:
  // All `threads` workers start at once, and each shares st_.
  WorkerQueue(std::string label, Kind kind, int threads) : st_(std::make_shared<QueueState>()) {
    st_->label = std::move(label);
    st_->kind = kind;
    threads_.reserve(threads);
    for (int i = 0; i < threads; ++i) threads_.emplace_back(workerLoop, st_);
  }
  // Needs a shared_ptr to this queue, so it runs after construction (see makeWorkerQueue); until
  // then current() on its threads returns null.
  void bindOwner(const std::shared_ptr<DispatchQueue>& self) { st_->owner = self; }

  // Pending tasks still run; the threads end after them. When the last reference goes away on
  // one of this queue's own threads, that thread is detached instead of joined.
  ~WorkerQueue() override {
    {
      std::lock_guard<std::mutex> lk(st_->mu);
      st_->closing = true;
    }
    st_->cv.notify_all();
    // A thread cannot join itself, so a queue released from inside one of its own tasks detaches
    // that worker. That worker then finishes its loop on the state it still shares.
    for (auto& t : threads_) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
  }

  void async(Task task) override {
    if (!task) return;
    {
      std::lock_guard<std::mutex> lk(st_->mu);
      st_->tasks.push_back(std::move(task));
    }
    // One idle worker is enough to take the task.
    st_->cv.notify_one();
  }
  void sync(const Task& task) override { syncOn(*this, task); }
  std::shared_ptr<Cancellable> after(double seconds, Task task) override {
    // The scheduled entry holds this queue strongly until the entry is dispatched or removed.
    return scheduleAfter(shared_from_this(), seconds, std::move(task));
  }
  // A negative timeout gives a deadline of now, so it becomes a single check rather than an
  // unbounded wait.
  bool waitUntilIdle(double timeoutSeconds) override { return waitIdle(deadlineAfter(timeoutSeconds)); }
  bool isCurrent() const override { return tlQueue == st_.get(); }
  const std::string& label() const override { return st_->label; }
  Kind kind() const override { return st_->kind; }
  QueueState* state() const { return st_.get(); }

  // Waits until nothing is queued or running, or until `deadline` (real time); true when idle.
  bool waitIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lk(st_->mu);
    // The predicate is tested first, so an already idle queue returns true even when the deadline
    // has passed.
    return st_->idle.wait_until(lk, deadline, [&] { return st_->tasks.empty() && st_->running == 0; });
  }

 private:
  std::shared_ptr<QueueState> st_;
  std::vector<std::thread> threads_;
};

std::shared_ptr<WorkerQueue> makeWorkerQueue(std::string label, DispatchQueue::Kind kind, int threads) {
  auto q = std::make_shared<WorkerQueue>(std::move(label), kind, threads);
  q->bindOwner(q);
  return q;
}

// Hardware thread count clamped to 2..8; a reported 0 becomes 2, and 16 becomes 8.
int concurrentWidth() {
  unsigned hw = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(hw, 2u, 8u));
}

// ---------------------------------------------------------------------------------------
// Main queue and run loop

class MainQueue final : public DispatchQueue {
 public:
  void async(Task task) override {
    if (!task) return;
    {
      std::lock_guard<std::mutex> lk(mu_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
  }
  void sync(const Task& task) override { syncOn(*this, task); }
  std::shared_ptr<Cancellable> after(double seconds, Task task) override {
    return scheduleAfter(shared_from_this(), seconds, std::move(task));
  }
  // Ignores the timeout and only reports whether the deque is empty now; a task the pump is
  // running is not counted.
  bool waitUntilIdle(double) override {
    std::lock_guard<std::mutex> lk(mu_);
    return tasks_.empty();
  }
  // Main means whichever thread last ran or pumped the run loop, not a fixed thread.
  bool isCurrent() const override { return onMainThread(); }
  const std::string& label() const override { return label_; }
  Kind kind() const override { return Kind::Serial; }

  // Takes one task at a time, so tasks posted by a running task join the same pump.
  bool popOne(Task& out) {
    std::lock_guard<std::mutex> lk(mu_);
    if (tasks_.empty()) return false;
    out = std::move(tasks_.front());
    tasks_.pop_front();
    return true;
  }
  // Waits (real time) until a task is queued, stop is requested, or the time is up.
  void waitForWork(double seconds, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lk(mu_);
    auto ready = [&] { return !tasks_.empty() || stop.load(); };
    // A negative value waits without limit, which is how run uses it.
    if (seconds < 0)
      cv_.wait(lk, ready);
    else
      cv_.wait_for(lk, std::chrono::duration<double>(seconds), ready);
  }
  // Notifying under the lock means a stop set just before cannot slip in between a waiter's
  // predicate check and its sleep.
  void wake() {
    std::lock_guard<std::mutex> lk(mu_);
    cv_.notify_all();
  }
  void clear() {
    // Tasks are destroyed after the lock is released, so a capture whose destructor posts to this
    // queue does not block on mu_.
    std::deque<Task> dropped;
    {
      std::lock_guard<std::mutex> lk(mu_);
      dropped.swap(tasks_);
    }
  }

 private:
  std::string label_ = "main";
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
};

std::shared_ptr<MainQueue>& mainQueueRef() {
  // Never destroyed: worker threads may still post to it during process exit.
  static auto* q = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
  return *q;
}

// ---------------------------------------------------------------------------------------
// Delayed calls and timers share one scheduler. On the real clock a scheduler thread hands
// due entries to their queues; on the test clock only Clock::advance and the run loop do.

struct Entry {
  // Due time in Clock::now() seconds, which are real or test seconds depending on the active
  // clock.
  double due;
  std::shared_ptr<DispatchQueue> queue;
  Task task;
};

class Scheduler {
 public:
  static Scheduler& shared() {
    static auto* s = new Scheduler();  // never destroyed; its thread is detached
    return *s;
  }

  // Ids start at 1 and only increase, so 0 stays free to mean not scheduled. The (due, id) pair
  // keeps entries with equal due times in insertion order.
  uint64_t add(double due, std::shared_ptr<DispatchQueue> q, Task task) {
    uint64_t id;
    {
      std::lock_guard<std::mutex> lk(mu_);
      id = ++nextId_;
      entries_.emplace(id, Entry{due, std::move(q), std::move(task)});
      order_.emplace(due, id);
      // Starts the dispatcher thread lazily, on the first entry.
      startThreadLocked();
    }
    // Wakes the thread, so a new entry earlier than the current head shortens its sleep.
    cv_.notify_all();
    return id;
  }

  void remove(uint64_t id) {
    Entry removed;
    {
      std::lock_guard<std::mutex> lk(mu_);
      auto it = entries_.find(id);
      // An id already popped or removed is ignored, so cancelling after dispatch does nothing.
      if (it == entries_.end()) return;
      order_.erase({it->second.due, id});
      removed = std::move(it->second);
      entries_.erase(it);
    }
    // `removed` (with its queue reference and captures) is released outside the lock.
  }

  // Takes the earliest entry due at or before `limit`.
  bool popDue(double limit, Entry& out) {
    std::lock_guard<std::mutex> lk(mu_);
    // Example: with entries due at 1.0 and 2.5 and a limit of 2.0, the 1.0 entry pops, then the
    // next call returns false.
    if (order_.empty() || order_.begin()->first > limit) return false;
    uint64_t id = order_.begin()->second;
    order_.erase(order_.begin());
    auto it = entries_.find(id);
    out = std::move(it->second);
    entries_.erase(it);
    return true;
  }

  // Hands every entry due by `limit` to its queue; returns how many.
  std::size_t dispatchDue(double limit) {
    std::size_t n = 0;
    Entry e;
    // Pops one entry per lock, so each queue's async runs without the scheduler lock held.
    while (popDue(limit, e)) {
      e.queue->async(std::move(e.task));
      // Drops the queue reference before the next pop.
      e = Entry{};
      ++n;
    }
    return n;
  }

  // Keeps each entry's remaining delay across a clock switch.
  void rebase(double oldNow, double newNow) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      order_.clear();
      for (auto& [id, e] : entries_) {
        // Example: an entry due at real time 105 when oldNow is 100, on a test clock starting at
        // 0, becomes due at 5; overdue entries become due at newNow.
        e.due = newNow + std::max(0.0, e.due - oldNow);
        order_.emplace(e.due, id);
      }
    }
    // The thread recomputes its wait against the new order, or goes back to sleep under the test
    // clock.
    cv_.notify_all();
  }

  void clear() {
    std::map<uint64_t, Entry> dropped;
    {
      std::lock_guard<std::mutex> lk(mu_);
      dropped.swap(entries_);
      order_.clear();
    }
  }

  void wake() { cv_.notify_all(); }

 private:
  void startThreadLocked() {
    if (started_) return;
    started_ = true;
    std::thread([this] { loop(); }).detach();
  }

  // Holds mu_ except while handing an entry over. Under the test clock, or with nothing scheduled,
  // it sleeps until notified. Otherwise it sleeps until the head is due, at most 60 s at a time,
  // then dispatches only the head and checks again.
  void loop() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      if (gTestClock.load() || order_.empty()) {
        cv_.wait(lk);
        continue;
      }
      double wait = order_.begin()->first - realNow();
      if (wait > 0) {
        cv_.wait_for(lk, std::chrono::duration<double>(std::min(wait, 60.0)));
        continue;
      }
      uint64_t id = order_.begin()->second;
      order_.erase(order_.begin());
      auto it = entries_.find(id);
      Entry e = std::move(it->second);
      entries_.erase(it);
      // Unlocked so that the queue's lock and the destructors of the entry's captures run without
      // mu_ held.
      lk.unlock();
      e.queue->async(std::move(e.task));
      e = Entry{};
      lk.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, Entry> entries_;
  std::set<std::pair<double, uint64_t>> order_;
  uint64_t nextId_ = 0;
  bool started_ = false;
};

class DelayedCall final : public Cancellable {
 public:
  void cancel() override {
    // exchange makes only the first cancel remove the entry.
    if (cancelled_.exchange(true)) return;
    uint64_t id = id_.load();
    if (id) Scheduler::shared().remove(id);
  }
  bool isCancelled() const override { return cancelled_.load(); }
  std::atomic<bool> cancelled_{false};
  // Stays 0 until scheduleAfter stores the scheduler id; a cancel that sees 0 only sets the flag.
  std::atomic<uint64_t> id_{0};
};

// A null task yields a handle that is already cancelled, and nothing is scheduled.
std::shared_ptr<Cancellable> scheduleAfter(const std::shared_ptr<DispatchQueue>& q, double seconds, Task task) {
  auto handle = std::make_shared<DelayedCall>();
  if (!task) {
    handle->cancelled_ = true;
    return handle;
  }
  std::weak_ptr<DelayedCall> weak = handle;
  // Holds the handle weakly, so dropping the handle does not cancel the call and the task still
  // runs. The flag is checked at run time to catch a cancel that came too late to remove the
  // entry.
  Task wrapped = [weak, task = std::move(task)] {
    auto h = weak.lock();
    if (h && h->isCancelled()) return;
    task();
  };
  double due = Clock::now() + std::max(0.0, seconds);
  handle->id_ = Scheduler::shared().add(due, q, std::move(wrapped));
  // Covers a cancel that ran between add and storing the id, when cancel saw id 0 and removed
  // nothing.
  if (handle->cancelled_.load()) Scheduler::shared().remove(handle->id_);
  return handle;
}

// ---------------------------------------------------------------------------------------
// Run loop

class MainRunLoop final : public RunLoop {
 public:
  // Records this thread as main, then alternates draining the queue with blocking waits until
  // stop. stop_ is cleared on exit, so the loop can be run again.
  void run() override {
    gMainThread = std::this_thread::get_id();
    running_ = true;
    while (!stop_.load()) {
      pumpUntilIdle();
      if (stop_.load()) break;
      mainQueueRef()->waitForWork(-1, stop_);
    }
    stop_ = false;
    running_ = false;
  }
  void stop() override {
    stop_ = true;
    mainQueueRef()->wake();
  }
  bool isRunning() const override { return running_.load(); }

  // Moves the entries due by the limit into their queues before each main task, then runs one
  // task. The returned count covers main-queue tasks only, even though due entries may go to
  // worker queues.
  std::size_t pumpUntilIdle() override {
    gMainThread = std::this_thread::get_id();
    auto& q = *mainQueueRef();
    // Entries falling due while pumping wait for the next pump, so a fast repeating timer
    // cannot keep this loop busy for ever.
    const double limit = Clock::now();
    std::size_t n = 0;
    for (;;) {
      Scheduler::shared().dispatchDue(limit);
      Task task;
      if (!q.popOne(task)) break;
      runGuarded(task, "main");
      task = nullptr;
      ++n;
    }
    return n;
  }

  // Returns at once if there was work. Otherwise it waits up to maxWaitSeconds for a post, with a
  // negative value treated as 0, and pumps once more.
  std::size_t runOnce(double maxWaitSeconds) override {
    gMainThread = std::this_thread::get_id();
    std::size_t n = pumpUntilIdle();
    if (n) return n;
    // Never set, so only a posted task or the timeout ends the wait.
    static const std::atomic<bool> never{false};
    mainQueueRef()->waitForWork(std::max(0.0, maxWaitSeconds), never);
    return pumpUntilIdle();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
};

// ---------------------------------------------------------------------------------------
// Timers

class MainTimer final : public Timer, public std::enable_shared_from_this<MainTimer> {
 public:
  // Repeating timers get at least 1 ms, so a zero interval cannot reschedule at the same due time
  // for ever; a one-shot interval is only kept from going negative.
  MainTimer(double interval, bool repeats, std::function<void(Timer&)> fire)
      : interval_(repeats ? std::max(interval, 1e-3) : std::max(interval, 0.0)),
        repeats_(repeats),
        fire_(std::move(fire)) {}

  // A timer invalidated before this call is not scheduled. The entry captures a strong self,
  // keeping the timer alive while it is scheduled even if the caller drops it.
  void schedule(double due) {
    std::lock_guard<std::mutex> lk(mu_);
    if (!valid_) return;
    due_ = due;
    auto self = shared_from_this();
    id_ = Scheduler::shared().add(due, mainQueueRef(), [self] { self->fireNow(); });
  }

  void invalidate() override {
    uint64_t id = 0;
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!valid_) return;
      valid_ = false;
      id = id_;
      id_ = 0;
    }
    // If the entry was already popped, fireNow still runs but sees valid_ false and returns.
    if (id) Scheduler::shared().remove(id);
  }
  bool isValid() const override {
    std::lock_guard<std::mutex> lk(mu_);
    return valid_;
  }

 private:
  // Runs on the main queue and clears id_ first because the entry is gone. The handler runs
  // without mu_, so it may call invalidate or isValid.
  void fireNow() {
    double due;
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!valid_) return;
      id_ = 0;
      due = due_;
    }
    if (fire_) fire_(*this);
    if (!repeats_) {
      invalidate();
      return;
    }
    // Next due counts from the previous due, so firings do not drift. On the real clock a late
    // firing is pulled up to now instead of replaying missed intervals; for example, interval 1,
    // due 10, fired at 13.4 gives 13.4 here and 11 on the test clock.
    double next = due + interval_;
    if (!Clock::isTestClock()) next = std::max(next, Clock::now());
    schedule(next);
  }

  const double interval_;
  const bool repeats_;
  std::function<void(Timer&)> fire_;
  mutable std::mutex mu_;
  bool valid_ = true;
  uint64_t id_ = 0;
  double due_ = 0;
};

}  // namespace

// -----------------------------------------------------------------------------------------

double Clock::now() { return gTestClock.load() ? gManualNow.load() : realNow(); }

// Either direction restarts manual time at 0 and rebases pending entries, so each keeps its
// remaining delay.
void Clock::useTestClock(bool on) {
  double oldNow = now();
  gTestClock = on;
  gManualNow = 0.0;
  Scheduler::shared().rebase(oldNow, now());
}

bool Clock::isTestClock() { return gTestClock.load(); }

// Fires entries in due order, setting manual time to each entry's due before posting and pumping,
// so entries that tasks schedule within the target also fire in this call. Example: from 0,
// advance(5) with entries at 2 and 4 runs them at now() 2 and 4, then leaves now() at 5.
void Clock::advance(double seconds) {
  if (!gTestClock.load()) {
    KLOG_WARN("Clock::advance called on the real clock; ignored");
    return;
  }
  double target = gManualNow.load() + std::max(0.0, seconds);
  auto& loop = RunLoop::main();
  // Runs already queued main tasks first, so anything they schedule is measured from the current
  // time.
  loop.pumpUntilIdle();
  Entry e;
  while (Scheduler::shared().popDue(target, e)) {
    if (e.due > gManualNow.load()) gManualNow = e.due;
    e.queue->async(std::move(e.task));
    e = Entry{};
    loop.pumpUntilIdle();
  }
  gManualNow = target;
  loop.pumpUntilIdle();
}

// Drops every scheduled entry and queued main task, then restarts the test clock at 0.
void Clock::resetForTesting() {
  Scheduler::shared().clear();
  mainQueueRef()->clear();
  useTestClock(true);
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() { return mainQueueRef(); }

namespace {

std::mutex gGlobalMu;
std::shared_ptr<WorkerQueue>* gGlobalQueues[4] = {};

}  // namespace

// An out-of-range priority falls back to index 1, the default queue. Each queue is created lazily
// under gGlobalMu.
std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority) {
  int i = static_cast<int>(priority);
  if (i < 0 || i > 3) i = 1;
  std::lock_guard<std::mutex> lk(gGlobalMu);
  if (!gGlobalQueues[i]) {
    static const char* names[4] = {"global.high", "global.default", "global.low", "global.background"};
    // Never destroyed: process-wide queues live until exit.
    gGlobalQueues[i] = new std::shared_ptr<WorkerQueue>(makeWorkerQueue(names[i], Kind::Concurrent, concurrentWidth()));
  }
  return *gGlobalQueues[i];
}

bool DispatchQueue::waitForGlobalQueues(double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  // A task of one queue may post to another (even make it): idle means one whole pass found
  // every queue idle.
  for (;;) {
    std::vector<std::shared_ptr<WorkerQueue>> queues;
    {
      std::lock_guard<std::mutex> lk(gGlobalMu);
      for (auto* q : gGlobalQueues)
        if (q) queues.push_back(*q);
    }
    bool waited = false;
    for (auto& q : queues) {
      // Checks idleness under the queue's own lock first, so an idle queue costs no wait.
      std::unique_lock<std::mutex> lk(q->state()->mu);
      const bool idleNow = q->state()->tasks.empty() && q->state()->running == 0;
      lk.unlock();
      if (idleNow) continue;
      waited = true;
      if (!q->waitIdle(deadline)) return false;
    }
    // Any wait forces another full pass, since a queue found idle earlier may have received work
    // since.
    if (!waited) return true;
  }
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, Kind kind) {
  // Serial queues get one thread and concurrent ones at most four.
  return makeWorkerQueue(std::move(label), kind, kind == Kind::Serial ? 1 : std::min(concurrentWidth(), 4));
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
  // A worker thread reports its queue, or null once that queue is gone.
  if (tlQueue) return tlQueue->owner.lock();
  if (onMainThread()) return mainQueueRef();
  return nullptr;
}

RunLoop& RunLoop::main() {
  static auto* loop = new MainRunLoop();
  return *loop;
}

std::shared_ptr<Timer> Timer::scheduled(double intervalSeconds, bool repeats, std::function<void(Timer&)> fire) {
  auto t = std::make_shared<MainTimer>(intervalSeconds, repeats, std::move(fire));
  // A negative interval is clamped, so the first firing comes at the next dispatch.
  t->schedule(Clock::now() + std::max(0.0, intervalSeconds));
  return t;
}

// -----------------------------------------------------------------------------------------

struct Semaphore::Impl {
  std::mutex mu;
  std::condition_variable cv;
  long count;
};

Semaphore::Semaphore(long value) : impl_(std::make_unique<Impl>()) { impl_->count = value; }
Semaphore::~Semaphore() = default;

void Semaphore::signal() {
  // Notify under the lock: a waiter may destroy the semaphore as soon as it wakes.
  std::lock_guard<std::mutex> lk(impl_->mu);
  ++impl_->count;
  impl_->cv.notify_one();
}

// A negative timeout waits without limit. On timeout the count is left unchanged; for example,
// with a count of 0, wait(0.1) returns false unless signal runs first.
bool Semaphore::wait(double timeoutSeconds) {
  std::unique_lock<std::mutex> lk(impl_->mu);
  auto ready = [&] { return impl_->count > 0; };
  if (timeoutSeconds < 0) {
    impl_->cv.wait(lk, ready);
  } else if (!impl_->cv.wait_for(lk, std::chrono::duration<double>(timeoutSeconds), ready)) {
    return false;
  }
  --impl_->count;
  return true;
}

// std::call_once runs the task at most once per Once; if it throws, the flag stays unset and a
// later call tries again.
void Once::call(const Task& task) { std::call_once(flag_, task); }

}  // namespace kit
