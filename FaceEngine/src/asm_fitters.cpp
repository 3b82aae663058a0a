// Landmark fitters: the gradient-histogram descriptor with its per-level cache, the regressor
// search over 25 candidates, and the profile search along the whisker.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>

#include "faceengine/asm_fit.h"

namespace faceengine {

// ---------------------------------------------------------------- descriptor

namespace {

// Orientation of every integer gradient (gx, gy in -255..255), in units of 45 degrees.
const std::vector<double>& orientation_table() {
  // Indexed by (gy + 255) * 511 + (gx + 255), with values in [0, 8). gx = 0, gy = 1 gives 90
  // degrees, so 2.0; gx = -1, gy = 0 gives 4.0; and 0, 0 gives 0.
  static const std::vector<double> table = [] {
    std::vector<double> t(511 * 511);
    for (int gy = -255; gy <= 255; ++gy)
      for (int gx = -255; gx <= 255; ++gx) {
        double angle = std::atan2(static_cast<double>(gy), static_cast<double>(gx)) * 180.0 / 3.141592653589793;
        if (angle < 0) angle += 360.0;
        t[(gy + 255) * 511 + (gx + 255)] = angle * 0.022222222222222223;
      }
    return t;
  }();
  return table;
}

// Two doubles in one register; every operation is element by element, so the results are those
// of the same operations on each double.
using Pair = double __attribute__((vector_size(16)));

// memcpy lets the pair be read from and written to any double address, with no alignment or
// aliasing requirement.
Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void add_pair(double* p, Pair v) {
  Pair s;
  std::memcpy(&s, p, sizeof s);
  s += v;
  std::memcpy(p, &s, sizeof s);
}

}  // namespace

// Fills the gradient rows y0..y1 (clipped to the image) on demand. row_ready ensures each row is
// computed only once per setup. For every pixel it stores the lower orientation bin and its
// magnitude split between that bin and the next one. Example gx = 3, gy = 4: magnitude 5 and o =
// 1.18, so bin 1 with split (4.10, 0.90). A zero gradient gets bin -1.
void asm_descriptor_rows(DescriptorContext& ctx, int y0, int y1) {
  const int R = ctx.gray.rows, C = ctx.gray.cols;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, R - 1);
  const double* table = orientation_table().data();
  for (int y = y0; y <= y1; ++y) {
    if (ctx.row_ready[y]) continue;
    ctx.row_ready[y] = 1;
    int8_t* bin = ctx.bin.ptr<int8_t>(y);
    double* split = ctx.split.ptr<double>(y);
    // The last row and column have no gradient.
    const int last = y == R - 1 ? 0 : C - 1;
    std::fill(bin + last, bin + C, int8_t{-1});
    std::fill(split + 2 * last, split + 2 * C, 0.0);
    const uint8_t* row = ctx.gray.ptr<uint8_t>(y);
    const uint8_t* below = y == R - 1 ? row : ctx.gray.ptr<uint8_t>(y + 1);
    for (int x = 0; x < last; ++x) {
      const int gx = row[x + 1] - row[x], gy = below[x] - row[x];
      const double a = std::sqrt(static_cast<double>(gx * gx + gy * gy));
      const double o = table[(gy + 255) * 511 + (gx + 255)];
      const int ob = static_cast<int>(o);
      const double hi = o - ob, lo = 1.0 - hi;
      bin[x] = a == 0.0 ? int8_t{-1} : static_cast<int8_t>(ob);
      split[2 * x] = a * lo;
      split[2 * x + 1] = a * hi;
    }
  }
}

