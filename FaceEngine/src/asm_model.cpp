/*
 * Holds the landmark model: fixed index lists for facial feature groups, a checksummed
 * little-endian file format for five numeric tables, a process-wide copy of those tables loaded
 * once under a mutex and published through an atomic pointer, and per-instance AsmModel setup,
 * export and geometry helpers. Loading runs read_file, then parse, then builds matrices from the
 * decoded vectors. Until a load succeeds, asm_tables, asm_profile_mean and asm_regressor_row see
 * empty tables. asm_model_create builds an AsmModel in caller storage and loads the model if
 * needed; asm_model_destroy runs its destructor. The region and eye–mouth distance helpers feed
 * the search's choice of scale.
 */
#include "faceengine/asm_model.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>

namespace faceengine {

// ---------------------------------------------------------------- groups

namespace {
constexpr int kTemples[] = {0, 12};
constexpr int kJawA[] = {1, 2, 3, 4, 5};
constexpr int kJawB[] = {7, 8, 9, 10, 11};
constexpr int kChin[] = {6};
constexpr int kForehead[] = {13, 14, 15};
constexpr int kEyeA[] = {34, 35, 36, 37, 30, 31, 32, 33};
constexpr int kEyeB[] = {40, 47, 46, 45, 44, 43, 42, 41};
constexpr int kNose[] = {50, 58, 57, 56, 55, 54, 48};
constexpr int kMouthOuter[] = {59, 76, 75, 74, 73, 72, 65, 64, 63, 62, 61, 60};
constexpr int kMouthInner[] = {68, 69, 70, 71, 66, 67};
constexpr int kBrowA[] = {18, 19, 20, 21, 16, 17};
constexpr int kBrowB[] = {22, 27, 26, 25, 24, 23};

// Returns the static array itself, so the pointer stays valid for the whole program. It writes the
// element count only when count is non-null, and N comes from the array type, e.g. 8 for kEyeA.
template <size_t N>
const int* group(const int (&list)[N], int* count) {
  if (count) *count = static_cast<int>(N);
  return list;
}
}  // namespace

// The AsmModel argument is unused, so every model shares the same lists.
const int* asm_group_temples(const AsmModel*, int* n) { return group(kTemples, n); }
const int* asm_group_jaw_a(const AsmModel*, int* n) { return group(kJawA, n); }
const int* asm_group_jaw_b(const AsmModel*, int* n) { return group(kJawB, n); }
const int* asm_group_chin(const AsmModel*, int* n) { return group(kChin, n); }
const int* asm_group_forehead(const AsmModel*, int* n) { return group(kForehead, n); }
const int* asm_group_eye_a(const AsmModel*, int* n) { return group(kEyeA, n); }
const int* asm_group_eye_b(const AsmModel*, int* n) { return group(kEyeB, n); }
const int* asm_group_nose(const AsmModel*, int* n) { return group(kNose, n); }
const int* asm_group_mouth_outer(const AsmModel*, int* n) { return group(kMouthOuter, n); }
const int* asm_group_mouth_inner(const AsmModel*, int* n) { return group(kMouthInner, n); }
const int* asm_group_brow_a(const AsmModel*, int* n) { return group(kBrowA, n); }
const int* asm_group_brow_b(const AsmModel*, int* n) { return group(kBrowB, n); }

// ---------------------------------------------------------------- model file

namespace {

struct TableShape {
  uint32_t rows, cols;
};
// Expected rows and columns of the five tables in file order, matching table_of's indices 0–4.
// Parse rejects any file whose header disagrees with these.
constexpr TableShape kTableShapes[5] = {
    {kLandmarkCount, 2},           {kShapeCoords, 1}, {kShapeCoords, kShapeCoords}, {kProfileModels, kProfileModelSize},
    {kRegressors, kRegressorSize},
};
// Magic (8) + version (4) + table count (4) + a u32 rows/cols pair per table (5 × 8) = 56 bytes
// before the first value.
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 5 * 8;
// Upper limit, 16 MiB, on a file read from disk; it is checked before the read buffer is
// allocated.
constexpr size_t kMaxModelFile = 16u << 20;

// Total count of doubles across all five tables; the file body takes 8 bytes per value.
size_t table_values() {
  size_t n = 0;
  for (const auto& t : kTableShapes) n += static_cast<size_t>(t.rows) * t.cols;
  return n;
}

// 64-bit FNV-1a: xor in each byte, then multiply. It serves as the trailing checksum over every
// byte before it.
uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Writes the low byte first, so the file is little-endian whatever the host byte order; get_u32
// and get_u64 read it back the same way.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
uint32_t get_u32(const uint8_t* p) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
  return v;
}
uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(p[k]) << (8 * k);
  return v;
}

