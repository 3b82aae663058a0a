// Frame rendering, constraint solving and list scrolling of the view layer.
#include <benchmark/benchmark.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/UI.h>

using namespace kit;

namespace {

// Builds a 375 x 667 window of `rows` rows, each a rounded coloured view holding a label and a
// button, placed only by constraints. Row i sits at 10 + i * 40 and is 36 high, so rows have
// 4-point gaps and 15 rows end at 606, inside the window. The green channel drops by 0.01 per row,
// reaching 0.76 for row 14.
std::shared_ptr<Window> screenOfWidgets(int rows) {
  auto w = Window::create({0, 0, 375, 667});
  for (int i = 0; i < rows; ++i) {
    auto row = View::create();
    row->setBackgroundColor(Color{0.9, 0.9 - i * 0.01, 0.9, 1});
    row->layer().setCornerRadius(6);
    w->addSubview(row);
    auto label = Label::create("Row " + std::to_string(i));
    row->addSubview(label);
    auto b = Button::create();
    b->setBackgroundImage(imageWithColor(Color{0.96, 0.46, 0.55, 1}, {60, 30}));
    b->setTitle("Go");
    row->addSubview(b);
    row->makeConstraints([&](ConstraintMaker& make) {
      make.left().right().equalTo(w).insets({0, 10, 0, 10});
      make.top().equalTo(w).offset(10 + i * 40);
      make.height().equalTo(36);
    });
    label->makeConstraints([&](ConstraintMaker& make) {
      make.left().equalTo(row).offset(10);
      make.centerY().equalTo(row);
    });
    b->makeConstraints([&](ConstraintMaker& make) {
      make.right().equalTo(row).offset(-10);
      make.centerY().equalTo(row);
      make.size().equalTo(Size{60, 30});
    });
  }
  return w;
}

// The window is built once outside the loop, so only drawing is timed: the whole screen at scale 2
// into a 750 x 1334 RGBA buffer with a 750 * 4-byte row stride.
void BM_RenderScreen(benchmark::State& state) {
  Clock::useTestClock(true);
  auto w = screenOfWidgets(15);
  std::vector<unsigned char> px(750 * 1334 * 4);
  for (auto _ : state) {
    w->renderInto(px.data(), 750, 1334, 750 * 4, 2.0);
    // Keeps the buffer's writes from being optimised away.
    benchmark::DoNotOptimize(px.data());
  }
  Clock::useTestClock(false);
}
BENCHMARK(BM_RenderScreen)->Unit(benchmark::kMillisecond);

// Each iteration builds a fresh screen, so the time covers creating the views and making their
// constraints as well as the first solve.
void BM_LayoutFromScratch(benchmark::State& state) {
  Clock::useTestClock(true);
  for (auto _ : state) {
    auto w = screenOfWidgets(static_cast<int>(state.range(0)));
    w->layoutIfNeeded();
    benchmark::DoNotOptimize(w.get());
  }
  Clock::useTestClock(false);
}
BENCHMARK(BM_LayoutFromScratch)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_RelayoutAfterConstantChange(benchmark::State& state) {
  Clock::useTestClock(true);
  auto w = screenOfWidgets(15);
  // Lays out once before the loop, so the timed loop measures only the incremental relayout.
  w->layoutIfNeeded();
  auto first = w->subviews().front();
  double k = 0;
  for (auto _ : state) {
    // k runs 1, 2, ..., 21, then back to 0, so the top offset differs on every round and each
    // layout has real work.
    k = k > 20 ? 0 : k + 1;
    first->updateConstraints([&](ConstraintMaker& make) { make.top().equalTo(w).offset(10 + k); });
    w->layoutIfNeeded();
  }
  Clock::useTestClock(false);
}
BENCHMARK(BM_RelayoutAfterConstantChange)->Unit(benchmark::kMicrosecond);

// The same, on a screen where one row asks for a width it cannot have (dropped and logged once).
void BM_RelayoutWithADroppedConstraint(benchmark::State& state) {
  Clock::useTestClock(true);
  LogLevel logLevel = Log::level();
  // Drops log output below errors during the run; the saved level is restored after the loop.
  Log::setLevel(LogLevel::Error);
  auto w = screenOfWidgets(15);
  auto first = w->subviews().front();
  // Width at most 20 conflicts with the left and right insets, which make the row 355 wide (375 -
  // 10 - 10).
  first->makeConstraints([&](ConstraintMaker& make) { make.width().lessThanOrEqualTo(20); });
  w->layoutIfNeeded();
  double k = 0;
  for (auto _ : state) {
    k = k > 20 ? 0 : k + 1;
    first->updateConstraints([&](ConstraintMaker& make) { make.top().equalTo(w).offset(10 + k); });
    w->layoutIfNeeded();
  }
  Log::setLevel(logLevel);
  Clock::useTestClock(false);
}
BENCHMARK(BM_RelayoutWithADroppedConstraint)->Unit(benchmark::kMicrosecond);

// Builds a chain of n variables with v0 = 0. Each variable is required to be at least 10 past the
// one before and weakly prefers exactly 20. Both can hold, so each gap settles at 20; with 50
// variables the last is 980.
void BM_SolverChain(benchmark::State& state) {
  using namespace solver;
  for (auto _ : state) {
    Solver s;
    std::vector<Variable> v(static_cast<size_t>(state.range(0)));
    s.addConstraint(Expression(v[0]) == Expression(0.0));
    for (size_t i = 1; i < v.size(); ++i) {
      s.addConstraint(Expression(v[i]) >= Expression(v[i - 1]) + Expression(10.0));
      s.addConstraint(
          Constraint(Expression(v[i]) - Expression(v[i - 1]) - Expression(20.0), Relation::Equal, strength::weak));
    }
    s.updateVariables();
    benchmark::DoNotOptimize(v.back().value());
  }
}
BENCHMARK(BM_SolverChain)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