// Precomputes, for every offset of the m x m patch, its position on a grid of 4 cell units
// vertically by 5 horizontally: vp runs over [-0.5, 3.5] and hp over [-0.5, 4.5]. It also stores
// the bilinear shares of the four surrounding cells, times a Gaussian weight. The histogram holds
// 7 columns of 9 bins per cell row, so +9 is the next cell column and +63 the next row. Example m
// = 9, centre offset: vp = 1.5, hp = 2.0, offset ((2 * 7) + 3) * 9 = 153, shares {0.5, 0, 0.5, 0}.
void asm_descriptor_setup(DescriptorContext& ctx, const cv::Mat& level_image, int m) {
  // A copy: rows are computed later, and the caller's image may be gone by then.
  cv::Mat gray;
  asm_to_gray8(gray, level_image);
  gray.copyTo(ctx.gray);
  const int R = ctx.gray.rows, C = ctx.gray.cols;
  ctx.m = m;
  ctx.bin.create(R, C, CV_8S);
  ctx.split.create(R, C, CV_64FC2);
  // Resetting row_ready makes every gradient row be recomputed for the new image.
  ctx.row_ready.assign(static_cast<size_t>(std::max(R, 0)), 0);
  const int H = (m - 1) / 2;
  const size_t n = static_cast<size_t>(m) * m;
  ctx.vcell.assign(n, 0);
  ctx.hcell.assign(n, 0);
  ctx.vfrac.assign(n, 0.0);
  ctx.hfrac.assign(n, 0.0);
  ctx.weight.assign(n, 0.0);
  ctx.cell_offset.assign(n, 0);
  ctx.share.assign(n, {});
  const double sv = 4.0 / (m - 1), sh = 5.0 / (m - 1);
  size_t k = 0;
  for (int i = -H; i <= H; ++i) {
    for (int j = -H; j <= H; ++j, ++k) {
      const double vp = sv * i + 1.5, hp = sh * j + 2.0;
      const double vc = std::floor(vp), hc = std::floor(hp);
      ctx.vcell[k] = static_cast<int>(vc);
      ctx.vfrac[k] = vp - vc;
      ctx.hcell[k] = static_cast<int>(hc);
      ctx.hfrac[k] = hp - hc;
      ctx.weight[k] = std::exp(-0.1 * ((sv * i) * (sv * i) + (sh * j) * (sh * j)));
      const double fv = ctx.vfrac[k], fh = ctx.hfrac[k], w = ctx.weight[k];
      ctx.cell_offset[k] = ((ctx.vcell[k] + 1) * 7 + ctx.hcell[k] + 1) * 9;
      ctx.share[k] = {(1 - fv) * (1 - fh) * w, (1 - fv) * fh * w, fv * (1 - fh) * w, fv * fh * w};
    }
  }
}

