/*
 * Scans a gray image for faces with a boosted cascade of LBP classifiers, then groups, filters and
 * maps the accepted windows. CascadeScanner::collect resizes the image for each scale and builds
 * its integral image. prepare_lanes lays that integral out so that neighbouring windows are one
 * value apart, and caches the 16 corner offsets of every classifier. accept_lanes and accept_from
 * then decide four windows at once or one at a time. FaceDetector::detect runs the upright scan;
 * only when grouping leaves nothing does it try the turned scan and then the edge scan. These two
 * swap the scanner's scale iterator and restore it afterwards. The results are then sorted,
 * filtered for covered boxes and mapped to input pixels.
 */
#include "faceengine/cascade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "faceengine/facedet_lbp.h"

namespace faceengine {

namespace {

// Set only inside the call_once of facedet_info, so read it through that function.
const DetectorRegistrar* g_face_registrar = nullptr;

// The registrar is a function-local static, so the stored pointer stays valid for the rest of the
// program.
void facedet_register_face() {
  static const DetectorRegistrar registrar{"face", &facedet_face_model};
  g_face_registrar = &registrar;
}

// Registers the "face" detector at process start.
struct FaceRegistration {
  // Construction of this global forces registration during static initialisation; later callers
  // get the same pointer through call_once.
  FaceRegistration() { facedet_info(); }
} g_face_registration;

}  // namespace

const DetectorRegistrar* facedet_info() {
  static std::once_flag once;
  std::call_once(once, facedet_register_face);
  return g_face_registrar;
}

// ---- scales ----

GeometricScaleIterator::GeometricScaleIterator(double step, double min_scale, double max_scale)
    : factor_(1.0 / step), min_scale_(min_scale), max_scale_(max_scale), scale_(max_scale) {}

// Above scale 2 windows step 1 pixel, else 2: scale 12.5 gives step 1, scale 1.0 gives step 2.
ScaleStep GeometricScaleIterator::current() const {
  const int step = scale_ > 2.0 ? 1 : 2;
  return {scale_, step, step};
}

ScaleStep GeometricScaleIterator::first() {
  scale_ = max_scale_;
  return current();
}

// Multiplies by 1 / step: with the defaults, 12.5 becomes 10.87, then 9.45, and so on.
ScaleStep GeometricScaleIterator::next() {
  scale_ *= factor_;
  return current();
}

// The 0.0001 tolerance keeps a scale that lands on min_scale despite rounding. With the defaults,
// 12.5 / 1.15^18 = 1.01 is still scanned and 0.88 ends the loop, so there are 19 scales.
bool GeometricScaleIterator::done() const { return min_scale_ - scale_ > 0.0001 || scale_ - max_scale_ > 0.0001; }

// ---- evaluation ----

double facedet_lbp_code(const cv::Mat& integral, const CascadeFeature& f, int x, int y) {
  // step1() is values per row; the feature's offset is added to the window origin.
  return facedet_lbp_grid(integral.ptr<int32_t>(0), static_cast<int>(integral.step1()), x + f.x, y + f.y, f.cell_w,
                          f.cell_h);
}

// c counts classifiers across all stages, and weights moves bins floats per classifier, in model
// order.
bool facedet_eval_window(const CascadeModel& model, const cv::Mat& integral, int x, int y) {
  int c = 0;
  const float* weights = model.weights;
  float sum = 0.0f;
  for (int s = 0; s < model.stage_count; ++s) {
    const int bins = model.bins[s];
    float total = 0.0f;
    for (int k = 0; k < model.weak_counts[s]; ++k, ++c, weights += bins) {
      const int code = static_cast<int>(facedet_lbp_code(integral, model.features[c], x, y));
      // A code outside 0 .. bins - 1 adds no weight.
      if (code >= 0 && code < bins) total += weights[code];
    }
    // A stage rejects either when its own total is below its threshold or when the running sum is
    // below the cumulative threshold.
    if (total < model.thresholds[2 * s]) return false;
    sum += total;
    if (sum < model.thresholds[2 * s + 1]) return false;
  }
  return true;
}

// ---- scanner ----

namespace {

// Windows that one vector evaluation decides together. Even a group with one live window
// is cheaper to carry on in lanes than window by window.
constexpr int kLanes = 4;

// Comparisons of these vectors yield -1 or 0 per lane, which the bit masks below rely on.
typedef int32_t lanes_i __attribute__((vector_size(4 * kLanes)));
typedef float lanes_f __attribute__((vector_size(4 * kLanes)));

// The LBP code from the 4 x 4 integral values of a grid (row-major).
template <typename V>
inline __attribute__((always_inline)) V lbp_from_corners(const V* v) {
  // Horizontal differences h(j, i) = v(j, i + 1) - v(j, i); cell(i, j) = h(j + 1, i) - h(j, i).
  const V h00 = v[1] - v[0], h01 = v[2] - v[1], h02 = v[3] - v[2];
  // cell(i, j) = v(j+1, i+1) - v(j+1, i) - v(j, i+1) + v(j, i), which is h(j+1, i) - h(j, i), so
  // 12 differences serve all nine cells.
  const V h10 = v[5] - v[4], h11 = v[6] - v[5], h12 = v[7] - v[6];
  const V h20 = v[9] - v[8], h21 = v[10] - v[9], h22 = v[11] - v[10];
  const V h30 = v[13] - v[12], h31 = v[14] - v[13], h32 = v[15] - v[14];
  // The centre cell (1, 1).
  const V c = h21 - h11;
  auto bit = [&c](V cell, int b) -> V {
    // The scalar instantiation needs a real branch; for vectors the -1 mask ANDed with b keeps b.
    if constexpr (std::is_same_v<V, int32_t>)
      return cell > c ? b : 0;
    else
      return (cell > c) & b;  // lanes compare to -1 or 0
  };
  // Same neighbour order and bits as facedet_lbp_grid, so both paths give identical codes.
  return bit(h10 - h00, 1) | bit(h11 - h01, 2) | bit(h12 - h02, 4) | bit(h20 - h10, 8) | bit(h22 - h12, 16) |
         bit(h30 - h20, 32) | bit(h31 - h21, 64) | bit(h32 - h22, 128);
}

}  // namespace

// weight_begin_ holds each classifier's first weight and stage_end_ one past each stage's last
// classifier. Example: weak_counts {3, 2} with 256 bins gives weight_begin_ 0, 256, 512, 768, 1024
// and stage_end_ 3, 5.
CascadeScanner::CascadeScanner(const CascadeModel* model, ScaleIterator* scales) : model_(model), scales_(scales) {
  int c = 0;
  size_t w = 0;
  for (int s = 0; s < model_->stage_count; ++s) {
    for (int k = 0; k < model_->weak_counts[s]; ++k, ++c) {
      weight_begin_.push_back(w);
      w += static_cast<size_t>(model_->bins[s]);
    }
    stage_end_.push_back(c);
  }
  offsets_.assign(static_cast<size_t>(c) * 16, 0);
}

// Must run after integral_ is built for the current scale and before any accept_* call, since
// these read lanes_stride_ and offsets_.
const int32_t* CascadeScanner::prepare_lanes(int step) {
  const int32_t* src = integral_.ptr<int32_t>(0);
  const int stride = static_cast<int>(integral_.step1());
  if (step == 1) {
    lanes_stride_ = stride;
    prepare_offsets(stride, 1, 0);
    return src;
  }
  const int cols = integral_.cols, rows = integral_.rows;
  // Example: 25 integral columns with step 2 give 13 values per plane row; column 5 goes to plane
  // 1, place 2. Windows start at multiples of step, so a corner at X + x lies in plane X % step at
  // place X / step + x / step.
  lanes_stride_ = (cols + step - 1) / step;
  const ptrdiff_t plane = static_cast<ptrdiff_t>(lanes_stride_) * rows;
  // The buffer is reused across scales and only resized.
  lanes_.resize(static_cast<size_t>(plane * step));
  for (int r = 0; r < rows; ++r) {
    const int32_t* in = src + static_cast<ptrdiff_t>(r) * stride;
    for (int q = 0; q < step; ++q) {
      int32_t* out = lanes_.data() + q * plane + static_cast<ptrdiff_t>(r) * lanes_stride_;
      for (int X = q; X < cols; X += step) *out++ = in[X];
    }
  }
  prepare_offsets(lanes_stride_, step, plane);
  return lanes_.data();
}

// The offsets depend only on this geometry, so they are rebuilt only when it changes;
// offsets_stride_ starts at -1 so the first call always fills them.
void CascadeScanner::prepare_offsets(int row_stride, int step, ptrdiff_t plane) {
  if (row_stride == offsets_stride_ && step == offsets_step_ && plane == offsets_plane_) return;
  const int count = static_cast<int>(stage_end_.empty() ? 0 : stage_end_.back());
  for (int c = 0; c < count; ++c) {
    const CascadeFeature& f = model_->features[c];
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const int X = f.x + i * f.cell_w, Y = f.y + j * f.cell_h;
        // With step 1 and plane 0 this is the plain integral offset Y * stride + X.
        offsets_[c * 16 + j * 4 + i] = static_cast<int32_t>((X % step) * plane + Y * row_stride + X / step);
      }
  }
  offsets_stride_ = row_stride, offsets_step_ = step, offsets_plane_ = plane;
}

