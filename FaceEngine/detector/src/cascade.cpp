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

const DetectorRegistrar* g_face_registrar = nullptr;

void facedet_register_face() {
  static const DetectorRegistrar registrar{"face", &facedet_face_model};
  g_face_registrar = &registrar;
}

// Registers the "face" detector at process start.
struct FaceRegistration {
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
    : step_(step), factor_(1.0 / step), min_scale_(min_scale), max_scale_(max_scale),
      scale_(max_scale) {}

ScaleStep GeometricScaleIterator::current() const {
  const int step = scale_ > 2.0 ? 1 : 2;
  return {scale_, step, step};
}

ScaleStep GeometricScaleIterator::first() {
  scale_ = max_scale_;
  return current();
}

ScaleStep GeometricScaleIterator::next() {
  scale_ *= factor_;
  return current();
}

bool GeometricScaleIterator::done() const {
  return min_scale_ - scale_ > 0.0001 || scale_ - max_scale_ > 0.0001;
}

// ---- evaluation ----

double facedet_lbp_code(const cv::Mat& integral, const CascadeFeature& f, int x, int y) {
  return facedet_lbp_grid(integral.ptr<int32_t>(0), static_cast<int>(integral.step1()), x + f.x,
                          y + f.y, f.cell_w, f.cell_h);
}

bool facedet_eval_window(const CascadeModel& model, const cv::Mat& integral, int x, int y) {
  int c = 0;
  const float* weights = model.weights;
  float sum = 0.0f;
  for (int s = 0; s < model.stage_count; ++s) {
    const int bins = model.bins[s];
    float total = 0.0f;
    for (int k = 0; k < model.weak_counts[s]; ++k, ++c, weights += bins) {
      const int code = static_cast<int>(facedet_lbp_code(integral, model.features[c], x, y));
      if (code >= 0 && code < bins) total += weights[code];
    }
    if (total < model.thresholds[2 * s]) return false;
    sum += total;
    if (sum < model.thresholds[2 * s + 1]) return false;
  }
  return true;
}

// ---- scanner ----

CascadeScanner::CascadeScanner(const CascadeModel* model, ScaleIterator* scales)
    : model_(model), scales_(scales) {
  int c = 0;
  size_t w = 0;
  for (int s = 0; s < model_->stage_count; ++s) {
    for (int k = 0; k < model_->weak_counts[s]; ++k, ++c) {
      weight_begin_.push_back(w);
      w += static_cast<size_t>(model_->bins[s]);
    }
    stage_end_.push_back(c);
    // The first, small stages reject most windows: they run four windows at a time.
    if (c <= 6 && vector_stages_ == s) vector_stages_ = s + 1;
  }
  offsets_.assign(static_cast<size_t>(c) * 16, 0);
}

void CascadeScanner::prepare_offsets(int stride) {
  if (stride == offsets_stride_) return;
  const int count = static_cast<int>(stage_end_.empty() ? 0 : stage_end_.back());
  for (int c = 0; c < count; ++c) {
    const CascadeFeature& f = model_->features[c];
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        offsets_[c * 16 + j * 4 + i] = (f.y + j * f.cell_h) * stride + f.x + i * f.cell_w;
  }
  offsets_stride_ = stride;
}

namespace {

// The LBP code from the 4 x 4 integral values of a grid (row-major).
template <typename V>
inline V lbp_from_corners(const V* v) {
  // Horizontal differences, then cell sums: cell(i, j) = h(j + 1, i) - h(j, i).
  V h[4][3];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) h[j][i] = v[j * 4 + i + 1] - v[j * 4 + i];
  const V c = h[2][1] - h[1][1];
  auto bit = [&](int i, int j, int b) -> V {
    const V cell = h[j + 1][i] - h[j][i];
    if constexpr (std::is_same_v<V, int32_t>) return cell > c ? b : 0;
    else return (cell > c) & b;  // lanes compare to -1 or 0
  };
  return bit(0, 0, 1) | bit(1, 0, 2) | bit(2, 0, 4) | bit(0, 1, 8) | bit(2, 1, 16) |
         bit(0, 2, 32) | bit(1, 2, 64) | bit(2, 2, 128);
}

typedef int32_t v4i __attribute__((vector_size(16)));
typedef float v4f __attribute__((vector_size(16)));

}  // namespace