// Maps table index 0–4 to its vector. Any other k falls to regressor_weights, so callers pass only
// 0–4.
std::vector<double>* table_of(AsmModelData& d, int k) {
  switch (k) {
    case 0:
      return &d.mean_shape;
    case 1:
      return &d.eigenvalues;
    case 2:
      return &d.eigenvectors;
    case 3:
      return &d.profile_models;
    default:
      return &d.regressor_weights;
  }
}

}  // namespace

// The const_cast only lets table_of be reused; nothing is written. Returns false as soon as one
// vector's length differs from rows × cols.
bool AsmModelData::sizes_ok() const {
  auto& self = const_cast<AsmModelData&>(*this);
  for (int k = 0; k < 5; ++k)
    if (table_of(self, k)->size() != static_cast<size_t>(kTableShapes[k].rows) * kTableShapes[k].cols) return false;
  return true;
}

const char* asm_model_status_text(int status) {
  switch (status) {
    case ASM_MODEL_OK:
      return "ok";
    case ASM_MODEL_MISSING:
      return "model file missing or unreadable";
    case ASM_MODEL_BAD_HEADER:
      return "not a landmark model file of this version";
    case ASM_MODEL_BAD_SIZE:
      return "model file has wrong table sizes or length";
    case ASM_MODEL_BAD_CHECKSUM:
      return "model file checksum mismatch";
    case ASM_MODEL_BAD_VALUES:
      return "model file holds values that are not finite";
    case ASM_MODEL_NO_MEMORY:
      return "out of memory";
    default:
      return "unknown model status";
  }
}

// Layout: magic, version, table count, the five shapes, each value's raw bit pattern as a
// little-endian u64, then the FNV-1a of all preceding bytes. Returns an empty vector when sizes_ok
// fails, which asm_model_write_file reports as ASM_MODEL_BAD_SIZE.
std::vector<uint8_t> asm_model_serialize(const AsmModelData& data) {
  std::vector<uint8_t> out;
  if (!data.sizes_ok()) return out;
  out.reserve(kHeaderBytes + 8 * table_values() + 8);
  out.insert(out.end(), kModelMagic, kModelMagic + 8);
  put_u32(out, kModelVersion);
  put_u32(out, 5);
  for (const auto& t : kTableShapes) {
    put_u32(out, t.rows);
    put_u32(out, t.cols);
  }
  auto& d = const_cast<AsmModelData&>(data);
  for (int k = 0; k < 5; ++k)
    for (double v : *table_of(d, k)) {
      uint64_t bits;
      // Copies the double's bits unchanged. NaN and infinities pass through here, but parse
      // rejects them.
      std::memcpy(&bits, &v, 8);
      put_u64(out, bits);
    }
  put_u64(out, fnv1a(out.data(), out.size()));
  return out;
}

