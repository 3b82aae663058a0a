#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "faceengine/asm_fit.h"
#include "faceengine/asm_model.h"
#include "faceengine/facedet.h"
#include "faceengine/lmk.h"
#include "first_descent.h"

using namespace faceengine;

namespace {

std::string resources() {
  const char* r = std::getenv("ZORVI_RESOURCES");
  return r ? r : "";
}

// Positions marked by hand on the sample portrait (512 x 512).
const cv::Point2d kEyeA(202.5, 102), kEyeB(246, 103), kMouthLeft(203, 140), kMouthRight(247.5, 139);

class Portrait : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(asm_model_init_from(resources() + "/faceengine/landmarks77.zrm"), ASM_MODEL_OK);
  }
  void SetUp() override {
    gray = cv::imread(resources() + "/astronaut.png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(gray.empty());
    pic.format = VK_FMT_GRAY8;
    pic.width = gray.cols;
    pic.height = gray.rows;
    pic.plane[0] = gray.data;
    pic.pitch[0] = static_cast<int32_t>(gray.step[0]);
  }
  void expect_marks(const std::vector<double>& p, double tol, const char* how) {
    auto at = [&](int i) { return cv::Point2d(p[2 * i], p[2 * i + 1]); };
    const std::pair<int, cv::Point2d> marks[] = {{38, kEyeA}, {39, kEyeB}, {59, kMouthLeft}, {65, kMouthRight}};
    for (const auto& [i, want] : marks)
      EXPECT_LT(cv::norm(at(i) - want), tol) << how << ": landmark " << i << " at " << at(i);
  }
  cv::Mat gray;
  VK_OFFSCREEN pic{};
};

}  // namespace

TEST_F(Portrait, FitFromTheDetectorsBoxFindsEyesAndMouth) {
  FaceDetHandle* det = facedet_create(nullptr, nullptr);
  ASSERT_EQ(facedet_set_image(det, &pic, 0), 0);
  ASSERT_GE(facedet_run(det, "face", nullptr), 1);
  FaceRect r;
  ASSERT_EQ(facedet_get_rect(det, 0, &r), 1);
  facedet_free(det);

  LandmarkHandle* h = lmk_create(2, nullptr);
  ASSERT_EQ(lmk_set(h, "landmark-type", "default"), 0);
  std::vector<double> p(154);
  ASSERT_EQ(lmk_detect(h, &pic, {r.x0, r.y0}, {r.x1, r.y1}, p.data(), 0), 0);
  expect_marks(p, 5.0, "detector box");
  lmk_free(h);
}

TEST_F(Portrait, FitFromEyesAndMouthAndFromATurnedPicture) {
  LandmarkHandle* h = lmk_create(2, nullptr);
  ASSERT_EQ(lmk_set(h, "landmark-type", "default"), 0);
  std::vector<double> p(154);
  ASSERT_EQ(lmk_detect_points(h, &pic, {0, 0}, {512, 512}, {202, 102}, {246, 103}, {225, 140}, p.data(), 0), 0);
  expect_marks(p, 5.0, "eyes and mouth");

  // The portrait turned a quarter clockwise, fitted with the turned face rectangle: the points
  // come back in the turned picture's pixels.
  cv::Mat turned;
  cv::rotate(gray, turned, cv::ROTATE_90_CLOCKWISE);
  VK_OFFSCREEN tp = pic;
  tp.plane[0] = turned.data;
  tp.pitch[0] = static_cast<int32_t>(turned.step[0]);
  // Upright rectangle (170, 70)-(280, 180) becomes x from 511 - 180 + 1, y from 170.
  ASSERT_EQ(lmk_detect(h, &tp, {332, 170}, {442, 280}, p.data(), 90), 0);
  std::vector<double> upright(154);
  for (int i = 0; i < 77; ++i) {
    upright[2 * i] = p[2 * i + 1];
    upright[2 * i + 1] = 511 - p[2 * i];
  }
  expect_marks(upright, 5.0, "turned picture");
  lmk_free(h);
}

// A face tilted further than one descent from an upright start turns the shape: without the
// turned starts the fit stays nearly upright and one eye lands on the brow, 11 pixels off.
TEST_F(Portrait, TiltedFaceIsFittedFromATurnedStart) {
  LandmarkHandle* h = lmk_create(2, nullptr);
  ASSERT_EQ(lmk_set(h, "landmark-type", "default"), 0);
  const cv::Point2f centre(225, 120);
  for (const double degrees : {30.0, -30.0}) {
    const cv::Mat m = cv::getRotationMatrix2D(centre, degrees, 1.0);
    cv::Mat tilted;
    cv::warpAffine(gray, tilted, m, gray.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    VK_OFFSCREEN tp = pic;
    tp.plane[0] = tilted.data;
    tp.pitch[0] = static_cast<int32_t>(tilted.step[0]);
    std::vector<double> p(154);
    ASSERT_EQ(lmk_detect(h, &tp, {170, 70}, {280, 180}, p.data(), 0), 0);
    // Eye centres and the mouth's middle, back in the upright portrait's pixels.
    cv::Mat back;
    cv::invertAffineTransform(m, back);
    auto upright = [&](double x, double y) {
      return cv::Point2d(back.at<double>(0, 0) * x + back.at<double>(0, 1) * y + back.at<double>(0, 2),
                         back.at<double>(1, 0) * x + back.at<double>(1, 1) * y + back.at<double>(1, 2));
    };
    auto at = [&](int i) { return upright(p[2 * i], p[2 * i + 1]); };
    const struct {
      cv::Point2d got, want;
      double tolerance;
    } found[] = {
        {at(38), kEyeA, 5.0}, {at(39), kEyeB, 5.0}, {(at(59) + at(65)) / 2, (kMouthLeft + kMouthRight) / 2, 10.0}};
    for (const auto& f : found)
      EXPECT_LT(cv::norm(f.got - f.want), f.tolerance) << degrees << " degrees: " << f.got << " for " << f.want;
  }
  lmk_free(h);
}

// The portrait upright is explained well after one descent: nothing after it (second descent,
// turned starts) may change its points.
TEST_F(Portrait, FaceUnderTheGateKeepsItsFirstDescent) {
  asm_fitters_init();
  alignas(AsmModel) unsigned char storage[sizeof(AsmModel)];
  ASSERT_EQ(asm_model_create(storage, nullptr), ASM_MODEL_OK);
  AsmModelCore& core = *reinterpret_cast<AsmModel*>(storage)->core;
  const FirstDescent d = first_descent(core, gray, cv::Rect(170, 70, 110, 110));
  EXPECT_FALSE(asm_search_refits(d.residual)) << d.residual;
  const cv::Mat searched = asm_search(core, d.start.start_shape, d.start.region);
  EXPECT_EQ(cv::norm(searched, d.shape / d.start.scale, cv::NORM_INF), 0.0);
  asm_model_destroy(storage);
}
