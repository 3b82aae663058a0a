// Trains the "face" cascade of the face detector: 13 stages of multi-block LBP lookup-table
// weak classifiers (GentleBoost), each stage on the faces that passed the earlier stages and on
// negatives mined afresh from the non-face photographs. Writes the model as C data.
//
//   zorvi-facedet-train --faces DIR --negatives DIR --out Resources/facedet_face.inc
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face_data.h"
#include "faceengine/facedet_lbp.h"

namespace fs = std::filesystem;
using namespace facedet_tools;

namespace {

constexpr int kWin = 24;
constexpr int kStages = 13;
constexpr int kWeakPerStage[kStages] = {1, 2, 3, 4, 6, 9, 13, 14, 18, 19, 21, 23, 25};
// The stage thresholds the detector's model carries; each stage's tables are shifted to them.
constexpr float kStageThreshold[kStages] = {-1.892095f, -2.481443f, -2.338789f, -2.429217f, -2.389761f,
                                            -2.53456f,  -1.99306f,  -1.990194f, -2.086416f, -1.886725f,
                                            -1.887031f, -1.819336f, -1.819336f};
constexpr float kCumulativeThreshold = -9999999.0f;

struct Options {
  std::string faces, negatives, out;
  int threads = 4;
  uint64_t seed = 20261213;
  int jitter = 2;           // jittered copies per face and orientation
  double rotate = 12.0;     // largest in-plane turn of a jittered copy, degrees
  double side_light = 0.0;  // largest brightness slope across a jittered copy (0.3: 0.7 to 1.3)
  int negatives_per_stage = 12000;
  double mine_share = 1.0;               // share of the negative pictures mined for each stage (drawn anew)
  double hit_rate = 0.9975;              // per stage, on the training faces still in the cascade
  std::vector<double> hit_rates;         // per stage, overrides hit_rate
  bool mirror_negatives = true;          // also mine the mirrored non-face photographs
  bool turn_negatives = true;            // also mine the non-face photographs turned by a quarter
  bool face_backgrounds = true;          // also mine the training face photographs, faces masked
  double near_face_iou = 0.0;            // a window touching a face's mask is mined below this IoU
  std::vector<std::string> leave_out;    // collections (list.txt tags) not trained on
  std::vector<std::string> backgrounds;  // more face-free pictures (folders, searched through)
  double background_share = 0.0;         // share of each stage's negatives from face-free pictures (0: no quota)
  double lambda = 1e-4;                  // regularisation of the lookup tables
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs fn(i) for i in [0, n) on `threads` threads.
void parallel_for(int n, int threads, const std::function<void(int)>& fn) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < n;) fn(i);
    });
  for (auto& th : pool) th.join();
}

struct Feature {
  int x, y, cw, ch;
};

std::vector<Feature> all_features() {
  std::vector<Feature> fs;
  for (int cw = 1; 3 * cw <= kWin; ++cw)
    for (int ch = 1; 3 * ch <= kWin; ++ch)
      for (int y = 0; y + 3 * ch <= kWin; ++y)
        for (int x = 0; x + 3 * cw <= kWin; ++x) fs.push_back({x, y, cw, ch});
  return fs;
}

struct Weak {
  Feature f;
  float lut[256];
};

struct Stage {
  std::vector<Weak> weak;
  float threshold;
};

// The detector's arithmetic: single-precision sums, reject below the stage threshold.
bool cascade_accepts(const std::vector<Stage>& stages, const int32_t* I, int stride, int x, int y, size_t stage_count) {
  float sum = 0.0f;
  for (size_t s = 0; s < stage_count; ++s) {
    float total = 0.0f;
    for (const Weak& w : stages[s].weak)
      total += w.lut[faceengine::facedet_lbp_grid(I, stride, x + w.f.x, y + w.f.y, w.f.cw, w.f.ch)];
    if (total < stages[s].threshold) return false;
    sum += total;
    if (sum < kCumulativeThreshold) return false;
  }
  return true;
}

// The engine's fit of a picture into 300 x 300 (never enlarged, sides even), nearest neighbour.
cv::Mat fit_300(const cv::Mat& gray, double* scale) {
  const double w = gray.cols, h = gray.rows;
  double s = w < h ? std::min(300.0 / w, 300.0 / h) : std::min(300.0 / w, 300.0 / h);
  s = std::min(s, 1.0);
  const int ow = static_cast<int>(w * s) & ~1, oh = static_cast<int>(h * s) & ~1;
  *scale = s;
  cv::Mat out;
  cv::resize(gray, out, cv::Size(ow, oh), 0, 0, cv::INTER_NEAREST);
  return out;
}

