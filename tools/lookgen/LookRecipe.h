// Look images made at build time: one recipe per file, registered by file name.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lookgen {

// Straight RGBA bytes, row 0 at the top. Values are written as the file must hold them (the
// byte rules per slot are the recipe's business).
class Canvas {
 public:
  Canvas(int width, int height) : w_(width), h_(height), px_(std::size_t(width) * height * 4, 255) {}
  int width() const { return w_; }
  int height() const { return h_; }
  std::uint8_t* at(int x, int y) { return px_.data() + (std::size_t(y) * w_ + x) * 4; }
  void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    std::uint8_t* p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
  // Components 0..1, rounded and clamped.
  void setf(int x, int y, double r, double g, double b, double a = 1.0) {
    set(x, y, toByte(r), toByte(g), toByte(b), toByte(a));
  }
  static std::uint8_t toByte(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
  const std::vector<std::uint8_t>& bytes() const { return px_; }

 private:
  int w_, h_;
  std::vector<std::uint8_t> px_;
};

// A file of the resource folder. The format follows the extension (.png, .jpg, .bmp, any
// case); JPEG files are written at quality 100 without chroma subsampling.
struct Recipe {
  std::string fileName;
  int width;
  int height;
  std::function<void(Canvas&)> draw;
};

std::vector<Recipe>& recipes();
bool addRecipe(Recipe recipe);

// A deterministic seed from a name, for recipes that vary by look.
inline std::uint32_t seedOf(const std::string& name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

inline double smoothstep(double e0, double e1, double x) {
  double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

}  // namespace lookgen

#define LOOKGEN_CONCAT2(a, b) a##b
#define LOOKGEN_CONCAT(a, b) LOOKGEN_CONCAT2(a, b)
// LOOKGEN_RECIPE("file.jpg", w, h) { ... draw into `c` ... }
#define LOOKGEN_RECIPE(file, w, h)                                                \
  static void LOOKGEN_CONCAT(lookgenDraw_, __LINE__)(::lookgen::Canvas & c);      \
  static const bool LOOKGEN_CONCAT(lookgenAdded_, __LINE__) =                     \
      ::lookgen::addRecipe({file, w, h, LOOKGEN_CONCAT(lookgenDraw_, __LINE__)}); \
  static void LOOKGEN_CONCAT(lookgenDraw_, __LINE__)(::lookgen::Canvas & c)
