// Aligners: the face crop (face box from a rectangle or from eye and mouth points, a larger crop
// around it turned upright and shrunk into a gray working image) and the fit on it, with the
// points mapped back to picture pixels.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "VKOffscreen.h"
#include "faceengine/asm_model.h"
#include "faceengine/engineimage.h"
#include "faceengine/imgconv.h"

namespace faceengine {

constexpr int kAlignerMaxWidth = 200;
constexpr int kAlignerMaxHeight = 300;
// Smallest face box side, in working pixels, that the fit accepts.
constexpr int kMinWorkingFace = 8;
constexpr int kPointNotGiven = 99999;

struct IntRect {
  int x = 0, y = 0, width = 0, height = 0;
};
struct IntPoint {
  int x = kPointNotGiven, y = kPointNotGiven;
};

// Crop geometry in the upright frame, before anything is cut.
struct CropPlan {
  IntRect face_box;      // upright picture pixels, then relative to the crop
  IntRect crop;          // upright picture pixels (even width and height)
  IntRect crop_picture;  // the crop in the picture's own frame
};

// Face box (upright frame, W' x H') of a face rectangle given in upright pixels.
IntRect face_box_from_rect(const IntRect& upright_rect, int W, int H);
// The crop around a face box (upright frame); false when nothing is left to crop.
bool crop_around_box(CropPlan& plan, const IntRect& box, int W, int H, int rotation);
// A rectangle of the picture's frame in the upright frame (and back).
IntRect rect_to_upright(const IntRect& r, int W, int H, int rotation);
IntRect rect_from_upright(const IntRect& r, int W, int H, int rotation);
IntPoint point_to_upright(const IntPoint& p, int W, int H, int rotation);

class FaceCropper {
 public:
  FaceCropper();
  virtual ~FaceCropper();

  // ENGINE_OK, or ENGINE_BAD_ARGUMENT when the rectangle leaves nothing to fit (nothing changed).
  int prepare_rect(const VK_OFFSCREEN& picture, const IntRect& rect, int rotation);
  int prepare_points(const VK_OFFSCREEN& picture, const IntRect& rect, IntPoint eye_a, IntPoint eye_b, IntPoint mouth,
                     int rotation);
  void set_max_size(int width, int height);

  // Working-crop pixels to picture pixels (turned back, scaled, clamped to the picture).
  void map_to_picture(double x, double y, double* X, double* Y) const;

  const TwoPlaneImage& crop_view() const { return crop_view_; }
  const IntRect& face_box() const { return face_box_; }
  const IntRect& face_rect() const { return face_rect_; }
  double scale() const { return scale_; }
  int rotation() const { return rotation_; }
  int picture_width() const { return picture_width_; }
  int picture_height() const { return picture_height_; }
  int crop_origin_x() const { return crop_x_; }
  int crop_origin_y() const { return crop_y_; }
  const IntPoint& eye_a() const { return eye_a_; }
  const IntPoint& eye_b() const { return eye_b_; }
  const IntPoint& mouth() const { return mouth_; }
  bool prepared() const { return !crop_view_.empty(); }

 protected:
  // Cuts the planned crop out of the picture, shrinks it and sets the face box in working
  // pixels. ENGINE_BAD_ARGUMENT (nothing changed) when the working face is too small.
  int cut(const VK_OFFSCREEN& picture, const CropPlan& plan, int rotation);

  TwoPlaneImage crop_view_;
  IntRect face_box_;
  IntRect face_rect_;
  IntPoint eye_a_, eye_b_, mouth_;
  std::array<IntPoint, 16> fast16_{};
  double scale_ = 1.0;
  int rotation_ = 0;
  int picture_width_ = 0, picture_height_ = 0;
  int crop_x_ = 0, crop_y_ = 0;  // picture frame
  int upright_crop_x_ = 0, upright_crop_y_ = 0;
  int max_width_ = kAlignerMaxWidth, max_height_ = kAlignerMaxHeight;
  EngineImagePtr scaler_;
};

// Stores a copy of the points it is given.
class PointFilter {
 public:
  virtual ~PointFilter() = default;
  virtual const std::vector<double>& filter(const cv::Mat& image, const double* points, int n);

 protected:
  std::vector<double> points_;
};
class PointFilter77 final : public PointFilter {};

class Aligner : public FaceCropper {
 public:
  virtual bool fit() = 0;
  // The hint points (3) / the 16 fast points in picture pixels.
  virtual const double* fast_points();
  virtual const double* fast16_points();
  virtual int point_count() const = 0;
  virtual cv::Mat triangles() const = 0;
  virtual cv::Mat connections() const = 0;
  virtual const double* points() const = 0;
  int image_width() const { return picture_width_; }
  int image_height() const { return picture_height_; }
  virtual int copy_group(int slot, double* out) const = 0;  // 12 slots; 0 pairs when missing
  virtual int group_size(int slot) const = 0;

 protected:
  std::array<double, 6> fast_out_{};
  std::array<double, 32> fast16_out_{};
};

// Holds no model: every fit fails; only the fast modes give points.
class LightAligner final : public Aligner {
 public:
  bool fit() override { return false; }
  int point_count() const override { return 0; }
  cv::Mat triangles() const override { return cv::Mat(); }
  cv::Mat connections() const override { return cv::Mat(); }
  const double* points() const override { return nullptr; }
  int copy_group(int, double*) const override { return 0; }
  int group_size(int) const override { return 0; }

 private:
  PointFilter filter_;
};

class Aligner77 final : public Aligner {
 public:
  Aligner77();
  ~Aligner77() override;
  bool fit() override;
  int point_count() const override { return kLandmarkCount; }
  cv::Mat triangles() const override;
  cv::Mat connections() const override;
  const double* points() const override { return landmarks_.empty() ? nullptr : landmarks_.data(); }
  int copy_group(int slot, double* out) const override;
  int group_size(int slot) const override;
  // Load status of the model (ASM_MODEL_OK when the tables are there).
  int model_status() const { return model_status_; }
  AsmModel* model() { return reinterpret_cast<AsmModel*>(model_storage_); }
  const AsmModel* model() const { return reinterpret_cast<const AsmModel*>(model_storage_); }

 private:
  alignas(AsmModel) unsigned char model_storage_[sizeof(AsmModel)];
  int model_status_ = ASM_MODEL_MISSING;
  std::vector<double> landmarks_;  // 154, made by the first successful fit
  PointFilter77 filter_;
};

}  // namespace faceengine
