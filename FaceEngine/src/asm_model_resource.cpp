// Default location of the model file: the bundle's resource folder.
#include "faceengine/asm_model.h"
#include "kit/Bundle.h"

namespace faceengine {

int asm_model_init() {
  if (asm_model_ready()) return ASM_MODEL_OK;
  try {
    auto path = kit::Bundle::pathForResource(kModelResourceName);
    if (!path) return ASM_MODEL_MISSING;
    return asm_model_init_from(path->string());
  } catch (...) {
    return ASM_MODEL_MISSING;
  }
}

}  // namespace faceengine
