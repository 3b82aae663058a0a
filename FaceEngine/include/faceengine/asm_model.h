// The 77-point landmark model: numbering and groups, the trained tables (loaded once from the
// model file), the shape model, face hints, the fitting object AsmModel and its export, the face
// region and the eye-mouth distance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "faceengine/shape.h"

namespace faceengine {

// ---------------------------------------------------------------- numbering

// The 77 landmarks (image-left = smaller x, a frontal face's own right side).
enum Landmark : int {
  LM_TEMPLE_LEFT = 0,  // jaw contour 0-12, chin 6
  LM_CHIN = 6,
  LM_TEMPLE_RIGHT = 12,
  LM_FOREHEAD_RIGHT = 13,  // forehead 13-15
  LM_FOREHEAD_MIDDLE = 14,
  LM_FOREHEAD_LEFT = 15,
  LM_BROW_A_FIRST = 16,  // image-left brow 16-21
  LM_BROW_B_FIRST = 22,  // image-right brow 22-27
  LM_ABOVE_EYE_B = 28,
  LM_ABOVE_EYE_A = 29,
  LM_EYE_A_INNER = 30,  // eye A ring 30-37
  LM_EYE_A_OUTER = 34,
  LM_EYE_A_CENTRE = 38,
  LM_EYE_B_CENTRE = 39,
  LM_EYE_B_INNER = 40,  // eye B ring 40-47
  LM_EYE_B_OUTER = 44,
  LM_NOSE_FIRST = 48,  // nose 48-58
  LM_NOSE_TIP = 52,
  LM_NOSE_BASE = 56,
  LM_MOUTH_LEFT = 59,  // outer upper lip 59-65
  LM_UPPER_LIP_TOP = 62,
  LM_MOUTH_RIGHT = 65,
  LM_INNER_UPPER_FIRST = 66,  // inner upper lip 66-68 (image-right to image-left)
  LM_INNER_LOWER_FIRST = 69,  // inner lower lip 69-71 (image-left to image-right)
  LM_INNER_LOWER_MIDDLE = 70,
  LM_OUTER_LOWER_FIRST = 72,  // outer lower lip 72-76 (image-right to image-left)
  LM_LOWER_LIP_BOTTOM = 74,
};

// Landmark groups: each returns its constant list and writes its length. The model is not read.
struct AsmModel;
const int* asm_group_temples(const AsmModel* model, int* count);
const int* asm_group_jaw_a(const AsmModel* model, int* count);
const int* asm_group_jaw_b(const AsmModel* model, int* count);
const int* asm_group_chin(const AsmModel* model, int* count);
const int* asm_group_forehead(const AsmModel* model, int* count);
const int* asm_group_eye_a(const AsmModel* model, int* count);
const int* asm_group_eye_b(const AsmModel* model, int* count);
const int* asm_group_nose(const AsmModel* model, int* count);
const int* asm_group_mouth_outer(const AsmModel* model, int* count);
const int* asm_group_mouth_inner(const AsmModel* model, int* count);
const int* asm_group_brow_a(const AsmModel* model, int* count);
const int* asm_group_brow_b(const AsmModel* model, int* count);

// ---------------------------------------------------------------- trained tables

constexpr int kShapeCoords = 2 * kLandmarkCount;  // 154
constexpr int kModelModes = 20;
constexpr int kPyramidLevels = 4;
constexpr int kProfileLength = 9;
constexpr int kProfileModelSize = kProfileLength + kProfileLength * kProfileLength;  // 90
constexpr int kProfileModels = 125;
constexpr int kDescriptorSize = 160;
constexpr int kRegressorSize = 1 + kDescriptorSize;  // bias, then weights
constexpr int kRegressors = 183;

// The five tables, row after row, in the layouts the fit indexes them by.
struct AsmModelData {
  std::vector<double> mean_shape;         // 77 x 2: x0, y0, x1, y1, ...
  std::vector<double> eigenvalues;        // 154, largest first
  std::vector<double> eigenvectors;       // 154 x 154; column k = mode k
  std::vector<double> profile_models;     // 125 x 90: mean profile (9), then 9 x 9 matrix
  std::vector<double> regressor_weights;  // 183 x 161: bias, then 160 weights

