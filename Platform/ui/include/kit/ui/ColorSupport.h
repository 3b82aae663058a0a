// The colour type the view layer draws with.
#pragma once

#if __has_include(<kit/Color.h>)
#include <kit/Color.h>
#else
#include <string>
namespace kit {
struct Color {
  // Used only when <kit/Color.h> is absent. A default Color is all zeros, which is transparent
  // black and equal to clear(). == compares the four components exactly.
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
  static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
  static Color white(double w = 1.0, double a = 1.0) { return {w, w, w, a}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
};
}  // namespace kit
#endif
