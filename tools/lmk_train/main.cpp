// Trainer of the 77-point landmark model (see docs/landmarks.md).
//
//   zorvi-landmarks-train FACES_DIR OUT.zrm [--threads N] [--samples N] [--radius R] [--cap D]
//                         [--ridge F] [--profile-ridge F] [--rounds N] [--mode-range S]
//                         [--no-second-descent]
//
// Every face of FACES_DIR/list.txt except the held-out ones (every 10th) is read with its 68
// points, mapped to the 77-point numbering and mirrored. Each face is cropped exactly as the fit
// crops it (our detector's box, the aligner's face crop and working scale, the search's face
// region, start shape and pyramid); the tables are learnt from what the fitters see there. With
// --rounds N the search is then replayed N - 1 times on every training face with the tables so
// far, and the regressors are solved again with every candidate they weighed added. With
// --no-second-descent the replays stop after the first descent, as the fit did before it searched
// badly explained shapes a second time (the committed model was trained so).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "faceengine/aligner.h"
#include "faceengine/asm_conform.h"
#include "faceengine/asm_fit.h"
#include "faceengine/asm_model.h"
#include "lmk_data.h"
#include "lmk_replay.h"

using namespace faceengine;
using namespace lmk_tools;

namespace {

// Defaults of the options.
int g_samples = 12;             // candidates per landmark, level and face
int g_radius = 6;               // candidate offsets in level pixels
double g_cap = 8.0;             // regression target: distance to the truth, capped
double g_ridge = 1e-2;          // ridge factor, relative to the mean diagonal of X'X
double g_profile_ridge = 0.05;  // profile covariance ridge, relative to its mean diagonal
int g_rounds = 1;               // 1 + replays of the search that add the candidates it weighs
double g_mode_range = 1.5;      // standard deviations the conformance's bound of 1.5 stands for
bool g_second_descent = true;   // replays search levels 1 and 0 again where the fit does

struct Sample {
  cv::Mat crop;   // working gray crop
  cv::Rect box;   // face box in working pixels
  cv::Mat truth;  // 77 x 2 in working pixels
};

struct BoxStats {
  double dx = 0, dy = 0, scale = 0;
  int n = 0, missed = 0;
};

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

template <typename F>
void parallel_for(int n, int threads, F&& f) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = next++; i < n; i = next++) f(i, t);
    });
  for (auto& th : pool) th.join();
}

cv::Mat to_mat(const Pts& p) {
  cv::Mat m(static_cast<int>(p.size()), 2, CV_64F);
  for (int i = 0; i < m.rows; ++i) {
    m.at<double>(i, 0) = p[i].x;
    m.at<double>(i, 1) = p[i].y;
  }
  return m;
}

// One face (or its mirror image) cropped as the aligner crops it.
bool make_sample(const cv::Mat& gray, const Pts& p77, const cv::Rect& rect, Sample& out) {
  FaceCropper cropper;
  const VK_OFFSCREEN pic = gray_record(gray);
  IntRect r{rect.x, rect.y, rect.width, rect.height};
  if (r.x < 0) r.width += r.x, r.x = 0;
  if (r.y < 0) r.height += r.y, r.y = 0;
  r.width = std::min(r.width, gray.cols - r.x);
  r.height = std::min(r.height, gray.rows - r.y);
  if (cropper.prepare_rect(pic, r, 0) != ENGINE_OK) return false;
  const TwoPlaneImage& v = cropper.crop_view();
  out.crop = cv::Mat(v.height(), v.width, CV_8UC1, v.luma.data, v.luma.pitch).clone();
  const IntRect& b = cropper.face_box();
  out.box = {b.x, b.y, b.width, b.height};
  const double s = cropper.scale();
  cv::Mat t = to_mat(p77);
  for (int i = 0; i < t.rows; ++i) {
    t.at<double>(i, 0) = (t.at<double>(i, 0) - cropper.crop_origin_x()) * s;
    t.at<double>(i, 1) = (t.at<double>(i, 1) - cropper.crop_origin_y()) * s;
  }
  out.truth = t;
  return true;
}

struct Accumulators {
  std::vector<cv::Mat> prof_sum, prof_outer;  // per profile model
  std::vector<int> prof_n;
  std::vector<cv::Mat> xtx, xty;  // per regressor
  std::vector<cv::Mat> batch;     // pending rows (161 + target) per regressor
  std::vector<int> batch_n;
  DescriptorContext ctx;

