// Writes the synthetic landmark model to the path given.
#include <cstdio>

#include "asm_synth.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: asm_synth OUTPUT.zrm\n");
    return 2;
  }
  const int status = asm_synth::write_model(argv[1]);
  if (status != faceengine::ASM_MODEL_OK) {
    std::fprintf(stderr, "asm_synth: %s\n", faceengine::asm_model_status_text(status));
    return 1;
  }
  return 0;
}
