// A scripted stand-in for the face detector and landmark interfaces: the glue tests say what
// each call answers and read back what the glue asked.
#pragma once

#include <string>
#include <vector>

#include "VKOffscreen.h"

namespace scripted {

struct Script {
  // Detector.
  std::vector<FaceRect> faces;  // largest first
  // Landmarks.
  int detectCode = 0;
  int pointCount = 77;
  const char* valueType = "double*";
  std::vector<double> points;  // x, y pairs
  std::vector<long long> longPoints;
  int maskCode = 0;
  unsigned char maskLabel = 127;

  // What happened.
  int detCreated = 0, detFreed = 0, lmkCreated = 0, lmkFreed = 0;
  int detectCalls = 0, detectPointsCalls = 0;
  FacePoint lastTopLeft{}, lastBottomRight{};
  std::string layout;
};

Script& script();
void reset();

}  // namespace scripted