  Accumulators() {
    for (int k = 0; k < kProfileModels; ++k) {
      prof_sum.push_back(cv::Mat::zeros(1, kProfileLength, CV_64F));
      prof_outer.push_back(cv::Mat::zeros(kProfileLength, kProfileLength, CV_64F));
    }
    prof_n.assign(kProfileModels, 0);
    for (int k = 0; k < kRegressors; ++k) {
      xtx.push_back(cv::Mat::zeros(kRegressorSize, kRegressorSize, CV_64F));
      xty.push_back(cv::Mat::zeros(kRegressorSize, 1, CV_64F));
      batch.push_back(cv::Mat::zeros(256, kRegressorSize + 1, CV_64F));
    }
    batch_n.assign(kRegressors, 0);
  }
  void flush(int k) {
    if (batch_n[k] == 0) return;
    const cv::Mat rows = batch[k].rowRange(0, batch_n[k]);
    const cv::Mat X = rows.colRange(0, kRegressorSize), y = rows.col(kRegressorSize);
    cv::gemm(X, X, 1.0, xtx[k], 1.0, xtx[k], cv::GEMM_1_T);
    cv::gemm(X, y, 1.0, xty[k], 1.0, xty[k], cv::GEMM_1_T);
    batch_n[k] = 0;
  }
  void add_row(int k, const double* d, double target) {
    double* row = batch[k].ptr<double>(batch_n[k]);
    row[0] = 1.0;
    std::copy(d, d + kDescriptorSize, row + 1);
    row[kRegressorSize] = target;
    if (++batch_n[k] == batch[k].rows) flush(k);
  }
};

void solve_profiles(const std::vector<std::unique_ptr<Accumulators>>& acc, AsmModelData& data) {
  data.profile_models.assign(static_cast<size_t>(kProfileModels) * kProfileModelSize, 0.0);
  for (int k = 0; k < kProfileModels; ++k) {
    cv::Mat sum = cv::Mat::zeros(1, kProfileLength, CV_64F);
    cv::Mat outer = cv::Mat::zeros(kProfileLength, kProfileLength, CV_64F);
    int n = 0;
    for (auto& a : acc) sum += a->prof_sum[k], outer += a->prof_outer[k], n += a->prof_n[k];
    n = std::max(n, 1);
    const cv::Mat mu = sum / n;
    cv::Mat C = outer / n - mu.t() * mu;
    const double reg = g_profile_ridge * cv::trace(C)[0] / kProfileLength + 1e-3;
    C += cv::Mat::eye(kProfileLength, kProfileLength, CV_64F) * reg;
    cv::Mat Ci;
    cv::invert(C, Ci, cv::DECOMP_CHOLESKY);
    Ci = 0.5 * (Ci + Ci.t());
    double* out = &data.profile_models[static_cast<size_t>(k) * kProfileModelSize];
    std::copy(mu.begin<double>(), mu.end<double>(), out);
    std::copy(Ci.begin<double>(), Ci.end<double>(), out + kProfileLength);
  }
}

