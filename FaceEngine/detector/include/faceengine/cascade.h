// Boosted cascade of multi-block LBP classifiers over a 24 x 24 window, and the face detector
// that scans a gray working image with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "VKOffscreen.h"

namespace faceengine {

class EngineImage;

constexpr int kFaceDetWindow = 24;

// One weak classifier's feature: a 3 x 3 grid of cell_w x cell_h cells at (x, y) in the window.
struct CascadeFeature {
  int32_t reserved0;
  int32_t x, y, cell_w, cell_h;
  int32_t reserved1;
};

// Constant model data. Weights: for each weak classifier in stage order, bins[stage] floats.
struct CascadeModel {
  int32_t stage_count;
  const int32_t* bins;         // per stage
  const int32_t* weak_counts;  // per stage
  const float* thresholds;     // per stage: stage threshold, cumulative threshold
  const CascadeFeature* features;
  const float* weights;
};

// The trained "face" model (data in Resources/facedet_face.inc).
extern const CascadeModel facedet_face_model;

struct DetectorRegistrar {
  std::string name;
  const CascadeModel* model;
};

// The "face" registrar, created once on first use.
const DetectorRegistrar* facedet_info();

struct ScaleStep {
  double scale;
  int step_x, step_y;
};

class ScaleIterator {
 public:
  virtual ~ScaleIterator() = default;
  virtual ScaleStep first() = 0;
  virtual ScaleStep next() = 0;
  virtual bool done() const = 0;
};

// Scales from 12.5 down to 1.0 by a factor of 1 / 1.15; windows step 1 pixel above scale 2,
// else 2 pixels.
class GeometricScaleIterator : public ScaleIterator {
 public:
  GeometricScaleIterator(double step = 1.15, double min_scale = 1.0, double max_scale = 12.5);
  ScaleStep first() override;
  ScaleStep next() override;
  bool done() const override;

 private:
  ScaleStep current() const;
  double factor_;
  double min_scale_, max_scale_;
  double scale_;
};

// What one scan did at one scale (kept for inspection).
struct ScanLevel {
  double scale;
  int width, height;  // the scaled image
  int windows;        // windows evaluated
  int accepted;
};

class CascadeScanner {
 public:
  CascadeScanner(const CascadeModel* model, ScaleIterator* scales);
  const CascadeModel& model() const { return *model_; }
  void set_scale_iterator(ScaleIterator* scales) { scales_ = scales; }
  // Appends every accepted window of every scale, in working-image pixels. Each scale's
  // resized image goes to `scaled` (the scanner's own buffer when null). Windows that lie wholly
  // inside `skip` (when given) are not evaluated.
  void collect(const cv::Mat& gray, std::vector<cv::Rect>& out, std::vector<ScanLevel>* log, cv::Mat* scaled = nullptr,
               const cv::Rect* skip = nullptr);

 private:
  // The scan buffer of one scale: the integral image itself when windows step 1 pixel, else
  // its columns dealt into `step` planes (column X to plane X % step, place X / step), so
  // that the windows of a row lie 1 value apart in every case.
  const int32_t* prepare_lanes(int step);
  void prepare_offsets(int row_stride, int step, ptrdiff_t plane);
  // Decision for one window from stage `stage` on (classifier `c`, running sum `sum`).
  bool accept_from(const int32_t* window, int stage, int c, float sum) const;
  // Decisions for a group of neighbouring windows at window, window + 1, ... of the scan
  // buffer (bit i: window i accepted).
  int accept_lanes(const int32_t* window) const;

  const CascadeModel* model_;
  ScaleIterator* scales_;
  cv::Mat scaled_;
  cv::Mat integral_;
  std::vector<int32_t> lanes_;    // integral columns dealt into planes (steps above 1)
  int lanes_stride_ = 0;          // values per row of the scan buffer
  std::vector<int32_t> offsets_;  // 16 scan-buffer offsets per weak classifier
  std::vector<int32_t> stage_end_;
  std::vector<size_t> weight_begin_;  // first weight of each classifier
  int offsets_stride_ = -1, offsets_step_ = 0;
  ptrdiff_t offsets_plane_ = 0;
};

class DetectorBase {
 public:
  virtual ~DetectorBase() = default;
  virtual const DetectorRegistrar* info() const = 0;
};

class CascadeDetector : public DetectorBase {
 public:
  const DetectorRegistrar* info() const override { return nullptr; }

 protected:
  std::unique_ptr<CascadeScanner> scanner_;
};

class FaceDetector : public CascadeDetector {
 public:
  // Null when the "face" registrar has no name.
  static std::unique_ptr<FaceDetector> create();
  // A detector over another model (tests); null uses the registrar's.
  explicit FaceDetector(const CascadeModel* model = nullptr);
  const DetectorRegistrar* info() const override;

  // Scans a gray working image; rectangles are multiplied by inv_scale into input pixels.
  int detect(const cv::Mat& gray, double inv_scale, cv::Mat* scaled = nullptr);

