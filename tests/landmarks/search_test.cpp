#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "drawn_face.h"
#include "faceengine/asm_fit.h"
#include "first_descent.h"
#include "synth_model.h"

using namespace faceengine;

class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    load_synth_model();
    asm_fitters_init();
  }
};

TEST_F(Search, StartModeFollowsTheHints) {
  ModelHolder m;
  ASSERT_EQ(m.status, ASM_MODEL_OK);
  const cv::Mat img = drawn_face(240, 240, 0.8, {120, 120});
  const cv::Rect box = mean_box(0.8, {120, 120});
  const cv::Point none(99999, 99999), eye_y_only(30, 99999);
  const cv::Point a(90, 102), b(150, 102), mouth(120, 160);
  struct Case {
    const cv::Point *a, *b, *m;
    int mode;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 1}, {&none, &none, &none, 1}, {&a, &b, &none, 2},
      {&a, &b, nullptr, 2},           {&a, &b, &mouth, 4},      {&eye_y_only, &b, &mouth, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asm_fit(*m.get(), img, box, c.a, c.b, c.m), 1);
    EXPECT_EQ(m.get()->core->start_mode, c.mode);
  }
}

TEST_F(Search, FitGivesWholePixelsInImageCoordinates) {
  ModelHolder m;
  // A face in the top-left corner: the region is clipped at 0, the points come back in image
  // pixels around the face.
  const cv::Mat img = drawn_face(300, 260, 0.6, {70, 80});
  const cv::Rect box = mean_box(0.6, {70, 80});
  ASSERT_EQ(asm_fit(*m.get(), img, box, nullptr, nullptr, nullptr), 1);
  const cv::Mat& s = m.get()->shape;
  ASSERT_EQ(s.rows, 77);
  for (int i = 0; i < 77; ++i) {
    for (int c = 0; c < 2; ++c) EXPECT_EQ(s.at<double>(i, c), std::nearbyint(s.at<double>(i, c)));
  }
  // The shape stays on the face (the synthetic model's fitters are not trained, so only
  // roughly).
  cv::Scalar centre = cv::mean(s.col(0));
  EXPECT_NEAR(centre[0], 70, 30);
  centre = cv::mean(s.col(1));
  EXPECT_NEAR(centre[0], 80, 40);
  const double* out = asm_export(m.get());
  EXPECT_EQ(out[2 * 38], s.at<double>(38, 0));
}

TEST_F(Search, PyramidLevelsAreMadeFromLevelZero) {
  cv::Mat region(80, 100, CV_8U, cv::Scalar(7));
  std::array<cv::Mat, 4> pyr;
  ASSERT_TRUE(asm_build_pyramid(region, 2.0, pyr));
  EXPECT_EQ(pyr[0].size(), cv::Size(200, 160));
  EXPECT_EQ(pyr[1].size(), cv::Size(100, 80));
  EXPECT_EQ(pyr[2].size(), cv::Size(50, 40));
  EXPECT_EQ(pyr[3].size(), cv::Size(25, 20));
  // Halving: eye-mouth distance 200 shrinks the region.
  ASSERT_TRUE(asm_build_pyramid(region, 0.5, pyr));
  EXPECT_EQ(pyr[0].size(), cv::Size(50, 40));
  // Nothing left at the coarsest level, or no scale at all: refused rather than resized to 0.
  EXPECT_FALSE(asm_build_pyramid(cv::Mat(6, 6, CV_8U), 1.0, pyr));
  EXPECT_FALSE(asm_build_pyramid(region, 0.0, pyr));
  EXPECT_FALSE(asm_build_pyramid(region, std::nan(""), pyr));
}