void solve_regressors(const std::vector<std::unique_ptr<Accumulators>>& acc, AsmModelData& data) {
  data.regressor_weights.assign(static_cast<size_t>(kRegressors) * kRegressorSize, 0.0);
  for (int k = 0; k < kRegressors; ++k) {
    cv::Mat xtx = cv::Mat::zeros(kRegressorSize, kRegressorSize, CV_64F);
    cv::Mat xty = cv::Mat::zeros(kRegressorSize, 1, CV_64F);
    for (auto& a : acc) xtx += a->xtx[k], xty += a->xty[k];
    const double n = std::max(1.0, xtx.at<double>(0, 0));
    const double lambda = g_ridge * cv::trace(xtx)[0] / kRegressorSize + 1e-6 * n;
    for (int e = 1; e < kRegressorSize; ++e) xtx.at<double>(e, e) += lambda;
    cv::Mat w;
    cv::solve(xtx, xty, w, cv::DECOMP_CHOLESKY);
    std::copy(w.begin<double>(), w.end<double>(), &data.regressor_weights[static_cast<size_t>(k) * kRegressorSize]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, out_path;
  int threads = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--samples" && i + 1 < argc)
      g_samples = std::max(2, std::atoi(argv[++i]));
    else if (a == "--radius" && i + 1 < argc)
      g_radius = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cap" && i + 1 < argc)
      g_cap = std::atof(argv[++i]);
    else if (a == "--ridge" && i + 1 < argc)
      g_ridge = std::atof(argv[++i]);
    else if (a == "--profile-ridge" && i + 1 < argc)
      g_profile_ridge = std::atof(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc)
      g_rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--mode-range" && i + 1 < argc)
      g_mode_range = std::atof(argv[++i]);
    else if (a == "--no-second-descent")
      g_second_descent = false;
    else if (dir.empty())
      dir = a;
    else if (out_path.empty())
      out_path = a;
    else
      dir.clear();
  }
  if (dir.empty() || out_path.empty()) {
    std::fprintf(stderr,
                 "usage: zorvi-landmarks-train FACES_DIR OUT.zrm [--threads N] [--samples N] [--radius R] "
                 "[--cap D] [--ridge F] [--profile-ridge F] [--rounds N] [--mode-range S] [--no-second-descent]\n");
    return 2;
  }
  cv::setNumThreads(1);
  const double t_start = now_s();

  // ---- faces, detector boxes and crops
  const auto list = facedet_tools::read_face_list(dir);
  const std::vector<bool> held = facedet_tools::held_out_flags(list);
  std::vector<std::string> stems;
  for (size_t i = 0; i < list.size(); ++i)
    if (!held[i]) stems.push_back(dir + "/" + list[i].base);
  if (stems.empty()) {
    std::fprintf(stderr, "no faces in %s/list.txt\n", dir.c_str());
    return 1;
  }
  std::vector<Sample> samples(2 * stems.size());
  std::vector<char> ok(samples.size(), 0);
  std::vector<BoxStats> stats(threads);
  std::vector<FaceDetHandle*> dets(threads);
  for (auto& h : dets) h = facedet_create(nullptr, nullptr);
  parallel_for(static_cast<int>(stems.size()), threads, [&](int i, int t) {
    const auto pts68f = facedet_tools::read_points(stems[i] + ".lm");
    const cv::Mat gray = cv::imread(stems[i] + ".jpg", cv::IMREAD_GRAYSCALE);
    if (pts68f.size() != 68 || gray.empty()) return;
    Pts pts68(pts68f.begin(), pts68f.end());
    for (int m = 0; m < 2; ++m) {
      cv::Mat img = gray;
      std::vector<cv::Point2f> p68 = pts68f;
      Pts p77 = map68to77(pts68);
      if (m == 1) {
        cv::flip(gray, img, 1);
        for (auto& p : p68) p.x = gray.cols - 1 - p.x;
        p77 = mirror77(p77, gray.cols);
      }
      cv::Rect box = matching_face(detect_faces(dets[t], img), p68);
      const cv::Rect2f sq = facedet_tools::face_box(p68);
      if (box.area() > 0) {
        BoxStats& s = stats[t];
        s.dx += (box.x + box.width / 2.0 - (sq.x + sq.width / 2.0)) / sq.width;
        s.dy += (box.y + box.height / 2.0 - (sq.y + sq.height / 2.0)) / sq.width;
        s.scale += box.width / sq.width;
        ++s.n;
      } else {
        ++stats[t].missed;
        box = truth_box(p68);
      }
      ok[2 * i + m] = make_sample(img, p77, box, samples[2 * i + m]);
    }
  });
  for (auto* h : dets) facedet_free(h);
  {
    BoxStats all;
    for (const auto& s : stats)
      all.dx += s.dx, all.dy += s.dy, all.scale += s.scale, all.n += s.n, all.missed += s.missed;
    const double n = std::max(all.n, 1);
    std::printf(
        "detector boxes: %d matched, %d missed (truth box used); mean dx=%.4f dy=%.4f "
        "scale=%.4f of the square box\n",
        all.n, all.missed, all.dx / n, all.dy / n, all.scale / n);
  }
  std::vector<int> use;
  for (size_t i = 0; i < samples.size(); ++i)
    if (ok[i]) use.push_back(static_cast<int>(i));
  std::printf("%zu training shapes (with mirror images), %.1f s\n", use.size(), now_s() - t_start);

  // ---- mean shape in the start placement's units (box centre, 0.95 x box / 200)
  cv::Mat mean = cv::Mat::zeros(kLandmarkCount, 2, CV_64F);
  for (int i : use) {
    const Sample& s = samples[i];
    const double cx = s.box.x + s.box.width / 2, cy = s.box.y + s.box.height / 2;
    const double fx = 200.0 / (0.95 * s.box.width), fy = 200.0 / (0.95 * s.box.height);
    for (int k = 0; k < kLandmarkCount; ++k) {
      mean.at<double>(k, 0) += (s.truth.at<double>(k, 0) - cx) * fx;
      mean.at<double>(k, 1) += (s.truth.at<double>(k, 1) - cy) * fy;
    }
  }
  mean /= static_cast<double>(use.size());

  // ---- modes after the conformance's weighted alignment
  const cv::Mat& weights = asm_conform_weights();
  cv::Mat D(static_cast<int>(use.size()), kShapeCoords, CV_64F);
  for (size_t r = 0; r < use.size(); ++r) {
    const cv::Mat& t = samples[use[r]].truth;
    const cv::Mat M = shape_align_matrix(mean, t, weights);
    cv::Mat Minv;
    cv::invert(M, Minv, cv::DECOMP_LU);
    const cv::Mat y = shape_transformed(t, Minv);
    const cv::Mat diff = y - mean;
    const cv::Mat d = diff.reshape(1, 1);
    d.copyTo(D.row(static_cast<int>(r)));
  }
  cv::Mat cov = (D.t() * D) / static_cast<double>(use.size());
  cv::Mat evals, evecs_rows;
  cv::eigen(cov, evals, evecs_rows);
  // The conformance bounds every mode at 1.5 x sqrt(eigenvalue); the variances are stored scaled
  // so that this bound is g_mode_range standard deviations.
  const double range = g_mode_range / 1.5;
  cv::Mat eigenvalues = cv::max(evals, 0.0) * (range * range);
  cv::Mat eigenvectors = evecs_rows.t();
  std::printf("modes: first eigenvalues %.2f %.2f %.2f %.2f, 20th %.3f; eye-mouth distance %.2f\n",
              eigenvalues.at<double>(0), eigenvalues.at<double>(1), eigenvalues.at<double>(2),
              eigenvalues.at<double>(3), eigenvalues.at<double>(19), asm_eye_mouth_distance(mean));

  AsmModelCore core;
  core.shape_model = asm_shape_model_build(mean, eigenvalues, eigenvectors);

  // ---- profile models and regressors from the search's own crops
  std::vector<std::unique_ptr<Accumulators>> acc(threads);
  for (auto& a : acc) a = std::make_unique<Accumulators>();
  std::atomic<int> fitted{0};
  parallel_for(static_cast<int>(use.size()), threads, [&](int u, int t) {
    const Sample& s = samples[use[u]];
    Accumulators& A = *acc[t];
    AsmModelCore c = core;
    AsmFitStart st;
    if (!asm_fit_start(st, c, s.crop, s.box, nullptr, nullptr, nullptr)) return;
    std::array<cv::Mat, kPyramidLevels> pyr;
    if (!asm_build_pyramid(st.region, st.scale, pyr)) return;
    ++fitted;
    const double ox = st.image_hints.cx - st.region_hints.cx;
    const double oy = st.image_hints.cy - st.region_hints.cy;
    cv::RNG rng(0x5eed + use[u]);
    for (int level = 0; level < kPyramidLevels; ++level) {
      const double f = st.scale / (1 << level);
      cv::Mat truth = s.truth.clone();
      truth.col(0) = (truth.col(0) - ox) * f;
      truth.col(1) = (truth.col(1) - oy) * f;
      const cv::Mat& img = pyr[level];
      for (int lm = 0; lm < kLandmarkCount; ++lm) {
        if (asm_fitter_kind(level, lm) != FitterKind::Profile) continue;
        const cv::Mat P = asm_profile_sample(img, truth, lm, kProfileLength + 4);
        const cv::Mat w = asm_subprofile(0, kProfileLength, P);
        const int k = asm_profile_model_index(level, lm);
        A.prof_sum[k] += w;
        A.prof_outer[k] += w.t() * w;
        ++A.prof_n[k];
      }
      if (level > 2) continue;
      asm_descriptor_setup(A.ctx, img, asm_descriptor_patch_size(level));
      double d[kDescriptorSize];
      for (int lm = 16; lm < kLandmarkCount; ++lm) {
        const int k = asm_regressor_index(level, lm);
        const double tx = truth.at<double>(lm, 0), ty = truth.at<double>(lm, 1);
        for (int q = 0; q < g_samples; ++q) {
          int px = static_cast<int>(std::nearbyint(tx)), py = static_cast<int>(std::nearbyint(ty));
          if (q > 0) {
            px += rng.uniform(-g_radius, g_radius + 1);
            py += rng.uniform(-g_radius, g_radius + 1);
          }
          asm_descriptor(A.ctx, px, py, d);
          A.add_row(k, d, std::min(g_cap, std::hypot(px - tx, py - ty)));
        }
      }
    }
  });
  for (auto& a : acc)
    for (int k = 0; k < kRegressors; ++k) a->flush(k);
  std::printf("%d faces through the search crops, %.1f s\n", fitted.load(), now_s() - t_start);

  AsmModelData data;
  data.mean_shape.assign(mean.begin<double>(), mean.end<double>());
  data.eigenvalues.assign(eigenvalues.begin<double>(), eigenvalues.end<double>());
  cv::Mat ev = eigenvectors.clone();
  data.eigenvectors.assign(ev.begin<double>(), ev.end<double>());
  solve_profiles(acc, data);
  solve_regressors(acc, data);
  // The tables of every finished round are written at once, so a run stopped during a replay
  // leaves the model of the last round it finished.
  auto write_tables = [&](const char* what) {
    const int status = asm_model_write_file(out_path, data);
    if (status != ASM_MODEL_OK) {
      std::fprintf(stderr, "cannot write %s: %s\n", out_path.c_str(), asm_model_status_text(status));
      return false;
    }
    std::printf("wrote %s (%s) in %.1f s\n", out_path.c_str(), what, now_s() - t_start);
    std::fflush(stdout);
    return true;
  };
  if (g_rounds > 1 && !write_tables("round 1")) return 1;

  // ---- replays of the search: the regressors also learn the candidates the fit really weighs
  for (int round = 1; round < g_rounds; ++round) {
    std::vector<double> err(use.size(), -1);
    parallel_for(static_cast<int>(use.size()), threads, [&](int u, int t) {
      const Sample& s = samples[use[u]];
      Accumulators& A = *acc[t];
      ReplayFrame fr;
      const cv::Mat shape = replay_search(
          core, data, s.crop, s.box, A.ctx, fr,
          [&](int level, int lm, int k, const double* d, int x, int y) {
            const double f = fr.scale / (1 << level);
            const double tx = (s.truth.at<double>(lm, 0) - fr.ox) * f;
            const double ty = (s.truth.at<double>(lm, 1) - fr.oy) * f;
            A.add_row(k, d, std::min(g_cap, std::hypot(x - tx, y - ty)));
          },
          g_second_descent);
      if (shape.rows != kLandmarkCount) return;
      double e = 0;
      for (int lm = 0; lm < kLandmarkCount; ++lm)
        e += std::hypot(shape.at<double>(lm, 0) - s.truth.at<double>(lm, 0),
                        shape.at<double>(lm, 1) - s.truth.at<double>(lm, 1));
      err[u] = e / kLandmarkCount / std::max(asm_eye_mouth_distance(s.truth), 1e-6);
    });
    for (auto& a : acc)
      for (int k = 0; k < kRegressors; ++k) a->flush(k);
    double sum = 0;
    int n = 0, above = 0;
    for (double e : err)
      if (e >= 0) sum += e, ++n, above += e > 0.1;
    std::printf("round %d: search error on the training faces %.4f (%d of %d above 0.1), %.1f s\n", round,
                sum / std::max(n, 1), above, n, now_s() - t_start);
    solve_regressors(acc, data);
    if (round + 1 < g_rounds) {
      const std::string what = "round " + std::to_string(round + 1);
      if (!write_tables(what.c_str())) return 1;
    }
  }
  return write_tables("final") ? 0 : 1;
}
