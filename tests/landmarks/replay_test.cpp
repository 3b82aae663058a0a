// The trainer's replay of the search must be the fit itself: same moves, same shape.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "drawn_face.h"
#include "faceengine/asm_fit.h"
#include "lmk_replay.h"
#include "synth_model.h"

using namespace faceengine;

namespace {

std::vector<double> doubles(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  d = d.reshape(1, 1).clone();
  return {d.begin<double>(), d.end<double>()};
}

// The loaded tables as the trainer holds them.
AsmModelData loaded_data() {
  const AsmTables& t = asm_tables();
  AsmModelData d;
  d.mean_shape = doubles(t.mean);
  d.eigenvalues = doubles(t.eigenvalues);
  d.eigenvectors = doubles(t.eigenvectors);
  d.profile_models = doubles(t.profiles);
  d.regressor_weights = doubles(t.regressors);
  return d;
}

}  // namespace

class Replay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    load_synth_model();
    asm_fitters_init();
  }
};

TEST_F(Replay, GivesTheFitsShapeAndReportsEveryCandidateItWeighs) {
  ModelHolder m;
  ASSERT_EQ(m.status, ASM_MODEL_OK);
  const AsmModelData data = loaded_data();
  ASSERT_TRUE(data.sizes_ok());
  const cv::Mat img = drawn_face(260, 240, 0.8, {130, 120});
  const cv::Rect boxes[] = {
      mean_box(0.8, {130, 120}), mean_box(0.7, {120, 126}), mean_box(0.95, {140, 112}), {20, 10, 200, 200}};
  int restarted = 0;
  for (const cv::Rect& box : boxes) {
    SCOPED_TRACE(testing::Message() << "box " << box);
    ASSERT_EQ(asm_fit(*m.get(), img, box, nullptr, nullptr, nullptr), 1);
    DescriptorContext ctx;
    lmk_tools::ReplayFrame frame;
    int calls = 0;
    std::set<std::tuple<int, int, int>> wrong;
    const cv::Mat shape = lmk_tools::replay_search(
        *m.get()->core, data, img, box, ctx, frame, [&](int level, int lm, int k, const double* d, int x, int y) {
          ++calls;
          // A regressor landmark of levels 0-2, on the even grid, its own regressor and the
          // descriptor of that pixel.
          const bool ok = level >= 0 && level <= 2 && lm >= 16 && lm < kLandmarkCount &&
                          k == asm_regressor_index(level, lm) && x % 2 == 0 && y % 2 == 0 && frame.scale > 0;
          double ref[kDescriptorSize];
          asm_descriptor(ctx, x, y, ref);
          if (!ok || !std::equal(ref, ref + kDescriptorSize, d)) wrong.emplace(level, lm, k);
        });
    ASSERT_EQ(shape.rows, kLandmarkCount);
    EXPECT_TRUE(wrong.empty());
    // Every pass of levels 0-2 weighs 25 candidates for each regressor landmark; a refit
    // searches levels 1 and 0 again, each turned start levels 3-0.
    const int descent = asm_search_passes(0) + asm_search_passes(1);
    const int passes = descent + asm_search_passes(2) + (frame.refit ? descent : 0) +
                       frame.restarts * (descent + asm_search_passes(2));
    EXPECT_EQ(calls, passes * (kLandmarkCount - 16) * 25);
    restarted += frame.restarts > 0;
    const cv::Mat fitted = m.get()->shape;
    EXPECT_EQ(cv::norm(shape_round(shape), fitted, cv::NORM_INF), 0.0);
    // Without the second descent the replay ends after the first one.
    int first = 0;
    lmk_tools::replay_search(
        *m.get()->core, data, img, box, ctx, frame, [&](int, int, int, const double*, int, int) { ++first; }, false);
    EXPECT_FALSE(frame.refit);
    EXPECT_EQ(frame.restarts, 0);
    EXPECT_EQ(first, (descent + asm_search_passes(2)) * (kLandmarkCount - 16) * 25);
  }
  // The drawn face leaves the untrained fitters far above the gate: the turned starts are replayed.
  EXPECT_GT(restarted, 0);
}

TEST_F(Replay, AFaceThatCannotBeSearchedGivesNoShape) {
  ModelHolder m;
  ASSERT_EQ(m.status, ASM_MODEL_OK);
  const AsmModelData data = loaded_data();
  DescriptorContext ctx;
  lmk_tools::ReplayFrame frame;
  int calls = 0;
  const auto sink = [&](int, int, int, const double*, int, int) { ++calls; };
  const cv::Mat img = drawn_face(200, 200, 0.6, {100, 100});
  EXPECT_TRUE(lmk_tools::replay_search(*m.get()->core, data, img, {100, 100, 0, 0}, ctx, frame, sink).empty());
  EXPECT_TRUE(lmk_tools::replay_search(*m.get()->core, data, cv::Mat(), {0, 0, 50, 50}, ctx, frame, sink).empty());
  EXPECT_EQ(calls, 0);
}