  std::vector<cv::Rect> candidates;  // after detect: the faces, largest first
  std::vector<ScanLevel> scan_log;   // the upright scan's scales
  // When the upright scan finds nothing, the image is scanned again turned by each angle of
  // kTurnedScanDegrees, for faces tilted in the picture plane.
  bool turned_scan = true;
  // That scan alone: appends the faces of the turned images to `candidates`, in the frame of
  // `gray` (working-image pixels, grouped and clipped, not sorted).
  void scan_turned(const cv::Mat& gray);
  // When the turned scans find nothing either, the windows that reach past the picture's edge
  // are scanned too, for faces that the edge cuts (a chin below the bottom edge).
  bool edge_scan = true;
  // That scan alone: the image with its edge pixels repeated outwards is scanned at the scales
  // from 12.5 down to kEdgeScanMinScale, only the windows that reach past the picture's edge;
  // they are grouped with `inner`, the upright scan's windows at those scales, and the faces
  // whose centre lies in `gray` appended to `candidates` (working-image pixels, clipped, not
  // sorted).
  void scan_edges(const cv::Mat& gray, const std::vector<cv::Rect>& inner);

 private:
  cv::Mat turned_;
  cv::Mat padded_;
  std::vector<cv::Rect> inner_;
  const CascadeModel* model_;
  GeometricScaleIterator iterator_;
  ScaleIterator* scales_;
};

// -2 when the detector or the image is null; else the number of faces in the image's
// current working image. The last two arguments are not used.
int facedet_detect(FaceDetector* detector, EngineImage* image, void* unused0 = nullptr, void* unused1 = nullptr);
// 0 when the detector or out is null or index is outside 0 .. count - 1; else writes the
// face as (x0, y0, x1, y1) and returns 1.
int facedet_rect_at(const FaceDetector* detector, int index, FaceRect* out);

// Reference evaluation of one window of an integral image (CV_32S).
bool facedet_eval_window(const CascadeModel& model, const cv::Mat& integral, int x, int y);
double facedet_lbp_code(const cv::Mat& integral, const CascadeFeature& feature, int x, int y);
// Clusters with cv::groupRectangles (kGroupThreshold, 0.2) and clips to the region.
void facedet_group_rects(std::vector<cv::Rect>& rects, const cv::Rect& region);
// The clipping alone: a rectangle reaching left of or above the region is moved in (its size
// kept), one reaching past the right or bottom edge is cut there.
void facedet_group_rects_clip(std::vector<cv::Rect>& rects, const cv::Rect& region);

// The extra scan for tilted faces: the angles in degrees, the smallest scale scanned (faces of
// 98 working pixels and more; the small scales hold most of the windows) and the factor on
// |cos| + |sin| of the angle by which the side of a face found turned grows (the square around
// a tilted face's points is larger than around the upright face).
inline constexpr double kTurnedScanDegrees[] = {13.0, -13.0};
inline constexpr double kTurnedScanMinScale = 4.0;
inline constexpr double kTurnedBoxShrink = 0.96;
// The scan for faces cut by the picture's edge: the edge pixels are repeated outwards by
// kEdgeScanPadPercent of the longer side, and the scales go from 12.5 down to kEdgeScanMinScale
// (faces of 98 working pixels and more).
inline constexpr int kEdgeScanPadPercent = 10;
inline constexpr double kEdgeScanMinScale = 4.0;
// Grouping: a cluster counts when it holds more than kGroupThreshold windows.
inline constexpr int kGroupThreshold = 5;
// `gray` turned by `degrees` about its centre into an image of the same size (bilinear, the
// edge pixels repeated beyond the picture).
void facedet_turn_image(const cv::Mat& gray, double degrees, cv::Mat& out);
// A rectangle found on the image turned by `degrees` back into the upright image's frame: its
// centre turned back, its side grown for the tilt.
cv::Rect facedet_turn_back(const cv::Rect& r, double degrees, const cv::Size& image);
// Drops every rectangle of which more than `share` of the area lies in one kept before it
// (the list sorted largest first): a second box on part of the same face, such as its chin.
// The detector drops at kCoveredShare.
void facedet_drop_covered(std::vector<cv::Rect>& rects, double share);
inline constexpr double kCoveredShare = 0.2;
// Largest area first; equal areas by y, then x.
void facedet_sort_rects(std::vector<cv::Rect>& rects);
// Working-image rectangles to input pixels: x, y, width and height times inv_scale, truncated.
void facedet_map_rects(std::vector<cv::Rect>& rects, double inv_scale);
// A face on the upright working image (input-scaled pixels) back into the frame of a picture
// turned `angle` degrees clockwise; `scale` is input pixels per working pixel and
// width x height the upright working image. Angles other than 90, 180, 270 leave it.
FaceRect facedet_rotate_rect(const FaceRect& upright, int angle, double scale, int width, int height);

}  // namespace faceengine