// Checks, in order: null or short input, header, each table shape, exact total length, checksum,
// then that every value is finite. Values decode into a local AsmModelData that is moved into out
// only on success, so out is untouched on any error.
int asm_model_parse(const uint8_t* bytes, size_t size, AsmModelData& out) {
  // A null buffer counts as a missing file. A non-null buffer shorter than the 56-byte header is a
  // size error.
  if (!bytes || size < kHeaderBytes) return bytes ? ASM_MODEL_BAD_SIZE : ASM_MODEL_MISSING;
  if (std::memcmp(bytes, kModelMagic, 8) != 0 || get_u32(bytes + 8) != kModelVersion || get_u32(bytes + 12) != 5)
    return ASM_MODEL_BAD_HEADER;
  for (int k = 0; k < 5; ++k) {
    if (get_u32(bytes + 16 + 8 * k) != kTableShapes[k].rows || get_u32(bytes + 20 + 8 * k) != kTableShapes[k].cols)
      return ASM_MODEL_BAD_SIZE;
  }
  // Header, body and the 8-byte checksum. One byte too many or too few gives a size error, not a
  // checksum error.
  const size_t expected = kHeaderBytes + 8 * table_values() + 8;
  if (size != expected) return ASM_MODEL_BAD_SIZE;
  if (fnv1a(bytes, size - 8) != get_u64(bytes + size - 8)) return ASM_MODEL_BAD_CHECKSUM;
  AsmModelData d;
  const uint8_t* p = bytes + kHeaderBytes;
  for (int k = 0; k < 5; ++k) {
    auto* t = table_of(d, k);
    t->resize(static_cast<size_t>(kTableShapes[k].rows) * kTableShapes[k].cols);
    for (double& v : *t) {
      const uint64_t bits = get_u64(p);
      p += 8;
      std::memcpy(&v, &bits, 8);
      if (!std::isfinite(v)) return ASM_MODEL_BAD_VALUES;
    }
  }
  out = std::move(d);
  return ASM_MODEL_OK;
}

// Truncates any existing file. The stream is checked after close, so a failed final flush also
// returns ASM_MODEL_MISSING.
int asm_model_write_file(const std::string& path, const AsmModelData& data) {
  std::vector<uint8_t> bytes = asm_model_serialize(data);
  if (bytes.empty()) return ASM_MODEL_BAD_SIZE;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return ASM_MODEL_MISSING;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return f ? ASM_MODEL_OK : ASM_MODEL_MISSING;
}

int asm_model_read_file(const std::string& path, AsmModelData& out) {
  // The file is opened at its end (ate) so tellg gives its size. seekg(0) then rewinds before the
  // whole file is read into one buffer.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return ASM_MODEL_MISSING;
  const std::streamoff size = f.tellg();
  if (size < 0) return ASM_MODEL_MISSING;
  if (static_cast<uint64_t>(size) > kMaxModelFile) return ASM_MODEL_BAD_SIZE;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  f.seekg(0);
  if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return ASM_MODEL_MISSING;
  return asm_model_parse(bytes.data(), bytes.size(), out);
}

// ---------------------------------------------------------------- process-wide tables

namespace {

// Keeps the decoded vectors and the matrices built from them in one object with a single lifetime.
struct LoadedModel {
  AsmModelData data;
  AsmTables tables;
};

std::mutex g_load_mutex;
// Readers load this pointer without the lock. The release store in asm_model_init_from pairs with
// the acquire load in loaded(), so a reader that sees the pointer also sees a fully built model.
// g_loaded_owner keeps that object alive.
std::atomic<const LoadedModel*> g_loaded{nullptr};
std::unique_ptr<LoadedModel> g_loaded_owner;  // released at exit

const LoadedModel* loaded() { return g_loaded.load(std::memory_order_acquire); }

}  // namespace

const DescriptorFitter* asm_fitter_table[kPyramidLevels][kLandmarkCount] = {};

// Runs under g_load_mutex. Once a model is published, later calls return ASM_MODEL_OK without
// reading, whatever path they pass. Exceptions during allocation or reading become
// ASM_MODEL_NO_MEMORY. A failed read publishes nothing, so a later call can try again.
int asm_model_init_from(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_load_mutex);
  if (loaded()) return ASM_MODEL_OK;
  std::unique_ptr<LoadedModel> m;
  try {
    m = std::make_unique<LoadedModel>();
    const int status = asm_model_read_file(path, m->data);
    if (status != ASM_MODEL_OK) return status;
  } catch (...) {
    return ASM_MODEL_NO_MEMORY;
  }
  AsmModelData& d = m->data;
  m->tables.mean = asm_matrix_from(kLandmarkCount, 2, d.mean_shape.data());
  m->tables.eigenvalues = asm_matrix_from(kShapeCoords, 1, d.eigenvalues.data());
  m->tables.eigenvectors = asm_matrix_from(kShapeCoords, kShapeCoords, d.eigenvectors.data());
  m->tables.profiles = asm_matrix_from(kProfileModels, kProfileModelSize, d.profile_models.data());
  m->tables.regressors = asm_matrix_from(kRegressors, kRegressorSize, d.regressor_weights.data());
  // The owner takes the object before the pointer is stored, so the object is alive by the time
  // any reader can see it.
  g_loaded_owner = std::move(m);
  g_loaded.store(g_loaded_owner.get(), std::memory_order_release);
  return ASM_MODEL_OK;
}

