/*
 * Tests for face cropping and landmark aligners. The FaceCropper tests check crop origin, view
 * size, scale, face box and the mapping back to the picture, including across rotations, NV12
 * input and a size limit. They also check that a refused rectangle leaves the earlier preparation
 * in place. LightAligner is tested for returning three given points in every rotation, and
 * Aligner77 for fitting consistently across turned pictures and grouping its points. Helpers build
 * one-plane gray VK_OFFSCREEN records and turn pictures and points clockwise in step with each
 * other. Aligner77 is only built after load_synth_model has run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "faceengine/aligner.h"
#include "synth_model.h"

using namespace faceengine;

namespace {

// Owns the bytes that rec.plane[0] points into, so a Picture must outlive every use of its rec.
struct Picture {
  std::vector<uint8_t> bytes;
  VK_OFFSCREEN rec{};
};

// One byte per pixel with pitch equal to width, so pixel (x, y) is at bytes[y * w + x].
Picture gray_picture(int w, int h, uint8_t fill = 128) {
  Picture p;
  p.bytes.assign(static_cast<size_t>(w) * h, fill);
  p.rec.format = VK_FMT_GRAY8;
  p.rec.width = w;
  p.rec.height = h;
  p.rec.plane[0] = p.bytes.data();
  p.rec.pitch[0] = w;
  return p;
}

// Shares the Mat's pixels without copying, so the Mat must outlive the record; taking the pitch
// from step[0] keeps padded rows correct.
VK_OFFSCREEN record_of(const cv::Mat& m) {
  VK_OFFSCREEN r{};
  r.format = VK_FMT_GRAY8;
  r.width = m.cols;
  r.height = m.rows;
  r.plane[0] = const_cast<uint8_t*>(m.data);
  r.pitch[0] = static_cast<int32_t>(m.step[0]);
  return r;
}

// Picture point of an upright point when the picture is the upright frame (Wu x Hu) turned
// clockwise by `rotation`.
cv::Point2d from_upright(cv::Point2d p, int Wu, int Hu, int rotation) {
  // For example, rotation 90 of a 320 x 240 frame sends (120, 100) to (239 - 100, 120) = (139,
  // 120) in the 240 x 320 picture.
  switch (rotation) {
    case 90:
      return {Hu - 1 - p.y, p.x};
    case 180:
      return {Wu - 1 - p.x, Hu - 1 - p.y};
    case 270:
      return {p.y, Wu - 1 - p.x};
    default:
      return p;
  }
}

// Turns the same way as from_upright; 270 clockwise is done as a quarter turn counterclockwise,
// and any other value gives a separate copy.
cv::Mat turned(const cv::Mat& upright, int rotation) {
  cv::Mat out;
  if (rotation == 90)
    cv::rotate(upright, out, cv::ROTATE_90_CLOCKWISE);
  else if (rotation == 180)
    cv::rotate(upright, out, cv::ROTATE_180);
  else if (rotation == 270)
    cv::rotate(upright, out, cv::ROTATE_90_COUNTERCLOCKWISE);
  else
    out = upright.clone();
  return out;
}

}  // namespace

TEST(FaceCrop, NumbersOfARectangleInsideThePicture) {
  Picture pic = gray_picture(100, 100);
  FaceCropper c;
  // The second preparation replaces the first, and the expectations below come only from it.
  ASSERT_EQ(c.prepare_rect(pic.rec, {20, 20, 30, 30}, 0), ENGINE_OK);
  ASSERT_EQ(c.prepare_rect(pic.rec, {20, 20, 50, 50}, 0), ENGINE_OK);
  EXPECT_EQ(c.crop_origin_x(), 7);
  EXPECT_EQ(c.crop_origin_y(), 3);
  EXPECT_EQ(c.crop_view().width, 74);
  EXPECT_EQ(c.crop_view().height(), 78);
  EXPECT_DOUBLE_EQ(c.scale(), 1.0);
  const IntRect b = c.face_box();
  EXPECT_EQ((std::vector<int>{b.x, b.y, b.width, b.height}), (std::vector<int>{9, 12, 57, 56}));
  double X, Y;
  // At scale 1 mapping only adds the crop origin: (10, 20) + (7, 3) = (17, 23).
  c.map_to_picture(10, 20, &X, &Y);
  EXPECT_DOUBLE_EQ(X, 17);
  EXPECT_DOUBLE_EQ(Y, 23);
  // Points off the picture are clamped to its edges.
  c.map_to_picture(-50, 500, &X, &Y);
  // The clamped point lands on column 0 and row 99, the last row of the 100-row picture.
  EXPECT_DOUBLE_EQ(X, 0);
  EXPECT_DOUBLE_EQ(Y, 99);
  EXPECT_EQ(c.face_rect().width, 50);
}

TEST(FaceCrop, BoxAtTheLeftEdgeTakesItsRightSideFromTheUnraisedCorner) {
  // At x = 0 the box cannot extend left, so it starts at 0 and is 54 wide.
  const IntRect b = face_box_from_rect({0, 10, 50, 50}, 100, 100);
  EXPECT_EQ((std::vector<int>{b.x, b.y, b.width, b.height}), (std::vector<int>{0, 5, 54, 56}));
  // Near the right and bottom edges the box is cut at the picture.
  const IntRect r = face_box_from_rect({80, 80, 40, 40}, 100, 100);
  EXPECT_EQ(r.x + r.width, 100);
  EXPECT_EQ(r.y + r.height, 100);
}

TEST(FaceCrop, RefusesWhatLeavesNothingToFitAndChangesNothing) {
  Picture pic = gray_picture(100, 100);
  FaceCropper c;
  ASSERT_EQ(c.prepare_rect(pic.rec, {20, 20, 50, 50}, 0), ENGINE_OK);
  // A rectangle past the right edge leaves no crop; a tiny one no face to fit.
  EXPECT_EQ(c.prepare_rect(pic.rec, {120, 20, 10, 10}, 0), ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(c.prepare_rect(pic.rec, {50, 50, 3, 3}, 0), ENGINE_BAD_ARGUMENT);
  // These values are the ones from the successful call, unchanged by both refusals.
  EXPECT_EQ(c.crop_origin_x(), 7);
  EXPECT_EQ(c.face_rect().width, 50);
  EXPECT_EQ(c.crop_view().width, 74);
}

TEST(FaceCrop, QuarterTurnKeepsTheCropOriginInThePicturesFrame) {
  Picture pic = gray_picture(640, 480);
  FaceCropper c;
  ASSERT_EQ(c.prepare_rect(pic.rec, {100, 100, 200, 200}, 90), ENGINE_OK);
  // The origin stays in the unturned picture's pixels even though the view is turned.
  EXPECT_EQ(c.crop_origin_x(), 53);
  EXPECT_EQ(c.crop_origin_y(), 51);
  // The crop 312 x 296 of the picture is 296 x 312 upright, shrunk into 200 x 300.
  EXPECT_LT(c.crop_view().width, c.crop_view().height());
  EXPECT_LE(c.crop_view().height(), 300);
  EXPECT_EQ(c.rotation(), 90);
}

TEST(FaceCrop, OddCornerOfATwoPlanePictureReadsFromTheEvenCorner) {
  // 100 x 100 luma bytes followed by interleaved chroma at half resolution each way, half as many
  // bytes again.
  std::vector<uint8_t> buf(100 * 100 * 3 / 2, 128);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) buf[y * 100 + x] = static_cast<uint8_t>(x + 2 * y);
  VK_OFFSCREEN rec{};
  rec.format = VK_FMT_NV12;
  rec.width = rec.height = 100;
  rec.plane[0] = buf.data();
  rec.plane[1] = buf.data() + 100 * 100;
  rec.pitch[0] = rec.pitch[1] = 100;
  FaceCropper c;
  ASSERT_EQ(c.prepare_rect(rec, {20, 20, 50, 50}, 0), ENGINE_OK);
  EXPECT_EQ(c.crop_origin_x(), 7);
  EXPECT_EQ(c.crop_origin_y(), 3);
  const uint8_t* luma = c.crop_view().luma.data;
  // Luma is x + 2y; the odd origin (7, 3) is read from (6, 2), so the first byte is 6 + 4 = 10 and
  // the next 7 + 4 = 11.
  EXPECT_EQ(luma[0], 6 + 2 * 2);
  EXPECT_EQ(luma[1], 7 + 2 * 2);
}

TEST(FaceCrop, MaxSizeAppliesAtTheNextPreparation) {
  Picture pic = gray_picture(600, 600);
  FaceCropper c;
  // Set before preparing; a limit set afterwards would not change the current crop.
  c.set_max_size(100, 100);
  ASSERT_EQ(c.prepare_rect(pic.rec, {150, 150, 280, 260}, 0), ENGINE_OK);
  EXPECT_LE(c.crop_view().width, 100);
  EXPECT_LE(c.crop_view().height(), 100);
  // The wider side 414 of the crop limits the fit, so scale is 100 / 414, about 0.2415.
  EXPECT_NEAR(c.scale(), 100.0 / 414, 1e-3);  // crop 414 x 406
}

TEST(FaceCrop, PointsRoundTripThroughEveryRotation) {
  // Eyes and mouth of an upright 320 x 240 frame, handed in for each turned picture, come back
  // from the fast points in that picture's own pixels.
  const int Wu = 320, Hu = 240;
  const cv::Point2d up[3] = {{120, 100}, {190, 104}, {154, 170}};
  for (int rot : {0, 90, 180, 270}) {
    const bool swap = rot == 90 || rot == 270;
    // Quarter turns swap the picture's width and height.
    Picture pic = gray_picture(swap ? Hu : Wu, swap ? Wu : Hu);
    IntPoint p[3];
    for (int k = 0; k < 3; ++k) {
      const cv::Point2d q = from_upright(up[k], Wu, Hu, rot);
      p[k] = {static_cast<int>(q.x), static_cast<int>(q.y)};
    }
    LightAligner al;
    // The rectangle is left empty, so the face comes only from the three points.
    ASSERT_EQ(al.prepare_points(pic.rec, {}, p[0], p[1], p[2], rot), ENGINE_OK) << rot;
    const double* f = al.fast_points();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(f[2 * k], p[k].x, 2.0) << rot << " point " << k;
      EXPECT_NEAR(f[2 * k + 1], p[k].y, 2.0) << rot << " point " << k;
    }
    // The face rectangle derived from the points contains them, in the picture's frame.
    const IntRect r = al.face_rect();
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(p[k].x, r.x) << rot;
      EXPECT_LT(p[k].x, r.x + r.width) << rot;
      EXPECT_GE(p[k].y, r.y) << rot;
      EXPECT_LT(p[k].y, r.y + r.height) << rot;
    }
  }
}

TEST(Aligners, FitOfATurnedPictureMapsBackToTheSamePoints) {
  load_synth_model();
  // A textured upright picture; each turned copy is fitted with the turned rectangle.
  cv::Mat upright(240, 200, CV_8U);
  // Blurred noise gives texture for the fit to follow without sharp single-pixel detail.
  cv::randu(upright, 0, 255);
  cv::GaussianBlur(upright, upright, cv::Size(0, 0), 3.0);
  const cv::Rect2i rect(50, 60, 100, 100);
  std::vector<double> base;
  for (int rot : {0, 90, 180, 270}) {
    const cv::Mat pic = turned(upright, rot);
    // The rectangle's corners turned with the picture.
    const cv::Point2d a = from_upright({double(rect.x), double(rect.y)}, 200, 240, rot);
    const cv::Point2d b = from_upright({rect.x + rect.width - 1.0, rect.y + rect.height - 1.0}, 200, 240, rot);
    // The turn can make either corner the top-left one, so the minimum of each coordinate is
    // taken; the square keeps its 100 x 100 size.
    const IntRect r{static_cast<int>(std::min(a.x, b.x)), static_cast<int>(std::min(a.y, b.y)), 100, 100};
    Aligner77 al;
    ASSERT_EQ(al.model_status(), ASM_MODEL_OK);
    ASSERT_EQ(al.prepare_rect(record_of(pic), r, rot), ENGINE_OK);
    ASSERT_TRUE(al.fit());
    const double* pts = al.points();
    ASSERT_NE(pts, nullptr);
    // Back to the upright frame.
    std::vector<double> up(154);
    for (int i = 0; i < 77; ++i) {
      const double x = pts[2 * i], y = pts[2 * i + 1];
      cv::Point2d u{x, y};
      // The inverse of from_upright: at 90 a picture point (x, y) came from upright (y, 239 - x).
      if (rot == 90) u = {y, 240 - 1 - x};
      if (rot == 180) u = {200 - 1 - x, 240 - 1 - y};
      if (rot == 270) u = {200 - 1 - y, x};
      up[2 * i] = u.x;
      up[2 * i + 1] = u.y;
    }
    if (rot == 0) {
      base = up;
      continue;
    }
    double mean_err = 0;
    for (int i = 0; i < 77; ++i) mean_err += std::hypot(up[2 * i] - base[2 * i], up[2 * i + 1] - base[2 * i + 1]) / 77;
    // The unrotated fit is the reference, and each turned fit must stay within a mean of 3 pixels
    // of it.
    EXPECT_LT(mean_err, 3.0) << "rotation " << rot;
  }
}

TEST(Aligners, LightAlignerHasNoModelAndGroupsCopyInOrder) {
  LightAligner light;
  EXPECT_EQ(light.point_count(), 0);
  EXPECT_EQ(light.points(), nullptr);
  EXPECT_FALSE(light.fit());
  EXPECT_TRUE(light.triangles().empty());
  // With no model, every query returns an empty result and fit fails.
  EXPECT_EQ(light.group_size(4), 0);

  load_synth_model();
  Aligner77 al;
  EXPECT_EQ(al.point_count(), 77);
  EXPECT_EQ(al.points(), nullptr);
  EXPECT_FALSE(al.fit());  // nothing prepared yet
  const int sizes[12] = {2, 3, 5, 5, 8, 8, 7, 12, 6, 6, 6, 1};
  for (int slot = 0; slot < 12; ++slot) EXPECT_EQ(al.group_size(slot), sizes[slot]) << slot;
  double out[24];
  EXPECT_EQ(al.copy_group(0, out), 0);  // no points yet
  Picture pic = gray_picture(200, 200, 90);
  ASSERT_EQ(al.prepare_rect(pic.rec, {50, 50, 100, 100}, 0), ENGINE_OK);
  ASSERT_TRUE(al.fit());
  // copy_group writes x, y pairs in the group's order and returns the number of points.
  ASSERT_EQ(al.copy_group(4, out), 8);  // eye A: 34, 35, 36, 37, 30, 31, 32, 33
  EXPECT_EQ(out[0], al.points()[2 * 34]);
  // out[9] is the y of the fifth listed point, 30, so it equals points()[2 * 30 + 1].
  EXPECT_EQ(out[9], al.points()[2 * 30 + 1]);
}
