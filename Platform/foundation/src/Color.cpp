/*
 * Converts between colors and hexadecimal text. Parsing reads hex digits starting after the first
 * character and returns an opaque color from the low 24 bits. Formatting writes alpha, red, green
 * and blue as eight upper-case digits after "0X".
 */
#include "kit/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kit {

Color colorFromHexString(std::string_view hex) {
  if (hex.empty()) return Color::black();
  std::string_view s = hex.substr(1);
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // A 0x prefix is skipped only when a hex digit follows it. "#336699" gives r 0x33/255 = 0.2, g
  // 0x66/255 = 0.4, b 0x99/255 = 0.6.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
      digit(s[i + 2]) >= 0)
    i += 2;
  std::uint64_t v = 0;
  bool overflow = false;
  for (; i < s.size() && digit(s[i]) >= 0; ++i) {
    v = (v << 4) | static_cast<unsigned>(digit(s[i]));
    // More than eight digits saturate at 0xFFFFFFFF, whose low 24 bits read as white.
    if (v > 0xFFFFFFFFull) overflow = true;
    if (overflow) v = 0xFFFFFFFFull;
  }
  const auto u = static_cast<std::uint32_t>(v);
  return Color{((u >> 16) & 0xFF) / 255.0, ((u >> 8) & 0xFF) / 255.0, (u & 0xFF) / 255.0, 1.0};
}

std::string hexString(const Color& c) {
  auto byte = [](double x) {
    // Out-of-range channels are clamped first; 0.5 gives 127.5, which rounds to 128 (0x80).
    double v = std::round(std::clamp(x, 0.0, 1.0) * 255.0);  // std::round: halves away from 0
    return static_cast<unsigned long>(v);
  };
  char buf[16];
  std::snprintf(buf, sizeof buf, "0X%02lX%02lX%02lX%02lX", byte(c.a), byte(c.r), byte(c.g), byte(c.b));
  return buf;
}

}  // namespace kit