// Same decision as facedet_eval_window, with the integral offsets of the current stride.
bool CascadeScanner::accept_from(const int32_t* p, int stage, int c, float sum) const {
  const int32_t* off = offsets_.data() + static_cast<size_t>(c) * 16;
  for (int s = stage; s < model_->stage_count; ++s) {
    const int bins = model_->bins[s];
    const int end = stage_end_[s];
    const float* weights = model_->weights + weight_begin_[static_cast<size_t>(c)];
    float total = 0.0f;
    for (; c < end; ++c, off += 16, weights += bins) {
      int32_t v[16];
      for (int k = 0; k < 16; ++k) v[k] = p[off[k]];
      const int code = lbp_from_corners<int32_t>(v);
      if (code < bins) total += weights[code];
    }
    if (total < model_->thresholds[2 * s]) return false;
    sum += total;
    if (sum < model_->thresholds[2 * s + 1]) return false;
  }
  return true;
}

int CascadeScanner::accept4(const int32_t* p, int step) const {
  v4f sum = {0, 0, 0, 0};
  v4i alive = {-1, -1, -1, -1};
  int c = 0;
  const int32_t* off = offsets_.data();
  for (int s = 0; s < vector_stages_; ++s) {
    const int bins = model_->bins[s];
    const int end = stage_end_[s];
    const float* weights = model_->weights + weight_begin_[static_cast<size_t>(c)];
    v4f total = {0, 0, 0, 0};
    for (; c < end; ++c, off += 16, weights += bins) {
      v4i v[16];
      if (step == 1) {
        for (int k = 0; k < 16; ++k) std::memcpy(&v[k], p + off[k], sizeof(v4i));
      } else {
        for (int k = 0; k < 16; ++k) {
          const int32_t* q = p + off[k];
          v[k] = v4i{q[0], q[step], q[2 * step], q[3 * step]};
        }
      }
      const v4i code = lbp_from_corners<v4i>(v);
      for (int i = 0; i < 4; ++i)
        total[i] += code[i] < bins ? weights[code[i]] : 0.0f;
    }
    const float thr = model_->thresholds[2 * s];
    alive &= total >= v4f{thr, thr, thr, thr};
    sum += total;
    const float cum = model_->thresholds[2 * s + 1];
    alive &= sum >= v4f{cum, cum, cum, cum};
    if (!(alive[0] | alive[1] | alive[2] | alive[3])) return 0;
  }
  int mask = 0;
  for (int i = 0; i < 4; ++i)
    if (alive[i] && accept_from(p + i * step, vector_stages_, c, sum[i])) mask |= 1 << i;
  return mask;
}