// Accumulates the patch around (x, y), rounded to the nearest pixel, into the cell histogram. Only
// cells from (0, 0) onward are kept, so the -1 ring and the far cells only absorb spill. Each
// value then takes a square root, and the whole descriptor is scaled to L2 norm 10; an all-zero
// descriptor stays zero.
void asm_descriptor(DescriptorContext& ctx, double x, double y, double* out) {
  const int m = ctx.m;
  // Far outside (or not a number): nothing of the image reaches the patch.
  if (m <= 0 || ctx.gray.empty() || !(std::fabs(x) < 1e6) || !(std::fabs(y) < 1e6)) {
    std::fill(out, out + kDescriptorSize, 0.0);
    return;
  }
  const int H = (m - 1) / 2;
  const int px = static_cast<int>(std::nearbyint(x)), py = static_cast<int>(std::nearbyint(y));
  const int R = ctx.gray.rows, C = ctx.gray.cols;
  // Trilinear histogram over cells -1..4 x -1..5 and bins 0..8 of the weighted magnitudes;
  // patch pixels outside the image contribute nothing.
  auto& h = ctx.hist;
  h.fill(0.0);
  // j0..j1, together with the row bounds below, keep the loop inside the image; a patch entirely
  // outside adds nothing.
  const int j0 = std::max(-H, -px), j1 = std::min(H, C - 1 - px);
  asm_descriptor_rows(ctx, py - H, py + H);
  for (int i = std::max(-H, -py); i <= std::min(H, R - 1 - py); ++i) {
    const int8_t* br = ctx.bin.ptr<int8_t>(py + i) + px;
    const double* sr = ctx.split.ptr<double>(py + i) + 2 * px;
    const size_t row_k = static_cast<size_t>(i + H) * m + H;
    for (int j = j0; j <= j1; ++j) {
      if (br[j] < 0) continue;  // no gradient
      const size_t k = row_k + j;
      // (lower bin, upper bin) of the pixel into the four cells it shares, one pair at a time.
      const Pair s = load_pair(sr + 2 * j);
      const std::array<double, 4>& w = ctx.share[k];
      // b addresses the lower bin; each pair adds into b and b + 1, the lower and upper bins. A
      // bin of at most 7 keeps the upper bin within the 9 slots.
      double* b = &h[static_cast<size_t>(ctx.cell_offset[k]) + br[j]];
      add_pair(b, w[0] * s);
      add_pair(b + 9, w[1] * s);
      add_pair(b + 63, w[2] * s);
      add_pair(b + 72, w[3] * s);
    }
  }
  for (int r = 0; r < kDescriptorRows; ++r) {
    for (int c = 0; c < kDescriptorCols; ++c) {
      const double* bins = &h[static_cast<size_t>((r + 1) * 7 + c + 1) * 9];
      double* d = out + (r * kDescriptorCols + c) * kDescriptorBins;
      for (int b = 0; b < kDescriptorBins; ++b) d[b] = bins[b];
      // Bin 8 is a full turn and equals bin 0, so it is folded in there.
      d[0] += bins[8];
    }
  }
  double norm2 = 0.0;
  for (int e = 0; e < kDescriptorSize; ++e) {
    out[e] = std::sqrt(out[e]);
    norm2 += out[e] * out[e];
  }
  const double norm = std::sqrt(norm2);
  if (norm >= 1e-7) {
    const double f = 10.0 / norm;
    for (int e = 0; e < kDescriptorSize; ++e) out[e] *= f;
  }
}

cv::Mat asm_descriptor(DescriptorContext& ctx, double x, double y) {
  cv::Mat d(kDescriptorSize, 1, CV_64F);
  asm_descriptor(ctx, x, y, d.ptr<double>());
  return d;
}

// Inside the image there is one slot per pair of columns (x / 2); the searches here always pass
// even x. Coordinates outside the image go to a hash map. The table is sized lazily from the
// current context image after each clear. Descriptors live in chunks of kChunk, and a new chunk is
// added only when all existing ones are full.
const double* DescriptorCache::get(DescriptorContext& ctx, int x, int y) {
  if (table_.empty() && !ctx.gray.empty()) {
    table_cols_ = (ctx.gray.cols + 1) / 2;
    table_rows_ = ctx.gray.rows;
    table_.assign(static_cast<size_t>(table_cols_) * table_rows_, -1);
  }
  int32_t* index = nullptr;
  if (x >= 0 && y >= 0 && x / 2 < table_cols_ && y < table_rows_) {
    index = &table_[static_cast<size_t>(y) * table_cols_ + x / 2];
  } else {
    index = &outside_.try_emplace(asm_descriptor_key(x, y), -1).first->second;
  }
  if (*index < 0) {
    if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Descriptor[]>(kChunk));
    *index = static_cast<int32_t>(size_++);
    asm_descriptor(ctx, x, y, slot_data(*index));
  }
  return slot_data(*index);
}

// The chunks are kept, and later descriptors overwrite them from slot 0.
void DescriptorCache::clear() {
  size_ = 0;
  table_.clear();
  table_cols_ = table_rows_ = 0;
  outside_.clear();
}

