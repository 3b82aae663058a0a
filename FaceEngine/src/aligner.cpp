// Face crop and aligners.
#include "faceengine/aligner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "faceengine/asm_fit.h"

namespace faceengine {

namespace {

// Truncation toward zero of a product of decimal factors: 1.14 x 50 is 56.99999999999999 in
// doubles and counts as 57.
int trunc_int(double v) { return static_cast<int>(std::trunc(v + std::copysign(1e-7, v))); }
// std::nearbyint rounds to the nearest integer and, in the default rounding mode, sends halves to
// the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int round_even(double v) { return static_cast<int>(std::nearbyint(v)); }

// A quarter turn swaps the width and height of the upright frame, so only 90 and 270 exchange W
// and H.
bool upright_swaps(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

// ---------------------------------------------------------------- geometry

IntRect rect_to_upright(const IntRect& r, int W, int H, int rotation) {
  // Maps a rect of a W x H picture into the upright frame for this rotation; any other rotation
  // value returns the rect as is. Example for 90 with W = 100: {10, 20, 30, 40} becomes {20, 100 -
  // 10 - 30 = 60, 40, 30}, with width and height exchanged.
  switch (rotation) {
    case 180:
      return {W - r.x - r.width, H - r.y - r.height, r.width, r.height};
    case 90:
      return {r.y, W - r.x - r.width, r.height, r.width};
    case 270:
      return {H - r.y - r.height, r.x, r.height, r.width};
    default:
      return r;
  }
}

// Inverse of rect_to_upright when Wu x Hu is the upright size. For 90 (Wu = H, Hu = W), {20, 60,
// 40, 30} with Hu = 100 comes back as {100 - 60 - 30 = 10, 20, 30, 40}.
IntRect rect_from_upright(const IntRect& r, int Wu, int Hu, int rotation) {
  switch (rotation) {
    case 180:
      return {Wu - r.x - r.width, Hu - r.y - r.height, r.width, r.height};
    case 90:
      return {Hu - r.y - r.height, r.x, r.height, r.width};
    case 270:
      return {r.y, Wu - r.x - r.width, r.height, r.width};
    default:
      return r;
  }
}

// Points are pixel indices, so the mirror uses W - 1 and H - 1 rather than W and H: x = 0 maps to
// W - 1.
IntPoint point_to_upright(const IntPoint& p, int W, int H, int rotation) {
  switch (rotation) {
    case 90:
      return {p.y, W - 1 - p.x};
    case 180:
      return {W - 1 - p.x, H - 1 - p.y};
    case 270:
      return {H - 1 - p.y, p.x};
    default:
      return p;
  }
}

// Grows the detector rect by 7% on each side horizontally, 10% above and 2% below, then clips it
// to the picture; clipping at 0 shortens the box. Example r = {100, 100, 50, 50}: x0 = 96, y0 =
// 95, width trunc_int(57) = 57, height 56, giving {96, 95, 57, 56}.
IntRect face_box_from_rect(const IntRect& r, int W, int H) {
  const int x0 = trunc_int(r.x - 0.07 * r.width);
  const int y0 = trunc_int(r.y - 0.1 * r.height);
  const int right = std::min(W, x0 + trunc_int(1.14 * r.width));
  const int bottom = std::min(H, y0 + trunc_int(1.12 * r.height));
  const int x = std::max(x0, 0), y = std::max(y0, 0);
  return {x, y, right - x, bottom - y};
}

// Puts a margin of 15% left, 20% above and 130% x 140% in total around the upright face box,
// clipped to the picture. Sizes are rounded down to even numbers (75 becomes 74). Example box {96,
// 95, 57, 56}: crop {87, 83, 74, 78} and face_box {9, 12, 57, 56}, relative to the crop. Returns
// false, with plan untouched, for an empty box or a crop under 2 x 2.
bool crop_around_box(CropPlan& plan, const IntRect& box, int W, int H, int rotation) {
  if (box.width < 1 || box.height < 1) return false;
  int cx = trunc_int(box.x - 0.15 * box.width);
  int cy = trunc_int(box.y - 0.2 * box.height);
  const int right = std::min(W, cx + trunc_int(1.3 * box.width));
  const int bottom = std::min(H, cy + trunc_int(1.4 * box.height));
  cx = std::max(cx, 0);
  cy = std::max(cy, 0);
  const int cw = (right - cx) & ~1, ch = (bottom - cy) & ~1;
  if (cw < 2 || ch < 2) return false;
  plan.crop = {cx, cy, cw, ch};
  plan.face_box = {box.x - cx, box.y - cy, box.width, box.height};
  plan.crop_picture = rect_from_upright(plan.crop, W, H, rotation);
  return true;
}

// ---------------------------------------------------------------- FaceCropper

FaceCropper::FaceCropper()
    : scaler_(engineimage_create(nullptr, kAlignerMaxWidth, kAlignerMaxHeight, ENGINEIMAGE_GRAY)) {}

FaceCropper::~FaceCropper() = default;

// Sizes below 2 are raised to 2. The current crop view is dropped, so a prepare call must run
// again before the aligner has a crop to work on.
void FaceCropper::set_max_size(int width, int height) {
  max_width_ = std::max(width, 2);
  max_height_ = std::max(height, 2);
  crop_view_ = TwoPlaneImage();  // it pointed into the old scaler
  scaler_.reset(engineimage_create(nullptr, static_cast<uint32_t>(max_width_), static_cast<uint32_t>(max_height_),
                                   ENGINEIMAGE_GRAY));
}

// Refuses a crop whose face would fall below kMinWorkingFace at the predicted working scale. It
// then builds a header over the crop inside the caller's planes (no pixels copied) and lets the
// scaler rotate and scale it. Afterwards it reads back the scale, wraps the NV21 export as
// crop_view_ and stores everything map_to_picture needs. The bounds checks for this face run
// before any state changes.
int FaceCropper::cut(const VK_OFFSCREEN& picture, const CropPlan& plan, int rotation) {
  if (!scaler_) return ENGINE_BAD_ARGUMENT;
  const IntRect& c = plan.crop_picture;
  // Working scale and size before anything changes: a face too small to fit is refused here.
  int ww = 0, wh = 0;
  const double predicted = engine_fit_size(&ww, &wh, c.width, c.height, max_width_, max_height_);
  if (ww < 2 || wh < 2 || !(predicted > 0)) return ENGINE_BAD_ARGUMENT;
  // Scales the upright face box (crop coordinates) by s, rounds halves to even and clips it to the
  // vw x vh view.
  auto working_box = [&](double s, int vw, int vh) {
    const IntRect& b = plan.face_box;
    const int x = round_even(b.x * s), y = round_even(b.y * s);
    const int w = round_even(b.width * s), h = round_even(b.height * s);
    const int right = std::min(vw, x + w), bottom = std::min(vh, y + h);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    return IntRect{x0, y0, right - x0, bottom - y0};
  };
  {
    // engine_fit_size was given the crop in picture orientation, so the upright view swaps ww and
    // wh for quarter turns.
    const int vw = upright_swaps(rotation) ? wh : ww, vh = upright_swaps(rotation) ? ww : wh;
    const IntRect b = working_box(predicted, vw, vh);
    if (b.width < kMinWorkingFace || b.height < kMinWorkingFace) return ENGINE_BAD_ARGUMENT;
  }

  VK_OFFSCREEN rec = picture;
  rec.width = c.width;
  rec.height = c.height;
  // Offsets are 64-bit so that y * pitch cannot overflow int on large pictures.
  const int64_t x = c.x, y = c.y;
  switch (picture.format) {
    case VK_FMT_GRAY8:
      rec.plane[0] = picture.plane[0] + x + y * picture.pitch[0];
      break;
    case VK_FMT_NV12:
    case VK_FMT_NV21: {
      // Luma starts at an even column and row; the half-height chroma plane starts at row y / 2.
      // Example x = 7, y = 5: luma at 6 + 4 * pitch, chroma at 6 + 2 * pitch1.
      const int64_t ex = x & ~int64_t{1}, ey = y & ~int64_t{1};
      rec.plane[0] = picture.plane[0] + ex + ey * picture.pitch[0];
      rec.plane[1] = picture.plane[1] + ex + (y / 2) * picture.pitch[1];
      break;
    }
    case VK_FMT_BGR24:
      rec.plane[0] = picture.plane[0] + 3 * x + y * picture.pitch[0];
      break;
    case VK_FMT_YUV444P:
      for (int k = 0; k < 3; ++k) rec.plane[k] = picture.plane[k] + x + y * picture.pitch[k];
      break;
    default:
      return ENGINE_BAD_ARGUMENT;
  }
  // Cleared before set_image, so a failure below leaves no view over the previous crop.
  crop_view_ = TwoPlaneImage();
  if (engineimage_set_image(scaler_.get(), &rec, rotation) != ENGINE_OK) return ENGINE_BAD_ARGUMENT;
  double in_scale = 1.0;
  engineimage_get(scaler_.get(), "scale", &in_scale);
  // scale_ is working pixels per picture pixel. If the scaler reports no positive "scale"
  // (in_scale stays 1.0 when nothing is written), no scaling is assumed.
  scale_ = in_scale > 0 ? 1.0 / in_scale : 1.0;
  const VK_OFFSCREEN out = engineimage_export(scaler_.get(), VK_FMT_NV21);
  const int vw = out.width & ~1, vh = out.height & ~1;
  crop_view_ = TwoPlaneImage::wrap(out.plane[0], out.pitch[0], out.plane[1], out.pitch[1], vw, vh);
  // The box is recomputed with the scale actually used, which can differ from the prediction
  // checked above.
  face_box_ = working_box(scale_, vw, vh);
  rotation_ = rotation;
  crop_x_ = c.x;
  crop_y_ = c.y;
  // The picture-frame origin (crop_x_, crop_y_) serves map_to_picture. The upright origin serves
  // the point conversion in prepare_points.
  upright_crop_x_ = plan.crop.x;
  upright_crop_y_ = plan.crop.y;
  return ENGINE_OK;
}

int FaceCropper::prepare_rect(const VK_OFFSCREEN& picture, const IntRect& rect, int rotation) {
  // 450 becomes 90, while a negative value such as -90 stays negative and falls to the no-rotation
  // branches.
  rotation %= 360;
  const int W = picture.width, H = picture.height;
  const int Wu = upright_swaps(rotation) ? H : W, Hu = upright_swaps(rotation) ? W : H;
  const IntRect box = face_box_from_rect(rect_to_upright(rect, W, H, rotation), Wu, Hu);
  CropPlan plan;
  if (!crop_around_box(plan, box, Wu, Hu, rotation)) return ENGINE_BAD_ARGUMENT;
  const int status = cut(picture, plan, rotation);
  if (status != ENGINE_OK) return status;
  // face_rect_ keeps the caller's rect in picture coordinates; the hint points are reset because
  // this path has none.
  face_rect_ = rect;
  picture_width_ = W;
  picture_height_ = H;
  eye_a_ = eye_b_ = mouth_ = IntPoint{};
  return ENGINE_OK;
}

// Derives the face box from the two eyes and the mouth in the upright frame. Example A = (100,
// 100), B = (160, 100), M = (130, 160): d = 60 and m = 100, so left = 52, right = 208, top = 40,
// bottom = 214. When B lies left of A, d < 0 makes the width negative, and crop_around_box refuses
// it.
int FaceCropper::prepare_points(const VK_OFFSCREEN& picture, const IntRect& /*rect*/, IntPoint eye_a, IntPoint eye_b,
                                IntPoint mouth, int rotation) {
  rotation %= 360;
  const int W = picture.width, H = picture.height;
  const int Wu = upright_swaps(rotation) ? H : W, Hu = upright_swaps(rotation) ? W : H;
  const IntPoint A = point_to_upright(eye_a, W, H, rotation);
  const IntPoint B = point_to_upright(eye_b, W, H, rotation);
  const IntPoint M = point_to_upright(mouth, W, H, rotation);
  const int d = B.x - A.x;
  const int m = (A.y + B.y) / 2;
  const int left = std::max(0, trunc_int(A.x - 0.8 * d));
  const int right = std::min(Wu, trunc_int(B.x + 0.8 * d));
  const int top = std::max(0, m - d);
  const int bottom = std::min(Hu, trunc_int(M.y + 0.9 * (M.y - m)));
  const IntRect box{left, top, right - left, bottom - top};
  CropPlan plan;
  if (!crop_around_box(plan, box, Wu, Hu, rotation)) return ENGINE_BAD_ARGUMENT;
  const int status = cut(picture, plan, rotation);
  if (status != ENGINE_OK) return status;
  face_rect_ = rect_from_upright(box, Wu, Hu, rotation);
  picture_width_ = W;
  picture_height_ = H;
  // Converts an upright picture point to working-view pixels: subtract the upright crop origin,
  // scale, then truncate toward zero.
  auto to_working = [&](const IntPoint& p) {
    return IntPoint{trunc_int(scale_ * (p.x - upright_crop_x_)), trunc_int(scale_ * (p.y - upright_crop_y_))};
  };
  eye_a_ = to_working(A);
  eye_b_ = to_working(B);
  mouth_ = to_working(M);
  return ENGINE_OK;
}

// Undoes the scaler's rotation inside the cw x ch working view, divides by scale_, adds the crop
// origin in the picture and clamps into the picture. Example, rotation 180, cw = 100, ch = 120,
// scale_ = 0.5: (10, 20) gives u = 89, v = 99 and px = crop_x_ + 178.
void FaceCropper::map_to_picture(double x, double y, double* X, double* Y) const {
  const double cw = crop_view_.width, ch = crop_view_.height();
  double u = x, v = y;
  switch (rotation_) {
    case 90:
      u = ch - 1 - y;
      v = x;
      break;
    case 180:
      u = cw - 1 - x;
      v = ch - 1 - y;
      break;
    case 270:
      u = y;
      v = cw - 1 - x;
      break;
    default:
      break;
  }
  double px = crop_x_ + u / scale_, py = crop_y_ + v / scale_;
  // The std::max keeps the clamp range valid when a picture dimension is 0.
  px = std::clamp(px, 0.0, std::max(0.0, picture_width_ - 1.0));
  py = std::clamp(py, 0.0, std::max(0.0, picture_height_ - 1.0));
  *X = px;
  *Y = py;
}

// ---------------------------------------------------------------- filters and aligners

const std::vector<double>& PointFilter::filter(const cv::Mat& /*image*/, const double* points, int n) {
  // Passes the points through unchanged; the returned reference is overwritten by the next call.
  points_.assign(points, points + 2 * n);
  return points_;
}

// Returns three (x, y) pairs in picture pixels, in the order eye a, eye b, mouth. A point marked
// kPointNotGiven is placed at a fixed fraction of the face box: with box {20, 30, 100, 120}, eye a
// becomes (50, 78).
const double* Aligner::fast_points() {
  // Points not given are estimated from the face box.
  const IntRect& b = face_box_;
  const IntPoint* pts[3] = {&eye_a_, &eye_b_, &mouth_};
  const double est[3][2] = {{0.3, 0.4}, {0.7, 0.4}, {0.5, 0.78}};
  for (int k = 0; k < 3; ++k) {
    double x = pts[k]->x, y = pts[k]->y;
    if (pts[k]->x == kPointNotGiven || pts[k]->y == kPointNotGiven) {
      x = b.x + est[k][0] * b.width;
      y = b.y + est[k][1] * b.height;
    }
    map_to_picture(x, y, &fast_out_[2 * k], &fast_out_[2 * k + 1]);
  }
  return fast_out_.data();
}

// Uses t = 0, 0.25, 0.5 and 0.75, so each corner appears once, as the first point of its side. For
// box {0, 0, 100, 80}, the top side gives x = 0, 25, 50, 75.
const double* Aligner::fast16_points() {
  // Four points along each side of the face box, clockwise from its top-left corner.
  const IntRect& b = face_box_;
  const double x0 = b.x, y0 = b.y, x1 = b.x + b.width, y1 = b.y + b.height;
  const double corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (int side = 0; side < 4; ++side) {
    for (int k = 0; k < 4; ++k) {
      const double t = k / 4.0;
      const double x = corners[side][0] + t * (corners[side + 1][0] - corners[side][0]);
      const double y = corners[side][1] + t * (corners[side + 1][1] - corners[side][1]);
      const int i = side * 4 + k;
      map_to_picture(x, y, &fast16_out_[2 * i], &fast16_out_[2 * i + 1]);
    }
  }
  return fast16_out_.data();
}

// The fitter table must exist before the model is used; asm_fitters_init runs its body only once
// per process.
Aligner77::Aligner77() {
  asm_fitters_init();
  model_status_ = asm_model_create(model_storage_, nullptr);
}

Aligner77::~Aligner77() { asm_model_destroy(model_storage_); }

// Wraps the working luma plane as a gray image without copying and runs asm_fit with the box and
// hint points; bit 0 of its result signals success. The 77 exported points are in working
// coordinates and are mapped to picture coordinates. landmarks_ is replaced only on success, so a
// failed fit keeps the previous landmarks.
bool Aligner77::fit() {
  if (!prepared() || !model()->core) return false;
  const cv::Mat gray(crop_view_.height(), crop_view_.width, CV_8UC1, crop_view_.luma.data,
                     static_cast<size_t>(crop_view_.luma.pitch));
  const cv::Rect box(face_box_.x, face_box_.y, face_box_.width, face_box_.height);
  const cv::Point a(eye_a_.x, eye_a_.y), b(eye_b_.x, eye_b_.y), m(mouth_.x, mouth_.y);
  if ((asm_fit(*model(), gray, box, &a, &b, &m) & 1) == 0) return false;
  const double* raw = asm_export(model());
  const std::vector<double>& pts = filter_.filter(gray, raw, kLandmarkCount);
  std::vector<double> mapped(2 * kLandmarkCount);
  for (int i = 0; i < kLandmarkCount; ++i)
    map_to_picture(pts[2 * i], pts[2 * i + 1], &mapped[2 * i], &mapped[2 * i + 1]);
  landmarks_.swap(mapped);
  return true;
}

cv::Mat Aligner77::triangles() const { return model()->triangles; }
cv::Mat Aligner77::connections() const { return model()->connections; }

namespace {
using GroupFn = const int* (*)(const AsmModel*, int*);
// The position in this table is the slot number accepted by group_size and copy_group.
constexpr GroupFn kGroupSlots[12] = {asm_group_temples,     asm_group_forehead, asm_group_jaw_a,  asm_group_jaw_b,
                                     asm_group_eye_a,       asm_group_eye_b,    asm_group_nose,   asm_group_mouth_outer,
                                     asm_group_mouth_inner, asm_group_brow_a,   asm_group_brow_b, asm_group_chin};
}  // namespace

// Slots outside 0..11 have no group and report 0.
int Aligner77::group_size(int slot) const {
  if (slot < 0 || slot >= 12) return 0;
  int n = 0;
  kGroupSlots[slot](model(), &n);
  return n;
}

// out must hold 2 * group_size(slot) doubles. The result is 0 until a fit has succeeded, because
// landmarks_ is empty before then.
int Aligner77::copy_group(int slot, double* out) const {
  if (slot < 0 || slot >= 12 || !out || landmarks_.empty()) return 0;
  int n = 0;
  const int* idx = kGroupSlots[slot](model(), &n);
  for (int k = 0; k < n; ++k) {
    out[2 * k] = landmarks_[2 * idx[k]];
    out[2 * k + 1] = landmarks_[2 * idx[k] + 1];
  }
  return n;
}

}  // namespace faceengine
