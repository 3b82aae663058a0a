// Small fixtures of the collage tests: templates written into a temporary folder, shots made
// from solid or two-coloured pictures, and pixel checks.
#pragma once

#include <gtest/gtest.h>
#include <kit/Image.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Services/ZRCollageShot.h"
#include "ZRCollage.h"
#include "ZREditParam.h"

namespace collagetest {

struct RGB {
  int r, g, b;
};

// A template folder `dir`/`name` with config `json`; covers are written as PNG files.
inline std::shared_ptr<ZRCollage> makeTemplate(const std::filesystem::path& dir, const std::string& name,
                                               const std::string& json,
                                               const std::vector<std::pair<std::string, kit::ImagePtr>>& files = {}) {
  const auto folder = dir / name;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.json") << json;
  for (const auto& [file, picture] : files) picture->writePNG(folder / file);
  return ZRCollage::initWithPath(folder, name);
}

// A picture whose left half is `left` and right half `right`.
inline kit::ImagePtr halves(int w, int h, RGB left, RGB right) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const RGB c = x < w / 2 ? left : right;
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(c.r), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.b), p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

inline ZRCollageShot shotOf(const kit::ImagePtr& picture, double ratio, bool mirrored = false) {
  ZRCollageShot s;
  s.imgData = std::make_shared<const std::vector<std::uint8_t>>(picture->encodeJPEG(0.95));
  s.param = ZREditParam::create();
  s.ratio = ratio;
  s.mirrored = mirrored;
  return s;
}

// The pixel's colour is within `tolerance` of `want` (per component).
inline ::testing::AssertionResult near(const kit::ImagePtr& picture, double x, double y, RGB want, int tolerance = 24) {
  if (!picture) return ::testing::AssertionFailure() << "no picture";
  const int px = int(x), py = int(y);
  if (px < 0 || py < 0 || px >= picture->width() || py >= picture->height())
    return ::testing::AssertionFailure() << "(" << px << "," << py << ") outside " << picture->width() << "x"
                                         << picture->height();
  const std::uint8_t* p = picture->pixel(px, py);
  if (std::abs(p[0] - want.r) <= tolerance && std::abs(p[1] - want.g) <= tolerance &&
      std::abs(p[2] - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << px << "," << py << ") is " << int(p[0]) << "," << int(p[1]) << ","
                                       << int(p[2]) << "," << int(p[3]) << ", wanted " << want.r << "," << want.g << ","
                                       << want.b;
}

inline int alphaAt(const kit::ImagePtr& picture, int x, int y) { return picture->pixel(x, y)[3]; }

constexpr RGB kWhite{255, 255, 255}, kRed{220, 30, 30}, kBlue{30, 30, 220}, kGreen{30, 200, 30}, kBlack{0, 0, 0};

}  // namespace collagetest
