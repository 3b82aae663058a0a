#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "faceengine/cascade.h"
#include "faceengine/engineimage.h"
#include "test_models.h"

using namespace faceengine;
using namespace facedet_test;

namespace {

std::vector<ScanLevel> scan(const cv::Mat& gray, const CascadeModel& model, std::vector<cv::Rect>* out = nullptr) {
  GeometricScaleIterator scales;
  CascadeScanner scanner(&model, &scales);
  std::vector<cv::Rect> rects;
  std::vector<ScanLevel> log;
  scanner.collect(gray, out ? *out : rects, &log);
  return log;
}

cv::Rect tuple(const FaceRect& r) { return {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0}; }

}  // namespace

TEST(FaceDetScales, NineteenScalesFrom12_5DownToAbout1) {
  GeometricScaleIterator it;
  std::vector<ScaleStep> steps;
  for (ScaleStep s = it.first(); !it.done(); s = it.next()) steps.push_back(s);
  ASSERT_EQ(steps.size(), 19u);
  EXPECT_DOUBLE_EQ(steps.front().scale, 12.5);
  EXPECT_NEAR(steps.back().scale, 1.0101, 1e-4);
  for (const ScaleStep& s : steps) {
    const int want = s.scale > 2.0 ? 1 : 2;
    EXPECT_EQ(s.step_x, want) << s.scale;
    EXPECT_EQ(s.step_y, want) << s.scale;
  }
}

TEST(FaceDetScan, ScaleGeometryOfA300By300Image) {
  const cv::Mat gray(300, 300, CV_8UC1, cv::Scalar(90));
  std::vector<cv::Rect> found;
  const auto log = scan(gray, accept_all_model(), &found);
  ASSERT_EQ(log.size(), 19u);
  // 12.5: the image shrinks to one window, which maps back to the whole image.
  EXPECT_EQ(log.front().width, 24);
  EXPECT_EQ(log.front().height, 24);
  EXPECT_EQ(log.front().windows, 1);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), cv::Rect(0, 0, 300, 300));
  EXPECT_EQ(log.back().width, 297);
  EXPECT_EQ(log.back().height, 297);
  // At scales of 2 and below windows step by 2 pixels.
  EXPECT_EQ(log.back().windows, ((297 - 24) / 2 + 1) * ((297 - 24) / 2 + 1));
}

TEST(FaceDetScan, ImagesNarrowerThanTheWindowAreNotScanned) {
  for (cv::Size size : {cv::Size(23, 300), cv::Size(300, 23), cv::Size(0, 0)}) {
    const cv::Mat gray(size, CV_8UC1, cv::Scalar(0));
    EXPECT_TRUE(scan(gray, accept_all_model()).empty()) << size;
    FaceDetector det(&accept_all_model());
    EXPECT_EQ(det.detect(gray, 1.0), 0) << size;
  }
}

TEST(FaceDetLbp, BitOrderAndStrictComparison) {
  // Cells of 8 x 8 over the window; neighbour k one level brighter than the centre sets bit k.
  const cv::Point cells[8] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  const CascadeFeature whole{0, 0, 0, 8, 8, 0};
  for (int k = 0; k < 8; ++k) {
    cv::Mat win(24, 24, CV_8UC1, cv::Scalar(100));
    win(cv::Rect(cells[k].x * 8, cells[k].y * 8, 8, 8)).setTo(101);
    cv::Mat integral;
    cv::integral(win, integral, CV_32S);
    EXPECT_EQ(facedet_lbp_code(integral, whole, 0, 0), double(1 << k)) << "neighbour " << k;
    OneCodeModel want(1 << k), other((1 << k) ^ 1);
    EXPECT_TRUE(facedet_eval_window(want.model, integral, 0, 0));
    EXPECT_FALSE(facedet_eval_window(other.model, integral, 0, 0));
  }
  // Equal and darker neighbours set nothing; a brighter ring sets every bit.
  cv::Mat flat(24, 24, CV_8UC1, cv::Scalar(100)), ring(24, 24, CV_8UC1, cv::Scalar(200));
  ring(cv::Rect(8, 8, 8, 8)).setTo(50);
  cv::Mat i1, i2;
  cv::integral(flat, i1, CV_32S);
  cv::integral(ring, i2, CV_32S);
  EXPECT_EQ(facedet_lbp_code(i1, whole, 0, 0), 0.0);
  EXPECT_EQ(facedet_lbp_code(i2, whole, 0, 0), 255.0);
  // A grid placed inside a larger image is read at window + feature offset.
  cv::Mat big(40, 40, CV_8UC1, cv::Scalar(0));
  ring.copyTo(big(cv::Rect(5, 7, 24, 24)));
  cv::Mat i3;
  cv::integral(big, i3, CV_32S);
  const CascadeFeature inner{0, 2, 3, 8, 8, 0};
  EXPECT_EQ(facedet_lbp_code(i3, inner, 3, 4), 255.0);
}

