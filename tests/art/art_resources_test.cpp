// The interface pictures as the screens load them: every name the screens use resolves
// through imageNamed to a picture of the size it is laid out at, and pressed or selected
// variants differ visibly from their normal picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Bundle.h"
#include "kit/Image.h"
#include "kit/ui/Graphics.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string H = "\xEF\xBC\x8D";  // the full-width hyphen of the picture names

// The ZORVI_SOURCE_DIR environment variable, when set, overrides the source folder compiled into
// the test. This lets one build check another checkout's resources.
fs::path sourceDir() {
  const char* s = std::getenv("ZORVI_SOURCE_DIR");
  return s ? fs::path(s) : fs::path(ZORVI_TEST_SOURCE_DIR);
}

// json::parse throws if the file is missing or is not valid JSON, so a broken table fails the test
// that reads it instead of yielding an empty table.
json artTable() {
  std::ifstream in(sourceDir() / "Resources/ui/art.json");
  return json::parse(in);
}

// Every picture name the screens load, with the size (points) it is laid out at.
std::map<std::string, std::pair<double, double>> screenPictures() {
  // The map is keyed by picture name with the size as {width, height} in points. A name assigned
  // twice keeps only its last size.
  std::map<std::string, std::pair<double, double>> m;
  // sq records a square size. sq("logo", 120) stores {120, 120}.
  auto sq = [&](const std::string& k, double s) { m[k] = {s, s}; };
  // These names are joined with H between their parts; each is expected at 40 by 40 points.
  for (const std::string& k : {"摄像头打开" + H + "pressd",
                               "摄像头关闭" + H + "normal",
                               "摄像头关闭" + H + "pressed 2",
                               "补光" + H + "on" + H + "pressed",
                               "补光" + H + "normal",
                               "补光" + H + "pressed",
                               "旋转摄像头" + H + "normal",
                               "旋转摄像头" + H + "pressed",
                               "more" + H + "normal",
                               "more" + H + "pressed",
                               "shop" + H + "normal",
                               "shop" + H + "pressed",
                               "点击" + H + "normal",
                               "点击" + H + "pressed",
                               "倒计时" + H + "normal",
                               "倒计时" + H + "3",
                               "倒计时" + H + "5",
                               "倒计时" + H + "10",
                               std::string("setting-normal"),
                               std::string("setting-pressed"),
                               "collage" + H + "normal",
                               "collage" + H + "pressed",
                               std::string("filter-normal"),
                               std::string("filter-pressed"),
                               "随机" + H + "normal",
                               "随机" + H + "pressed",
                               "close" + H + "normal",
                               "close" + H + "pressed",
                               "done" + H + "normal",
                               "done" + H + "pressed",
                               "collageAdd" + H + "normal",
                               "collageAdd" + H + "pressed",
                               "line" + H + "normal",
                               std::string("line-pressed"),
                               "back" + H + "normal",
                               "back" + H + "pressed",
                               "share" + H + "normal",
                               "share" + H + "pressed",
                               "管理" + H + "normal",
                               "管理" + H + "pressed",
                               std::string("ad_01"),
                               std::string("ad_02"),
                               std::string("ad_08"),
                               std::string("ad_09"),
                               std::string("ad_10")})
    sq(k, 40);
  // For n = 1 this adds "qiangdu" H "1" and its pressed form at 40 points, plus "1-normal" and
  // "1-pressed" at 44 points.
  for (int n = 1; n <= 5; ++n) {
    sq("qiangdu" + H + std::to_string(n), 40);
    sq("qiangdu" + H + std::to_string(n) + H + "pressed", 40);
    sq(std::to_string(n) + "-normal", 44);  // the beauty panel's "%@-normal" / "%@-pressed"
    sq(std::to_string(n) + "-pressed", 44);
  }
  // Plain names without H or a state suffix, each laid out at 45 points.
  for (const char* k :
       {"facebook", "facebookmessage", "whatsapp", "instagram", "wechat", "Circle", "message", "mail", "more"})
    sq(k, 45);
  sq("paizhao" + H + "normal", 100);
  sq("paizhao" + H + "pressed", 100);
  for (const char* k : {"3S", "5S", "10S", "complete"}) sq(k, 44);
  sq("虚化" + H + "normal", 44);
  sq("虚化" + H + "pressed", 44);
  sq("暗角" + H + "normal", 44);
  sq("暗角" + H + "pressed", 44);
  // This key carries its own ".jpg" extension, so it names a JPEG rather than the default PNG. Its
  // pressed partner has no extension.
  m["filterAdd" + H + "normal.jpg"] = {55, 80};
  m["filterAdd" + H + "pressed"] = {55, 80};
  // The chained assignment gives both arrows the same 16 by 32 size.
  m["indicator_left"] = m["indicator_right"] = {16, 32};
  sq("收藏", 22);
  m["filterSeperator"] = {10, 70};
  sq("点赞" + H + "normal", 36);
  // The "0" prefix yields "02" through "09"; n stays at or below 9, so every suffix has two
  // digits.
  for (int n = 2; n <= 9; ++n) sq("点赞" + H + "0" + std::to_string(n), 36);
  sq("retake", 28);
  sq("勾", 25);
  sq("native-ad", 25);
  sq("deleteSelected", 25);
  m["button" + H + "pressed"] = {145, 38};
  m["水印"] = {135, 35};
  // Both slider track pictures are 6 by 2 points. The stretch test below checks that their caps
  // still leave room.
  m["slider-1"] = m["slider-2"] = {6, 2};
  sq("sliderthumb", 28);
  m["shop_segment_bg"] = {4, 6};
  for (const char* s : {"normal", "pressed", "disable"}) m["m_btn" + H + s] = {20, 20};
  m["m_nocontent"] = {120, 100};
  sq("shop_filter_select", 30);
  sq("logo", 120);
  m["zi"] = {135, 35};  // 27:7, as the start screen lays it out
  sq("help" + H + "hand", 50);
  sq("help" + H + "亮度", 100);
  sq("help" + H + "滤镜", 100);
  sq("settinglogo", 80);
  sq("like", 27);
  // The nine carousel pictures keep ".jpg" in their keys and share a 180 by 260 point size.
  for (int n = 1; n <= 9; ++n) m["轮播图" + std::to_string(n) + ".jpg"] = {180, 260};
  m["kestro_badge"] = {46, 18};
  return m;
}