// Same decision as facedet_eval_window, with the scan buffer's offsets.
bool CascadeScanner::accept_from(const int32_t* p, int stage, int c, float sum) const {
  const int32_t* off = offsets_.data() + static_cast<size_t>(c) * 16;
  for (int s = stage; s < model_->stage_count; ++s) {
    const int bins = model_->bins[s];
    const int end = stage_end_[s];
    // c is the stage's first classifier here, so this is that stage's first weight.
    const float* weights = model_->weights + weight_begin_[static_cast<size_t>(c)];
    float total = 0.0f;
    for (; c < end; ++c, off += 16, weights += bins) {
      int32_t v[16];
#pragma GCC unroll 16
      for (int k = 0; k < 16; ++k) v[k] = p[off[k]];
      const int code = lbp_from_corners<int32_t>(v);
      // Codes are built from 8 bits and are never negative, so only the upper bound is checked.
      if (code < bins) total += weights[code];
    }
    if (total < model_->thresholds[2 * s]) return false;
    sum += total;
    if (sum < model_->thresholds[2 * s + 1]) return false;
  }
  return true;
}

// Each lane adds the same weights in the same order as accept_from, so the decisions agree
// to the bit.
int CascadeScanner::accept_lanes(const int32_t* p) const {
  lanes_f sum = {};
  lanes_i alive = {};
  // Comparing the zero vector to 0 sets every lane to -1.
  alive = alive == 0;  // all lanes -1
  int c = 0;
  const int32_t* off = offsets_.data();
  int s = 0;
  for (; s < model_->stage_count; ++s) {
    bool live = false;
    // Stops as soon as every lane is rejected; rejected lanes are still computed while others
    // live, but their masks stay 0.
    for (int i = 0; i < kLanes; ++i) live |= alive[i] != 0;
    if (!live) return 0;
    const int bins = model_->bins[s];
    const int end = stage_end_[s];
    const float* weights = model_->weights + weight_begin_[static_cast<size_t>(c)];
    lanes_f total = {};
    for (; c < end; ++c, off += 16, weights += bins) {
      lanes_i v[16];
#pragma GCC unroll 16
      // Four consecutive values per corner: lane i reads the corner of window i.
      for (int k = 0; k < 16; ++k) std::memcpy(&v[k], p + off[k], sizeof(lanes_i));
      int32_t code[kLanes];
      const lanes_i codes = lbp_from_corners<lanes_i>(v);
      std::memcpy(code, &codes, sizeof code);
      lanes_f w;
      // With 256 bins every 8-bit code is a valid index, so the range check is dropped.
      if (bins >= 256) {
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) w[i] = weights[code[i]];
      } else {
        for (int i = 0; i < kLanes; ++i) w[i] = code[i] < bins ? weights[code[i]] : 0.0f;
      }
      total += w;
    }
    // A float comparison gives a -1 or 0 mask per lane, which clears the rejected windows.
    alive &= total >= model_->thresholds[2 * s];
    sum += total;
    alive &= sum >= model_->thresholds[2 * s + 1];
  }
  int mask = 0;
  for (int i = 0; i < kLanes; ++i)
    if (alive[i]) mask |= 1 << i;
  return mask;
}

