// An RGBA colour with components in 0...1, and the "#rrggbb" parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;

  static constexpr Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  constexpr Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  bool operator==(const Color&) const = default;
};

// Skips the first character (normally "#"), reads the rest as one hexadecimal number (leading
// blanks and a "0x" prefix allowed, reading stops at the first non-hex character, a number
// too large for 32 bits reads as 0xFFFFFFFF) and answers the opaque colour of its low 24 bits.
// No digit (also an empty string) gives black.
Color colorFromHexString(std::string_view hex);

// "0XAARRGGBB" with upper-case digits, each component times 255 rounded half away from zero.
std::string hexString(const Color& color);

}  // namespace kit
