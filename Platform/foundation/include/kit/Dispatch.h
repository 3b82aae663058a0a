// Queues, the main run loop, timers, semaphores and the clock they all run on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kit {

using Task = std::function<void()>;

// Monotonic time in seconds. Real by default; tests switch to a manual clock that only
// advance() moves, so delays and timers are tested without sleeping.
class Clock {
 public:
  static double now();
  static void useTestClock(bool on);  // switching resets the manual time to 0
  static bool isTestClock();
  // Test clock only: moves time forward in steps, running every delayed call and timer
  // that falls due (main-queue ones on the calling thread, in time order), and pumps the
  // main queue until idle after each step. Delayed calls of other queues are handed to their
  // queues when due and run there (tests wait for them, e.g. with a Semaphore).
  static void advance(double seconds);
  // Tests: drops every pending delayed call, timer and main-queue task, then switches to the
  // test clock at time 0.
  static void resetForTesting();
};

// A handle on a delayed call or timer; cancel() is safe from any thread, any number of times.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Serial, Concurrent };
  enum class Priority { High, Default, Low, Background };

  // The main queue runs on the thread that runs RunLoop::main() (or pumps it).
  static std::shared_ptr<DispatchQueue> main();
  // Process-wide concurrent queues.
  static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);
  // A new queue with its own worker thread(s); threads end when the last reference goes.
  // Dropping the last reference lets the queued tasks finish first (and waits for them unless
  // it happens on the queue itself). Pending delayed calls keep their queue alive.
  static std::shared_ptr<DispatchQueue> create(std::string label, Kind kind = Kind::Serial);
  // The end of the program: waits until no process-wide queue has a task queued or running
  // (tasks they post to one another included), at most timeoutSeconds of real time. True when
  // they are idle. Nothing of theirs may run while the program's shared state is torn down.
  static bool waitForGlobalQueues(double timeoutSeconds);
  // The queue the calling thread is running a task of, or nullptr.
  static std::shared_ptr<DispatchQueue> current();

  virtual ~DispatchQueue() = default;
  virtual void async(Task task) = 0;
  // Runs task and waits for it. On a serial queue, called from that queue, it runs inline.
  virtual void sync(const Task& task) = 0;
  // Runs task on this queue after `seconds` on Clock.
  virtual std::shared_ptr<Cancellable> after(double seconds, Task task) = 0;
  // Waits until nothing is queued on or running in this queue, at most timeoutSeconds of real
  // time; true when idle. The main queue, which runs only when pumped, answers at once whether
  // nothing is queued on it.
  virtual bool waitUntilIdle(double timeoutSeconds) = 0;
  virtual bool isCurrent() const = 0;
  virtual const std::string& label() const = 0;
  virtual Kind kind() const = 0;
};

// The main run loop: executes main-queue tasks, timers and delayed calls.
class RunLoop {
 public:
  static RunLoop& main();
  // Runs until stop(); must be called on the thread that owns the main queue.
  virtual void run() = 0;
  virtual void stop() = 0;  // any thread
  virtual bool isRunning() const = 0;
  // Runs every main-queue task that is ready now, including those they post, until none is
  // left. Returns the number run. Due timers run too.
  virtual std::size_t pumpUntilIdle() = 0;
  // Waits at most maxWaitSeconds (real time) for work, then runs what is ready.
  virtual std::size_t runOnce(double maxWaitSeconds) = 0;
  virtual ~RunLoop() = default;
};

// Repeating or one-shot timer on the main run loop, on Clock time. The run loop keeps a
// scheduled timer alive until it is invalidated (a one-shot one: until it has fired), so its
// closure should hold its screen weakly. A repeating timer fires at most once per interval
// (at least 1 ms) and skips the ticks it missed.
class Timer : public Cancellable {
 public:
  static std::shared_ptr<Timer> scheduled(double intervalSeconds, bool repeats, std::function<void(Timer&)> fire);
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
  void cancel() override { invalidate(); }
  bool isCancelled() const override { return !isValid(); }
};

// Counting semaphore. Waits use real time.
class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  void signal();
  // Negative timeout waits for ever. True when it got a count, false on time-out.
  bool wait(double timeoutSeconds = -1);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs a task once per object, however many threads call at the same time.
class Once {
 public:
  void call(const Task& task);

 private:
  std::once_flag flag_;
};

// Shorthands.
inline bool isMainThread() { return DispatchQueue::main()->isCurrent(); }
inline void onMain(Task t) { DispatchQueue::main()->async(std::move(t)); }
inline std::shared_ptr<Cancellable> afterOnMain(double s, Task t) {
  return DispatchQueue::main()->after(s, std::move(t));
}

}  // namespace kit
