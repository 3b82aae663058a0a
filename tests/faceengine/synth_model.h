// The synthetic landmark model, written to a temporary file and loaded once per test program.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "asm_synth.h"
#include "faceengine/asm_model.h"

inline const faceengine::AsmModelData& synth_data() {
  static const faceengine::AsmModelData d = asm_synth::make_model();
  return d;
}

inline std::string synth_model_path() {
  static const std::string path = [] {
    auto p = std::filesystem::temp_directory_path() / ("faceengine_synth_" + std::to_string(::getpid()) + ".zrm");
    EXPECT_EQ(faceengine::asm_model_write_file(p.string(), synth_data()), faceengine::ASM_MODEL_OK);
    return p.string();
  }();
  return path;
}

// Loads the synthetic model as the process-wide tables.
inline void load_synth_model() {
  ASSERT_EQ(faceengine::asm_model_init_from(synth_model_path()), faceengine::ASM_MODEL_OK);
  std::error_code ec;
  std::filesystem::remove(synth_model_path(), ec);
}

// The mean shape of the synthetic model as a 77 x 2 matrix (own copy).
inline cv::Mat synth_mean() {
  return cv::Mat(faceengine::kLandmarkCount, 2, CV_64F, const_cast<double*>(synth_data().mean_shape.data())).clone();
}

// An AsmModel in its own storage.
struct ModelHolder {
  alignas(faceengine::AsmModel) unsigned char storage[sizeof(faceengine::AsmModel)];
  int status;
  ModelHolder() { status = faceengine::asm_model_create(storage, nullptr); }
  ~ModelHolder() { faceengine::asm_model_destroy(storage); }
  faceengine::AsmModel* get() { return reinterpret_cast<faceengine::AsmModel*>(storage); }
};
