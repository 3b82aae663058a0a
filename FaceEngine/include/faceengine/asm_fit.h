// The landmark fit: the two fitter kinds (gray-value profiles along the whisker, regressors over
// a gradient-histogram descriptor), the descriptor and its per-level cache, and the search over
// the four-level pyramid.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "faceengine/asm_model.h"

namespace faceengine {

// ---------------------------------------------------------------- descriptor

constexpr int kDescriptorRows = 4;
constexpr int kDescriptorCols = 5;
constexpr int kDescriptorBins = 8;

// Gradient images of one pyramid level and the patch tables of its patch size. The fit uses a
// process-wide instance per level; tools may keep their own (one per thread).
struct DescriptorContext {
  int m = 0;     // patch side
  cv::Mat gray;  // the level image, 8-bit
  // Per pixel: the lower of the two orientation bins (0-7; -1 where the gradient is 0) and the
  // gradient magnitude's shares of that bin and the next (their sum is the magnitude).
  cv::Mat bin;    // CV_8S
  cv::Mat split;  // CV_64FC2
  // Rows of the two images above that are computed: a fit reads only the rows around the face,
  // so each row is computed when a patch first needs it (asm_descriptor_rows).
  std::vector<uint8_t> row_ready;
  std::vector<int> vcell, hcell;
  std::vector<double> vfrac, hfrac, weight;
  // Per entry: histogram offset of its top-left cell and the four cell shares times the
  // Gaussian weight (top-left, top-right, bottom-left, bottom-right).
  std::vector<int> cell_offset;
  std::vector<std::array<double, 4>> share;
  // Working histogram, reused from call to call.
  std::array<double, 6 * 7 * 9> hist{};
};

using Descriptor = std::array<double, kDescriptorSize>;

// Key of pixel (x, y): (y << 16) | (x & 0xfffe), computed unsigned in 32 bits.
inline uint32_t asm_descriptor_key(int x, int y) {
  return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xfffeu);
}

// Descriptors of one level by position key: a table over the level's pixel pairs (x, x + 1 share
// a key) and a map for keys outside the image. A descriptor keeps its place until clear(), and
// the storage is kept for the next level.
class DescriptorCache {
 public:
  // The descriptor under the key of (x, y), computed at (x, y) with ctx when the key is new.
  const double* get(DescriptorContext& ctx, int x, int y);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

 private:
  static constexpr size_t kChunk = 64;
  double* slot_data(int32_t index) { return chunks_[index / kChunk][index % kChunk].data(); }

  std::vector<std::unique_ptr<Descriptor[]>> chunks_;
  size_t size_ = 0;
  std::vector<int32_t> table_;  // per key inside the image: index of its descriptor, or -1
  int table_cols_ = 0, table_rows_ = 0;
  std::unordered_map<uint32_t, int32_t> outside_;
};

// Gradient images of `level_image` (8-bit, one channel) and the patch tables for side m.
void asm_descriptor_setup(DescriptorContext& ctx, const cv::Mat& level_image, int m);
// Computes the gradient rows y0..y1 (clipped to the image) that are not computed yet.
void asm_descriptor_rows(DescriptorContext& ctx, int y0, int y1);
// Patch size of a level (19, 13, 7 for levels 0-2).
inline int asm_descriptor_patch_size(int level) { return 19 - 6 * level; }
// The 160 elements at the rounded pixel of (x, y).
void asm_descriptor(DescriptorContext& ctx, double x, double y, double* out);
cv::Mat asm_descriptor(DescriptorContext& ctx, double x, double y);

// The fit's process-wide context and cache of the current level (each of levels 0-2 has its own).
DescriptorContext& asm_descriptor_context();
DescriptorCache& asm_descriptor_cache();
// Makes a level (0-2) current, prepares its context and clears its cache; level 3 changes
// nothing.
void asm_descriptor_level(const cv::Mat& level_image, int level);
// Makes a level (0-2) that asm_descriptor_level prepared current again, its cache kept.
void asm_descriptor_resume(int level);

// Score of a regressor row (bias, then 160 weights) on a descriptor: -(bias + w . d).
double asm_regressor(const double* row, const double* descriptor);
// The scores of n descriptors, each summed in the same order as asm_regressor (the same values).
void asm_regressor_scores(const double* row, const double* const* descriptors, int n, double* scores);
// Moves (x, y) to the best of the 25 even-pixel candidates around it (process-wide context and
// cache). Ties keep the earlier candidate; NaN never wins. The outcome of each row's last search
// at the current level is kept (until asm_descriptor_level), so a search around the same centre
// again takes no work: rows must not change while a level is searched.
void asm_regressor_search(double& x, double& y, const double* row);
// The same search over a given context and cache; `visit`, when set, is called with `user`, each
// candidate's pixel and its descriptor (the trainer's replay of the search).
using CandidateVisitor = void (*)(void* user, int x, int y, const double* descriptor);
void asm_regressor_search(double& x, double& y, const double* row, DescriptorContext& ctx, DescriptorCache& cache,
                          CandidateVisitor visit = nullptr, void* user = nullptr);

// ---------------------------------------------------------------- profiles

// Whisker direction (dx, dy) of landmark a: the larger component is exactly 1 in magnitude.
cv::Point2d asm_profile_normal(const cv::Mat& shape, int landmark);
void asm_unit_vector(cv::Mat& v);
// 1 x length profile of differences along the whisker, border pixels repeated.
cv::Mat asm_profile_sample(const cv::Mat& image, const cv::Mat& shape, int landmark, int length);
// Window of n elements at offset o from the middle, scaled to mean absolute value 1.
cv::Mat asm_subprofile(int offset, int n, const cv::Mat& profile);
void asm_profile_fit(double& x, double& y, const cv::Mat& image, const cv::Mat& shape, int landmark,
                     const cv::Mat& mean, const cv::Mat& matrix);

