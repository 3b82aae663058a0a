// A queue of cancellable operations on worker threads.
//
// Cancelling an operation that has not started means it never runs; one that is running runs
// on (it can poll isCancelled()). With maxConcurrent 1 the operations run one at a time, in
// the order they were added.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kit/Dispatch.h"

namespace kit {

class Operation {
 public:
  explicit Operation(Task task);
  void cancel();
  bool isCancelled() const;
  bool isExecuting() const;
  bool isFinished() const;  // ran, or was cancelled before it started and was dropped

  struct State;

 private:
  friend class OperationQueue;
  std::shared_ptr<State> st_;
};

class OperationQueue {
 public:
  explicit OperationQueue(std::string label = "operations", int maxConcurrent = 1);
  // Cancels nothing: queued operations still run unless cancelled; the running one finishes.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  std::shared_ptr<Operation> addOperation(Task task);
  void addOperation(const std::shared_ptr<Operation>& operation);
  // The operations that have not finished, in the order they were added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  std::size_t operationCount() const;
  void cancelAllOperations();
  // Blocks until every added operation has finished. Never call it from an operation.
  void waitUntilAllOperationsAreFinished();
  const std::shared_ptr<DispatchQueue>& underlyingQueue() const { return queue_; }

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace kit
