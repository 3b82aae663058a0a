// The picture table's rules: output names match what imageNamed looks for, and a table that
// would write outside the resource folder, name a key twice or leave a variable unfilled is
// refused before anything is drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "ArtGen.h"

namespace fs = std::filesystem;

namespace {

// A throw-away source folder with one frame and one glyph.
struct SourceDir {
  fs::path dir = fs::temp_directory_path() / ("artgen-test-" + std::to_string(::getpid()));
  SourceDir() {
    fs::create_directories(dir / "frames");
    fs::create_directories(dir / "icons");
    std::ofstream(dir / "frames/dot.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="{{w}}" height="{{h}}" viewBox="0 0 10 10">)"
        << R"(<circle cx="5" cy="5" r="4" fill="{{ink}}"/>{{icon}}</svg>)";
    std::ofstream(dir / "icons/bar.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M0 5h10" stroke="{{ink}}"/></svg>)";
  }
  ~SourceDir() { fs::remove_all(dir); }
  fs::path table(const std::string& images) const {
    const fs::path p = dir / "art.json";
    std::ofstream(p) << R"({"states": {"normal": {"ink": "#f66481"}}, "images": [)" << images << "]}";
    return p;
  }
};

}  // namespace

TEST(ArtGen, OutputNamesAreWhatImageNamedLooksForFirst) {
  const std::string H = "\xEF\xBC\x8D";
  const struct {
    std::string key, file;
  } cases[] = {
      {"back" + H + "normal", "back" + H + "normal@2x.png"},
      {"filterAdd" + H + "normal.jpg", "filterAdd" + H + "normal@2x.jpg"},
      {"轮播图3.jpg", "轮播图3@2x.jpg"},
      {"摄像头关闭" + H + "pressed 2", "摄像头关闭" + H + "pressed 2@2x.png"},
      {"shop.png", "shop@2x.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(artgen::fileForKey(c.key, 2), c.file);
  EXPECT_EQ(artgen::fileForKey("logo", 1), "logo.png");
}

TEST(ArtGen, DrawsAnEntryAtTwiceItsPointSize) {
  SourceDir src;
  const artgen::ArtTable table =
      artgen::loadTable(src.table(R"({"key": "dot", "size": [10, 12], "frame": "dot", "icon": "bar"})"));
  ASSERT_EQ(table.entries.size(), 1u);
  const std::string svg = artgen::expandSvg(table, table.entries[0]);
  EXPECT_EQ(svg.find("{{"), std::string::npos);
  EXPECT_NE(svg.find("#f66481"), std::string::npos);  // the state's colour reached the glyph too
  std::string error;
  kit::ImagePtr img = artgen::renderSvg(svg, 20, 24, 2, nullptr, &error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(img->pointWidth(), 10);
  EXPECT_EQ(img->pointHeight(), 12);
  EXPECT_GT(img->pixel(10, 12)[3], 200);  // the dot is drawn in the middle
}

TEST(ArtGen, RefusesTablesThatWouldMisbuild) {
  SourceDir src;
  const std::string dot = R"({"key": "a", "size": [10, 10], "frame": "dot", "icon": "bar"})";
  const char* bad[] = {
      R"({"key": "a", "size": [10, 10], "frame": "dot"}, {"key": "a", "size": [4, 4], "frame": "dot"})",
      R"({"key": "a", "size": [10, 10], "frame": "dot", "file": "../outside.png"})",
      R"({"key": "a", "size": [10, 10], "frame": "dot", "file": "/tmp/outside.png"})",
      R"({"key": "a", "size": [0, 10], "frame": "dot"})",
      R"({"key": "a", "size": [10, 10]})",
  };
  for (const char* images : bad) EXPECT_THROW(artgen::loadTable(src.table(images)), std::exception) << images;
  // A variable that nothing fills (here {{icon}} without an icon) stops the drawing.
  const artgen::ArtTable table = artgen::loadTable(src.table(R"({"key": "a", "size": [10, 10], "frame": "dot"})"));
  EXPECT_THROW(artgen::expandSvg(table, table.entries[0]), std::runtime_error);
  const artgen::ArtTable good = artgen::loadTable(src.table(dot));
  EXPECT_NO_THROW(artgen::expandSvg(good, good.entries[0]));
}
