/*
 * Gives the face detector a C interface. A handle owns an optional FaceDetector and a gray working
 * image of at most 300 pixels a side. Callers go through create, then set_image (the picture and
 * its rotation), then run (detection, which records the picture's rotation, scale and size), then
 * get_rect for each face. get_rect maps each face back through the geometry run recorded. Only the
 * key "face" is served, and run returns 0 for any other key.
 */
#include "faceengine/facedet.h"

#include <cstring>
#include <memory>
#include <new>

#include "faceengine/cascade.h"
#include "faceengine/engineimage.h"

using faceengine::EngineImage;
using faceengine::FaceDetector;

namespace {
constexpr char kFaceKey[] = "face";
constexpr int kMaxSide = 300;
}  // namespace

struct FaceDetHandle {
  std::unique_ptr<FaceDetector> detector;
  faceengine::EngineImagePtr image;
  const char* key = nullptr;
  int angle = 0;
  // Geometry of the picture of the last run, which its faces are mapped back through.
  int run_angle = 0;
  double run_scale = 1.0;
  int run_width = 0, run_height = 0;
};

namespace faceengine {

int facedet_detect(FaceDetector* detector, EngineImage* image, void*, void*) {
  if (!detector || !image) return -2;
  ImageView* view = engineimage_view(image);
  // An empty picture clears the previous run's candidates and log, so that run reports 0 faces.
  if (!view || view->width == 0 || view->height == 0) {
    detector->candidates.clear();
    detector->scan_log.clear();
    return 0;
  }
  return detector->detect(view->mat(), view->inv_scale, &view->scaled);
}

}  // namespace faceengine

extern "C" {

FaceDetHandle* facedet_create(void*, const FaceDetKeyList* keys) {
  try {
    auto h = std::make_unique<FaceDetHandle>();
    h->image.reset(faceengine::engineimage_create(nullptr, kMaxSide, kMaxSide, faceengine::ENGINEIMAGE_GRAY));
    if (!h->image) return nullptr;
    // With no key list, or a list without pairs, the detector is always built. Otherwise it is
    // built only when some key equals "face". Without it, run returns -2.
    bool want = !keys || !keys->pairs;
    for (int i = 0; !want && i < keys->count; ++i)
      want = keys->pairs[i].key && std::strcmp(keys->pairs[i].key, kFaceKey) == 0;
    if (want) h->detector = FaceDetector::create();
    return h.release();
  } catch (...) {
    return nullptr;
  }
}

void facedet_free(FaceDetHandle* handle) { delete handle; }

int facedet_set_image(FaceDetHandle* handle, const VK_OFFSCREEN* picture, int angle) {
  if (!handle || !picture) return faceengine::ENGINE_BAD_ARGUMENT;
  try {
    // Folds any angle into 0-359; for example, -90 gives (-90 + 360) % 360 = 270. The stored angle
    // changes only when the image is accepted.
    const int normalised = (angle % 360 + 360) % 360;
    const int status = faceengine::engineimage_set_image(handle->image.get(), picture, normalised);
    if (status == faceengine::ENGINE_OK) handle->angle = normalised;
    return status;
  } catch (...) {
    return faceengine::ENGINE_BAD_ARGUMENT;
  }
}

int facedet_run(FaceDetHandle* handle, const char* key, const float* params) {
  if (!handle || !key || std::strcmp(key, kFaceKey) != 0) return 0;
  if (params) {
    [[maybe_unused]] const float p0 = params[0], p1 = params[1];
  }
  handle->key = kFaceKey;
  if (!handle->detector) return -2;
  try {
    EngineImage* img = handle->image.get();
    const int count = faceengine::facedet_detect(handle->detector.get(), img);
    // The geometry is recorded after detection, so a later set_image does not change how this
    // run's faces are mapped.
    handle->run_angle = handle->angle;
    handle->run_scale = img->input_scale();
    handle->run_width = static_cast<int>(img->width());
    handle->run_height = static_cast<int>(img->height());
    return count;
  } catch (...) {
    handle->detector->candidates.clear();
    return 0;
  }
}

int facedet_get_rect(FaceDetHandle* handle, int index, FaceRect* out) {
  // This is a pointer comparison: handle->key equals kFaceKey only after run was called with
  // "face". Before that, no rectangle is returned.
  if (!handle || handle->key != kFaceKey || !out) return 0;
  FaceRect r;
  if (!faceengine::facedet_rect_at(handle->detector.get(), index, &r)) return 0;
  if (handle->run_angle != 0)
    r = faceengine::facedet_rotate_rect(r, handle->run_angle, handle->run_scale, handle->run_width, handle->run_height);
  *out = r;
  return 1;
}

}  // extern "C"