// The scanner's offset-table evaluation must take exactly the decisions of the reference
// evaluation, with the trained model, at every scale of a real picture.
TEST(FaceDetScan, ScannerMatchesReferenceEvaluation) {
  cv::Mat gray = portrait_gray();
  ASSERT_FALSE(gray.empty());
  cv::resize(gray, gray, cv::Size(300, 300), 0, 0, cv::INTER_AREA);
  const CascadeModel& model = *facedet_info()->model;
  std::vector<cv::Rect> fast;
  scan(gray, model, &fast);

  std::vector<cv::Rect> reference;
  GeometricScaleIterator it;
  for (ScaleStep st = it.first(); !it.done(); st = it.next()) {
    const double d = 1.0 / st.scale;
    if (d * 300 < 24) continue;
    cv::Mat img = gray;
    if (std::abs(d - 1.0) > 0.005) cv::resize(gray, img, cv::Size(int(300 * d), int(300 * d)), 0, 0, cv::INTER_LINEAR);
    cv::Mat integral;
    cv::integral(img, integral, CV_32S);
    for (int y = 0; y <= img.rows - 24; y += st.step_y)
      for (int x = 0; x <= img.cols - 24; x += st.step_x)
        if (facedet_eval_window(model, integral, x, y))
          reference.emplace_back(int(st.scale * x), int(st.scale * y), int(24 * st.scale), int(24 * st.scale));
  }
  EXPECT_GE(reference.size(), 4u) << "the portrait's face should fire several windows";
  EXPECT_EQ(fast, reference);
}

namespace {

// Scales given one by one, each with its own window steps.
class FixedScales : public ScaleIterator {
 public:
  explicit FixedScales(std::vector<ScaleStep> steps) : steps_(std::move(steps)) {}
  ScaleStep first() override { return at(i_ = 0); }
  ScaleStep next() override { return at(++i_); }
  bool done() const override { return i_ >= steps_.size(); }

 private:
  ScaleStep at(size_t i) const { return i < steps_.size() ? steps_[i] : ScaleStep{1.0, 1, 1}; }
  std::vector<ScaleStep> steps_;
  size_t i_ = 0;
};

// Every window of every scale through the reference evaluation, in scan order.
std::vector<cv::Rect> reference_scan(const cv::Mat& gray, const CascadeModel& model, ScaleIterator& scales) {
  std::vector<cv::Rect> out;
  for (ScaleStep st = scales.first(); !scales.done(); st = scales.next()) {
    const double d = 1.0 / st.scale;
    if (d * gray.cols < 24 || d * gray.rows < 24) continue;
    cv::Mat img = gray;
    if (std::abs(d - 1.0) > 0.005)
      cv::resize(gray, img, cv::Size(int(gray.cols * d), int(gray.rows * d)), 0, 0, cv::INTER_LINEAR);
    cv::Mat integral;
    cv::integral(img, integral, CV_32S);
    for (int y = 0; y <= img.rows - 24; y += st.step_y)
      for (int x = 0; x <= img.cols - 24; x += st.step_x)
        if (facedet_eval_window(model, integral, x, y))
          out.emplace_back(int(st.scale * x), int(st.scale * y), int(24 * st.scale), int(24 * st.scale));
  }
  return out;
}

// One stage of one weak classifier whose table is shorter than the 256 codes: codes past the
// table score nothing, so the stage accepts exactly the codes below 128 (bit 7 clear).
struct ShortTableModel {
  int32_t bins[1] = {128};
  int32_t weak[1] = {1};
  float thresholds[2] = {0.5f, -9999999.0f};
  CascadeFeature features[1] = {{0, 3, 2, 5, 6, 0}};
  std::array<float, 128> table{};
  CascadeModel model{};
  ShortTableModel() {
    table.fill(1.0f);
    model = CascadeModel{1, bins, weak, thresholds, features, table.data()};
  }
};

}  // namespace