// The share of pixels that a person sees change (some channel moves by more than 40 of 255).
double changedShare(const kit::Image& a, const kit::Image& b) {
  // Counts pixels whose largest difference over all four bytes exceeds 40. With (200,10,10,255)
  // against (150,10,10,255), the largest difference is 50, so the pixel counts.
  std::size_t changed = 0;
  // Indexes b with a's byte count, so callers must pass pictures of equal size; the variant test
  // asserts that first.
  for (std::size_t i = 0; i < a.data().size(); i += 4) {
    int most = 0;
    for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(int(a.data()[i + c]) - int(b.data()[i + c])));
    changed += most > 40;
  }
  const std::size_t pixels = a.data().size() / 4;
  // Example: an 80 by 80 pixel picture has 6400 pixels, so the 0.005 threshold below needs more
  // than 32 changed pixels.
  return double(changed) / double(pixels);
}

}  // namespace

TEST(ArtResources, EveryScreenPictureLoadsByNameAtItsLaidOutSize) {
  // Emptying the cache makes every name go through a fresh load instead of reusing pictures an
  // earlier test left behind.
  kit::clearImageCache();
  for (const auto& [name, size] : screenPictures()) {
    SCOPED_TRACE(name);
    kit::ImagePtr img = kit::imageNamed(name);
    ASSERT_TRUE(img) << "no picture for " << name;
    // Every screen picture is expected at scale 2, the same scale the table test assumes for
    // entries without one.
    EXPECT_EQ(img->scale(), 2.0);
    // Sizes are compared in points, so this checks the picture's point size rather than its pixel
    // count.
    EXPECT_DOUBLE_EQ(img->pointWidth(), size.first);
    EXPECT_DOUBLE_EQ(img->pointHeight(), size.second);
    // Not blank: some pixel is drawn.
    bool drawn = false;
    // Starts at byte 3 and steps by four, so it reads the last byte of each pixel, treated here as
    // alpha. It stops at the first nonzero value.
    for (std::size_t i = 3; i < img->data().size() && !drawn; i += 4) drawn = img->data()[i] > 0;
    EXPECT_TRUE(drawn);
  }
}