bool asm_model_ready() { return loaded() != nullptr; }

// Before a successful load this returns a static empty AsmTables, so callers test .empty() on the
// table they use.
const AsmTables& asm_tables() {
  static const AsmTables empty;
  const LoadedModel* m = loaded();
  return m ? m->tables : empty;
}

// Row k of the profile table starts with a mean of kProfileLength values, returned as a 1 ×
// kProfileLength matrix. An out-of-range k or no loaded model gives an empty Mat.
cv::Mat asm_profile_mean(int k) {
  const AsmTables& t = asm_tables();
  if (t.profiles.empty() || k < 0 || k >= kProfileModels) return {};
  return asm_matrix_from(1, kProfileLength, t.profiles.ptr<double>(k));
}

cv::Mat asm_profile_matrix(int k) {
  const AsmTables& t = asm_tables();
  if (t.profiles.empty() || k < 0 || k >= kProfileModels) return {};
  // The kProfileLength × kProfileLength matrix sits in the same row, starting kProfileLength
  // values in, just after the mean.
  return asm_matrix_from(kProfileLength, kProfileLength, t.profiles.ptr<double>(k) + kProfileLength);
}

// Returns null when no model is loaded or k is outside 0..kRegressors-1.
const double* asm_regressor_row(int k) {
  const AsmTables& t = asm_tables();
  if (t.regressors.empty() || k < 0 || k >= kRegressors) return nullptr;
  return t.regressors.ptr<double>(k);
}

FitterKind asm_fitter_kind(int level, int landmark) {
  // Landmarks below 16 use profile fitters at every level, and from level 3 up every landmark
  // does. All other landmarks at levels 0–2 use regressors.
  return (level >= 3 || landmark < 16) ? FitterKind::Profile : FitterKind::Regressor;
}

// For levels 0–2, each level has 16 profile rows (level 1, landmark 5 → 21). From level 3 up, rows
// start at 48 with one per landmark (landmark 20 → 68).
int asm_profile_model_index(int level, int landmark) {
  if (level >= 3) return 48 + landmark;
  return 16 * level + landmark;
}

// Each level has 61 regressor rows, counted from landmark 16: level 0, landmark 16 → 0; level 1,
// landmark 30 → 75. The index is meaningful only where asm_fitter_kind gives Regressor.
int asm_regressor_index(int level, int landmark) { return 61 * level + landmark - 16; }

// ---------------------------------------------------------------- shape model and AsmModel

namespace {
int build_core(AsmModel& m);
}

// Sizes the model to `modes` modes: eigenvalues to modes × 1, eigenvectors to modes columns, and
// the transposed eigenvectors to modes rows. The mean is stored as passed. limit and fix_mask are
// stored as given for the conformance step.
ShapeModel asm_shape_model_build(const cv::Mat& mean, const cv::Mat& eigenvalues, const cv::Mat& eigenvectors,
                                 int modes, int fix_mask, double limit) {
  ShapeModel m;
  m.mean = mean;
  m.eigenvalues = asm_resize_keep(eigenvalues, modes, 1);
  m.eigenvectors = asm_resize_keep(eigenvectors, eigenvectors.rows, modes);
  cv::Mat t = eigenvectors.t();
  m.eigenvectors_t = asm_resize_keep(t, modes, eigenvectors.rows);
  m.limit = limit;
  m.fix_mask = fix_mask;
  return m;
}

