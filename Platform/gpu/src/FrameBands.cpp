#include "kit/gpu/FrameBands.h"

#include <algorithm>

#include "kit/Dispatch.h"

namespace kit {

namespace {

constexpr int kMaxBands = 4;
constexpr std::size_t kPixelsPerBand = 150000;

}  // namespace

void forRowBands(int rows, int columns, const std::function<void(int begin, int end)>& work) {
  if (rows <= 0 || columns <= 0) return;
  const int bands = std::clamp(int(std::size_t(rows) * std::size_t(columns) / kPixelsPerBand), 1, kMaxBands);
  if (bands == 1) {
    work(0, rows);
    return;
  }
  static const auto helpers = DispatchQueue::create("kit.gpu.bands", DispatchQueue::Kind::Concurrent);
  Semaphore done;
  for (int k = 1; k < bands; ++k)
    helpers->async([&, k] {
      work(rows * k / bands, rows * (k + 1) / bands);
      done.signal();
    });
  work(0, rows / bands);
  for (int k = 1; k < bands; ++k) done.wait();
}

}  // namespace kit