void CascadeScanner::collect(const cv::Mat& gray, std::vector<cv::Rect>& out,
                             std::vector<ScanLevel>* log, cv::Mat* scaled) {
  if (gray.empty() || gray.type() != CV_8UC1 || !scales_) return;
  cv::Mat& resized = scaled ? *scaled : scaled_;
  const int W = gray.cols, H = gray.rows;
  for (ScaleStep st = scales_->first(); !scales_->done(); st = scales_->next()) {
    const double d = 1.0 / st.scale;
    if (d * W < kFaceDetWindow || d * H < kFaceDetWindow) continue;
    const cv::Mat* img = &gray;
    if (std::abs(d - 1.0) > 0.005) {
      const int tw = static_cast<int>(W * d), th = static_cast<int>(H * d);
      cv::resize(gray, resized, cv::Size(tw, th), 0, 0, cv::INTER_LINEAR);
      img = &resized;
    }
    cv::integral(*img, integral_, CV_32S);
    const int stride = static_cast<int>(integral_.step1());
    prepare_offsets(stride);
    const int32_t* base = integral_.ptr<int32_t>(0);
    const int side = static_cast<int>(kFaceDetWindow * st.scale);
    ScanLevel level{st.scale, img->cols, img->rows, 0, 0};
    const int last_x = img->cols - kFaceDetWindow;
    auto hit = [&](int x, int y) {
      ++level.accepted;
      out.emplace_back(static_cast<int>(st.scale * x), static_cast<int>(st.scale * y), side, side);
    };
    for (int y = 0; y <= img->rows - kFaceDetWindow; y += st.step_y) {
      const int32_t* row = base + static_cast<ptrdiff_t>(y) * stride;
      int x = 0;
      // Four windows at a time while all four lie inside the image, then one by one.
      for (; x + 3 * st.step_x <= last_x; x += 4 * st.step_x) {
        level.windows += 4;
        const int mask = accept4(row + x, st.step_x);
        for (int i = 0; i < 4; ++i)
          if (mask & (1 << i)) hit(x + i * st.step_x, y);
      }
      for (; x <= last_x; x += st.step_x) {
        ++level.windows;
        if (accept_from(row + x, 0, 0, 0.0f)) hit(x, y);
      }
    }
    if (log) log->push_back(level);
  }
}

// ---- grouping ----

void facedet_group_rects(std::vector<cv::Rect>& rects, const cv::Rect& region) {
  cv::groupRectangles(rects, 3, 0.2);
  for (cv::Rect& r : rects) {
    if (r.x < region.x) r.x = region.x;
    if (r.y < region.y) r.y = region.y;
    if (r.x + r.width > region.x + region.width) r.width = region.x + region.width - r.x;
    if (r.y + r.height > region.y + region.height) r.height = region.y + region.height - r.y;
  }
}

void facedet_sort_rects(std::vector<cv::Rect>& rects) {
  std::sort(rects.begin(), rects.end(), [](const cv::Rect& a, const cv::Rect& b) {
    const int64_t aa = int64_t(a.width) * a.height, ba = int64_t(b.width) * b.height;
    if (aa != ba) return aa > ba;
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    if (a.width != b.width) return a.width < b.width;
    return a.height < b.height;
  });
}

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
  const int full_w = static_cast<int>(scale * width), full_h = static_cast<int>(scale * height);
  int nx = x, ny = y, nw = w, nh = h;
  switch (angle) {
    case 90:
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
  if (!reg || reg->name.empty()) return nullptr;
  return std::make_unique<FaceDetector>(reg->model);
}

FaceDetector::FaceDetector(const CascadeModel* model)
    : model_(model ? model : facedet_info()->model), scales_(&iterator_) {}

const DetectorRegistrar* FaceDetector::info() const { return facedet_info(); }

int FaceDetector::detect(const cv::Mat& gray, double inv_scale, cv::Mat* scaled) {
  candidates.clear();
  scan_log.clear();
  if (!scanner_) scanner_ = std::make_unique<CascadeScanner>(model_, scales_);
  scanner_->set_scale_iterator(scales_);
  candidates.reserve(1000);
  scanner_->collect(gray, candidates, &scan_log, scaled);
  facedet_group_rects(candidates, cv::Rect(0, 0, gray.cols, gray.rows));
  facedet_map_rects(candidates, inv_scale);
  facedet_sort_rects(candidates);
  return static_cast<int>(candidates.size());
}

int facedet_rect_at(const FaceDetector* detector, int index, FaceRect* out) {
  if (!detector || !out || index < 0 || index >= static_cast<int>(detector->candidates.size()))
    return 0;
  const cv::Rect& r = detector->candidates[static_cast<size_t>(index)];
  *out = FaceRect{r.x, r.y, r.x + r.width, r.y + r.height};
  return 1;
}

}  // namespace faceengine
