#include "kit/gpu/FrameBands.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "kit/Dispatch.h"

namespace kit {

namespace {

constexpr int kMaxBands = 4;
constexpr std::size_t kPixelsPerBand = 150000;

// The first exception of any band, kept until every band has finished.
class FirstError {
 public:
  void note(std::exception_ptr error) {
    std::lock_guard<std::mutex> lk(mu_);
    if (!error_) error_ = std::move(error);
  }
  void rethrowIfAny() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mu_;
  std::exception_ptr error_;
};

}  // namespace

void forRowBands(int rows, int columns, const std::function<void(int begin, int end)>& work) {
  if (rows <= 0 || columns <= 0) return;
  const int bands = std::clamp(int(std::size_t(rows) * std::size_t(columns) / kPixelsPerBand), 1, kMaxBands);
  if (bands == 1) {
    work(0, rows);
    return;
  }
  static const auto helpers = DispatchQueue::create("kit.gpu.bands", DispatchQueue::Kind::Concurrent);
  // The helpers use this frame's locals: whatever a band throws, it signals, and the caller
  // leaves (returning or rethrowing) only once every queued band has.
  Semaphore done;
  FirstError firstError;
  const auto runBand = [&](int k) {
    try {
      work(rows * k / bands, rows * (k + 1) / bands);
    } catch (...) {
      firstError.note(std::current_exception());
    }
  };
  int queued = 1;
  for (; queued < bands; ++queued) {
    try {
      helpers->async([&, k = queued] {
        runBand(k);
        done.signal();
      });
    } catch (...) {
      firstError.note(std::current_exception());
      break;
    }
  }
  runBand(0);
  for (int k = 1; k < queued; ++k) done.wait();
  firstError.rethrowIfAny();
}

}  // namespace kit
