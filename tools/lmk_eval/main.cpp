// Measures the 77-point landmark fit on annotated photographs (*.jpg with a .lm file of 68
// points): the face is found by our detector as the application finds it (or, with --truth-box,
// the box is derived from the points as training derives it), fitted through lmk_detect and
// lmk_get, and the points that correspond directly to 68-point ones are compared.
//
//   zorvi-landmarks-eval [--truth-box] [--held-out] [--model FILE] [--verbose] DIR
//
// Error of a face: mean point distance / distance of the two outer eye corners. A face the
// detector misses, or with an error above 0.10, is a failure. The last line is
//   nme=N failure_rate=F ms_per_face=T faces=K
// (nme over the faces fitted, ms_per_face the fit through the interface on this thread).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "faceengine/asm_model.h"
#include "faceengine/lmk.h"
#include "lmk_data.h"

namespace fs = std::filesystem;
using namespace lmk_tools;

namespace {

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int usage() {
  std::fprintf(stderr,
               "usage: zorvi-landmarks-eval [--truth-box] [--held-out] [--model FILE] "
               "[--verbose] DIR\n"
               "  --truth-box  start from the box derived from the points, not the detector\n"
               "  --held-out   only the faces training leaves out (every 10th of list.txt)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, model;
  bool truth = false, held_out = false, verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--truth-box")
      truth = true;
    else if (a == "--held-out")
      held_out = true;
    else if (a == "--verbose")
      verbose = true;
    else if (a == "--model" && i + 1 < argc)
      model = argv[++i];
    else if (!a.empty() && a[0] != '-' && dir.empty())
      dir = a;
    else
      return usage();
  }
  if (dir.empty()) return usage();
  cv::setNumThreads(1);
  if (!model.empty()) {
    const int st = faceengine::asm_model_init_from(model);
    if (st != faceengine::ASM_MODEL_OK) {
      std::fprintf(stderr, "cannot load %s: %s\n", model.c_str(), faceengine::asm_model_status_text(st));
      return 1;
    }
  }

  std::string listError;
  const std::vector<std::string> stems = facedet_tools::annotated_stems(dir, held_out, &listError);
  if (!listError.empty()) {
    std::fprintf(stderr, "%s\n", listError.c_str());
    return 1;
  }

  FaceDetHandle* det = facedet_create(nullptr, nullptr);
  LandmarkHandle* lmk = lmk_create(2, nullptr);
  if (!det || !lmk || lmk_set(lmk, "landmark-type", "default") != 0) {
    std::fprintf(stderr, "cannot create the engine handles\n");
    return 1;
  }
  int faces = 0, missed = 0, fit_failed = 0, failures = 0, fitted = 0;
  double err_sum = 0, ms_sum = 0, det_ms = 0;
  std::vector<double> xy(2 * faceengine::kLandmarkCount);
  for (const std::string& stem : stems) {
    const auto p68 = facedet_tools::read_points(stem + ".lm");
    const cv::Mat gray = cv::imread(stem + ".jpg", cv::IMREAD_GRAYSCALE);
    if (p68.size() != 68 || gray.empty()) {
      std::fprintf(stderr, "skipped %s\n", stem.c_str());
      continue;
    }
    ++faces;
    cv::Rect box;
    if (truth) {
      box = truth_box(p68);
    } else {
      const double t0 = cpu_ms();
      box = matching_face(detect_faces(det, gray), p68);
      det_ms += cpu_ms() - t0;
    }
    box &= cv::Rect(0, 0, gray.cols, gray.rows);
    if (box.area() <= 0) {
      ++missed;
      ++failures;
      if (verbose) std::printf("%s missed\n", stem.c_str());
      continue;
    }
    const VK_OFFSCREEN pic = gray_record(gray);
    const double t0 = cpu_ms();
    int st =
        lmk_detect(lmk, &pic, FacePoint{box.x, box.y}, FacePoint{box.x + box.width, box.y + box.height}, nullptr, 0);
    if (st == 0) st = lmk_get(lmk, "landmarks", xy.data());
    ms_sum += cpu_ms() - t0;
    if (st != 0) {
      ++fit_failed;
      ++failures;
      if (verbose) std::printf("%s fit status %d\n", stem.c_str(), st);
      continue;
    }
    const double iod = std::hypot(p68[36].x - p68[45].x, p68[36].y - p68[45].y);
    double e = 0;
    for (const auto& [a, b] : direct_pairs()) e += std::hypot(xy[2 * a] - p68[b].x, xy[2 * a + 1] - p68[b].y);
    e /= direct_pairs().size() * std::max(iod, 1e-6);
    ++fitted;
    err_sum += e;
    if (e > 0.10) ++failures;
    if (verbose) std::printf("%s nme=%.4f\n", stem.c_str(), e);
  }
  lmk_free(lmk);
  facedet_free(det);
  const double n = std::max(faces, 1);
  std::printf("missed=%d fit_failed=%d detector_ms_per_face=%.3f\n", missed, fit_failed, det_ms / n);
  std::printf("nme=%.4f failure_rate=%.4f ms_per_face=%.3f faces=%d\n", err_sum / std::max(fitted, 1), failures / n,
              ms_sum / std::max(fitted + fit_failed, 1), faces);
  return 0;
}
