// Time and accuracy of the face detector on whole photographs, against OpenCV's frontal LBP
// cascade at the same settings on the same working image, one thread.
//
//   facedetector_photos_bench [FACES_DIR [NEGATIVES_DIR]] [--passes N] [--verbose]
//
// Folders default to $ZORVI_FACES_DIR and $ZORVI_NEGATIVES_DIR. The faces are the held-out
// samples of FACES_DIR/list.txt (every 10th), each photograph whole; its .lm points give the
// one annotated face, which a detection finds at IoU >= 0.5. Every other detection is extra
// (a crop may show other, unannotated faces: they count as extra for both detectors alike).
// Every .jpg of NEGATIVES_DIR has no face: all its detections are extra.
//
// Times are the thread's processor time from the gray photograph to the list of rectangles
// (shrinking to the working image included, for both). The two detectors alternate photo by
// photo so that load on the machine falls on both alike; each photo's time is the least of
// N passes. Without data the program says so and exits 0.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "face_data.h"
#include "faceengine/engineimage.h"
#include "faceengine/facedet.h"
#include "gray_record.h"

namespace fs = std::filesystem;
using namespace facedet_tools;

namespace {

constexpr char kOpenCvCascade[] = "/usr/share/opencv4/lbpcascades/lbpcascade_frontalface.xml";

struct Photo {
  std::string name;
  cv::Mat gray;
  bool has_truth = false;
  cv::Rect2f truth;
};

double thread_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Colour decoded, then turned gray as the evaluation tool does.
cv::Mat read_gray(const std::string& path) {
  const cv::Mat colour = cv::imread(path, cv::IMREAD_COLOR);
  cv::Mat gray;
  if (!colour.empty()) cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

std::vector<Photo> load_faces(const std::string& dir) {
  std::vector<Photo> out;
  std::string error;
  for (const std::string& stem : annotated_stems(dir, /*held_out=*/true, &error)) {
    const auto pts = read_points(stem + ".lm");
    const cv::Mat gray = read_gray(stem + ".jpg");
    if (pts.empty() || gray.empty()) continue;
    out.push_back({fs::path(stem).filename().string(), gray, true, face_box(pts)});
  }
  return out;
}

std::vector<Photo> load_negatives(const std::string& dir) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".jpg") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  std::vector<Photo> out;
  for (const std::string& p : paths) {
    const cv::Mat gray = read_gray(p);
    if (!gray.empty()) out.push_back({fs::path(p).filename().string(), gray, false, {}});
  }
  return out;
}

// Detections in photograph pixels.
using Boxes = std::vector<cv::Rect2f>;

class Ours {
 public:
  Ours() : handle_(facedet_create(nullptr, nullptr)) {}
  ~Ours() { facedet_free(handle_); }
  bool ok() const { return handle_ != nullptr; }
  void detect(const cv::Mat& gray, Boxes& out) {
    out.clear();
    const VK_OFFSCREEN pic = gray_record(gray);
    if (facedet_set_image(handle_, &pic, 0) != 0) return;
    const int n = facedet_run(handle_, "face", nullptr);
    for (int i = 0; i < n; ++i) {
      FaceRect r;
      if (facedet_get_rect(handle_, i, &r))
        out.emplace_back(float(r.x0), float(r.y0), float(r.x1 - r.x0), float(r.y1 - r.y0));
    }
  }

 private:
  FaceDetHandle* handle_;
};

// OpenCV's cascade on the working image the engine makes (at most 300 x 300), with the
// settings of the engine's own scan: factor 1.15, 3 neighbours, 24-pixel smallest window.
class Theirs {
 public:
  Theirs() : shrink_(faceengine::engineimage_create(nullptr, 300, 300, faceengine::ENGINEIMAGE_GRAY)) {
    loaded_ = cascade_.load(kOpenCvCascade);
  }
  bool ok() const { return loaded_ && shrink_; }
  void detect(const cv::Mat& gray, Boxes& out) {
    out.clear();
    const VK_OFFSCREEN pic = gray_record(gray);
    if (faceengine::engineimage_set_image(shrink_.get(), &pic, 0) != 0) return;
    const VK_OFFSCREEN w = faceengine::engineimage_export(shrink_.get(), VK_FMT_GRAY8);
    const cv::Mat work(w.height, w.width, CV_8UC1, w.plane[0], static_cast<size_t>(w.pitch[0]));
    cascade_.detectMultiScale(work, found_, 1.15, 3, 0, cv::Size(24, 24));
    const double s = shrink_->input_scale();
    for (const cv::Rect& r : found_)
      out.emplace_back(float(int(r.x * s)), float(int(r.y * s)), float(int(r.width * s)), float(int(r.height * s)));
  }