// Each entry must have a string "key" and a two-element "size"; a missing or mistyped field makes
// the json access throw.
TEST(ArtResources, EveryTableEntryIsBuiltWithItsDeclaredSize) {
  const json table = artTable();
  ASSERT_TRUE(table.contains("images"));
  for (const json& e : table["images"]) {
    const std::string key = e["key"];
    SCOPED_TRACE(key);
    // An entry without "scale" is decoded at 2.
    const double scale = e.value("scale", 2.0);
    kit::ImagePtr img;
    // Entries with a "file" are decoded from that path under the resource folder. u8path keeps
    // UTF-8 names such as the Chinese ones intact; the rest load by key through imageNamed.
    if (e.contains("file"))
      img = kit::Image::decodeFile(kit::Bundle::resourceDir() / fs::u8path(e["file"].get<std::string>()), scale);
    else
      img = kit::imageNamed(key);
    ASSERT_TRUE(img);
    EXPECT_DOUBLE_EQ(img->pointWidth(), e["size"][0].get<double>());
    EXPECT_DOUBLE_EQ(img->pointHeight(), e["size"][1].get<double>());
  }
}

TEST(ArtResources, NamesWithTheirOwnExtensionAreTheFilesTheLoadersRead) {
  // imageNamed looks for stem@2x.ext first; the partner picture is read by its exact name
  // without the cache, and JPEG names hold JPEG data.
  EXPECT_TRUE(kit::Bundle::pathForResource("filterAdd" + H + "normal@2x", "jpg"));
  EXPECT_TRUE(kit::Bundle::pathForResource("轮播图1@2x", "jpg"));
  kit::ImagePtr partner = kit::Image::imageNamedNoCache("kestro.jpg");
  ASSERT_TRUE(partner);
  // Height over width must be within 0.01 of 10/19, about 0.526.
  EXPECT_NEAR(double(partner->height()) / partner->width(), 10.0 / 19.0, 0.01);
  // Only the first three bytes are read and passed to sniff, which must report JPEG for both
  // files.
  for (const std::string& file : {"filterAdd" + H + "normal@2x.jpg", std::string("kestro.jpg")}) {
    std::ifstream in(kit::Bundle::resourceDir() / fs::u8path(file), std::ios::binary);
    unsigned char magic[3] = {};
    in.read(reinterpret_cast<char*>(magic), 3);
    EXPECT_EQ(kit::Image::sniff(magic, 3), kit::ImageFileType::JPEG) << file;
  }
  kit::ImagePtr icon = kit::Image::decodeFile(kit::Bundle::resourceDir() / "icons/zorvi.png");
  ASSERT_TRUE(icon);
  // The icon is checked in pixels, not points: 256 by 256.
  EXPECT_EQ(icon->width(), 256);
  EXPECT_EQ(icon->height(), 256);
}