namespace {

// The last search of a regressor at a level: its even-pixel centre and the winning offset.
struct LastSearch {
  int cx, cy, dx, dy;
};

struct LevelDescriptors {
  DescriptorContext ctx;
  DescriptorCache cache;
  // A search around the same centre with the same regressor weighs the same descriptors, so it
  // ends the same way.
  std::unordered_map<const double*, LastSearch> last;
};

// One context, cache and memo per pyramid level, shared by every caller in the process; the calls
// without an explicit context use the level chosen by current_level.
std::array<LevelDescriptors, 3> level_descriptors;
int current_level = 0;

}  // namespace

DescriptorContext& asm_descriptor_context() { return level_descriptors[current_level].ctx; }

DescriptorCache& asm_descriptor_cache() { return level_descriptors[current_level].cache; }

// Out-of-range levels are ignored, leaving the current level as it was. A valid level is rebuilt
// from the new image, and its cache and memo are emptied.
void asm_descriptor_level(const cv::Mat& level_image, int level) {
  if (level > 2 || level < 0) return;
  current_level = level;
  asm_descriptor_setup(asm_descriptor_context(), level_image, asm_descriptor_patch_size(level));
  asm_descriptor_cache().clear();
  level_descriptors[current_level].last.clear();
}

// Selects a level without rebuilding it, so its earlier descriptors and memo stay usable.
void asm_descriptor_resume(int level) {
  if (level >= 0 && level <= 2) current_level = level;
}

// row[0] is the bias and row[1..kDescriptorSize] the weights; the score is the negated weighted
// sum.
double asm_regressor(const double* row, const double* d) {
  double s = row[0];
  const double* w = row + 1;
  for (int e = 0; e < kDescriptorSize; ++e) s += w[e] * d[e];
  return -s;
}

// With 25 candidates this runs three groups of eight followed by one scalar call. Lane l reads
// sums[l / 2][l % 2].
void asm_regressor_scores(const double* row, const double* const* d, int n, double* scores) {
  const double* w = row + 1;
  int c = 0;
  // Eight descriptors at a time, one lane each, in four independent sums: every lane adds its
  // products in the order of asm_regressor.
  for (; c + 8 <= n; c += 8) {
    const double* const* q = d + c;
    Pair s0 = {row[0], row[0]}, s1 = s0, s2 = s0, s3 = s0;
    for (int e = 0; e < kDescriptorSize; ++e) {
      const double we = w[e];
      s0 += we * Pair{q[0][e], q[1][e]};
      s1 += we * Pair{q[2][e], q[3][e]};
      s2 += we * Pair{q[4][e], q[5][e]};
      s3 += we * Pair{q[6][e], q[7][e]};
    }
    const Pair sums[4] = {s0, s1, s2, s3};
    for (int l = 0; l < 8; ++l) scores[c + l] = -sums[l / 2][l % 2];
  }
  for (; c < n; ++c) scores[c] = asm_regressor(row, d[c]);
}

namespace {

// The offset (dx, dy) of the best of the 25 even-pixel candidates around (cx, cy); (0, 0) when
// none scores.
void best_candidate(int cx, int cy, const double* row, DescriptorContext& ctx, DescriptorCache& cache,
                    CandidateVisitor visit, void* user, int& dx, int& dy) {
  // Candidates are ordered row by row: k = 12 is the centre, and k = 7 gives dx = 0, dy = -2. The
  // strict > keeps the first of equal scores. Scores that are all NaN or never exceed the starting
  // value leave the centre.
  constexpr int kCandidates = 25;
  const double* descriptors[kCandidates];
  int k = 0;
  for (int oy = -4; oy <= 4; oy += 2) {
    for (int ox = -4; ox <= 4; ox += 2, ++k) {
      descriptors[k] = cache.get(ctx, cx + ox, cy + oy);
      // The visitor sees every candidate and its descriptor before scoring.
      if (visit) visit(user, cx + ox, cy + oy, descriptors[k]);
    }
  }
  double scores[kCandidates];
  asm_regressor_scores(row, descriptors, kCandidates, scores);
  double best = -3.4028234663852886e38;
  int win = kCandidates / 2;  // the centre (no move) unless a candidate scores
  for (k = 0; k < kCandidates; ++k) {
    if (scores[k] > best) {
      best = scores[k];
      win = k;
    }
  }
  dx = 2 * (win % 5) - 4;
  dy = 2 * (win / 5) - 4;
}

}  // namespace

