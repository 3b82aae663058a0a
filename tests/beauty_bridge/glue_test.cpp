/*
 * Tests the glue around a scripted face engine. detectFaceAndLandmarks runs detection, fits 77
 * landmark points on the largest face, writes a mask, and derives two eye centres and a mouth
 * centre. detectFace, fitLandmarks and computeEyeMouthCentres are also checked on their own. The
 * scripted state holds each test's faces, point values, value type and return codes, plus counters
 * of created and freed handles, and SetUp resets it. Every failure path must leave all outputs as
 * they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FaceEngineGlue.h"
#include "scripted_engine.h"

using scripted::script;

namespace {

class Glue : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::reset();
    // A 40 x 30 gray picture with pitch 40 fills exactly the 1200 bytes of gray.
    pic.format = VK_FMT_GRAY8;
    pic.width = 40;
    pic.height = 30;
    pic.plane[0] = gray.data();
    pic.pitch[0] = 40;
    mask.plane[0] = maskBytes.data();
    mask.pitch[0] = 40;
    // Point i at (i + 0.75, -i - 0.75): truncation toward zero gives (i, -i).
    for (int i = 0; i < 77; ++i) {
      script().points.push_back(i + 0.75);
      script().points.push_back(-i - 0.75);
    }
  }
  // Handles are always released, whatever the path.
  void expectBalanced() {
    EXPECT_EQ(script().detCreated, script().detFreed);
    EXPECT_EQ(script().lmkCreated, script().lmkFreed);
  }
  std::vector<uint8_t> gray = std::vector<uint8_t>(1200, 90);
  std::vector<uint8_t> maskBytes = std::vector<uint8_t>(1200, 0);
  VK_OFFSCREEN pic{};
  VK_OFFSCREEN mask{};
  // The outputs start as -1 sentinels, so any write by a failing call shows.
  FaceRect rect{-1, -1, -1, -1};
  FacePoint keys[3] = {{-1, -1}, {-1, -1}, {-1, -1}};
  FacePoint marks[77] = {};
};

TEST_F(Glue, NoFaceIsStatusOneWithNothingFittedOrWritten) {
  // With no scripted face the status is 1 and the landmark engine is never created.
  EXPECT_EQ(detectFaceAndLandmarks(&pic, &rect, keys, marks, &mask), 1);
  EXPECT_EQ(script().detCreated, 1);
  EXPECT_EQ(script().detFreed, 1);
  EXPECT_EQ(script().lmkCreated, 0);
  EXPECT_EQ(rect.x0, -1);
  EXPECT_EQ(keys[0].x, -1);
  EXPECT_EQ(maskBytes[0], 0);
  // detectFace returns the number of faces found: 0 here and 2 in the next test.
  EXPECT_EQ(detectFace(&pic, &rect), 0);
}

TEST_F(Glue, LargestFaceIsFittedAndAllPointsWritten) {
  script().faces = {{4, 5, 30, 28}, {1, 1, 6, 6}};
  // The first face (26 x 23) is chosen over the 5 x 5 one, and its corners are passed to the
  // fitter.
  ASSERT_EQ(detectFaceAndLandmarks(&pic, &rect, keys, marks, &mask), 0);
  expectBalanced();
  EXPECT_EQ(rect.x0, 4);
  EXPECT_EQ(rect.y1, 28);
  EXPECT_EQ(script().lastTopLeft.x, 4);
  EXPECT_EQ(script().lastTopLeft.y, 5);
  EXPECT_EQ(script().lastBottomRight.x, 30);
  EXPECT_EQ(script().lastBottomRight.y, 28);
  // When detection supplies the box, the guided fit is not called.
  EXPECT_EQ(script().detectPointsCalls, 0);
  EXPECT_EQ(script().layout, "default");
  for (int i = 0; i < 77; ++i) {
    ASSERT_EQ(marks[i].x, i);
    ASSERT_EQ(marks[i].y, -i);
  }
  EXPECT_EQ(maskBytes[1199], 127);
  // Eye A from 30 and 34, eye B from 40 and 44, mouth the mean of the 12 outer-lip points.
  EXPECT_EQ(keys[0].x, 32);
  EXPECT_EQ(keys[1].x, 42);
  // The 12 outer-lip x values sum to 804, and 804 / 12 = 67, so the mouth lies at (67, -67).
  EXPECT_EQ(keys[2].x, (59 + 60 + 61 + 62 + 63 + 64 + 65 + 72 + 73 + 74 + 75 + 76) / 12);
  EXPECT_EQ(keys[2].y, -((59 + 60 + 61 + 62 + 63 + 64 + 65 + 72 + 73 + 74 + 75 + 76) / 12));
  EXPECT_EQ(detectFace(&pic, &rect), 2);
}

TEST_F(Glue, KeyPointsTruncateTowardZero) {
  std::vector<FacePoint> p(77, FacePoint{0, 0});
  p[30] = {10, 20};
  p[34] = {13, 21};
  p[40] = {-10, -20};
  p[44] = {-13, -21};
  for (int i : {59, 60, 61, 62, 63, 64, 65, 72, 73, 74, 75}) p[i] = {1, 0};
  p[76] = {2, -13};
  FacePoint k[3];
  EXPECT_EQ(computeEyeMouthCentres(k, p.data()), 0);
  // (10 + 13) / 2 = 11 and (20 + 21) / 2 = 20; for negative points the division truncates toward
  // zero too, giving -11 and -20.
  EXPECT_EQ(k[0].x, 11);
  EXPECT_EQ(k[0].y, 20);
  EXPECT_EQ(k[1].x, -11);
  EXPECT_EQ(k[1].y, -20);
  // The x values sum to 11 + 2 = 13 and 13 / 12 = 1. For y, -13 / 12 is -1, not -2.
  EXPECT_EQ(k[2].x, 1);   // 13 / 12
  EXPECT_EQ(k[2].y, -1);  // -13 / 12
}

TEST_F(Glue, FitFailuresComeBackUnchangedWithNothingWritten) {
  script().faces = {{4, 5, 30, 28}};
  // Engine failure codes 2 and 5 are returned unchanged.
  for (int code : {2, 5}) {
    script().detectCode = code;
    EXPECT_EQ(detectFaceAndLandmarks(&pic, &rect, keys, marks, &mask), code);
    EXPECT_EQ(rect.x0, -1);
    EXPECT_EQ(keys[0].x, -1);
    EXPECT_EQ(maskBytes[0], 0);
  }
  expectBalanced();
}

// Success is never reported with points that were not written.
TEST_F(Glue, UnreadablePointsAreAFailedFit) {
  script().faces = {{4, 5, 30, 28}};
  struct Case {
    const char* what;
    int count;
    const char* type;
    int maskCode;
  } cases[] = {
      {"fewer points than 77", 22, "double*", 0},
      {"no value type", 77, nullptr, 0},
      {"unknown value type", 77, "float*", 0},
      {"mask refused", 77, "double*", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script().pointCount = c.count;
    script().valueType = c.type;
    script().maskCode = c.maskCode;
    // The marks are reset to -7 before each case, so a partial write would be seen.
    for (auto& m : marks) m = {-7, -7};
    // Each unreadable-point case turns into status 5, whatever caused it.
    EXPECT_EQ(detectFaceAndLandmarks(&pic, &rect, keys, marks, &mask), 5);
    EXPECT_EQ(marks[0].x, -7);
    EXPECT_EQ(marks[76].y, -7);
    EXPECT_EQ(keys[0].x, -1);
  }
  expectBalanced();
}

TEST_F(Glue, IntegerPointsAndGuidedFit) {
  script().valueType = "long*";
  for (int i = 0; i < 77; ++i) {
    script().longPoints.push_back((1LL << 32) + i);  // truncated to 32 bits: i
    script().longPoints.push_back(2 * i);
  }
  const FaceRect r{1, 2, 20, 25};
  const FacePoint guide[3] = {{5, 5}, {15, 5}, {10, 15}};
  // The guided fit takes the given box and three points, accepts a null mask, and reads the points
  // as 64-bit integers.
  ASSERT_EQ(fitLandmarks(&pic, &r, guide, marks, nullptr), 0);
  EXPECT_EQ(script().detectPointsCalls, 1);
  EXPECT_EQ(marks[76].x, 76);
  EXPECT_EQ(marks[76].y, 152);
  expectBalanced();
}

}  // namespace