void CascadeScanner::collect(const cv::Mat& gray, std::vector<cv::Rect>& out, std::vector<ScanLevel>* log,
                             cv::Mat* scaled, const cv::Rect* skip) {
  // Only non-empty 8-bit single-channel images are scanned, and only with a scale iterator.
  if (gray.empty() || gray.type() != CV_8UC1 || !scales_) return;
  cv::Mat& resized = scaled ? *scaled : scaled_;
  const int W = gray.cols, H = gray.rows;
  for (ScaleStep st = scales_->first(); !scales_->done(); st = scales_->next()) {
    // The image is shrunk by 1 / scale, so the 24-pixel window covers 24 * scale gray pixels.
    const double d = 1.0 / st.scale;
    // Example: W = 300 at scale 12.5 gives exactly 24, so that scale is still scanned.
    if (d * W < kFaceDetWindow || d * H < kFaceDetWindow) continue;
    const cv::Mat* img = &gray;
    // Scales within 0.005 of 1 scan the gray image itself without resizing.
    if (std::abs(d - 1.0) > 0.005) {
      const int tw = static_cast<int>(W * d), th = static_cast<int>(H * d);
      cv::resize(gray, resized, cv::Size(tw, th), 0, 0, cv::INTER_LINEAR);
      img = &resized;
    }
    // The integral image is one larger than the image in each direction.
    cv::integral(*img, integral_, CV_32S);
    const int step_x = std::max(st.step_x, 1), step_y = std::max(st.step_y, 1);
    const int32_t* base = prepare_lanes(step_x);
    // Truncated: at scale 10.87 the side is 260.
    const int side = static_cast<int>(kFaceDetWindow * st.scale);
    ScanLevel level{st.scale, img->cols, img->rows, 0, 0};
    // Windows of a row at x = 0, step_x, ...: consecutive values of the scan buffer's row.
    const int per_row = (img->cols - kFaceDetWindow) / step_x + 1;
    auto hit = [&](int i, int y) {
      ++level.accepted;
      // Window i starts at i * step_x scaled pixels; x and y are multiplied by the scale and
      // truncated into gray pixels.
      out.emplace_back(static_cast<int>(st.scale * (i * step_x)), static_cast<int>(st.scale * y), side, side);
    };
    // Windows i of a row from `begin` to before `end`.
    auto scan_row = [&](const int32_t* row, int y, int begin, int end) {
      level.windows += end - begin;
      int i = begin;
      // Groups of four go through accept_lanes, and the remaining windows of the row go one by
      // one.
      for (; i + kLanes <= end; i += kLanes) {
        const int mask = accept_lanes(row + i);
        // The loop ends once no higher bit is set.
        for (int b = 0; mask >> b; ++b)
          if (mask & (1 << b)) hit(i + b, y);
      }
      for (; i < end; ++i)
        if (accept_from(row + i, 0, 0, 0.0f)) hit(i, y);
    };
    // The windows inside `skip`: i from skip_begin to before skip_end on the rows whose
    // windows lie inside it from top to bottom.
    int skip_begin = per_row, skip_end = per_row;
    // Window x grows with i, so the windows that fit horizontally form one range; skip_begin =
    // per_row means none do.
    if (skip) {
      for (int i = 0; i < per_row; ++i) {
        const int x = static_cast<int>(st.scale * (i * step_x));
        if (x < skip->x || x + side > skip->x + skip->width) continue;
        if (skip_begin == per_row) skip_begin = i;
        skip_end = i + 1;
      }
    }
    for (int y = 0; y <= img->rows - kFaceDetWindow; y += step_y) {
      const int32_t* row = base + static_cast<ptrdiff_t>(y) * lanes_stride_;
      const int top = static_cast<int>(st.scale * y);
      // Only rows whose windows fit vertically skip that range.
      if (skip && top >= skip->y && top + side <= skip->y + skip->height) {
        scan_row(row, y, 0, skip_begin);
        scan_row(row, y, skip_end, per_row);
      } else {
        scan_row(row, y, 0, per_row);
      }
    }
    // Logged after all rows, so detect can count each scale's accepted windows.
    if (log) log->push_back(level);
  }
}