// The centre is rounded to even pixels (x = 7.2 gives cx = 8), but the winning offset is added to
// the unrounded x. A repeated call with the same row at the same centre reuses the stored offset
// without fetching descriptors. Non-finite or huge coordinates are left unchanged.
void asm_regressor_search(double& x, double& y, const double* row) {
  if (!(std::fabs(x) < 1e6) || !(std::fabs(y) < 1e6)) return;
  const int cx = 2 * static_cast<int>(std::nearbyint(x / 2.0));
  const int cy = 2 * static_cast<int>(std::nearbyint(y / 2.0));
  LevelDescriptors& level = level_descriptors[current_level];
  auto it = level.last.find(row);
  if (it != level.last.end() && it->second.cx == cx && it->second.cy == cy) {
    x += it->second.dx;
    y += it->second.dy;
    return;
  }
  int dx = 0, dy = 0;
  best_candidate(cx, cy, row, level.ctx, level.cache, nullptr, nullptr, dx, dy);
  level.last[row] = {cx, cy, dx, dy};
  x += dx;
  y += dy;
}

// The same search over a caller-supplied context and cache, with a visitor and no memo.
void asm_regressor_search(double& x, double& y, const double* row, DescriptorContext& ctx, DescriptorCache& cache,
                          CandidateVisitor visit, void* user) {
  if (!(std::fabs(x) < 1e6) || !(std::fabs(y) < 1e6)) return;
  const int cx = 2 * static_cast<int>(std::nearbyint(x / 2.0));
  const int cy = 2 * static_cast<int>(std::nearbyint(y / 2.0));
  int dx = 0, dy = 0;
  best_candidate(cx, cy, row, ctx, cache, visit, user, dx, dy);
  x += dx;
  y += dy;
}

// ---------------------------------------------------------------- profiles

void asm_unit_vector(cv::Mat& v) {
  // Vectors with norm below 1e-7 are left unchanged.
  const double n = cv::norm(v);
  if (n >= 1e-7) v /= n;
}

namespace {
// The unit vector of (x, y), as asm_unit_vector computes it (a zero vector stays).
cv::Point2d unit(double x, double y) {
  const double n = std::sqrt(x * x + y * y);
  if (!(n >= 1e-7)) return {x, y};
  const double f = 1.0 / n;
  return {x * f, y * f};
}
}  // namespace

// s1 and s2 are the unit normals of the edges P to A and A to N, and t is their mean direction.
// When those cancel, the edge direction P to A is used instead. The result, -t, is scaled so that
// its larger component is ±1. Example P = (0, 0), A = (10, 0), N = (20, 0) gives (0, 1). A
// neighbour on top of A gives (1, 0).
cv::Point2d asm_profile_normal(const cv::Mat& shape, int a) {
  int p = 0, n = 0;
  asm_landmark_neighbours(a, shape.rows, &p, &n);
  const cv::Point2d A(shape.at<double>(a, 0), shape.at<double>(a, 1));
  const cv::Point2d P(shape.at<double>(p, 0), shape.at<double>(p, 1));
  const cv::Point2d N(shape.at<double>(n, 0), shape.at<double>(n, 1));
  auto same = [](cv::Point2d u, cv::Point2d v) { return std::fabs(u.x - v.x) < 1e-7 && std::fabs(u.y - v.y) < 1e-7; };
  if (same(P, A) || same(N, A)) return {1.0, 0.0};
  const cv::Point2d s1 = unit(A.y - P.y, P.x - A.x);
  const cv::Point2d s2 = unit(N.y - A.y, A.x - N.x);
  cv::Point2d t = unit(s1.x + s2.x, s1.y + s2.y);
  if (std::fabs(t.x) < 1e-7 && std::fabs(t.y) < 1e-7) t = unit(A.x - P.x, A.y - P.y);
  cv::Point2d d(-t.x, -t.y);
  const double big = std::max(std::fabs(d.x), std::fabs(d.y));
  if (big > 0) d = {d.x / big, d.y / big};
  return d;
}