// A 24 x 24 window: the square `box` (working-image pixels) resized with bilinear
// interpolation as the detector's scan does.
cv::Mat cut_window(const cv::Mat& img, cv::Point2f centre, float side, bool mirror) {
  const float big = 1.5f * side;
  const int x0 = static_cast<int>(std::lround(centre.x - 0.5f * big));
  const int y0 = static_cast<int>(std::lround(centre.y - 0.5f * big));
  const int n = std::max(1, static_cast<int>(std::lround(big)));
  const cv::Rect want(x0, y0, n, n);
  const cv::Rect have = want & cv::Rect(0, 0, img.cols, img.rows);
  cv::Mat region;
  if (have.area() == 0) return {};
  cv::copyMakeBorder(img(have), region, have.y - want.y, want.br().y - have.br().y, have.x - want.x,
                     want.br().x - have.br().x, cv::BORDER_REPLICATE);
  cv::Mat small;
  cv::resize(region, small, cv::Size(36, 36), 0, 0, cv::INTER_LINEAR);
  if (mirror) cv::flip(small, small, 1);
  return small(cv::Rect(6, 6, kWin, kWin)).clone();
}

// The window of cut_window with the picture first turned by `degrees` about `centre`. The
// turn works on a region wide enough that the window's corners stay inside picture content
// (or its replicated border).
cv::Mat cut_turned_window(const cv::Mat& img, cv::Point2f centre, float side, double degrees, bool mirror) {
  const int n = std::max(3, static_cast<int>(std::lround(2.2f * side)));
  const int x0 = static_cast<int>(std::lround(centre.x - 0.5f * n));
  const int y0 = static_cast<int>(std::lround(centre.y - 0.5f * n));
  const cv::Rect want(x0, y0, n, n);
  const cv::Rect have = want & cv::Rect(0, 0, img.cols, img.rows);
  if (have.area() == 0) return {};
  cv::Mat region, turned;
  cv::copyMakeBorder(img(have), region, have.y - want.y, want.br().y - have.br().y, have.x - want.x,
                     want.br().x - have.br().x, cv::BORDER_REPLICATE);
  const cv::Point2f local(centre.x - static_cast<float>(x0), centre.y - static_cast<float>(y0));
  const cv::Mat m = cv::getRotationMatrix2D(local, degrees, 1.0);
  cv::warpAffine(region, turned, m, region.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return cut_window(turned, local, side, mirror);
}

// Multiplies a window by a brightness ramp from 1 - slope at one side to 1 + slope at the
// other, along the direction `degrees`: a face lit from one side. A global change of brightness
// would teach nothing, since the codes only compare block sums.
cv::Mat light_from_side(const cv::Mat& window, double slope, double degrees) {
  cv::Mat out(window.size(), CV_8U);
  const double c = std::cos(degrees * CV_PI / 180.0), s = std::sin(degrees * CV_PI / 180.0);
  const double half = 0.5 * (window.cols - 1);
  for (int y = 0; y < window.rows; ++y)
    for (int x = 0; x < window.cols; ++x) {
      const double t = ((x - half) * c + (y - half) * s) / half;  // -1.4 .. 1.4 at the corners
      const double v = window.at<uint8_t>(y, x) * (1.0 + slope * std::clamp(t, -1.0, 1.0));
      out.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v);
    }
  return out;
}

// ---- positives ----

bool left_out(const Options& o, const FaceSample& s) {
  return std::find(o.leave_out.begin(), o.leave_out.end(), s.tag) != o.leave_out.end();
}

std::vector<cv::Mat> make_positives(const Options& o) {
  const auto list = read_face_list(o.faces);
  std::vector<std::vector<cv::Mat>> per(list.size());
  const std::vector<bool> held = held_out_flags(list);
  std::atomic<int> used{0};
  parallel_for(static_cast<int>(list.size()), o.threads, [&](int i) {
    if (held[static_cast<size_t>(i)] || left_out(o, list[i])) return;
    const std::string stem = o.faces + "/" + list[i].base;
    const auto pts = read_points(stem + ".lm");
    cv::Mat gray = cv::imread(stem + ".jpg", cv::IMREAD_GRAYSCALE);
    if (pts.size() != 68 || gray.empty()) return;
    double s;
    cv::Mat work = fit_300(gray, &s);
    cv::Rect2f box = face_box(pts);
    const cv::Point2f c((box.x + 0.5f * box.width + 0.5f) * s - 0.5f, (box.y + 0.5f * box.height + 0.5f) * s - 0.5f);
    const float side = box.width * static_cast<float>(s);
    if (side < 22.0f) return;
    std::mt19937_64 rng(o.seed * 7919 + static_cast<uint64_t>(i));
    std::uniform_real_distribution<float> shift(-0.04f, 0.04f), grow(-0.07f, 0.07f);
    std::uniform_real_distribution<double> turn(-o.rotate, o.rotate);
    std::uniform_real_distribution<double> light(0.0, 1.0), light_dir(-180.0, 180.0);
    for (int mirror = 0; mirror < 2; ++mirror)
      for (int j = 0; j <= o.jitter; ++j) {
        cv::Point2f cj = c;
        float sj = side;
        double angle = 0.0;
        if (j > 0) {
          cj.x += shift(rng) * side;
          cj.y += shift(rng) * side;
          sj *= std::exp(grow(rng));
          angle = turn(rng);
        }
        cv::Mat w =
            angle == 0.0 ? cut_window(work, cj, sj, mirror != 0) : cut_turned_window(work, cj, sj, angle, mirror != 0);
        if (!w.empty() && j > 0 && o.side_light > 0.0)
          w = light_from_side(w, o.side_light * light(rng), light_dir(rng));
        if (!w.empty()) per[i].push_back(w);
      }
    ++used;
  });
  std::vector<cv::Mat> out;
  for (auto& v : per)
    for (auto& m : v) out.push_back(m);
  std::printf("positives: %zu windows from %d training faces\n", out.size(), used.load());
  return out;
}

