// Icon fonts of our own: a folder of SVG drawings, one per character, made into a TrueType font
// that the view layer registers from the resource folder.
//
// The folder's name is the font's family; each file <HEX>.svg in it (E800.svg) is the glyph of
// that code point. A drawing is filled shapes only: <circle> and <path> elements whose paths use
// M, L, H, V, Q and Z (either case), in the coordinates of the <svg> element's viewBox, whose
// height is one em, its bottom edge kDescent below the baseline, and whose width is the glyph's
// advance. A drawing of no shapes is a blank (the space the icons are set with). Strokes,
// transforms, groups and other elements are refused rather than drawn wrong. Everything runs on
// the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace artgen {

// Font units: an em is 1000, of which 150 lie below the baseline (the view box's bottom).
inline constexpr int kUnitsPerEm = 1000;
inline constexpr int kDescent = 150;

struct OutlinePoint {
  double x = 0, y = 0;  // font units, y up from the baseline
  bool onCurve = true;  // false: the control point of a quadratic curve
};
using Contour = std::vector<OutlinePoint>;

struct IconGlyph {
  char32_t codePoint = 0;         // U+0020 to U+FFFE
  int advance = kUnitsPerEm;      // font units
  std::vector<Contour> contours;  // none: a blank
};

// The glyph of one drawing (its code point 0); throws std::runtime_error naming `origin` (and
// the element or command) on what it cannot read.
IconGlyph glyphOfSvg(const std::string& svg, const std::string& origin);

// The TrueType file of `family` holding the glyphs and an empty .notdef; throws
// std::invalid_argument on a code point outside that range or given twice.
std::vector<std::uint8_t> buildIconFont(const std::string& family, std::vector<IconGlyph> glyphs);

// Builds the font of the folder `glyphDir` (see above) into `out`; throws std::runtime_error on
// an unreadable drawing, a file name that is not a code point, or a file that cannot be written.
void writeIconFont(const std::filesystem::path& glyphDir, const std::filesystem::path& out);

}  // namespace artgen