// ---- grouping ----

void facedet_group_rects(std::vector<cv::Rect>& rects, const cv::Rect& region) {
  // Clusters of kGroupThreshold windows or fewer are dropped; the rest become one averaged box
  // each.
  cv::groupRectangles(rects, kGroupThreshold, 0.2);
  facedet_group_rects_clip(rects, region);
}

// Example with region (0, 0, 100, 100): (-5, 10, 30, 30) moves to x = 0 with width 30, while (90,
// 10, 30, 30) keeps x = 90 and is cut to width 10.
void facedet_group_rects_clip(std::vector<cv::Rect>& rects, const cv::Rect& region) {
  for (cv::Rect& r : rects) {
    if (r.x < region.x) r.x = region.x;
    if (r.y < region.y) r.y = region.y;
    if (r.x + r.width > region.x + region.width) r.width = region.x + region.width - r.x;
    if (r.y + r.height > region.y + region.height) r.height = region.y + region.height - r.y;
  }
}

// Each box is tested only against boxes already kept, so the order of the input decides which one
// survives. Example with share 0.2: a 100-pixel box that shares 25 pixels with a kept box is
// dropped.
void facedet_drop_covered(std::vector<cv::Rect>& rects, double share) {
  std::vector<cv::Rect> kept;
  for (const cv::Rect& r : rects) {
    bool covered = false;
    for (const cv::Rect& k : kept)
      if ((r & k).area() > share * r.area()) covered = true;
    if (!covered) kept.push_back(r);
  }
  rects.swap(kept);
}