// ---- negatives ----

// A picture mined for negatives, as kept between stages: its gray picture and the faces in it.
// The pyramid and its integral images are built when the picture is mined (negative_image) and
// freed after, so only the pictures stay in memory, not their pyramids.
struct NegativeSource {
  cv::Mat gray;
  bool add_fit = false;           // also a pyramid from the 300-pixel fit of the picture
  bool face_free = true;          // no face in the picture (a face photograph's masks are empty otherwise)
  std::vector<cv::Rect2f> masks;  // the faces grown by a margin
  std::vector<cv::Rect2f> faces;  // the faces' boxes
};

struct NegativeImage {
  std::vector<cv::Mat> levels;               // pyramid levels
  std::vector<cv::Mat> integrals;            // their integrals (CV_32S)
  std::vector<int64_t> windows;              // cumulative window counts
  std::vector<std::vector<cv::Rect>> masks;  // per level: the faces grown by a margin
  std::vector<std::vector<cv::Rect>> faces;  // per level: the faces' boxes
};

// Pyramid levels of `src` by factors of 1 / 1.1; `masks` and `faces` (in src pixels) follow.
void build_pyramid(const cv::Mat& src, NegativeImage& ni, const std::vector<cv::Rect2f>& masks,
                   const std::vector<cv::Rect2f>& faces = {}) {
  for (double d = 1.0;; d /= 1.1) {
    const int w = static_cast<int>(src.cols * d), h = static_cast<int>(src.rows * d);
    if (w < kWin || h < kWin) break;
    cv::Mat lv;
    if (d == 1.0)
      lv = src;
    else
      cv::resize(src, lv, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    ni.levels.push_back(lv);
    auto scaled = [d](const std::vector<cv::Rect2f>& rects) {
      std::vector<cv::Rect> out;
      for (const cv::Rect2f& m : rects) {
        const int x0 = static_cast<int>(std::floor(m.x * d));
        const int y0 = static_cast<int>(std::floor(m.y * d));
        const int x1 = static_cast<int>(std::ceil((m.x + m.width) * d));
        const int y1 = static_cast<int>(std::ceil((m.y + m.height) * d));
        out.emplace_back(x0, y0, x1 - x0, y1 - y0);
      }
      return out;
    };
    ni.masks.push_back(scaled(masks));
    ni.faces.push_back(scaled(faces));
  }
}

NegativeImage negative_image(const NegativeSource& src) {
  NegativeImage ni;
  if (src.gray.empty()) return ni;
  build_pyramid(src.gray, ni, src.masks, src.faces);
  if (src.add_fit) {
    double s;
    cv::Mat fit = fit_300(src.gray, &s);
    if (s < 1.0) build_pyramid(fit, ni, {});
  }
  int64_t total = 0;
  for (const cv::Mat& lv : ni.levels) {
    cv::Mat I;
    cv::integral(lv, I, CV_32S);
    ni.integrals.push_back(I);
    total += int64_t(lv.cols - kWin + 1) * (lv.rows - kWin + 1);
    ni.windows.push_back(total);
  }
  return ni;
}

// A face-free picture, gray; pictures longer than `longest` pixels (0: no limit) are shrunk
// to it.
cv::Mat load_gray(const std::string& path, int longest) {
  cv::Mat gray = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (!gray.empty() && longest > 0 && std::max(gray.cols, gray.rows) > longest) {
    const double d = static_cast<double>(longest) / std::max(gray.cols, gray.rows);
    cv::resize(gray, gray, cv::Size(), d, d, cv::INTER_AREA);
  }
  return gray;
}

// variant: bit 0 mirrored, bit 1 turned by a quarter.
NegativeSource face_free_negative(const cv::Mat& picture, int variant) {
  NegativeSource ns;
  if (picture.empty()) return ns;
  cv::Mat gray = picture.clone();
  if (variant & 1) cv::flip(gray, gray, 1);
  if (variant & 2) cv::rotate(gray, gray, cv::ROTATE_90_CLOCKWISE);
  ns.gray = gray;
  ns.add_fit = true;
  return ns;
}

// A training face photograph as a source of negatives: every face annotated in it (its own
// and those of other samples cut from the same photograph) is masked with a margin; a window
// touching a mask is mined only when it overlaps that face little (--near-face-iou), such as a
// box on the chin and neck or one much larger than the face.
NegativeSource load_face_background(const Options& o, const std::vector<FaceSample>& list,
                                    const std::vector<size_t>& same_photo, size_t index, bool mirror) {
  NegativeSource ns;
  ns.face_free = false;
  const std::string stem = o.faces + "/" + list[index].base;
  SourceTransform own;
  if (read_points(stem + ".lm", &own).empty()) return ns;
  cv::Mat gray = cv::imread(stem + ".jpg", cv::IMREAD_GRAYSCALE);
  if (gray.empty()) return ns;
  double s;
  cv::Mat fit = fit_300(gray, &s);
  std::vector<cv::Rect2f> masks, faces;
  for (size_t j : same_photo) {
    SourceTransform t;
    std::vector<cv::Point2f> pts = read_points(o.faces + "/" + list[j].base + ".lm", &t);
    if (pts.empty()) continue;
    for (cv::Point2f& p : pts) p = own.from_source(t.to_source(p));
    cv::Rect2f b = face_box(pts);
    const float m = 0.15f * b.width;
    masks.emplace_back((b.x - m) * s, (b.y - m) * s, (b.width + 2 * m) * s, (b.height + 2 * m) * s);
    faces.emplace_back(b.x * s, b.y * s, b.width * s, b.height * s);
  }
  if (mirror) {
    cv::flip(fit, fit, 1);
    for (cv::Rect2f& m : masks) m.x = static_cast<float>(fit.cols) - m.x - m.width;
    for (cv::Rect2f& f : faces) f.x = static_cast<float>(fit.cols) - f.x - f.width;
  }
  ns.gray = fit;
  ns.masks = std::move(masks);
  ns.faces = std::move(faces);
  return ns;
}

// Windows of one negative photograph that the first `stage_count` stages accept, at most `cap`.
std::vector<cv::Mat> mine_image(const NegativeImage& ni, const std::vector<Stage>& stages, size_t stage_count, int cap,
                                double near_face_iou, std::mt19937_64& rng, int64_t* tested, int64_t* passed) {
  std::vector<cv::Mat> out;
  if (ni.levels.empty()) return out;
  const int64_t total = ni.windows.back();
  auto locate = [&](int64_t k, int& lv, int& x, int& y) {
    lv = static_cast<int>(std::upper_bound(ni.windows.begin(), ni.windows.end(), k) - ni.windows.begin());
    const int64_t start = lv == 0 ? 0 : ni.windows[lv - 1];
    const int64_t off = k - start;
    const int nx = ni.levels[lv].cols - kWin + 1;
    x = static_cast<int>(off % nx);
    y = static_cast<int>(off / nx);
  };
  auto masked = [&](int lv, int x, int y) {
    const std::vector<cv::Rect>& masks = ni.masks[lv];
    for (size_t k = 0; k < masks.size(); ++k) {
      const cv::Rect& m = masks[k];
      if (!(x < m.x + m.width && m.x < x + kWin && y < m.y + m.height && m.y < y + kWin)) continue;
      if (k >= ni.faces[lv].size() ||
          iou(cv::Rect2f(cv::Rect(x, y, kWin, kWin)), cv::Rect2f(ni.faces[lv][k])) >= near_face_iou)
        return true;
    }
    return false;
  };
  auto accepts = [&](int lv, int x, int y) {
    const cv::Mat& I = ni.integrals[lv];
    return cascade_accepts(stages, I.ptr<int32_t>(0), static_cast<int>(I.step1()), x, y, stage_count);
  };
  auto take = [&](int lv, int x, int y) { out.push_back(ni.levels[lv](cv::Rect(x, y, kWin, kWin)).clone()); };
  std::uniform_int_distribution<int64_t> any(0, total - 1);
  // Estimate the pass rate, then either sample at random or scan everything.
  int probe_pass = 0;
  const int probes = 2000;
  for (int i = 0; i < probes; ++i) {
    int lv, x, y;
    locate(any(rng), lv, x, y);
    probe_pass += !masked(lv, x, y) && accepts(lv, x, y);
  }
  const double rate = static_cast<double>(probe_pass) / probes;
  // Random draws while the accepted windows are plentiful, else a scan of every window.
  if (probe_pass >= 4 && rate * static_cast<double>(total) > 4.0 * cap) {
    const int64_t max_draws = static_cast<int64_t>(cap / rate * 4) + 100;
    for (int64_t i = 0; i < max_draws && static_cast<int>(out.size()) < cap; ++i) {
      int lv, x, y;
      locate(any(rng), lv, x, y);
      if (masked(lv, x, y)) continue;
      ++*tested;
      if (accepts(lv, x, y)) {
        ++*passed;
        take(lv, x, y);
      }
    }
    return out;
  }
  // Few accepted windows: scan them all and keep a uniform sample of `cap` (reservoir).
  int64_t seen = 0;
  for (size_t lv = 0; lv < ni.levels.size(); ++lv) {
    const cv::Mat& I = ni.integrals[lv];
    const int32_t* base = I.ptr<int32_t>(0);
    const int stride = static_cast<int>(I.step1());
    for (int y = 0; y + kWin <= ni.levels[lv].rows; ++y)
      for (int x = 0; x + kWin <= ni.levels[lv].cols; ++x) {
        if (!ni.masks[lv].empty() && masked(static_cast<int>(lv), x, y)) continue;
        ++*tested;
        if (!cascade_accepts(stages, base, stride, x, y, stage_count)) continue;
        ++*passed;
        ++seen;
        if (static_cast<int>(out.size()) < cap) {
          take(static_cast<int>(lv), x, y);
        } else {
          const int64_t j = std::uniform_int_distribution<int64_t>(0, seen - 1)(rng);
          if (j < cap) out[static_cast<size_t>(j)] = ni.levels[lv](cv::Rect(x, y, kWin, kWin)).clone();
        }
      }
  }
  return out;
}

// ---- boosting ----

struct Samples {
  std::vector<cv::Mat> windows;
  std::vector<int8_t> label;  // +1 face, -1 non-face
};

// codes[f * n + i]: the LBP code of feature f on sample i.
void compute_codes(const std::vector<Feature>& feats, const std::vector<cv::Mat>& windows, size_t first,
                   std::vector<uint8_t>& codes, size_t n, int threads) {
  parallel_for(static_cast<int>(windows.size() - first), threads, [&](int k) {
    const size_t i = first + static_cast<size_t>(k);
    cv::Mat I;
    cv::integral(windows[i], I, CV_32S);
    const int32_t* p = I.ptr<int32_t>(0);
    const int stride = static_cast<int>(I.step1());
    for (size_t f = 0; f < feats.size(); ++f)
      codes[f * n + i] = static_cast<uint8_t>(
          faceengine::facedet_lbp_grid(p, stride, feats[f].x, feats[f].y, feats[f].cw, feats[f].ch));
  });
}

float stage_score(const Stage& st, const cv::Mat& window) {
  cv::Mat I;
  cv::integral(window, I, CV_32S);
  const int32_t* p = I.ptr<int32_t>(0);
  const int stride = static_cast<int>(I.step1());
  float total = 0.0f;
  for (const Weak& w : st.weak) total += w.lut[faceengine::facedet_lbp_grid(p, stride, w.f.x, w.f.y, w.f.cw, w.f.ch)];
  return total;
}

Stage train_stage(int stage_index, const std::vector<Feature>& feats, const std::vector<uint8_t>& codes, size_t n,
                  const std::vector<int8_t>& label, const std::vector<cv::Mat>& windows, const Options& o) {
  const int T = kWeakPerStage[stage_index];
  size_t npos = 0, nneg = 0;
  for (size_t i = 0; i < n; ++i) (label[i] > 0 ? npos : nneg)++;
  std::vector<double> w(n), score(n, 0.0);
  for (size_t i = 0; i < n; ++i) w[i] = label[i] > 0 ? 0.5 / npos : 0.5 / nneg;
  Stage st;
  const int F = static_cast<int>(feats.size());
  for (int t = 0; t < T; ++t) {
    const int chunks = o.threads * 8;
    std::vector<double> best_gain(chunks, -1.0);
    std::vector<int> best_f(chunks, -1);
    parallel_for(chunks, o.threads, [&](int c) {
      double sw[256], swy[256];
      for (int f = F * c / chunks; f < F * (c + 1) / chunks; ++f) {
        std::fill(sw, sw + 256, 0.0);
        std::fill(swy, swy + 256, 0.0);
        const uint8_t* row = &codes[static_cast<size_t>(f) * n];
        for (size_t i = 0; i < n; ++i) {
          sw[row[i]] += w[i];
          swy[row[i]] += label[i] * w[i];
        }
        double gain = 0.0;
        for (int b = 0; b < 256; ++b) gain += swy[b] * swy[b] / (sw[b] + o.lambda);
        if (gain > best_gain[c]) {
          best_gain[c] = gain;
          best_f[c] = f;
        }
      }
    });
    int bf = best_f[0];
    double bg = best_gain[0];
    for (int c = 1; c < chunks; ++c)
      if (best_gain[c] > bg) bg = best_gain[c], bf = best_f[c];
    Weak wk;
    wk.f = feats[bf];
    double sw[256] = {0}, swy[256] = {0};
    const uint8_t* row = &codes[static_cast<size_t>(bf) * n];
    for (size_t i = 0; i < n; ++i) {
      sw[row[i]] += w[i];
      swy[row[i]] += label[i] * w[i];
    }
    for (int b = 0; b < 256; ++b) wk.lut[b] = static_cast<float>(swy[b] / (sw[b] + o.lambda));
    double norm = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double h = wk.lut[row[i]];
      score[i] += h;
      w[i] *= std::exp(-label[i] * h);
      norm += w[i];
    }
    for (double& v : w) v /= norm;
    st.weak.push_back(wk);
  }
  // Threshold: keep the hit rate on the faces, computed with the detector's float sums.
  std::vector<float> pos_scores, neg_scores;
  for (size_t i = 0; i < n; ++i) (label[i] > 0 ? pos_scores : neg_scores).push_back(stage_score(st, windows[i]));
  std::sort(pos_scores.begin(), pos_scores.end());
  const double hit = stage_index < static_cast<int>(o.hit_rates.size()) ? o.hit_rates[stage_index] : o.hit_rate;
  const size_t drop = static_cast<size_t>(std::floor((1.0 - hit) * pos_scores.size()));
  const float keep_low = pos_scores[drop];
  const float below = drop > 0 ? pos_scores[drop - 1] : keep_low - 1.0f;
  float t = 0.5f * (keep_low + below);
  if (!(t < keep_low)) t = std::nextafter(keep_low, -1e30f);
  // Shift the tables so that the stage threshold becomes the model's.
  const float delta = (kStageThreshold[stage_index] - t) / static_cast<float>(T);
  for (Weak& wk : st.weak)
    for (float& v : wk.lut) v += delta;
  st.threshold = kStageThreshold[stage_index];
  return st;
}

