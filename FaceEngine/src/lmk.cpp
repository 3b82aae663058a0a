// Landmark interface: argument checks, layouts, keys and the aligner behind each handle.
#include "faceengine/lmk.h"

#include <cstring>
#include <memory>
#include <new>

#include "faceengine/aligner.h"
#include "faceengine/engineimage.h"
#include "faceengine/lmk_layout.h"

using namespace faceengine;

// Holds the state behind one handle: the output layout, two fast-mode flags, the aligner kind and
// the aligner it owns, which is destroyed with the handle in lmk_free.
struct LandmarkHandle {
  // Must point into lmk_layout_table, because lmk_write_landmarks recovers the layout number by
  // pointer difference.
  const LayoutEntry* layout = nullptr;
  // Set by lmk_set "landmark-type", and at most one of fast and fast16 is 1; while either is set,
  // lmk_detect copies 3 or 16 prepared points instead of fitting.
  uint8_t fast = 0;
  uint8_t fast16 = 0;
  // Only 2 (Aligner77) or 0 (LightAligner); it picks the converter row and gates
  // "landmarks-number" and "BENM-mask".
  int32_t kind = 0;
  std::unique_ptr<Aligner> aligner;
};

namespace faceengine {

// Indexed by layout number 1 to 8, with each entry giving a point count, a value type string and a
// name; entry 0 has null strings and is the fallback for any unknown number, and the zero counts
// of "default" and "cosmetic" are replaced in lmk_layout_point_count.
const LayoutEntry lmk_layout_table[9] = {
    {0, nullptr, nullptr},           {0, "double*", "default"},      {8, "double*", "eyes4"},
    {15, "double*", "outline15"},    {43, "double*", "BENM-mask"},   {22, "double*", "quendra"},
    {18, "double*", "evaluation18"}, {18, "double*", "cosmetic_rt"}, {0, "double*", "cosmetic"},
};

// Any number outside 1 to 8, including 0, yields entry 0 rather than null, so callers can
// dereference the result but may find a null name.
const LayoutEntry* lmk_layout_by_number(int n) {
  return (n >= 1 && n <= 8) ? &lmk_layout_table[n] : &lmk_layout_table[0];
}

// Runs a linear strcmp over entries 1 to 8 and skips entry 0, whose name is null; for example
// "eyes4" gives 2, and an unknown or null name gives 0.
int lmk_layout_number(const char* name) {
  if (!name) return 0;
  for (int n = 1; n <= 8; ++n)
    if (std::strcmp(name, lmk_layout_table[n].name) == 0) return n;
  return 0;
}

const LayoutEntry* lmk_layout_by_name(const char* name) { return lmk_layout_by_number(lmk_layout_number(name)); }

// "default" and "cosmetic" store 0, so they report kLandmarkCount; every other entry reports its
// stored count, for example 22 for quendra.
int lmk_layout_point_count(const LayoutEntry* e) {
  if (!e) return 0;
  if (e == &lmk_layout_table[LAYOUT_DEFAULT] || e == &lmk_layout_table[LAYOUT_COSMETIC]) return kLandmarkCount;
  return e->count;
}

// Copies 22 x,y pairs in kPoints order, so out needs 44 doubles and in must hold at least 75
// points, since the highest index is 74.
void lmk_layout_quendra(double* out, const double* in) {
  static constexpr int kPoints[22] = {18, 21, 22, 25, 34, 30, 40, 44, 38, 39, 51,
                                      52, 53, 56, 59, 65, 62, 74, 6,  0,  12, 14};
  for (int k = 0; k < 22; ++k) {
    out[2 * k] = in[2 * kPoints[k]];
    out[2 * k + 1] = in[2 * kPoints[k] + 1];
  }
}

namespace {

// Row 0 the 77-point aligner, row 1 the light aligner; column = layout number - 2.
const LayoutConverter kConverters[2][8] = {
    {lmk_layout_eyes4, lmk_layout_outline15, lmk_layout_benm43, lmk_layout_quendra, lmk_layout_evaluation18,
     lmk_layout_cosmetic_rt, lmk_layout_cosmetic, nullptr},
    {lmk_layout_noop, lmk_layout_noop, lmk_layout_noop, nullptr, lmk_layout_noop, lmk_layout_noop, lmk_layout_noop,
     nullptr},
};

// Inverts lmk_layout_by_number by pointer difference; a null pointer or one outside the 9 entries
// gives 0.
int layout_number_of(const LayoutEntry* e) {
  if (!e) return 0;
  const std::ptrdiff_t n = e - lmk_layout_table;
  return (n >= 0 && n <= 8) ? static_cast<int>(n) : 0;
}

// Accepts only GRAY8, NV12 or NV21 with a positive size and a first plane of at least width bytes
// per row; the NV formats also need a second plane, and engineimage_record_valid makes the final
// decision.
bool picture_ok(const VK_OFFSCREEN* p) {
  if (p->width < 1 || p->height < 1 || p->pitch[0] < p->width || !p->plane[0]) return false;
  if (p->format != VK_FMT_GRAY8 && p->format != VK_FMT_NV12 && p->format != VK_FMT_NV21) return false;
  if (p->format != VK_FMT_GRAY8 && (p->pitch[1] < p->width || !p->plane[1])) return false;
  return engineimage_record_valid(*p);
}

// The rectangle must start inside the picture and fit in it.
bool rect_ok(const VK_OFFSCREEN* p, FacePoint tl, FacePoint br, IntRect* out) {
  if (tl.x < 0 || tl.y < 0) return false;
  if (tl.x >= p->width || tl.y >= p->height) return false;
  // The width and height are taken in 64 bits so that br minus tl cannot overflow int; each must
  // lie between 1 and the picture side, for example tl (10,20) and br (110,170) give 100x150.
  const int64_t w = int64_t{br.x} - tl.x, h = int64_t{br.y} - tl.y;
  if (w > p->width || h > p->height || w < 1 || h < 1) return false;
  *out = {tl.x, tl.y, static_cast<int>(w), static_cast<int>(h)};
  return true;
}

// Maps any integer into 0..359, for example -90 to 270 and 450 to 90; values that are not
// multiples of 90, such as 45, are rejected and *normalised is left untouched.
bool rotation_ok(int rotation, int* normalised) {
  const int r = ((rotation % 360) + 360) % 360;
  if (r % 90 != 0) return false;
  *normalised = r;
  return true;
}

bool has_points(const LandmarkHandle* h) { return h->aligner->points() != nullptr; }

}  // namespace

// The converter row comes from kind and the column from the layout number minus 2; layouts 0 and
// 1, or a null converter cell such as quendra on row 1, fall back to a raw copy of the aligner's
// own pairs. It always returns 1.
int lmk_write_landmarks(double* out, LandmarkHandle* handle) {
  if (!out || !handle) return 1;
  const double* pts = handle->aligner->points();
  const int n = layout_number_of(handle->layout);
  const int row = handle->kind == 2 ? 0 : 1;
  if (n >= 2 && n <= 8 && kConverters[row][n - 2]) {
    // Row 0 converters read pts and are skipped when no fit exists, leaving out untouched; the row
    // 1 no-ops read nothing, so they run even with null pts.
    if (pts || row == 1) kConverters[row][n - 2](out, pts);
    return 1;
  }
  // Copies point_count pairs, which is 2*count doubles; nothing is written when there are no
  // points or the count is not positive.
  const int count = handle->aligner->point_count();
  if (pts && count > 0) std::memcpy(out, pts, sizeof(double) * 2 * count);
  return 1;
}

}  // namespace faceengine

