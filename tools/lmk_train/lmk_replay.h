// The landmark search as asm_search runs it, replayed with tables that are still being learnt,
// reporting every candidate a regressor weighs on the way.
#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "faceengine/asm_fit.h"
#include "faceengine/asm_model.h"

namespace lmk_tools {

// Where the search's pixels lie: a point p of the picture is at (p - (ox, oy)) x scale / 2^level
// on pyramid level `level`.
struct ReplayFrame {
  double scale = 0, ox = 0, oy = 0;
  bool refit = false;  // levels 1 and 0 were searched a second time (asm_search_refits)
  int restarts = 0;    // turned starts searched after the second descent (asm_search_restarts)
};

// Called for each of the 25 candidates around a point at every pass of levels 2 to 0: the level,
// the landmark, its regressor, the candidate's descriptor and its level pixel.
using CandidateSink =
    std::function<void(int level, int landmark, int regressor, const double* descriptor, int x, int y)>;

// Fits `core`'s start shape to the face box `box` of `gray` as asm_fit does, the fitters using
// the profile models and regressors of `data` and descriptors of `ctx`. `frame` is set before the
// first candidate is reported. Returns the 77 x 2 shape in picture pixels (not rounded), or an
// empty matrix when the face cannot be searched. Without `second_descent` the search ends after
// the first descent even where asm_search would go down again (or restart from turned starts).
cv::Mat replay_search(const faceengine::AsmModelCore& core, const faceengine::AsmModelData& data, const cv::Mat& gray,
                      const cv::Rect& box, faceengine::DescriptorContext& ctx, ReplayFrame& frame,
                      const CandidateSink& sink, bool second_descent = true);

}  // namespace lmk_tools