namespace {

// dv' M dv over the upper triangle of the symmetric M (n x n), in one fixed order.
double profile_distance(const double* dv, const cv::Mat& M, int n) {
  // The lower triangle is never read; the sum equals dv' M dv only when M is symmetric.
  double D = 0.0;
  for (int r = 0; r < n; ++r) {
    const double* mr = M.ptr<double>(r);
    D += mr[r] * dv[r] * dv[r];
    for (int c = r + 1; c < n; ++c) D += 2.0 * mr[c] * dv[r] * dv[c];
  }
  return D;
}

// The profile fit over matrices, for profiles longer than the fast path's buffer.
void fit_profile_general(double& x, double& y, const cv::Mat& image, const cv::Mat& shape, int landmark,
                         const cv::Mat& mean, const cv::Mat& M) {
  const int n = mean.cols;
  const cv::Mat P = asm_profile_sample(image, shape, landmark, n + 4);
  double best = 3.4028234663852886e38;
  int win = 0;
  for (int o = -2; o <= 2; o += 2) {
    const cv::Mat d = asm_subprofile(o, n, P) - mean;
    const double* dv = d.ptr<double>();
    const double D = profile_distance(dv, M, n);
    if (D < best) {
      best = D;
      win = o;
    }
  }
  const cv::Point2d dir = asm_profile_normal(shape, landmark);
  x = shape.at<double>(landmark, 0) + win * dir.x;
  y = shape.at<double>(landmark, 1) + win * dir.y;
}

// Differences along the whisker through (x, y) in direction dir, border pixels repeated.
void sample_profile(double* out, int length, const cv::Mat& image, double x, double y, cv::Point2d dir) {
  // out[v] = sample(v - f) - sample(v - f - 1), using the nearest pixel clamped to the border. For
  // an even length the last element stays 0; with length 8, f = 3 and out[7] = 0. An empty image
  // gives all zeros.
  const int f = (length - 1) / 2;
  const int R = image.rows, C = image.cols;
  auto sample = [&](int t) -> double {
    if (R <= 0 || C <= 0) return 0.0;
    const double fr = std::nearbyint(y + t * dir.y), fc = std::nearbyint(x + t * dir.x);
    const int r = static_cast<int>(std::clamp(fr, 0.0, static_cast<double>(R - 1)));
    const int c = static_cast<int>(std::clamp(fc, 0.0, static_cast<double>(C - 1)));
    return image.at<uint8_t>(r, c);
  };
  std::fill(out, out + length, 0.0);
  double previous = sample(-f - 1);
  for (int v = 0; v <= 2 * f && v < length; ++v) {
    const double current = sample(v - f);
    out[v] = current - previous;
    previous = current;
  }
}

}  // namespace

cv::Mat asm_profile_sample(const cv::Mat& image, const cv::Mat& shape, int landmark, int length) {
  const cv::Point2d dir = asm_profile_normal(shape, landmark);
  cv::Mat prof(1, length, CV_64F, cv::Scalar(0));
  sample_profile(prof.ptr<double>(), length, image, shape.at<double>(landmark, 0), shape.at<double>(landmark, 1), dir);
  return prof;
}

cv::Mat asm_subprofile(int offset, int n, const cv::Mat& profile) {
  const int N = profile.cols;
  // With N = n + 4 and n = 7, start = 2 + offset, so offsets -2..2 use starts 0..4 and the last
  // window ends exactly at 11.
  const int start = N / 2 - n / 2 + offset;
  cv::Mat w = profile(cv::Rect(start, 0, n, 1)).clone();
  const double s = cv::norm(w, cv::NORM_L1);
  // Scales the window so its absolute values sum to n; a window summing below 1e-7 is left
  // unscaled.
  if (s >= 1e-7) w *= n / s;
  return w;
}