// Constructs an AsmModel with placement new in caller-provided storage, ignoring config. The
// object exists even when building fails, so the storage still needs asm_model_destroy. An
// exception while building leaves core null and returns ASM_MODEL_NO_MEMORY.
int asm_model_create(void* storage, const void* /*config*/) {
  if (!storage) return ASM_MODEL_NO_MEMORY;
  auto* model = new (storage) AsmModel();
  try {
    return build_core(*model);
  } catch (...) {
    model->core.reset();
    return ASM_MODEL_NO_MEMORY;
  }
}

namespace {
// Loads the process-wide model if needed. It then gives this instance its own shape model, built
// from the shared tables converted to double, and per-level fitter lists. start_mode starts at 1,
// and asm_fit_start resets it for each fit.
int build_core(AsmModel& m) {
  AsmModel* model = &m;
  int status = asm_model_ready() ? ASM_MODEL_OK : asm_model_init();
  if (status != ASM_MODEL_OK) return status;
  const AsmTables& t = asm_tables();
  auto core = std::make_unique<AsmModelCore>();
  cv::Mat mean, values, vectors;
  asm_to_double(mean, t.mean);
  asm_to_double(values, t.eigenvalues);
  asm_to_double(vectors, t.eigenvectors);
  core->shape_model = asm_shape_model_build(mean, values, vectors, kModelModes, 17, 1.5);
  for (int level = 0; level < kPyramidLevels; ++level)
    core->fitters[level].assign(asm_fitter_table[level], asm_fitter_table[level] + kLandmarkCount);
  core->start_mode = 1;
  model->core = std::move(core);
  return ASM_MODEL_OK;
}
}  // namespace

void asm_model_destroy(void* storage) {
  if (storage) static_cast<AsmModel*>(storage)->~AsmModel();
}

// Writes into a per-model buffer that is allocated on the first call and then reused. The pointer
// stays valid until the model is destroyed, and each call overwrites it. Point i's x and y go to
// slots 2i and 2i+1.
const double* asm_export(AsmModel* model) {
  if (!model) return nullptr;
  if (!model->export_buffer) model->export_buffer = std::make_unique<double[]>(kShapeCoords);
  double* out = model->export_buffer.get();
  const cv::Mat& s = model->shape;
  // Only a CV_64FC1 shape with at least two columns is read. Any other shape, and every row past
  // the shape's end, is written as -1, -1; e.g. a 10-row shape fills 10 points and marks the rest
  // -1.
  int n = (s.type() == CV_64FC1 && s.cols >= 2) ? s.rows : 0;
  n = std::max(0, std::min(n, kLandmarkCount));
  for (int i = 0; i < n; ++i) {
    out[2 * i] = s.at<double>(i, 0);
    out[2 * i + 1] = s.at<double>(i, 1);
  }
  for (int i = n; i < kLandmarkCount; ++i) out[2 * i] = out[2 * i + 1] = -1.0;
  return out;
}

// ---------------------------------------------------------------- conversions

namespace {
// Empty input gives an empty Mat. Input already at the requested depth is shared, not converted.
// Multi-channel data is reshaped to one channel, with channel values side by side along each row.
void to_depth(cv::Mat& dst, const cv::Mat& src, int depth) {
  if (src.empty()) {
    dst = cv::Mat();
    return;
  }
  if (src.depth() == depth) {
    dst = src.channels() == 1 ? src : src.reshape(1);
    return;
  }
  cv::Mat converted;
  src.convertTo(converted, depth, 1.0, 0.0);
  dst = converted.channels() == 1 ? converted : converted.reshape(1);
}
}  // namespace

void asm_to_gray8(cv::Mat& dst, const cv::Mat& src) { to_depth(dst, src, CV_8U); }
void asm_to_double(cv::Mat& dst, const cv::Mat& src) { to_depth(dst, src, CV_64F); }

// ---------------------------------------------------------------- face region

