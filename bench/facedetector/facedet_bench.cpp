// Time of one detection on the sample portrait (512 x 512 gray, shrunk to 300 x 300), with
// OpenCV's frontal LBP cascade on the same working image for comparison. One thread.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

#include "faceengine/engineimage.h"
#include "faceengine/facedet.h"
#include "gray_record.h"

namespace {

cv::Mat portrait() {
  const char* dir = std::getenv("ZORVI_RESOURCES");
  return cv::imread(std::string(dir ? dir : ZORVI_RESOURCE_DIR) + "/astronaut.png", cv::IMREAD_GRAYSCALE);
}

// Argument: how far the picture is turned clockwise (the detector turns it back).
void BM_FaceDetPortrait(benchmark::State& state) {
  // One OpenCV thread for this benchmark. The rotation and the cascade comparison below both run
  // on OpenCV's side single-threaded.
  cv::setNumThreads(1);
  const cv::Mat upright = portrait();
  cv::Mat img;
  // Only argument 90 turns the picture; 0 keeps it upright. The same value goes to
  // facedet_set_image as the angle the detector turns back.
  if (state.range(0) == 90)
    cv::rotate(upright, img, cv::ROTATE_90_CLOCKWISE);
  else
    img = upright;
  // The record is built once, outside the loop, so only setting the image and running the detector
  // are timed.
  const VK_OFFSCREEN pic = facedet_tools::gray_record(img);
  FaceDetHandle* h = facedet_create(nullptr, nullptr);
  int faces = 0;
  for (auto _ : state) {
    // Setting the image sits inside the loop, so each iteration pays for the detector's shrink to
    // its working image as well as the scan.
    facedet_set_image(h, &pic, static_cast<int>(state.range(0)));
    faces = facedet_run(h, "face", nullptr);
    benchmark::DoNotOptimize(faces);
  }
  // faces keeps the count from the last iteration. A fast time beside 0 faces means nothing was
  // found.
  state.counters["faces"] = faces;
  facedet_free(h);
}
BENCHMARK(BM_FaceDetPortrait)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_OpenCvLbpPortrait(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::CascadeClassifier cascade;
  if (!cascade.load("/usr/share/opencv4/lbpcascades/lbpcascade_frontalface.xml")) {
    state.SkipWithError("opencv-data's lbpcascade_frontalface.xml is missing");
    return;
  }
  const cv::Mat img = portrait();
  const VK_OFFSCREEN pic = facedet_tools::gray_record(img);
  // The cascade scans the engine's own 300 x 300 gray working image, so both detectors see the
  // same pixels.
  faceengine::EngineImagePtr shrink(faceengine::engineimage_create(nullptr, 300, 300, faceengine::ENGINEIMAGE_GRAY));
  std::vector<cv::Rect> found;
  for (auto _ : state) {
    // Re-shrinking every iteration puts the shrink into OpenCV's time too, as it is in
    // BM_FaceDetPortrait.
    faceengine::engineimage_set_image(shrink.get(), &pic, 0);
    const VK_OFFSCREEN w = faceengine::engineimage_export(shrink.get(), VK_FMT_GRAY8);
    // The Mat wraps the exported plane without copying. It uses pitch[0] as its row step, so
    // padded rows are read correctly.
    const cv::Mat work(w.height, w.width, CV_8UC1, w.plane[0], static_cast<size_t>(w.pitch[0]));
    // Scale step 1.15, at least 3 neighbouring hits and a 24 x 24 smallest window. found is
    // reused, and each call replaces its contents.
    cascade.detectMultiScale(work, found, 1.15, 3, 0, cv::Size(24, 24));
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["faces"] = static_cast<double>(found.size());
}
BENCHMARK(BM_OpenCvLbpPortrait)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