// Rows whose window count is not a multiple of the scanner's group, steps other than 1 and 2
// and tables shorter than 256 codes: the scanner still takes the reference's decisions.
TEST(FaceDetScan, ScannerMatchesReferenceAtAnyStepAndRowLength) {
  cv::Mat portrait = portrait_gray();
  ASSERT_FALSE(portrait.empty());
  cv::Mat noise(173, 211, CV_8UC1);
  cv::randu(noise, 0, 256);
  const ShortTableModel short_table;
  cv::Mat small, wide, narrow, noisy;
  cv::resize(portrait, small, cv::Size(150, 150), 0, 0, cv::INTER_AREA);
  cv::resize(portrait, wide, cv::Size(211, 173), 0, 0, cv::INTER_AREA);
  narrow = small(cv::Rect(40, 0, 67, 150)).clone();  // the face, 67 pixels wide
  cv::resize(noise, noisy, cv::Size(211, 173), 0, 0, cv::INTER_AREA);
  struct Case {
    const char* name;
    const cv::Mat* gray;
    const CascadeModel* model;
  } cases[] = {
      {"portrait, trained model", &wide, facedet_info()->model},
      {"portrait, narrow", &narrow, facedet_info()->model},
      {"noise, short table", &noisy, &short_table.model},
  };
  for (const Case& c : cases) {
    const cv::Mat& gray = *c.gray;
    const std::vector<ScaleStep> steps = {{2.5, 1, 1}, {2.0, 2, 2}, {1.7, 3, 1}, {1.3, 2, 3},
                                          {1.0, 1, 2}, {1.0, 3, 3}, {1.15, 5, 2}};
    FixedScales fast_scales(steps), ref_scales(steps);
    CascadeScanner scanner(c.model, &fast_scales);
    std::vector<cv::Rect> fast;
    scanner.collect(gray, fast, nullptr);
    const std::vector<cv::Rect> reference = reference_scan(gray, *c.model, ref_scales);
    EXPECT_GE(reference.size(), 4u) << c.name;
    EXPECT_EQ(fast, reference) << c.name;
  }
}

// The edge scan leaves out the windows that the upright scan has seen: exactly those wholly
// inside the region, at every step and wherever the region lies.
TEST(FaceDetScan, SkipLeavesOutExactlyTheWindowsInsideTheRegion) {
  cv::Mat gray(97, 131, CV_8UC1, cv::Scalar(90));
  const std::vector<ScaleStep> steps = {{1.0, 1, 1}, {1.3, 2, 2}, {2.0, 3, 1}, {4.0, 1, 1}};
  FixedScales all_scales(steps);
  CascadeScanner full_scanner(&accept_all_model(), &all_scales);
  std::vector<cv::Rect> full;
  full_scanner.collect(gray, full, nullptr);
  const cv::Rect cases[] = {
      {20, 15, 90, 60},    // in the middle
      {0, 0, 131, 97},     // the whole picture
      {0, 10, 60, 87},     // along the left and bottom edges
      {13, 9, 110, 30},    // lower than any window of the larger scales
      {-20, -20, 40, 40},  // mostly outside
      {0, 0, 0, 0},
  };
  for (const cv::Rect& skip : cases) {
    FixedScales scales(steps);
    CascadeScanner scanner(&accept_all_model(), &scales);
    std::vector<cv::Rect> kept;
    scanner.collect(gray, kept, nullptr, nullptr, &skip);
    std::vector<cv::Rect> want;
    for (const cv::Rect& r : full)
      if ((r & skip) != r) want.push_back(r);
    EXPECT_EQ(kept, want) << skip;
  }
}