TEST(ArtResources, PressedAndSelectedVariantsDifferFromTheirNormalPicture) {
  // Each pair names two pictures that must look different: a normal and its pressed, on or
  // selected state, or two steps of a sequence.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"摄像头关闭" + H + "normal", "摄像头关闭" + H + "pressed 2"},
      {"摄像头关闭" + H + "normal", "摄像头打开" + H + "pressd"},
      {"补光" + H + "normal", "补光" + H + "pressed"},
      {"补光" + H + "pressed", "补光" + H + "on" + H + "pressed"},
      {"点击" + H + "normal", "点击" + H + "pressed"},
      {"倒计时" + H + "3", "倒计时" + H + "5"},
      {"倒计时" + H + "5", "倒计时" + H + "10"},
      {"setting-normal", "setting-pressed"},
      {"filter-normal", "filter-pressed"},
      {"line" + H + "normal", "line-pressed"},
      {"qiangdu" + H + "1", "qiangdu" + H + "2"},
      {"qiangdu" + H + "3", "qiangdu" + H + "3" + H + "pressed"},
      {"3-normal", "3-pressed"},
      {"m_btn" + H + "normal", "m_btn" + H + "disable"},
      {"点赞" + H + "normal", "点赞" + H + "09"},
      {"ad_01", "ad_08"},
  };
  // The explicit pairs are copied, then every base below adds its H "normal" and H "pressed" pair.
  std::vector<std::pair<std::string, std::string>> all = pairs;
  for (const std::string base : {"旋转摄像头", "more", "shop", "collage", "随机", "close", "done", "collageAdd", "back",
                                 "share", "管理", "paizhao", "虚化", "暗角", "m_btn"})
    all.push_back({base + H + "normal", base + H + "pressed"});
  for (const auto& [a, b] : all) {
    SCOPED_TRACE(a + " / " + b);
    kit::ImagePtr x = kit::imageNamed(a), y = kit::imageNamed(b);
    ASSERT_TRUE(x && y);
    // Equal widths and heights are required before changedShare, which walks both buffers by the
    // first picture's length.
    ASSERT_EQ(x->width(), y->width());
    ASSERT_EQ(x->height(), y->height());
    // More than 0.5 percent of pixels must change by more than 40 in some byte. A faint tint or a
    // few moved pixels would not pass.
    EXPECT_GT(changedShare(*x, *y), 0.005);
  }
}

TEST(ArtResources, StretchablePicturesLeaveRoomBetweenTheirCaps) {
  // Caps in points: left+right and top+bottom must leave at least one point to stretch.
  const std::vector<std::tuple<std::string, double, double>> caps = {{"slider-1", 4, 0},
                                                                     {"slider-2", 4, 0},
                                                                     {"shop_segment_bg", 2, 4},
                                                                     {"m_btn" + H + "normal", 16, 16},
                                                                     {"m_btn" + H + "pressed", 16, 16},
                                                                     {"m_btn" + H + "disable", 16, 16}};
  for (const auto& [name, horizontal, vertical] : caps) {
    SCOPED_TRACE(name);
    kit::ImagePtr img = kit::imageNamed(name);
    ASSERT_TRUE(img);
    EXPECT_GE(img->pointWidth(), horizontal + 1);
    EXPECT_GE(img->pointHeight(), vertical + 1);
  }
}

TEST(ArtResources, EveryPictureNamedInTheScreenSourcesExists) {
  // Literal names only; names built from a format are covered by the table above.
  const std::regex call(R"re(imageNamed(?:NoCache)?\(\s*"([^"]+)"\s*\))re");
  // A set, so a name missing several times in one file is reported once.
  std::set<std::string> missing;
  int seen = 0;
  for (const char* folder : {"ViewControllers", "App"}) {
    const fs::path dir = sourceDir() / folder;
    // A folder that does not exist is skipped instead of failing.
    if (!fs::exists(dir)) continue;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
      const auto ext = f.path().extension();
      // Only .cpp, .h and .mm files are searched.
      if (ext != ".cpp" && ext != ".h" && ext != ".mm") continue;
      std::ifstream in(f.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        const std::string name = (*it)[1];
        // A literal holding '%' is a format template, not a picture name, so it is not counted or
        // looked up.
        if (name.find('%') != std::string::npos) continue;
        ++seen;
        // Each name is looked up the same way its call loads it, so a picture only the no-cache
        // loader finds is still counted as found.
        const bool found = it->str().find("NoCache") != std::string::npos
                               ? kit::Image::imageNamedNoCache(name) != nullptr
                               : kit::imageNamed(name) != nullptr;
        if (!found) missing.insert(name + " (" + f.path().filename().string() + ")");
      }
    }
  }
  for (const auto& m : missing) ADD_FAILURE() << "picture missing: " << m;
  // names_seen goes into the test's recorded properties. A count of zero shows that no call was
  // matched at all.
  RecordProperty("names_seen", seen);
}