// ---------------------------------------------------------------- fitters

class ProfileFitter final : public DescriptorFitter {
 public:
  explicit ProfileFitter(int model) : model_(model) {}
  void fit(double& x, double& y, const cv::Mat& level_image, const cv::Mat& shape, int level,
           int landmark) const override;
  int model() const { return model_; }

 private:
  int model_;
};

class RegressorFitter final : public DescriptorFitter {
 public:
  explicit RegressorFitter(int regressor) : regressor_(regressor) {}
  void fit(double& x, double& y, const cv::Mat& level_image, const cv::Mat& shape, int level,
           int landmark) const override;
  int regressor() const { return regressor_; }

 private:
  int regressor_;
};

// Makes the 308 fitters and fills asm_fitter_table (once per process, thread-safe).
void asm_fitters_init();

// ---------------------------------------------------------------- search

// What a fit derives before the search: the hints, the face region and the start shape.
struct AsmFitStart {
  FaceHints image_hints;
  FaceHints region_hints;
  cv::Mat region;       // 8-bit view of the face region
  cv::Mat start_shape;  // 77 x 2 in region pixels
  double scale = 0;     // 100 / eye-mouth distance of the start shape; 0 when not usable
};

// Steps 1-4 of the fit (the start mode is set on the core). False when the region is empty or
// the start shape has no positive eye-mouth distance.
bool asm_fit_start(AsmFitStart& out, AsmModelCore& core, const cv::Mat& gray, const cv::Rect& box,
                   const cv::Point* eye_a, const cv::Point* eye_b, const cv::Point* mouth);

// The four levels: level 0 the region scaled by s (cubic), levels 1-3 level 0 scaled by 1/2^k.
// False when a level would be empty.
bool asm_build_pyramid(const cv::Mat& region, double s, std::array<cv::Mat, kPyramidLevels>& out);

// Fits the model to the face: 1 on success, 0 when there is no model core or the face leaves
// nothing to fit (empty region, zero eye-mouth distance). Points may be null (not given); a
// coordinate of 99999 also means not given. Fits in the process are serialised.
int asm_fit(AsmModel& model, const cv::Mat& gray, const cv::Rect& box, const cv::Point* eye_a, const cv::Point* eye_b,
            const cv::Point* mouth);

// Search from a start shape in region pixels; the result is in region pixels (empty when the
// start shape has no positive eye-mouth distance or a level is empty).
cv::Mat asm_search(const AsmModelCore& core, const cv::Mat& start_shape, const cv::Mat& region);
// Fitter passes (each followed by the conformance) at a pyramid level: two more at the two
// finest levels, where a shape that is still far off keeps moving after four.
constexpr int asm_search_passes(int level) { return level <= 1 ? 6 : 4; }
// Mean distance of the points the fitters proposed from the conformed shape (level pixels).
double asm_pass_residual(const cv::Mat& proposed, const cv::Mat& conformed);
// A shape the model explains this badly after the last pass of level 0 (eye-mouth distance 100
// there) is searched again at levels 1 and 0 from where it ended: turned faces and open mouths,
// started from a box that fits them poorly, often end far off after one descent.
constexpr double kRefitResidual = 2.8;
constexpr int kRefitTopLevel = 1;
inline bool asm_search_refits(double residual) { return residual > kRefitResidual; }
// A shape still above the gate after the second descent is searched again from the start turned
// by these angles (degrees, about the start's centre); the detector's box does not say how far a
// tilted face is turned, and one descent from an upright start rarely turns the shape that far.
constexpr double kRestartRolls[] = {15.0, -15.0};
std::vector<cv::Mat> asm_restart_starts(const cv::Mat& start_shape);
// How badly the level-0 regressors judge a shape in level-0 pixels: the mean of their predicted
// distances to the true points, over the descriptors of `ctx` (a level-0 context) and the
// regressor table `regressors` (kRegressors rows of kRegressorSize). Lower is better. The cache is
// not touched.
double asm_fit_score(DescriptorContext& ctx, const cv::Mat& shape, const double* regressors);
// The same over the fit's level-0 context (prepared by a search) and the loaded regressors.
double asm_fit_score(const cv::Mat& shape);
// Searches levels 3-0 again from each start (region pixels; the pyramid and descriptor caches of
// the first descent, region scale s) and keeps in `shape` (level-0 pixels), of it and the new
// shapes, the one with the lowest asm_fit_score. Returns 0 when `shape` stays, else k for the
// k-th start (from 1).
int asm_search_restarts(const AsmModelCore& core, const std::array<cv::Mat, kPyramidLevels>& pyr, double s,
                        const std::vector<cv::Mat>& starts, cv::Mat& shape);
// The passes of one level; returns the residual of the last pass. With `resume` the level's
// descriptor context and cache from the first descent are used again.
double asm_search_level(const AsmModelCore& core, cv::Mat& shape, int level, const cv::Mat& image, bool resume = false);
void asm_fit_landmark(const AsmModelCore& core, cv::Mat& shape, int level, const cv::Mat& image);
cv::Mat asm_shape_to_image(const cv::Mat& shape, const FaceHints& region_hints, const FaceHints& image_hints);

// The lock that keeps two fits (which share the process-wide descriptor state) apart.
std::mutex& asm_fit_mutex();

}  // namespace faceengine