void asm_face_region(cv::Mat& region, FaceHints& rh, const cv::Mat& gray, const FaceHints& h, double t, double l,
                     double b, double r) {
  // The box extends width·l left and width·r right of the hint centre, and height·t up and
  // height·b down; e.g. cx 100, width 80, l 0.5 gives left 60. If any input is non-finite or has
  // magnitude 1e9 or more, every edge stays 0 and the region comes out empty.
  const double vals[] = {h.cx, h.cy, h.width, h.height, t, l, b, r};
  bool finite = true;
  for (double v : vals) finite = finite && std::isfinite(v) && std::fabs(v) < 1e9;
  const double C = gray.cols, R = gray.rows;
  double left = 0, top = 0, right = 0, bottom = 0;
  if (finite) {
    left = std::nearbyint(h.cx - h.width * l);
    right = std::nearbyint(h.cx + h.width * r);
    top = std::nearbyint(h.cy - h.height * t);
    bottom = std::nearbyint(h.cy + h.height * b);
  }
  // Clip to the image; a box wholly outside leaves an empty region at the nearest edge.
  left = std::clamp(left, 0.0, C);
  top = std::clamp(top, 0.0, R);
  right = std::clamp(right, left, C);
  bottom = std::clamp(bottom, top, R);
  const cv::Rect roi(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top));
  // A box covering the whole image shares gray itself. Any other non-empty box is a view into
  // gray, and an empty box gives a 0 × 0 Mat of gray's type.
  if (roi.x == 0 && roi.y == 0 && roi.width == gray.cols && roi.height == gray.rows)
    region = gray;
  else if (roi.width > 0 && roi.height > 0)
    region = gray(roi);
  else
    region = cv::Mat(0, 0, gray.type());
  // Subtracting the clipped top-left corner moves the hints into region coordinates. Eye and mouth
  // hints move only when given, so unset markers keep their value.
  rh = h;
  rh.cx = h.cx - left;
  rh.cy = h.cy - top;
  if (hint_given(h.eye_a_x)) rh.eye_a_x -= left, rh.eye_a_y -= top;
  if (hint_given(h.eye_b_x)) rh.eye_b_x -= left, rh.eye_b_y -= top;
  if (hint_given(h.mouth_x)) rh.mouth_x -= left, rh.mouth_y -= top;
}

// ---------------------------------------------------------------- eye-mouth distance

namespace {
double dist(const cv::Mat& s, int a, int b) {
  return std::hypot(s.at<double>(a, 0) - s.at<double>(b, 0), s.at<double>(a, 1) - s.at<double>(b, 1));
}
}  // namespace

// Returns 0 when the shape has fewer than 17 rows or lacks point 0, 1 or 16; callers treat that 0
// as unknown.
double asm_eye_mouth_distance17(const cv::Mat& s) {
  if (s.rows < 17) return 0.0;
  if (!shape_point_present(s, 0) || !shape_point_present(s, 1) || !shape_point_present(s, 16)) return 0.0;
  const double mx = shape_coord_mean(s, 0, 1, 0), my = shape_coord_mean(s, 0, 1, 1);
  return std::hypot(mx - s.at<double>(16, 0), my - s.at<double>(16, 1));
}

// First tries the direct 17-point distance. If that is 0, it scales the reference shape's distance
// by the ratio of the first present upper–lower pair to the same pair in the reference. Failing
// that, it scales the reference's point 0 to 16 distance by the ratio of the larger x/y spans. A
// shape with no 17-point form gives half its x span.
double asm_eye_mouth_distance(const cv::Mat& shape) {
  const cv::Mat s17 = shape_to17(shape);
  if (s17.rows == 0) return 0.5 * shape_x_span(shape);
  const cv::Mat& ref = shape17_reference();
  double d = asm_eye_mouth_distance17(s17);
  if (d == 0.0) {
    static const int upper[] = {0, 1, 8, 11, 9, 10, 5, 6, 4, 7};
    static const int lower[] = {16, 15, 2, 3};
    int c = -1, m = -1;
    for (int k : upper)
      if (shape_point_present(s17, k)) {
        c = k;
        break;
      }
    for (int k : lower)
      if (shape_point_present(s17, k)) {
        m = k;
        break;
      }
    if (c >= 0 && m >= 0) d = asm_eye_mouth_distance17(ref) * dist(s17, c, m) / dist(ref, c, m);
  }
  if (d == 0.0) {
    const double own = std::max(shape_x_span(s17), shape_y_span(s17));
    const double theirs = std::max(shape_x_span(ref), shape_y_span(ref));
    d = own * dist(ref, 0, 16) / theirs;
  }
  return d;
}

}  // namespace faceengine