void asm_profile_fit(double& x, double& y, const cv::Mat& image, const cv::Mat& shape, int landmark,
                     const cv::Mat& mean, const cv::Mat& M) {
  const int n = mean.cols;
  constexpr int kMaxLength = 64;
  // The stack buffers hold 64 doubles; longer profiles or other image types take the matrix path.
  if (n + 4 > kMaxLength || image.type() != CV_8UC1) {
    fit_profile_general(x, y, image, shape, landmark, mean, M);
    return;
  }
  const cv::Point2d dir = asm_profile_normal(shape, landmark);
  const double px = shape.at<double>(landmark, 0), py = shape.at<double>(landmark, 1);
  double P[kMaxLength];
  sample_profile(P, n + 4, image, px, py, dir);
  const double* mv = mean.ptr<double>();
  double best = 3.4028234663852886e38;
  int win = 0;
  for (int o = -2; o <= 2; o += 2) {
    // The window at offset o scaled to mean absolute value 1 (asm_subprofile), minus the mean.
    const double* w = P + (n + 4) / 2 - n / 2 + o;
    double l1 = 0.0;  // the profile holds whole numbers, so any order of this sum is exact
    for (int r = 0; r < n; ++r) l1 += std::fabs(w[r]);
    double dv[kMaxLength];
    const double f = l1 >= 1e-7 ? n / l1 : 1.0;
    for (int r = 0; r < n; ++r) dv[r] = (l1 >= 1e-7 ? w[r] * f : w[r]) - mv[r];
    const double D = profile_distance(dv, M, n);
    if (D < best) {
      best = D;
      win = o;
    }
  }
  x = px + win * dir.x;
  y = py + win * dir.y;
}

// ---------------------------------------------------------------- fitters

void ProfileFitter::fit(double& x, double& y, const cv::Mat& level_image, const cv::Mat& shape, int /*level*/,
                        int landmark) const {
  // Missing profile data leaves x, y unchanged.
  const cv::Mat mean = asm_profile_mean(model_), M = asm_profile_matrix(model_);
  if (mean.empty() || M.empty()) return;
  asm_profile_fit(x, y, level_image, shape, landmark, mean, M);
}

void RegressorFitter::fit(double& x, double& y, const cv::Mat& /*level_image*/, const cv::Mat& /*shape*/, int /*level*/,
                          int /*landmark*/) const {
  // A regressor without a row leaves x, y unchanged. The search uses the current level set by
  // asm_descriptor_level or asm_descriptor_resume.
  const double* row = asm_regressor_row(regressor_);
  if (!row) return;
  asm_regressor_search(x, y, row);
}

void asm_fitters_init() {
  static std::once_flag once;
  // Fills asm_fitter_table with one fitter per level and landmark, profile or regressor as
  // asm_fitter_kind says. The fitters are owned by a static vector that lives until program exit,
  // and the table keeps raw pointers into it.
  std::call_once(once, [] {
    static std::vector<std::unique_ptr<DescriptorFitter>> owned;
    owned.reserve(kProfileModels + kRegressors);
    for (int level = 0; level < kPyramidLevels; ++level) {
      for (int lm = 0; lm < kLandmarkCount; ++lm) {
        if (asm_fitter_kind(level, lm) == FitterKind::Profile)
          owned.push_back(std::make_unique<ProfileFitter>(asm_profile_model_index(level, lm)));
        else
          owned.push_back(std::make_unique<RegressorFitter>(asm_regressor_index(level, lm)));
        asm_fitter_table[level][lm] = owned.back().get();
      }
    }
  });
}

}  // namespace faceengine