 private:
  cv::CascadeClassifier cascade_;
  faceengine::EngineImagePtr shrink_;
  std::vector<cv::Rect> found_;
  bool loaded_ = false;
};

struct Tally {
  int photos = 0, truths = 0, hits = 0, extra = 0;
  double ms = 0.0;
  void add(const Photo& p, const Boxes& dets) {
    ++photos;
    truths += p.has_truth;
    bool hit = false;
    for (const cv::Rect2f& d : dets) {
      if (p.has_truth && !hit && iou(d, p.truth) >= 0.5)
        hit = true;
      else
        ++extra;
    }
    hits += hit;
  }
};

struct Result {
  Tally ours, theirs;
};

Result run(const std::vector<Photo>& photos, Ours& ours, Theirs& theirs, int passes, bool verbose) {
  Result r;
  Boxes a, b;
  for (const Photo& p : photos) {
    double best_a = 1e30, best_b = 1e30;
    for (int k = 0; k < passes; ++k) {
      double t0 = thread_ms();
      ours.detect(p.gray, a);
      best_a = std::min(best_a, thread_ms() - t0);
      t0 = thread_ms();
      theirs.detect(p.gray, b);
      best_b = std::min(best_b, thread_ms() - t0);
    }
    r.ours.add(p, a);
    r.ours.ms += best_a;
    r.theirs.add(p, b);
    r.theirs.ms += best_b;
    if (verbose)
      std::printf("  %-36s %4dx%-4d zorvi %zu (%.2f ms)  opencv %zu (%.2f ms)\n", p.name.c_str(), p.gray.cols,
                  p.gray.rows, a.size(), best_a, b.size(), best_b);
  }
  return r;
}

void report(const char* set, const Result& r) {
  const double n = std::max(r.ours.photos, 1);
  std::printf("%s: %d photos\n", set, r.ours.photos);
  for (const auto& [name, t] : {std::pair{"zorvi ", &r.ours}, std::pair{"opencv", &r.theirs}}) {
    std::printf("  %s  %7.3f ms/photo", name, t->ms / n);
    if (t->truths) std::printf("  recall %.4f (%d/%d)", double(t->hits) / t->truths, t->hits, t->truths);
    std::printf("  extra %d (%.4f/photo)\n", t->extra, t->extra / n);
  }
  std::printf("  speed ratio (opencv time / zorvi time) %.2f\n", r.theirs.ms / std::max(r.ours.ms, 1e-9));
}

int usage() {
  std::fprintf(stderr,
               "usage: facedetector_photos_bench [FACES_DIR [NEGATIVES_DIR]] [--passes N] "
               "[--verbose]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string faces_dir = env_or("ZORVI_FACES_DIR", ""), neg_dir = env_or("ZORVI_NEGATIVES_DIR", "");
  int passes = 3, positional = 0;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--verbose")
      verbose = true;
    else if (a == "--passes" && i + 1 < argc)
      passes = std::max(1, std::atoi(argv[++i]));
    else if (!a.empty() && a[0] != '-' && positional == 0)
      faces_dir = a, ++positional;
    else if (!a.empty() && a[0] != '-' && positional == 1)
      neg_dir = a, ++positional;
    else
      return usage();
  }
  cv::setNumThreads(1);

  const std::vector<Photo> faces = faces_dir.empty() ? std::vector<Photo>{} : load_faces(faces_dir);
  const std::vector<Photo> negatives = neg_dir.empty() ? std::vector<Photo>{} : load_negatives(neg_dir);
  if (faces.empty() && negatives.empty()) {
    std::printf(
        "no photographs (set ZORVI_FACES_DIR / ZORVI_NEGATIVES_DIR or pass the folders):"
        " skipped\n");
    return 0;
  }
  Ours ours;
  Theirs theirs;
  if (!ours.ok() || !theirs.ok()) {
    std::printf("%s is missing: skipped\n", ours.ok() ? kOpenCvCascade : "the face detector");
    return 0;
  }

  Result all;
  auto merge = [&all](const Result& r) {
    for (auto [to, from] : {std::pair{&all.ours, &r.ours}, std::pair{&all.theirs, &r.theirs}}) {
      to->photos += from->photos, to->truths += from->truths, to->hits += from->hits;
      to->extra += from->extra, to->ms += from->ms;
    }
  };
  if (!faces.empty()) {
    const Result r = run(faces, ours, theirs, passes, verbose);
    report("faces (held out, whole photographs)", r);
    merge(r);
  }
  if (!negatives.empty()) {
    const Result r = run(negatives, ours, theirs, passes, verbose);
    report("negatives", r);
    merge(r);
  }
  if (!faces.empty() && !negatives.empty()) report("all photographs", all);
  return 0;
}