TEST(FaceDetGroup, ClustersOfMoreThanTheThresholdSurviveAveraged) {
  struct Case {
    std::vector<cv::Rect> in;
    std::vector<cv::Rect> out;
  };
  const cv::Rect a(10, 10, 50, 50), far(200, 200, 30, 30);
  const size_t n = kGroupThreshold + 1;  // the smallest cluster that counts
  auto copies = [](std::vector<cv::Rect> v, const cv::Rect& r, size_t k) {
    v.insert(v.end(), k, r);
    return v;
  };
  const Case cases[] = {
      {copies({}, a, n - 1), {}},
      {copies({}, a, n), {a}},
      // Shifted members are averaged.
      {copies({{12, 10, 50, 50}, {10, 12, 50, 50}, {12, 12, 50, 50}}, a, n - 3), {{11, 11, 50, 50}}},
      // Two separate clusters: only the one large enough stays.
      {copies(copies({}, a, n), far, n - 1), {a}},
  };
  for (const Case& c : cases) {
    std::vector<cv::Rect> rects = c.in;
    facedet_group_rects(rects, cv::Rect(0, 0, 300, 300));
    EXPECT_EQ(rects, c.out) << c.in.size() << " candidates";
  }
}

TEST(FaceDetGroup, ClipsToTheRegion) {
  struct Case {
    cv::Rect in, out;
  };
  const Case cases[] = {
      {{-5, 10, 40, 40}, {0, 10, 40, 40}},
      {{10, -8, 40, 40}, {10, 0, 40, 40}},
      {{280, 290, 40, 40}, {280, 290, 20, 10}},
      {{100, 100, 40, 40}, {100, 100, 40, 40}},
  };
  for (const Case& c : cases) {
    std::vector<cv::Rect> rects(kGroupThreshold + 1, c.in);
    facedet_group_rects(rects, cv::Rect(0, 0, 300, 300));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], c.out) << c.in;
  }
}

TEST(FaceDetGroup, SortsLargestFirstThenTopThenLeft) {
  std::vector<cv::Rect> rects = {{50, 9, 10, 10},  {5, 9, 10, 10},  {0, 0, 5, 5},
                                 {90, 90, 30, 30}, {0, 20, 10, 10}, {7, 1, 20, 5}};
  facedet_sort_rects(rects);
  const std::vector<cv::Rect> want = {{90, 90, 30, 30}, {7, 1, 20, 5},   {5, 9, 10, 10},
                                      {50, 9, 10, 10},  {0, 20, 10, 10}, {0, 0, 5, 5}};
  EXPECT_EQ(rects, want);
}