void write_model(const std::string& path, const std::vector<Stage>& stages) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  int total = 0;
  for (const Stage& s : stages) total += static_cast<int>(s.weak.size());
  std::fprintf(f,
               "// The \"face\" cascade: %zu stages, %d weak classifiers, 256 bins each.\n"
               "// Written by zorvi-facedet-train (docs/facedetector.md); not to be edited.\n",
               stages.size(), total);
  std::fprintf(f, "static const int32_t kFaceStageCount = %zu;\n", stages.size());
  std::fprintf(f, "static const int32_t kFaceWeakCounts[%zu] = {", stages.size());
  for (size_t s = 0; s < stages.size(); ++s) std::fprintf(f, "%s%zu", s ? ", " : "", stages[s].weak.size());
  std::fprintf(f, "};\nstatic const float kFaceThresholds[%zu] = {\n", 2 * stages.size());
  for (const Stage& s : stages) std::fprintf(f, "    %.9g, %.9g,\n", s.threshold, kCumulativeThreshold);
  std::fprintf(f, "};\nstatic const faceengine::CascadeFeature kFaceFeatures[%d] = {\n", total);
  for (const Stage& s : stages)
    for (const Weak& w : s.weak) std::fprintf(f, "    {0, %d, %d, %d, %d, 0},\n", w.f.x, w.f.y, w.f.cw, w.f.ch);
  std::fprintf(f, "};\nstatic const float facedet_face_weights[%d * 256] = {\n", total);
  for (const Stage& s : stages)
    for (const Weak& w : s.weak)
      for (int b = 0; b < 256; b += 8) {
        std::fprintf(f, "   ");
        for (int k = b; k < b + 8; ++k) std::fprintf(f, " %.9g,", w.lut[k]);
        std::fprintf(f, "\n");
      }
  std::fprintf(f, "};\n");
  std::fclose(f);
}