void facedet_sort_rects(std::vector<cv::Rect>& rects) {
  std::sort(rects.begin(), rects.end(), [](const cv::Rect& a, const cv::Rect& b) {
    // 64-bit areas avoid overflow, and the tie-breaks give a full order.
    const int64_t aa = int64_t(a.width) * a.height, ba = int64_t(b.width) * b.height;
    if (aa != ba) return aa > ba;
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    if (a.width != b.width) return a.width < b.width;
    return a.height < b.height;
  });
}

// Example: x = 33 with inv_scale 2.5 becomes 82.
void facedet_map_rects(std::vector<cv::Rect>& rects, double inv_scale) {
  for (cv::Rect& r : rects) {
    r.x = static_cast<int>(r.x * inv_scale);
    r.y = static_cast<int>(r.y * inv_scale);
    r.width = static_cast<int>(r.width * inv_scale);
    r.height = static_cast<int>(r.height * inv_scale);
  }
}

FaceRect facedet_rotate_rect(const FaceRect& r, int angle, double scale, int width, int height) {
  const int x = r.x0, y = r.y0, w = r.x1 - r.x0, h = r.y1 - r.y0;
  // Truncated, so the result matches the other truncated sizes.
  const int full_w = static_cast<int>(scale * width), full_h = static_cast<int>(scale * height);
  int nx = x, ny = y, nw = w, nh = h;
  switch (angle) {
    case 90:
      // Example: full_h = 100 and the face (10, 20, 30, 40) gives (40, 10) with size 40 x 30.
      nx = full_h - y - h, ny = x, nw = h, nh = w;
      break;
    case 180:
      nx = full_w - x - w, ny = full_h - y - h;
      break;
    case 270:
      nx = y, ny = full_w - x - w, nw = h, nh = w;
      break;
    default:
      return r;
  }
  return FaceRect{nx, ny, nx + nw, ny + nh};
}

// ---- detector ----

std::unique_ptr<FaceDetector> FaceDetector::create() {
  const DetectorRegistrar* reg = facedet_info();
  // Null also when no registrar exists.
  if (!reg || reg->name.empty()) return nullptr;
  return std::make_unique<FaceDetector>(reg->model);
}