TEST_F(Search, NothingToFitFailsInsteadOfDividingByZero) {
  ModelHolder m;
  const cv::Mat img = drawn_face(200, 200, 0.5, {100, 100});
  // A face box of no size gives a start shape with no eye-mouth distance.
  EXPECT_EQ(asm_fit(*m.get(), img, cv::Rect(100, 100, 0, 0), nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(m.get()->shape.empty());
  // A box wholly outside the image leaves no region.
  EXPECT_EQ(asm_fit(*m.get(), img, cv::Rect(900, 900, 50, 50), nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(cv::Mat(asm_search(*m.get()->core, cv::Mat::zeros(77, 2, CV_64F), img)).empty());
  // No model core: fit failed.
  AsmModel bare;
  EXPECT_EQ(asm_fit(bare, img, cv::Rect(50, 50, 100, 100), nullptr, nullptr, nullptr), 0);
}

TEST_F(Search, ConcurrentFitsDoNotInterleave) {
  const cv::Mat img = drawn_face(240, 240, 0.8, {120, 120});
  const cv::Rect box = mean_box(0.8, {120, 120});
  cv::Mat reference;
  {
    ModelHolder m;
    ASSERT_EQ(asm_fit(*m.get(), img, box, nullptr, nullptr, nullptr), 1);
    reference = m.get()->shape.clone();
  }
  auto worker = [&](int* mismatches) {
    ModelHolder m;
    for (int k = 0; k < 3; ++k) {
      if (asm_fit(*m.get(), img, box, nullptr, nullptr, nullptr) != 1 ||
          cv::norm(m.get()->shape, reference, cv::NORM_INF) != 0)
        ++*mismatches;
    }
  };
  int bad1 = 0, bad2 = 0;
  std::thread t1(worker, &bad1), t2(worker, &bad2);
  t1.join();
  t2.join();
  EXPECT_EQ(bad1 + bad2, 0);
}

TEST_F(Search, RestartsKeepTheShapeWithTheLowestScore) {
  ModelHolder m;
  AsmModelCore& core = *m.get()->core;
  const cv::Mat img = drawn_face(240, 240, 0.8, {120, 120});
  const FirstDescent d = first_descent(core, img, mean_box(0.8, {120, 120}));
  const cv::Mat& start = d.start.start_shape;
  const std::vector<cv::Mat> turned = asm_restart_starts(start);
  ASSERT_EQ(turned.size(), std::size(kRestartRolls));
  const cv::Mat shifted = shape_shifted(start, 25, -10), far = shape_shifted(start, -60, 40);
  const cv::Mat far_shape = shape_shifted(d.shape, 80, 0);
  struct Case {
    const char* name;
    cv::Mat shape;
    std::vector<cv::Mat> starts;
  };
  const Case cases[] = {
      {"no starts", d.shape, {}},
      {"the turned starts", d.shape, turned},
      {"the same start again", d.shape, {start}},
      {"shifted starts", d.shape, {shifted, far}},
      {"shifted starts, the other order", d.shape, {far, shifted}},
      {"a shape far off", far_shape, {far, start, shifted}},
  };
  for (const Case& c : cases) {
    // What each start ends on and how it scores, searched one by one.
    double best = asm_fit_score(c.shape);
    int want = 0;
    cv::Mat want_shape = c.shape;
    for (size_t k = 0; k < c.starts.size(); ++k) {
      const cv::Mat searched = search_from(core, d, c.starts[k]);
      const double score = asm_fit_score(searched);
      if (score < best) best = score, want = static_cast<int>(k) + 1, want_shape = searched;
    }
    cv::Mat shape = shape_clone(c.shape);
    EXPECT_EQ(asm_search_restarts(core, d.pyr, d.start.scale, c.starts, shape), want) << c.name;
    EXPECT_EQ(cv::norm(shape, want_shape, cv::NORM_INF), 0.0) << c.name;
  }
  // A start that ends no better (here: the start the shape came from) leaves the shape as it is.
  cv::Mat shape = shape_clone(d.shape);
  EXPECT_EQ(asm_search_restarts(core, d.pyr, d.start.scale, {start}, shape), 0);
}

TEST_F(Search, ScoringLeavesLaterSearchesAlone) {
  // The searches keep the first descriptor computed under a position key (pixel pairs share one);
  // a score taken at odd pixels must not put its own there.
  ModelHolder m;
  AsmModelCore& core = *m.get()->core;
  const cv::Mat img = drawn_face(240, 240, 0.8, {120, 120});
  const cv::Rect box = mean_box(0.8, {120, 120});
  const cv::Mat turned = asm_restart_starts(first_descent(core, img, box).start.start_shape)[0];
  FirstDescent d = first_descent(core, img, box);
  const cv::Mat plain = search_from(core, d, turned);
  d = first_descent(core, img, box);
  // Scores at every odd column around the shape's points (level-0 pixels).
  for (int dx = -15; dx <= 15; dx += 2)
    for (int dy = -15; dy <= 15; ++dy) asm_fit_score(shape_shifted(shape_round(d.shape), dx, dy));
  EXPECT_EQ(cv::norm(search_from(core, d, turned), plain, cv::NORM_INF), 0.0);
}
