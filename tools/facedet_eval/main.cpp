// Measures the face detector on annotated photographs (*.jpg with a .lm file, one annotated
// face each) against OpenCV's frontal LBP cascade on the same 300-pixel gray pictures.
//
//   zorvi-facedet-eval DIR [--held-out] [--threads N] [--cascade FILE] [--verbose]
//
// A detection hits when its IoU with the annotated face's box is at least 0.5; every other
// detection counts as extra. Times are processor time of the process per picture (one thread
// unless --threads says otherwise), from the gray picture to the list of rectangles.
#include <algorithm>
#include <cmath>
#include <cstdio>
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

struct Tally {
  int images = 0, hits = 0, extra = 0;
  double ms = 0.0;
  void add(const std::vector<cv::Rect2f>& dets, const cv::Rect2f& truth, double took_ms) {
    ++images;
    ms += took_ms;
    bool hit = false;
    for (const cv::Rect2f& d : dets) {
      if (iou(d, truth) >= 0.5)
        hit = true;
      else
        ++extra;
    }
    hits += hit;
    last_hit = hit;
  }
  bool last_hit = false;
  void print(const char* name) const {
    const double n = std::max(images, 1);
    std::printf("%s recall=%.4f extra_per_image=%.4f ms_per_image=%.3f\n", name, hits / n, extra / n, ms / n);
  }
};

// Processor time of the whole process (every thread), so that other load on the machine does
// not count.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int usage() {
  std::fprintf(stderr,
               "usage: zorvi-facedet-eval DIR [--held-out] [--threads N] [--cascade FILE] "
               "[--verbose]\n"
               "  --held-out  only the faces that training leaves out (every 10th of list.txt)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, cascade_file = "/usr/share/opencv4/lbpcascades/lbpcascade_frontalface.xml";
  bool held_out = false, verbose = false;
  int threads = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--held-out")
      held_out = true;
    else if (a == "--verbose")
      verbose = true;
    else if (a == "--threads" && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cascade" && i + 1 < argc)
      cascade_file = argv[++i];
    else if (!a.empty() && a[0] != '-' && dir.empty())
      dir = a;
    else
      return usage();
  }
  if (dir.empty()) return usage();
  cv::setNumThreads(threads);

  std::string error;
  const std::vector<std::string> stems = annotated_stems(dir, held_out, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  cv::CascadeClassifier opencv;
  if (!opencv.load(cascade_file)) {
    std::fprintf(stderr, "cannot load %s\n", cascade_file.c_str());
    return 1;
  }
  FaceDetHandle* handle = facedet_create(nullptr, nullptr);
  faceengine::EngineImagePtr shrink(faceengine::engineimage_create(nullptr, 300, 300, faceengine::ENGINEIMAGE_GRAY));
  if (!handle || !shrink) return 1;

  Tally ours, theirs;
  for (const std::string& stem : stems) {
    const auto pts = read_points(stem + ".lm");
    const cv::Mat colour = cv::imread(stem + ".jpg", cv::IMREAD_COLOR);
    if (pts.empty() || colour.empty()) {
      std::fprintf(stderr, "skipped %s\n", stem.c_str());
      continue;
    }
    cv::Mat gray;
    cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
    const cv::Rect2f truth = face_box(pts);
    const VK_OFFSCREEN pic = gray_record(gray);

    std::vector<cv::Rect2f> dets;
    double t0 = cpu_ms();
    if (facedet_set_image(handle, &pic, 0) == 0) {
      const int n = facedet_run(handle, "face", nullptr);
      for (int i = 0; i < n; ++i) {
        FaceRect r;
        if (facedet_get_rect(handle, i, &r))
          dets.emplace_back(float(r.x0), float(r.y0), float(r.x1 - r.x0), float(r.y1 - r.y0));
      }
    }
    ours.add(dets, truth, cpu_ms() - t0);
    const size_t our_count = dets.size();

    dets.clear();
    t0 = cpu_ms();
    if (faceengine::engineimage_set_image(shrink.get(), &pic, 0) == 0) {
      const VK_OFFSCREEN work = faceengine::engineimage_export(shrink.get(), VK_FMT_GRAY8);
      const cv::Mat img(work.height, work.width, CV_8UC1, work.plane[0], static_cast<size_t>(work.pitch[0]));
      std::vector<cv::Rect> found;
      opencv.detectMultiScale(img, found, 1.15, 3, 0, cv::Size(24, 24));
      const double s = shrink->input_scale();
      for (const cv::Rect& r : found)
        dets.emplace_back(float(int(r.x * s)), float(int(r.y * s)), float(int(r.width * s)), float(int(r.height * s)));
    }
    theirs.add(dets, truth, cpu_ms() - t0);
    if (verbose) {
      // What a missed face looks like: its turn in the picture plane (eye line), its side in
      // working-image pixels and its mean brightness.
      cv::Point2f eye_a(0, 0), eye_b(0, 0);
      for (int k = 36; k < 42; ++k) eye_a += pts[k] / 6.0f;
      for (int k = 42; k < 48; ++k) eye_b += pts[k] / 6.0f;
      const double roll = std::atan2(eye_b.y - eye_a.y, eye_b.x - eye_a.x) * 180.0 / CV_PI;
      const cv::Rect inside = cv::Rect(truth) & cv::Rect(0, 0, gray.cols, gray.rows);
      const double light = inside.area() > 0 ? cv::mean(gray(inside))[0] : 0.0;
      std::printf("%s: zorvi %zu %s, opencv-lbp %zu, roll %.0f, side %.0f, light %.0f\n",
                  fs::path(stem).filename().c_str(), our_count, ours.last_hit ? "hit" : "MISS", dets.size(), roll,
                  truth.width / shrink->input_scale(), light);
    }
  }
  facedet_free(handle);
  std::printf("images=%d\n", ours.images);
  ours.print("zorvi");
  theirs.print("opencv-lbp");
  return 0;
}