// A null model falls back to the registrar's model; scales_ starts at the detector's own iterator.
FaceDetector::FaceDetector(const CascadeModel* model)
    : model_(model ? model : facedet_info()->model), scales_(&iterator_) {}

const DetectorRegistrar* FaceDetector::info() const { return facedet_info(); }

void facedet_turn_image(const cv::Mat& gray, double degrees, cv::Mat& out) {
  out.create(gray.size(), CV_8UC1);
  const int W = gray.cols, H = gray.rows;
  // Empty images leave the output allocated but unwritten.
  if (W == 0 || H == 0) return;
  // out(x, y) = gray at the point turned back: q = R(-degrees) (p - c) + c, bilinear in 1/256.
  const double a = degrees * CV_PI / 180.0, cs = std::cos(a), sn = std::sin(a);
  const double cx = 0.5 * (W - 1), cy = 0.5 * (H - 1);
  for (int y = 0; y < H; ++y) {
    uint8_t* dst = out.ptr<uint8_t>(y);
    const double dy = y - cy;
    for (int x = 0; x < W; ++x) {
      const double dx = x - cx;
      // Sampling positions are clamped, which repeats the edge pixels beyond the picture.
      const double qx = std::clamp(cs * dx + sn * dy + cx, 0.0, W - 1.0);
      const double qy = std::clamp(-sn * dx + cs * dy + cy, 0.0, H - 1.0);
      // Capping at W - 2 keeps x1 = x0 + 1 in range; a 1-pixel-wide image uses x0 = x1 = 0.
      const int x0 = std::min(static_cast<int>(qx), W - 2 < 0 ? 0 : W - 2);
      const int y0 = std::min(static_cast<int>(qy), H - 2 < 0 ? 0 : H - 2);
      const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
      // Fractions in 1/256, so the products below are in 1/65536.
      const int fx = static_cast<int>((qx - x0) * 256.0 + 0.5);
      const int fy = static_cast<int>((qy - y0) * 256.0 + 0.5);
      const uint8_t* r0 = gray.ptr<uint8_t>(y0);
      const uint8_t* r1 = gray.ptr<uint8_t>(y1);
      const int top = r0[x0] * (256 - fx) + r0[x1] * fx;
      const int bottom = r1[x0] * (256 - fx) + r1[x1] * fx;
      // Adding 1 << 15 rounds. Example: pixels 10 and 20 with fx 128 and fy 0 give 15.
      dst[x] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
    }
  }
}

cv::Rect facedet_turn_back(const cv::Rect& r, double degrees, const cv::Size& image) {
  const double a = degrees * CV_PI / 180.0, cs = std::cos(a), sn = std::sin(a);
  const double cx = 0.5 * (image.width - 1), cy = 0.5 * (image.height - 1);
  const double dx = r.x + 0.5 * (r.width - 1) - cx, dy = r.y + 0.5 * (r.height - 1) - cy;
  // The same rotation that facedet_turn_image samples with, which carries the turned image's point
  // back to the upright frame.
  const double px = cs * dx + sn * dy + cx, py = -sn * dx + cs * dy + cy;
  // The square around the turned face's points is larger than the upright one.
  const double side = r.width * (std::abs(cs) + std::abs(sn)) * kTurnedBoxShrink;
  const int n = static_cast<int>(std::lround(side));
  // The square stays centred on the turned-back centre.
  return {static_cast<int>(std::lround(px - 0.5 * (n - 1))), static_cast<int>(std::lround(py - 0.5 * (n - 1))), n, n};
}

