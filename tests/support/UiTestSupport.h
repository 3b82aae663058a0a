// Shared set-up of the view-layer tests: a test clock, a fresh application and a window.
#pragma once

#include <gtest/gtest.h>
#include <kit/Dispatch.h>
#include <kit/UI.h>

#include <cmath>
#include <string>
#include <vector>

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

}  // namespace uitest