TEST(FaceDetMap, ScaleAndRotationBackToThePicture) {
  std::vector<cv::Rect> rects = {{10, 20, 30, 30}};
  facedet_map_rects(rects, 2.0);
  EXPECT_EQ(rects[0], cv::Rect(20, 40, 60, 60));
  // A 640 x 480 picture in a 300 x 300 working image: S = 640 / 300.
  const double S = 1.0 / 0.46875;
  rects = {{10, 20, 40, 40}};
  facedet_map_rects(rects, S);
  EXPECT_EQ(rects[0], cv::Rect(21, 42, 85, 85));

  // Upright working image 224 x 300 of the same picture turned by a quarter.
  struct Case {
    int angle;
    cv::Rect out;
  };
  const FaceRect up{100, 200, 150, 250};
  const Case cases[] = {
      {0, {100, 200, 50, 50}},   {90, {390, 100, 50, 50}}, {180, {327, 390, 50, 50}},
      {270, {200, 327, 50, 50}}, {45, {100, 200, 50, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(tuple(facedet_rotate_rect(up, c.angle, S, 224, 300)), c.out) << c.angle;
  // Width and height swap at a quarter turn.
  EXPECT_EQ(tuple(facedet_rotate_rect({0, 0, 30, 10}, 90, 1.0, 100, 200)), cv::Rect(190, 0, 10, 30));
}

TEST(FaceDetDetector, RectAtBounds) {
  FaceDetector det(&accept_all_model());
  det.candidates = {{1, 2, 30, 40}, {5, 5, 10, 10}};
  FaceRect r{-1, -1, -1, -1};
  for (int bad : {-1, 2, 1000}) {
    EXPECT_EQ(facedet_rect_at(&det, bad, &r), 0) << bad;
    EXPECT_EQ(r.x0, -1);
  }
  EXPECT_EQ(facedet_rect_at(&det, 0, nullptr), 0);
  EXPECT_EQ(facedet_rect_at(nullptr, 0, &r), 0);
  ASSERT_EQ(facedet_rect_at(&det, 0, &r), 1);
  EXPECT_EQ(tuple(r), cv::Rect(1, 2, 30, 40));
  EXPECT_EQ(r.x1, 31);
  EXPECT_EQ(r.y1, 42);
}

TEST(FaceDetDetector, DetectArgumentsAndEmptyImage) {
  EngineImagePtr img(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  auto det = FaceDetector::create();
  ASSERT_TRUE(det);
  EXPECT_STREQ(det->info()->name.c_str(), "face");
  EXPECT_EQ(facedet_detect(nullptr, img.get()), -2);
  EXPECT_EQ(facedet_detect(det.get(), nullptr), -2);
  det->candidates = {{1, 1, 5, 5}};
  EXPECT_EQ(facedet_detect(det.get(), img.get()), 0);  // no picture yet
  EXPECT_TRUE(det->candidates.empty());
}

TEST(FaceDetModel, FaceModelHasTheCascadeLayout) {
  const DetectorRegistrar* reg = facedet_info();
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg, facedet_info());
  const CascadeModel& m = *reg->model;
  ASSERT_EQ(m.stage_count, 13);
  const int weak[] = {1, 2, 3, 4, 6, 9, 13, 14, 18, 19, 21, 23, 25};
  const float thr[] = {-1.892095f, -2.481443f, -2.338789f, -2.429217f, -2.389761f, -2.53456f, -1.99306f,
                       -1.990194f, -2.086416f, -1.886725f, -1.887031f, -1.819336f, -1.819336f};
  int total = 0;
  for (int s = 0; s < 13; ++s) {
    EXPECT_EQ(m.weak_counts[s], weak[s]);
    EXPECT_EQ(m.bins[s], 256);
    EXPECT_EQ(m.thresholds[2 * s], thr[s]);
    EXPECT_EQ(m.thresholds[2 * s + 1], -9999999.0f);
    total += weak[s];
  }
  for (int c = 0; c < total; ++c) {
    const CascadeFeature& f = m.features[c];
    EXPECT_TRUE(f.cell_w >= 1 && f.cell_h >= 1 && f.x >= 0 && f.y >= 0 && f.x + 3 * f.cell_w <= 24 &&
                f.y + 3 * f.cell_h <= 24)
        << "feature " << c;
  }
}

TEST(FaceDetTurned, TurnBackUndoesTheTurnOfTheImage) {
  // A bright square turned with the image lands where turning its box back says it was.
  const cv::Size size(240, 180);
  const cv::Rect square(150, 40, 12, 12);
  for (double degrees : {20.0, -20.0, 35.0}) {
    cv::Mat gray(size, CV_8UC1, cv::Scalar(0)), turned;
    gray(square).setTo(255);
    facedet_turn_image(gray, degrees, turned);
    cv::Moments m = cv::moments(turned > 128, true);
    ASSERT_GT(m.m00, 0) << degrees;
    const cv::Point2d found(m.m10 / m.m00, m.m01 / m.m00);
    const int side = square.width;
    const cv::Rect seen(static_cast<int>(std::lround(found.x - 0.5 * (side - 1))),
                        static_cast<int>(std::lround(found.y - 0.5 * (side - 1))), side, side);
    const cv::Rect back = facedet_turn_back(seen, degrees, size);
    EXPECT_NEAR(back.x + 0.5 * back.width, square.x + 0.5 * square.width, 1.5) << degrees;
    EXPECT_NEAR(back.y + 0.5 * back.height, square.y + 0.5 * square.height, 1.5) << degrees;
    EXPECT_EQ(back.width, back.height);
    EXPECT_GE(back.width, side);
  }
  // Turning by 0 copies; the edges repeat where the turned picture has no content.
  cv::Mat noise(31, 47, CV_8UC1), same, edge;
  cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
  facedet_turn_image(noise, 0.0, same);
  EXPECT_EQ(cv::norm(same, noise, cv::NORM_INF), 0.0);
  cv::Mat white(40, 40, CV_8UC1, cv::Scalar(200));
  facedet_turn_image(white, 45.0, edge);
  EXPECT_EQ(cv::norm(edge, white, cv::NORM_INF), 0.0);
}

TEST(FaceDetTurned, TiltedPortraitIsFoundWhereItIs) {
  const cv::Mat portrait = portrait_gray();
  ASSERT_FALSE(portrait.empty());
  const cv::Rect face(170, 80, 105, 105);  // the upright portrait's face
  const cv::Point2f centre(0.5f * (portrait.cols - 1), 0.5f * (portrait.rows - 1));
  // Tilted both ways by about the scan's angles, and by a little more.
  for (double tilt : {20.0, -20.0, 30.0, -30.0}) {
    cv::Mat tilted;
    cv::warpAffine(portrait, tilted, cv::getRotationMatrix2D(centre, tilt, 1.0), portrait.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    // Where the face went: its centre turned with the picture.
    const double a = tilt * CV_PI / 180.0;
    const double dx = face.x + 0.5 * face.width - centre.x, dy = face.y + 0.5 * face.height - centre.y;
    const cv::Point2d want(centre.x + std::cos(a) * dx + std::sin(a) * dy,
                           centre.y - std::sin(a) * dx + std::cos(a) * dy);
    auto det = FaceDetector::create();
    ASSERT_TRUE(det);
    det->detect(tilted, 1.0);  // sets the scanner up
    det->candidates.clear();
    det->scan_turned(tilted);
    bool found = false;
    for (const cv::Rect& f : det->candidates) {
      const bool here = std::abs(f.x + 0.5 * f.width - want.x) < 0.15 * face.width &&
                        std::abs(f.y + 0.5 * f.height - want.y) < 0.15 * face.width;
      if (here) {
        found = true;
        EXPECT_GE(f.width, 0.7 * face.width) << tilt;
        EXPECT_LE(f.width, 1.5 * face.width) << tilt;
        EXPECT_EQ(f.width, f.height);
      }
    }
    EXPECT_TRUE(found) << "tilt " << tilt << ", " << det->candidates.size() << " found";
  }
}

TEST(FaceDetGroup, BoxesMostlyInsideALargerFaceAreDropped) {
  struct Case {
    std::vector<cv::Rect> in;  // largest first
    std::vector<cv::Rect> kept;
  };
  const Case cases[] = {
      // a chin box half inside the face below it
      {{{100, 100, 80, 80}, {120, 150, 40, 40}}, {{100, 100, 80, 80}}},
      // a neighbour touching the face: a tenth of its area inside
      {{{100, 100, 80, 80}, {176, 120, 40, 40}}, {{100, 100, 80, 80}, {176, 120, 40, 40}}},
      // two faces side by side and a box on the second one's mouth
      {{{0, 0, 60, 60}, {70, 0, 60, 60}, {85, 30, 30, 30}}, {{0, 0, 60, 60}, {70, 0, 60, 60}}},
      // a box judged only against the kept ones: the dropped one hides nothing
      {{{0, 0, 100, 100}, {60, 60, 60, 60}, {110, 110, 30, 30}}, {{0, 0, 100, 100}, {110, 110, 30, 30}}},
  };
  for (const Case& c : cases) {
    std::vector<cv::Rect> rects = c.in;
    facedet_drop_covered(rects, kCoveredShare);
    EXPECT_EQ(rects, c.kept) << c.in[1];
  }
}