int usage() {
  std::fprintf(stderr,
               "usage: zorvi-facedet-train --faces DIR --negatives DIR --out FILE\n"
               "       [--threads N] [--seed N] [--jitter N] [--rotate DEG] [--side-light S]\n"
               "       [--negatives-per-stage N] [--mine-share R] [--hit-rate R] [--hit-rates R1,R2,...]\n"
               "       [--no-mirror-negatives] [--no-face-backgrounds] [--no-turned-negatives]\n"
               "       [--near-face-iou R] [--leave-out TAG]... [--backgrounds DIR]... [--background-share R]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto val = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--faces")
      o.faces = val();
    else if (a == "--negatives")
      o.negatives = val();
    else if (a == "--out")
      o.out = val();
    else if (a == "--threads")
      o.threads = std::max(1, std::atoi(val().c_str()));
    else if (a == "--seed")
      o.seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (a == "--jitter")
      o.jitter = std::max(0, std::atoi(val().c_str()));
    else if (a == "--rotate")
      o.rotate = std::clamp(std::atof(val().c_str()), 0.0, 45.0);
    else if (a == "--side-light")
      o.side_light = std::clamp(std::atof(val().c_str()), 0.0, 0.9);
    else if (a == "--negatives-per-stage")
      o.negatives_per_stage = std::atoi(val().c_str());
    else if (a == "--mine-share")
      o.mine_share = std::clamp(std::atof(val().c_str()), 0.01, 1.0);
    else if (a == "--hit-rate")
      o.hit_rate = std::atof(val().c_str());
    else if (a == "--hit-rates") {
      std::string v = val();
      for (size_t p = 0; p < v.size();) {
        size_t q = v.find(',', p);
        if (q == std::string::npos) q = v.size();
        o.hit_rates.push_back(std::atof(v.substr(p, q - p).c_str()));
        p = q + 1;
      }
    } else if (a == "--no-mirror-negatives")
      o.mirror_negatives = false;
    else if (a == "--no-face-backgrounds")
      o.face_backgrounds = false;
    else if (a == "--near-face-iou")
      o.near_face_iou = std::atof(val().c_str());
    else if (a == "--leave-out")
      o.leave_out.push_back(val());
    else if (a == "--no-turned-negatives")
      o.turn_negatives = false;
    else if (a == "--backgrounds")
      o.backgrounds.push_back(val());
    else if (a == "--background-share")
      o.background_share = std::clamp(std::atof(val().c_str()), 0.0, 1.0);
    else
      return usage();
  }
  if (o.faces.empty() || o.negatives.empty() || o.out.empty()) return usage();
  cv::setNumThreads(1);
  const auto t0 = std::chrono::steady_clock::now();

  std::vector<cv::Mat> positives = make_positives(o);
  std::vector<std::string> neg_files;
  for (const auto& e : fs::directory_iterator(o.negatives))
    if (e.path().extension() == ".jpg") neg_files.push_back(e.path().string());
  std::sort(neg_files.begin(), neg_files.end());
  std::vector<int> variants = {0};
  if (o.mirror_negatives) variants.push_back(1);
  if (o.turn_negatives) variants.push_back(2);
  if (o.mirror_negatives && o.turn_negatives) variants.push_back(3);
  const int copies = static_cast<int>(variants.size());
  // Wallpapers and the like are large; 1024 pixels keep their texture at the scales a face
  // of the working image has.
  const size_t photo_count = neg_files.size();
  const std::vector<std::string> extra = background_files(o.backgrounds);
  neg_files.insert(neg_files.end(), extra.begin(), extra.end());
  std::vector<NegativeSource> negs(neg_files.size() * copies);
  parallel_for(static_cast<int>(neg_files.size()), o.threads, [&](int f) {
    const cv::Mat gray = load_gray(neg_files[f], static_cast<size_t>(f) < photo_count ? 0 : 1024);
    for (int v = 0; v < copies; ++v) negs[f * copies + v] = face_free_negative(gray, variants[v]);
  });
  std::printf("face-free pictures: %zu photographs, %zu backgrounds\n", photo_count, extra.size());
  if (o.face_backgrounds) {
    const auto list = read_face_list(o.faces);
    const std::vector<bool> held = held_out_flags(list);
    std::vector<size_t> train;
    for (size_t i = 0; i < list.size(); ++i)
      if (!held[i] && !left_out(o, list[i])) train.push_back(i);
    const size_t first = negs.size();
    const int sides = o.mirror_negatives ? 2 : 1;
    negs.resize(first + train.size() * sides);
    parallel_for(static_cast<int>(train.size() * sides), o.threads, [&](int k) {
      const size_t i = train[static_cast<size_t>(k / sides)];
      std::vector<size_t> same;
      for (size_t j = 0; j < list.size(); ++j)
        if (photo_key(list[j].base) == photo_key(list[i].base)) same.push_back(j);
      negs[first + k] = load_face_background(o, list, same, i, k % sides == 1);
    });
  }
  std::vector<int64_t> window_counts(negs.size(), 0);
  parallel_for(static_cast<int>(negs.size()), o.threads, [&](int i) {
    const NegativeImage ni = negative_image(negs[i]);
    window_counts[i] = ni.windows.empty() ? 0 : ni.windows.back();
  });
  int64_t all_windows = 0;
  for (int64_t c : window_counts) all_windows += c;
  std::printf("negatives: %zu pictures, %lld windows (%.1f s)\n", negs.size(), static_cast<long long>(all_windows),
              seconds_since(t0));

  const std::vector<Feature> feats = all_features();
  std::printf("features: %zu\n", feats.size());
  std::vector<Stage> stages;
  std::vector<cv::Mat> pos_active = positives;
  for (int s = 0; s < kStages; ++s) {
    // Mine negatives that the stages so far accept.
    // Once few windows pass, a picture is scanned whole; a share of the pictures, drawn afresh
    // for each stage, still gives many more negatives than a stage needs.
    std::vector<char> mine(negs.size(), 1);
    if (o.mine_share < 1.0) {
      std::mt19937_64 draw(o.seed * 31 + static_cast<uint64_t>(s));
      std::uniform_real_distribution<double> u(0.0, 1.0);
      for (char& m : mine) m = u(draw) < o.mine_share;
    }
    // With a background share the face-free pictures and the face photographs each have their
    // quota of the stage's negatives (and a per-picture cap to match); either fills what the
    // other lacks.
    size_t free_count = 0;
    for (const NegativeSource& n : negs) free_count += n.face_free;
    const bool quota = o.background_share > 0.0 && free_count > 0 && free_count < negs.size();
    auto group_cap = [&](double share, size_t pictures) {
      const double mined = std::max(1.0, o.mine_share * static_cast<double>(pictures));
      return static_cast<int>(3.0 * share * o.negatives_per_stage / mined) + 1;
    };
    const int cap_all = group_cap(1.0, negs.size());
    const int cap_free = quota ? group_cap(o.background_share, free_count) : cap_all;
    const int cap_faces = quota ? group_cap(1.0 - o.background_share, negs.size() - free_count) : cap_all;
    std::vector<std::vector<cv::Mat>> found(negs.size());
    std::vector<int64_t> tested(negs.size(), 0), passed(negs.size(), 0);
    parallel_for(static_cast<int>(negs.size()), o.threads, [&](int i) {
      if (!mine[static_cast<size_t>(i)]) return;
      std::mt19937_64 rng(o.seed ^ (0x9e3779b97f4a7c15ULL * (s * 1000 + i + 1)));
      const int cap = negs[i].face_free ? cap_free : cap_faces;
      found[i] =
          mine_image(negative_image(negs[i]), stages, stages.size(), cap, o.near_face_iou, rng, &tested[i], &passed[i]);
    });
    std::vector<cv::Mat> from_free, from_faces;
    int64_t nt = 0, np = 0;
    for (size_t i = 0; i < negs.size(); ++i) {
      nt += tested[i];
      np += passed[i];
      for (auto& m : found[i]) (negs[i].face_free ? from_free : from_faces).push_back(m);
    }
    std::mt19937_64 pick(o.seed + static_cast<uint64_t>(s));
    std::vector<cv::Mat> negatives;
    const size_t want = static_cast<size_t>(std::max(0, o.negatives_per_stage));
    if (quota) {
      std::shuffle(from_free.begin(), from_free.end(), pick);
      std::shuffle(from_faces.begin(), from_faces.end(), pick);
      size_t take_free = std::min(from_free.size(), static_cast<size_t>(std::lround(o.background_share * want)));
      const size_t take_faces = std::min(from_faces.size(), want - take_free);
      take_free = std::min(from_free.size(), want - take_faces);
      negatives.assign(from_free.begin(), from_free.begin() + static_cast<long>(take_free));
      negatives.insert(negatives.end(), from_faces.begin(), from_faces.begin() + static_cast<long>(take_faces));
      std::printf("          negatives from face-free pictures %zu of %zu, from face photographs %zu of %zu\n",
                  take_free, from_free.size(), take_faces, from_faces.size());
    } else {
      for (auto& f : found)
        for (auto& m : f) negatives.push_back(m);
    }
    std::shuffle(negatives.begin(), negatives.end(), pick);
    if (negatives.size() > want) negatives.resize(want);
    std::printf("stage %2d: %zu faces, %zu negatives (pass rate of the cascade so far %.2e)\n", s + 1,
                pos_active.size(), negatives.size(), nt ? double(np) / nt : 0.0);
    if (negatives.size() < 100) {
      std::fprintf(stderr, "too few negatives left to train stage %d\n", s + 1);
      return 1;
    }
    std::vector<cv::Mat> windows = pos_active;
    windows.insert(windows.end(), negatives.begin(), negatives.end());
    std::vector<int8_t> label(windows.size(), -1);
    std::fill(label.begin(), label.begin() + static_cast<long>(pos_active.size()), 1);
    const size_t n = windows.size();
    std::vector<uint8_t> codes(feats.size() * n);
    compute_codes(feats, windows, 0, codes, n, o.threads);
    Stage st = train_stage(s, feats, codes, n, label, windows, o);
    // Faces and negatives that pass the new stage.
    std::vector<cv::Mat> kept;
    size_t neg_pass = 0;
    for (size_t i = 0; i < n; ++i) {
      const bool ok = !(stage_score(st, windows[i]) < st.threshold);
      if (label[i] > 0 && ok) kept.push_back(windows[i]);
      if (label[i] < 0 && ok) ++neg_pass;
    }
    std::printf("          hit rate %.4f, false positives %.4f, %.1f s\n", double(kept.size()) / pos_active.size(),
                double(neg_pass) / negatives.size(), seconds_since(t0));
    std::fflush(stdout);
    pos_active = kept;
    stages.push_back(std::move(st));
  }
  write_model(o.out, stages);
  std::printf("faces kept by the cascade: %zu of %zu; model written to %s (%.1f s)\n", pos_active.size(),
              positives.size(), o.out.c_str(), seconds_since(t0));
  return 0;
}
