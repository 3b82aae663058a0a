// Costs of the foundation pieces that sit on hot paths: queue hand-offs (one per camera
// frame), main-queue posts, observation deliveries, route matching and a defaults write.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "kit/Dispatch.h"
#include "kit/Observable.h"
#include "kit/Router.h"
#include "kit/UserDefaults.h"

namespace {

void BM_SerialQueueSync(benchmark::State& state) {
  auto q = kit::DispatchQueue::create("bench.serial");
  int n = 0;
  // Capturing n by reference works because sync waits for the block to finish. Each iteration
  // times one full hand-off and wait.
  for (auto _ : state) q->sync([&] { ++n; });
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SerialQueueSync);

void BM_SerialQueueAsyncBatch(benchmark::State& state) {
  auto q = kit::DispatchQueue::create("bench.async");
  std::atomic<int> n{0};
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) q->async([&] { ++n; });
    // On a serial queue this empty sync runs after all 1000 asyncs. Each iteration therefore times
    // their execution, not just their enqueueing.
    q->sync([] {});
  }
  // Counting 1000 items per iteration makes the report show a per-block rate.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SerialQueueAsyncBatch);

void BM_MainQueuePostAndPump(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) kit::onMain([&] { ++n; });
    // Pumping runs the posted blocks on this thread. Each iteration thus times both posting and
    // running 1000 blocks.
    kit::RunLoop::main().pumpUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MainQueuePostAndPump);

class Param : public kit::Observable {
 public:
  // The key passed to setValue is "brightness", the one BM_ObservedSetter observes first.
  void setBrightness(double b) { setValue("brightness", brightness_, b); }

 private:
  double brightness_ = 0;
};

void BM_ObservedSetter(benchmark::State& state) {
  auto p = std::make_shared<Param>();
  kit::Observer obs;
  double sum = 0;
  // i = 0 gives the plain key "brightness", the one setBrightness uses. i = 1..4 give
  // "brightness1" to "brightness4", so Arg(5) adds four observations of other keys on the same
  // object.
  for (int i = 0; i < state.range(0); ++i)
    obs.observe(p, "brightness" + std::string(i ? std::to_string(i) : ""), kit::ObserveNew,
                [&](const kit::Change& c) { sum += c.get<double>(); });
  double v = 0;
  // v grows by 0.001 each time, so no two calls set the same value.
  for (auto _ : state) p->setBrightness(v += 0.001);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ObservedSetter)->Arg(1)->Arg(5);

void BM_RouterOpen(benchmark::State& state) {
  kit::Router r;
  int hits = 0;
  r.registerPattern("zararuzuro://shop", [&](const kit::Router::Params&) { ++hits; });
  r.registerPattern("zararuzuro://webview", [&](const kit::Router::Params&) { ++hits; });
  r.registerPattern("zararuzuro://camera/:setting", [&](const kit::Router::Params&) { ++hits; });
  // The path camera/filter can only be taken by the camera/:setting pattern. The query carries a
  // percent-encoded id.
  for (auto _ : state) r.open("zararuzuro://camera/filter?id=f%2012");
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_RouterOpen);

void BM_DefaultsSynchronize(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "zorvi-bench-defaults";
  std::filesystem::create_directories(dir);
  {
    kit::UserDefaults d(dir / "defaults.json");
    // Filling 100 extra keys means the store that synchronize works on holds 101 keys, not just
    // the counter.
    for (int i = 0; i < 100; ++i) d.setString("key" + std::to_string(i), "value");
    int n = 0;
    for (auto _ : state) {
      d.setInteger("counter", ++n);
      d.synchronize();
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DefaultsSynchronize);

}  // namespace

BENCHMARK_MAIN();