void FaceDetector::scan_turned(const cv::Mat& gray) {
  const cv::Rect region(0, 0, gray.cols, gray.rows);
  std::vector<cv::Rect> found;
  for (double degrees : kTurnedScanDegrees) {
    facedet_turn_image(gray, degrees, turned_);
    found.clear();
    // A local iterator: the scanner keeps only its pointer, so scales_ must be restored before
    // this goes out of scope.
    GeometricScaleIterator large(1.15, kTurnedScanMinScale, 12.5);
    scanner_->set_scale_iterator(&large);
    scanner_->collect(turned_, found, nullptr, nullptr);
    scanner_->set_scale_iterator(scales_);
    facedet_group_rects(found, region);
    for (const cv::Rect& f : found) {
      // A face found in a corner that the turn filled with repeated edge pixels lies outside
      // the picture once turned back.
      const cv::Rect r = facedet_turn_back(f, degrees, gray.size());
      if (region.contains(cv::Point(r.x + r.width / 2, r.y + r.height / 2))) candidates.push_back(r);
    }
  }
  // A face that both turns find is one face: the covered box goes with the others' later.
  facedet_group_rects_clip(candidates, region);
}

void FaceDetector::scan_edges(const cv::Mat& gray, const std::vector<cv::Rect>& inner) {
  // Example: a 300 x 200 image gets a 30-pixel border.
  const int pad = std::max(gray.cols, gray.rows) * kEdgeScanPadPercent / 100;
  cv::copyMakeBorder(gray, padded_, pad, pad, pad, pad, cv::BORDER_REPLICATE);
  // The windows inside the picture are the upright scan's, `inner`.
  const cv::Rect inside(pad, pad, gray.cols, gray.rows);
  std::vector<cv::Rect> found;
  GeometricScaleIterator large(1.15, kEdgeScanMinScale, 12.5);
  scanner_->set_scale_iterator(&large);
  // Windows wholly inside the picture are not evaluated again; their results come from `inner`.
  scanner_->collect(padded_, found, nullptr, nullptr, &inside);
  scanner_->set_scale_iterator(scales_);
  // Back to the frame of `gray`.
  for (cv::Rect& r : found) r.x -= pad, r.y -= pad;
  found.insert(found.end(), inner.begin(), inner.end());
  // Grouping the padded windows together with the inner ones lets a face straddling the edge
  // gather enough windows.
  cv::groupRectangles(found, kGroupThreshold, 0.2);
  const cv::Rect region(0, 0, gray.cols, gray.rows);
  for (const cv::Rect& r : found)
    if (region.contains(cv::Point(r.x + r.width / 2, r.y + r.height / 2))) candidates.push_back(r);
  facedet_group_rects_clip(candidates, region);
}

int FaceDetector::detect(const cv::Mat& gray, double inv_scale, cv::Mat* scaled) {
  candidates.clear();
  scan_log.clear();
  // The scanner is created on the first detect and kept.
  if (!scanner_) scanner_ = std::make_unique<CascadeScanner>(model_, scales_);
  scanner_->set_scale_iterator(scales_);
  candidates.reserve(1000);
  scanner_->collect(gray, candidates, &scan_log, scaled);
  if (edge_scan) {
    // The windows of the scales the edge scan covers come first.
    size_t large = 0;
    for (const ScanLevel& level : scan_log)
      if (level.scale >= kEdgeScanMinScale - 0.0001) large += static_cast<size_t>(level.accepted);
    // Copied before grouping replaces candidates.
    inner_.assign(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(large));
  }
  const cv::Rect region(0, 0, gray.cols, gray.rows);
  facedet_group_rects(candidates, region);
  // The turned and edge scans run only while nothing has been found, in that order.
  if (candidates.empty() && turned_scan) scan_turned(gray);
  if (candidates.empty() && edge_scan) scan_edges(gray, inner_);
  // facedet_drop_covered needs the largest boxes first.
  facedet_sort_rects(candidates);
  facedet_drop_covered(candidates, kCoveredShare);
  facedet_map_rects(candidates, inv_scale);
  // Sorted again because truncation in mapping can change the order of equal areas.
  facedet_sort_rects(candidates);
  return static_cast<int>(candidates.size());
}

int facedet_rect_at(const FaceDetector* detector, int index, FaceRect* out) {
  // Returns 0 before any detect, since candidates is empty.
  if (!detector || !out || index < 0 || index >= static_cast<int>(detector->candidates.size())) return 0;
  const cv::Rect& r = detector->candidates[static_cast<size_t>(index)];
  *out = FaceRect{r.x, r.y, r.x + r.width, r.y + r.height};
  return 1;
}

}  // namespace faceengine
