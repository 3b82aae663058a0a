// The trained "face" cascade, compiled in from its data file.
#include "faceengine/cascade.h"

namespace faceengine {
namespace {

#include FACEDET_MODEL_FILE

constexpr int32_t kFaceBins[] = {256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256};
static_assert(sizeof(kFaceBins) / sizeof(kFaceBins[0]) == sizeof(kFaceWeakCounts) / sizeof(int32_t));

}  // namespace

const CascadeModel facedet_face_model = {kFaceStageCount, kFaceBins,     kFaceWeakCounts,
                                         kFaceThresholds, kFaceFeatures, facedet_face_weights};

}  // namespace faceengine
