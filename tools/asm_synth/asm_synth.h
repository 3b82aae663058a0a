// A synthetic landmark model: the mean shape of a drawn cartoon face in the 77-point numbering,
// a few hand-made modes completed to an orthonormal basis, and plain fitter tables.
#pragma once

#include <string>

#include "faceengine/asm_model.h"

namespace asm_synth {

// Designed modes, in order (columns 0-3 of the eigenvectors).
enum Mode : int {
  MODE_BROWS = 0,  // forehead and brows up (landmarks 13-27 only)
  MODE_MOUTH = 1,  // mouth opens: lower lip down
  MODE_WIDTH = 2,  // jaw wider
  MODE_EYES = 3,   // eyes larger
  MODE_DESIGNED = 4,
};

// The cartoon face (77 x 2, y down, centred near the origin, eye-mouth distance 93).
faceengine::AsmModelData make_model();

// Writes make_model() to a file; ASM_MODEL_OK on success.
int write_model(const std::string& path);

}  // namespace asm_synth
