// Shared set-up of the view-layer tests: a test clock, a fresh application and a window; pixel
// checks, a small test picture, a screenshot for a person to look at. Driving the window (find
// and tap by identifier, pump or advance until a condition holds) is `uitest::Driving`
// (Driving.h, included here).
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/Image.h>
#include <kit/UI.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Driving.h"

namespace uitest {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::Clock::useTestClock(true);
    kit::Application::resetForTesting();
    window = kit::Window::create({0, 0, 375, 667});
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    kit::Automation::pump();
    window.reset();
    kit::Application::resetForTesting();
    kit::Clock::useTestClock(false);
  }
  std::shared_ptr<kit::Window> window;
};

// RGBA bytes of a picture at a point in points (picture scale applied).
inline std::vector<int> pixelAt(const kit::ImagePtr& img, double x, double y) {
  int px = static_cast<int>(x * img->scale()), py = static_cast<int>(y * img->scale());
  const std::uint8_t* p = img->pixel(px, py);
  return {p[0], p[1], p[2], p[3]};
}

inline bool near(const std::vector<int>& a, const std::vector<int>& b, int tol = 3) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

inline kit::Color rgb(double r, double g, double b, double a = 1) { return kit::Color{r, g, b, a}; }

// Mean absolute RGB difference of two pictures of one size inside `r` (in pixels), the rim of
// one pixel left out.
inline double meanDifference(const kit::ImagePtr& a, const kit::ImagePtr& b, const kit::Rect& r) {
  double sum = 0;
  int n = 0;
  for (int y = int(r.minY()) + 1; y < int(r.maxY()) - 1; ++y)
    for (int x = int(r.minX()) + 1; x < int(r.maxX()) - 1; ++x, ++n)
      for (int k = 0; k < 3; ++k) sum += std::abs(a->pixel(x, y)[k] - b->pixel(x, y)[k]);
  return sum / std::max(n, 1);
}

// A small picture: red left half, blue right half.
inline kit::ImagePtr halvesPicture(int w = 40, int h = 30) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = x < w / 2 ? 230 : 20;
      p[1] = 40;
      p[2] = x < w / 2 ? 20 : 230;
      p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

// Writes the screen as "<name>.png" into the working folder (the build folder under ctest).
inline void screenshot(const std::string& name) {
  kit::Automation::screenshotPNG(std::filesystem::current_path() / (name + ".png"));
}

}  // namespace uitest