extern "C" {

// Kind 2 builds Aligner77; any other value builds LightAligner and stores kind 0. The start layout
// is lmk_layout_by_number(kind), so entry 2 for kind 2 and entry 0 otherwise. Any exception,
// including a failed allocation, returns null instead of crossing the C boundary.
LandmarkHandle* lmk_create(int kind, void* /*reserved*/) {
  try {
    auto h = std::make_unique<LandmarkHandle>();
    if (kind == 2) {
      h->aligner = std::make_unique<Aligner77>();
      h->kind = 2;
    } else {
      h->aligner = std::make_unique<LightAligner>();
      h->kind = 0;
    }
    h->layout = lmk_layout_by_number(h->kind);
    // The caller now owns the handle and must release it with lmk_free.
    return h.release();
  } catch (...) {
    return nullptr;
  }
}

// Deleting the handle also destroys its aligner through unique_ptr; a null handle does nothing.
void lmk_free(LandmarkHandle* handle) { delete handle; }

// After the picture, rectangle and rotation checks, the aligner is prepared on the rectangle. Fast
// and fast16 modes copy 6 or 32 doubles without fitting; otherwise the aligner is fitted and the
// result written in the handle's layout. Any exception after validation is reported as
// LMK_FIT_FAILED.
int lmk_detect(LandmarkHandle* handle, const VK_OFFSCREEN* picture, FacePoint top_left, FacePoint bottom_right,
               double* out, int rotation) {
  if (!handle || !picture || !picture_ok(picture)) return LMK_BAD_ARGUMENT;
  IntRect rect;
  int rot = 0;
  if (!rect_ok(picture, top_left, bottom_right, &rect)) return LMK_BAD_ARGUMENT;
  if (!rotation_ok(rotation, &rot)) return LMK_BAD_ARGUMENT;
  try {
    // A rejected preparation counts as a bad argument, not as a fit failure.
    if (handle->aligner->prepare_rect(*picture, rect, rot) != ENGINE_OK) return LMK_BAD_ARGUMENT;
    if (handle->fast) {
      const double* p = handle->aligner->fast_points();
      // out may be null here; the prepared points can still be read with lmk_get "landmarks".
      if (out) std::memcpy(out, p, 6 * sizeof(double));
    } else if (handle->fast16) {
      const double* p = handle->aligner->fast16_points();
      if (out) std::memcpy(out, p, 32 * sizeof(double));
    } else {
      if (!handle->aligner->fit()) return LMK_FIT_FAILED;
      // The return value is always 1 and is ignored; a null out writes nothing.
      lmk_write_landmarks(out, handle);
    }
    return LMK_OK;
  } catch (...) {
    return LMK_FIT_FAILED;
  }
}

// Runs the same checks as lmk_detect, plus three points that must lie inside the picture and keep
// their upright geometry. It always fits, whatever the fast flags say.
int lmk_detect_points(LandmarkHandle* handle, const VK_OFFSCREEN* picture, FacePoint top_left, FacePoint bottom_right,
                      FacePoint eye_a, FacePoint eye_b, FacePoint mouth, double* out, int rotation) {
  if (!handle || !picture || !picture_ok(picture)) return LMK_BAD_ARGUMENT;
  IntRect rect;
  int rot = 0;
  if (!rect_ok(picture, top_left, bottom_right, &rect)) return LMK_BAD_ARGUMENT;
  if (!rotation_ok(rotation, &rot)) return LMK_BAD_ARGUMENT;
  const FacePoint pts[3] = {eye_a, eye_b, mouth};
  for (const FacePoint& p : pts)
    if (p.x < 0 || p.y < 0 || p.x >= picture->width || p.y >= picture->height) return LMK_BAD_ARGUMENT;
  const int W = picture->width, H = picture->height;
  // The points are mapped into the upright frame for rot, so the spacing checks below mean the
  // same thing at every rotation.
  const IntPoint A = point_to_upright({eye_a.x, eye_a.y}, W, H, rot);
  const IntPoint B = point_to_upright({eye_b.x, eye_b.y}, W, H, rot);
  const IntPoint M = point_to_upright({mouth.x, mouth.y}, W, H, rot);
  // Eye A left of eye B and the mouth below them, by more than 9 pixels, upright.
  if (B.x - A.x <= 9) return LMK_BAD_ARGUMENT;
  // Uses the integer mean of the eye rows; for example A.y=120 and B.y=125 give 122, so M.y must
  // be at least 132.
  if (M.y - (A.y + B.y) / 2 <= 9) return LMK_BAD_ARGUMENT;
  try {
    // An empty IntRect and the unrotated points are passed here; the upright copies served only
    // the checks.
    if (handle->aligner->prepare_points(*picture, IntRect{}, {eye_a.x, eye_a.y}, {eye_b.x, eye_b.y}, {mouth.x, mouth.y},
                                        rot) != ENGINE_OK)
      return LMK_BAD_ARGUMENT;
    if (!handle->aligner->fit()) return LMK_FIT_FAILED;
    lmk_write_landmarks(out, handle);
    return LMK_OK;
  } catch (...) {
    return LMK_FIT_FAILED;
  }
}

// "landmark-type" takes a C string: "fast" or "fast16" switches mode and keeps the layout, while
// any other string must name a layout 1 to 8. "max-size" reads two int32 values, each in
// 2..kEngineMaxSide. Unknown keys return LMK_OK and change nothing.
int lmk_set(LandmarkHandle* handle, const char* key, const void* value) {
  if (!handle || !key) return LMK_BAD_ARGUMENT;
  try {
    if (std::strcmp(key, "landmark-type") == 0) {
      const char* s = static_cast<const char*>(value);
      if (!s) return LMK_BAD_ARGUMENT;
      if (std::strcmp(s, "fast") == 0) {
        handle->fast = 1;
        handle->fast16 = 0;
        return LMK_OK;
      }
      if (std::strcmp(s, "fast16") == 0) {
        handle->fast = 0;
        handle->fast16 = 1;
        return LMK_OK;
      }
      // The flags are cleared before the lookup, so even a rejected name leaves the handle out of
      // fast mode.
      handle->fast = handle->fast16 = 0;
      const int n = lmk_layout_number(s);
      if (n < 1) return LMK_BAD_ARGUMENT;
      handle->layout = lmk_layout_by_number(n);
      return LMK_OK;
    }
    if (std::strcmp(key, "max-size") == 0) {
      if (!value) return LMK_BAD_ARGUMENT;
      int32_t wh[2];
      // memcpy reads the pair without assuming the caller's pointer is aligned for int32_t.
      std::memcpy(wh, value, sizeof wh);
      if (wh[0] < 2 || wh[1] < 2 || wh[0] > kEngineMaxSide || wh[1] > kEngineMaxSide) return LMK_BAD_ARGUMENT;
      handle->aligner->set_max_size(wh[0], wh[1]);
      return LMK_OK;
    }
    return LMK_OK;
  } catch (...) {
    return LMK_BAD_ARGUMENT;
  }
}

// In fast modes only "landmarks-number", "landmarks" and "landmarks-type" are answered, and any
// other key is a bad argument. Otherwise each key writes its own kind of value into out, which
// must match that key's size; unknown keys return LMK_OK without writing.
int lmk_get(LandmarkHandle* handle, const char* key, void* out) {
  if (!handle || !key || !out) return LMK_BAD_ARGUMENT;
  try {
    Aligner& al = *handle->aligner;
    if (handle->fast || handle->fast16) {
      if (std::strcmp(key, "landmarks-number") == 0) {
        const int32_t n = handle->fast ? 3 : 16;
        std::memcpy(out, &n, sizeof n);
        return LMK_OK;
      }
      if (std::strcmp(key, "landmarks") == 0) {
        // Fast points come from preparation rather than fitting, so a prepared aligner is enough.
        if (!al.prepared()) return LMK_FIT_FAILED;
        if (handle->fast)
          std::memcpy(out, al.fast_points(), 6 * sizeof(double));
        else
          std::memcpy(out, al.fast16_points(), 32 * sizeof(double));
        return LMK_OK;
      }
      if (std::strcmp(key, "landmarks-type") == 0) {
        *static_cast<const char**>(out) = "fast";
        return LMK_OK;
      }
      return LMK_BAD_ARGUMENT;
    }
    if (std::strcmp(key, "landmarks") == 0) {
      // out must hold as many doubles as the layout writes, for example 44 for quendra on the
      // 77-point aligner.
      if (!has_points(handle)) return LMK_FIT_FAILED;
      lmk_write_landmarks(static_cast<double*>(out), handle);
    } else if (std::strcmp(key, "landmarks-number") == 0) {
      // The light aligner always reports 0, whatever the layout.
      const int32_t n = handle->kind == 2 ? lmk_layout_point_count(handle->layout) : 0;
      std::memcpy(out, &n, sizeof n);
    } else if (std::strcmp(key, "landmark-value-type") == 0) {
      *static_cast<const char**>(out) = handle->layout ? handle->layout->value_type : nullptr;
    } else if (std::strcmp(key, "landmark-type") == 0) {
      *static_cast<const char**>(out) = handle->layout ? handle->layout->name : nullptr;
    } else if (std::strcmp(key, "face-rect") == 0) {
      // Converts x, y, width, height to corner form; for example {10,20,100,150} becomes
      // {10,20,110,170}.
      const IntRect& r = al.face_rect();
      const int32_t v[4] = {r.x, r.y, r.x + r.width, r.y + r.height};
      std::memcpy(out, v, sizeof v);
    } else if (std::strcmp(key, "BENM-mask") == 0) {
      // The mask needs the 77-point aligner and a fit; out must hold image_width*image_height
      // bytes.
      if (handle->kind != 2 || !has_points(handle)) return LMK_FIT_FAILED;
      lmk_rasterize_mask(static_cast<uint8_t*>(out), al.image_width(), al.image_height(), al.points());
    } else if (std::strcmp(key, "triangle") == 0) {
      *static_cast<cv::Mat*>(out) = al.triangles();
    } else if (std::strcmp(key, "connection") == 0) {
      *static_cast<cv::Mat*>(out) = al.connections();
    }
    return LMK_OK;
  } catch (...) {
    return LMK_BAD_ARGUMENT;
  }
}

}  // extern "C"
