// The icon fonts: the tips' font "lum" in the built resource folder draws its brightness icon as
// the drawing it was made from, and the glyph reader refuses drawings it would get wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <cairo.h>

#include "ArtGen.h"
#include "FontGen.h"
#include "kit/ui/Graphics.h"

namespace fs = std::filesystem;

namespace {

fs::path glyphSource() {
  const char* s = std::getenv("ZORVI_SOURCE_DIR");
  return (s ? fs::path(s) : fs::path(ZORVI_TEST_SOURCE_DIR)) / "Resources/ui/fonts/lum/E800.svg";
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kIcon = "\xEE\xA0\x80";  // U+E800

std::string glyphSvg(const std::string& drawing, const std::string& viewBox = "0 0 24 24") {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox=")" + viewBox + R"(">)" + drawing + "</svg>";
}

}  // namespace

TEST(IconFonts, TheTipFontDrawsTheBrightnessIconAsItsDrawing) {
  constexpr int kEm = 96;
  auto font = kit::Font::fontWithName("lum", kEm);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->familyName(), "lum");  // the bundle's font, not the family standing in for it
  kit::TextStyle style;
  style.font = font;
  EXPECT_EQ(kit::missingGlyphCount(kIcon, style), 0);

  // The line of one icon is one em high, so the em square is the drawing's view box.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kEm, kEm);
  cairo_t* cr = cairo_create(surface);
  kit::drawText(cr, kIcon, style, {0, 0, kEm, kEm});
  cairo_destroy(cr);
  const kit::ImagePtr drawn = kit::imageFromCairoSurface(surface, 1);
  cairo_surface_destroy(surface);
  std::string error;
  const kit::ImagePtr drawing = artgen::renderSvg(readFile(glyphSource()), kEm, kEm, 1, nullptr, &error);
  ASSERT_TRUE(drawn);
  ASSERT_TRUE(drawing) << error;

  int both = 0, either = 0;
  for (int y = 0; y < kEm; ++y)
    for (int x = 0; x < kEm; ++x) {
      const bool a = drawn->pixel(x, y)[3] > 127, b = drawing->pixel(x, y)[3] > 127;
      both += a && b;
      either += a || b;
    }
  ASSERT_GT(either, kEm * kEm / 10);
  EXPECT_GT(double(both) / either, 0.95) << "the glyph and its drawing overlap in " << both << " of " << either;
}

TEST(IconFonts, PathsReadTheSameInEveryFormOfTheirCommands) {
  const auto square = artgen::glyphOfSvg(glyphSvg(R"(<path d="M2 2L22 2L22 22L2 22Z"/>)"), "square").contours;
  ASSERT_EQ(square.size(), 1u);
  ASSERT_EQ(square[0].size(), 4u);
  // (2, 2) of a 24-unit em: x 2 / 24 em, y (24 - 2) / 24 em above the bottom, 150 below the baseline.
  EXPECT_DOUBLE_EQ(square[0][0].x, 83);
  EXPECT_DOUBLE_EQ(square[0][0].y, 767);
  const char* same[] = {"M2 2H22V22H2Z", "m2 2h20v20h-20z", "M2,2 22,2 22,22 2,22", "M2 2l20 0 0 20-20 0Z"};
  for (const char* d : same) {
    const auto outline = artgen::glyphOfSvg(glyphSvg(std::string(R"(<path d=")") + d + R"("/>)"), d).contours;
    ASSERT_EQ(outline.size(), 1u) << d;
    ASSERT_EQ(outline[0].size(), 4u) << d;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(outline[0][i].x, square[0][i].x) << d << " point " << i;
      EXPECT_EQ(outline[0][i].y, square[0][i].y) << d << " point " << i;
    }
  }
  // A quadratic's control point is off the curve; a circle is eight such arcs.
  const auto curve = artgen::glyphOfSvg(glyphSvg(R"(<path d="M2 12Q12 2 22 12Z"/>)"), "curve").contours;
  ASSERT_EQ(curve.size(), 1u);
  ASSERT_EQ(curve[0].size(), 3u);
  EXPECT_FALSE(curve[0][1].onCurve);
  const auto disc = artgen::glyphOfSvg(glyphSvg(R"(<circle cx="12" cy="12" r="6"/>)"), "disc").contours;
  ASSERT_EQ(disc.size(), 1u);
  EXPECT_EQ(disc[0].size(), 16u);
  // The view box's height is the em and its width the advance; no shapes make a blank.
  const auto blank = artgen::glyphOfSvg(glyphSvg("", "0 0 12 24"), "blank");
  EXPECT_TRUE(blank.contours.empty());
  EXPECT_EQ(blank.advance, 500);
}

TEST(IconFonts, RefusesDrawingsItWouldMakeWrongGlyphsOf) {
  const std::string bad[] = {
      glyphSvg(R"(<path d="M2 2C5 5 8 8 12 2Z"/>)"),     // cubic curves
      glyphSvg(R"(<path d="M2 2A4 4 0 0 1 12 2Z"/>)"),   // arcs
      glyphSvg(R"(<path d="M2 2h20" stroke="#000"/>)"),  // strokes
      glyphSvg(R"svg(<circle cx="12" cy="12" r="6" transform="scale(2)"/>)svg"),
      glyphSvg(R"(<rect width="10" height="10"/>)"),
      glyphSvg(R"(<g><path d="M2 2H22V22Z"/></g>)"),  // groups may carry styles
      glyphSvg(R"(<path d="M2 2H22V22Z" fill-rule="evenodd"/>)"),
      glyphSvg(R"(<path d="M2 2H22V"/>)"),  // a number missing
      glyphSvg(R"(<circle cx="12" cy="12" r="0"/>)"),
      glyphSvg(R"(<path d="M2 2H22V22Z"/>)", "0 0 24 0"),  // an empty view box
      R"(<svg><path d="M2 2H22V22Z"/></svg>)",             // no view box
      "not a drawing",
  };
  for (const auto& svg : bad) {
    try {
      artgen::glyphOfSvg(svg, "X.svg");
      ADD_FAILURE() << "accepted: " << svg;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("X.svg"), std::string::npos) << e.what();  // names the file
    }
  }
  EXPECT_THROW(artgen::buildIconFont("x", {{0x10000}}), std::invalid_argument);
  EXPECT_THROW(artgen::buildIconFont("x", {{0x1F}}), std::invalid_argument);
  EXPECT_THROW(artgen::buildIconFont("x", {{0xE800}, {0xE800}}), std::invalid_argument);
}
