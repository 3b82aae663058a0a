// The look sheet: catalogue intensities, the sheet of chosen looks, and the filter icons.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "LookSheet.h"
#include "kit/Image.h"

namespace fs = std::filesystem;
using kit::Image;
using kit::ImagePtr;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zorvi-looksheet-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

ImagePtr gradient(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(40 + x * 5);
      p[1] = std::uint8_t(30 + y * 6);
      p[2] = std::uint8_t(200 - x * 3);
      p[3] = 255;
    }
  return Image::create(w, h, std::move(px));
}

}  // namespace

TEST(LookSheetTest, CatalogueIntensities) {
  TempDir dir;
  const fs::path file = dir.path() / "FilterGroup.json";
  writeText(file, R"([
    {"title": "a", "filters": [
      {"class": "DesertFilter", "intensity": 0.8},
      {"class": "GraniteFilter", "intensity": "0.5"},
      {"class": "DesertFilter", "intensity": 0.2},
      {"class": "RedFilter"},
      {"class": "BoaFilter", "intensity": "strong"}
    ]},
    {"title": "b"},
    "not a pack"
  ])");
  const auto got = looksheet::catalogueIntensities(file);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_DOUBLE_EQ(got.at("DesertFilter"), double(0.8f));  // read as a float, first entry wins
  EXPECT_DOUBLE_EQ(got.at("GraniteFilter"), double(0.5f));
  EXPECT_TRUE(looksheet::catalogueIntensities(dir.path() / "missing.json").empty());
  writeText(dir.path() / "broken.json", "[{\"filters\": [");
  EXPECT_TRUE(looksheet::catalogueIntensities(dir.path() / "broken.json").empty());
}

TEST(LookSheetTest, LookNamesLeaveOutTheChainStages) {
  const auto names = looksheet::lookClassNames();
  auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("GraniteFilter"));
  EXPECT_TRUE(has("BrokenFilter"));
  for (const char* stage :
       {"ZelmoBrightnessFilter", "ZelmoBlurFilter", "ZelmoVignetteFilter", "ZelmoOriginFilter", "ZROriginalFilter"})
    EXPECT_FALSE(has(stage)) << stage;
}

// A sheet of two looks, one unknown: the known one is written, the unknown one counts as a
// failure, the sheet is still drawn; strength 0 gives the input back.
TEST(LookSheetTest, SheetWritesEachLookAndCountsFailures) {
  TempDir dir;
  ImagePtr input = gradient(24, 16);
  const int failed = looksheet::renderSheet(input, dir.path() / "out", 0.0, dir.path() / "none.json",
                                            {"DesertFilter", "NoSuchFilter"});
  EXPECT_EQ(failed, 1);
  ImagePtr desert = Image::decodeFile(dir.path() / "out" / "DesertFilter.png");
  ASSERT_TRUE(desert);
  EXPECT_EQ(desert->width(), 24);
  for (std::size_t i = 0; i < input->data().size(); ++i) ASSERT_NEAR(desert->data()[i], input->data()[i], 1) << i;
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "NoSuchFilter.png"));
  ImagePtr sheet = Image::decodeFile(dir.path() / "out" / "sheet.png");
  ASSERT_TRUE(sheet);
  EXPECT_GT(sheet->width(), 3 * 220);  // input and two cells in one row
}

// Icons: drawn through the look at the existing icon's size, the pass-through gets the plain
// crop, an unknown class keeps its icon, and a path leading out of the folder is refused.
TEST(LookSheetTest, IconsThroughTheirLooks) {
  TempDir dir;
  const fs::path res = dir.path();
  ASSERT_TRUE(gradient(60, 80)->writePNG(res / "sample.png"));
  fs::create_directories(res / "icons");
  ASSERT_TRUE(Image::filled(20, 30, 9, 9, 9)->writePNG(res / "icons" / "desert.png"));
  writeText(res / "FilterGroup.json", R"([{"filters": [
    {"class": "DesertFilter", "icon": "icons/desert.png", "intensity": 1},
    {"class": "ZROriginalFilter", "icon": "icons/original.png"},
    {"class": "NoSuchFilter", "icon": "icons/none.png"},
    {"class": "DesertFilter", "icon": "icons/../../escape.png"}
  ]}])");
  EXPECT_EQ(looksheet::renderIcons(res, "sample.png"), 1);  // the escaping path

  ImagePtr desert = Image::decodeFile(res / "icons" / "desert.png");
  ASSERT_TRUE(desert);
  EXPECT_EQ(desert->width(), 20);
  EXPECT_EQ(desert->height(), 30);
  EXPECT_NE(desert->pixel(10, 15)[0], 9);  // redrawn

  ImagePtr original = Image::decodeFile(res / "icons" / "original.png");
  ASSERT_TRUE(original);
  EXPECT_EQ(original->width(), 110);
  EXPECT_EQ(original->height(), 160);
  ImagePtr crop = looksheet::coverCrop(Image::decodeFile(res / "sample.png"), 110, 160);
  EXPECT_EQ(original->data(), crop->data());

  EXPECT_FALSE(fs::exists(res / "icons" / "none.png"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.png"));
}

TEST(LookSheetTest, CoverCropFillsAndCentres) {
  // Left half red, right half blue, 40 x 10: cropped to 10 x 10 it keeps the middle, both colours.
  std::vector<std::uint8_t> px(40 * 10 * 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * 40 + x) * 4];
      p[0] = x < 20 ? 255 : 0;
      p[2] = x < 20 ? 0 : 255;
      p[3] = 255;
    }
  ImagePtr out = looksheet::coverCrop(Image::create(40, 10, px), 10, 10);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 10);
  EXPECT_GT(out->pixel(1, 5)[0], 200);
  EXPECT_GT(out->pixel(8, 5)[2], 200);
  EXPECT_EQ(looksheet::coverCrop(nullptr, 10, 10), nullptr);
}