  // True when every table has its specified size.
  bool sizes_ok() const;
};

// Model file: "ZRASM77\0", version, table count and each table's rows and columns (uint32),
// the tables as little-endian doubles, then an FNV-1a 64-bit checksum of everything before it.
constexpr char kModelMagic[8] = {'Z', 'R', 'A', 'S', 'M', '7', '7', '\0'};
constexpr uint32_t kModelVersion = 1;
constexpr const char* kModelResourceName = "faceengine/landmarks77.zrm";

enum AsmModelStatus : int {
  ASM_MODEL_OK = 0,
  ASM_MODEL_MISSING = -1,     // no file or unreadable
  ASM_MODEL_BAD_HEADER = -2,  // magic, version or table count
  ASM_MODEL_BAD_SIZE = -3,    // table sizes or file length (short or long)
  ASM_MODEL_BAD_CHECKSUM = -4,
  ASM_MODEL_BAD_VALUES = -5,  // a value that is not finite
  ASM_MODEL_NO_MEMORY = -6,
};
const char* asm_model_status_text(int status);

std::vector<uint8_t> asm_model_serialize(const AsmModelData& data);
int asm_model_parse(const uint8_t* bytes, size_t size, AsmModelData& out);
int asm_model_write_file(const std::string& path, const AsmModelData& data);
int asm_model_read_file(const std::string& path, AsmModelData& out);

// Loads the process-wide tables once (thread-safe); later calls return ASM_MODEL_OK without
// reading again. A failed load leaves nothing loaded and may be retried.
int asm_model_init();                              // the bundle's kModelResourceName
int asm_model_init_from(const std::string& path);  // an explicit file
bool asm_model_ready();

// Matrix headers over the loaded tables (empty matrices before a successful init).
struct AsmTables {
  cv::Mat mean;          // 77 x 2
  cv::Mat eigenvalues;   // 154 x 1
  cv::Mat eigenvectors;  // 154 x 154
  cv::Mat profiles;      // 125 x 90
  cv::Mat regressors;    // 183 x 161
};
const AsmTables& asm_tables();

// Profile model and regressor of a fitter; fitter kinds by level and landmark.
cv::Mat asm_profile_mean(int model);     // 1 x 9 header
cv::Mat asm_profile_matrix(int model);   // 9 x 9 header
const double* asm_regressor_row(int k);  // bias, then 160 weights
enum class FitterKind { Profile, Regressor };
FitterKind asm_fitter_kind(int level, int landmark);
int asm_profile_model_index(int level, int landmark);  // levels 0-2: 16 x level + lm; 3: 48 + lm
int asm_regressor_index(int level, int landmark);      // 61 x level + lm - 16

// ---------------------------------------------------------------- fitters, shape model, hints

// Moves one landmark at one pyramid level (implemented by the profile and regressor fitters).
class DescriptorFitter {
 public:
  virtual void fit(double& x, double& y, const cv::Mat& level_image, const cv::Mat& shape, int level,
                   int landmark) const = 0;
  virtual ~DescriptorFitter() = default;
};

// Process-wide fitter of each level and landmark, filled by the fitters' set-up; null until then.
// asm_model_create copies the table as it stands, so the set-up runs before models are made.
extern const DescriptorFitter* asm_fitter_table[kPyramidLevels][kLandmarkCount];

struct ShapeModel {
  cv::Mat mean;            // 77 x 2 (shares the mean table)
  cv::Mat eigenvalues;     // 20 x 1
  cv::Mat eigenvectors;    // 154 x 20
  cv::Mat eigenvectors_t;  // 20 x 154
  double limit = 1.5;
  int fix_mask = 17;
};
ShapeModel asm_shape_model_build(const cv::Mat& mean, const cv::Mat& eigenvalues, const cv::Mat& eigenvectors,
                                 int modes = kModelModes, int fix_mask = 17, double limit = 1.5);

constexpr double kHintNotGiven = 99999.0;
inline bool hint_given(double x) { return x != kHintNotGiven && x != -kHintNotGiven; }

struct FaceHints {
  double cx = 0, cy = 0;  // centre of the face box
  double width = 0, height = 0;
  double eye_a_x = kHintNotGiven, eye_a_y = kHintNotGiven;
  double eye_b_x = kHintNotGiven, eye_b_y = kHintNotGiven;
  double mouth_x = kHintNotGiven, mouth_y = kHintNotGiven;
};

struct AsmModelCore {
  virtual ~AsmModelCore() = default;
  int start_mode = 1;  // 1 face box only, 2 eyes known, 4 eyes and mouth known
  ShapeModel shape_model;
  std::array<std::vector<const DescriptorFitter*>, kPyramidLevels> fitters;
};

struct AsmModel {
  std::unique_ptr<AsmModelCore> core;
  cv::Mat shape;                            // last fitted shape (77 x 2), empty before a fit
  std::unique_ptr<double[]> export_buffer;  // 154 doubles, made by the first export
  cv::Mat triangles;                        // empty
  cv::Mat connections;                      // empty
};

// Constructs an AsmModel in `storage` (raw memory of sizeof(AsmModel)). Returns ASM_MODEL_OK,
// or the load status when the tables are not loaded (the model is then built without a core).
// `config` is not read.
int asm_model_create(void* storage, const void* config);
void asm_model_destroy(void* storage);
// The fitted points as 77 (x, y) pairs; -1.0 where the shape has no point. Valid until the next
// export or destruction.
const double* asm_export(AsmModel* model);

// 8-bit / double one-channel views: same depth shared (several channels seen as one), other
// depths converted.
void asm_to_gray8(cv::Mat& dst, const cv::Mat& src);
void asm_to_double(cv::Mat& dst, const cv::Mat& src);

// Face box grown by the margins (factors of its width and height), clipped to the image; the
// region shares the image's pixels and the hints move into region pixels. A box wholly outside
// the image, or non-finite hints, give an empty region.
void asm_face_region(cv::Mat& region, FaceHints& region_hints, const cv::Mat& gray, const FaceHints& hints, double top,
                     double left, double bottom, double right);

double asm_eye_mouth_distance(const cv::Mat& shape);
double asm_eye_mouth_distance17(const cv::Mat& shape17);

}  // namespace faceengine
