// The string tables as the screens read them: every key in both languages, formats with the
// same arguments, the Chinese table reached through the locale, and its texts drawable
// without missing glyphs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <pango/pangocairo.h>
#include <nlohmann/json.hpp>

#include "kit/Bundle.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The ZORVI_SOURCE_DIR environment variable, when set, overrides the compiled-in source folder
// that the source scan reads.
fs::path sourceDir() {
  const char* s = std::getenv("ZORVI_SOURCE_DIR");
  return s ? fs::path(s) : fs::path(ZORVI_TEST_SOURCE_DIR);
}

// Reads the built table from the resource folder, not the source tree.
json builtTable(const std::string& lang) {
  std::ifstream in(kit::Bundle::resourceDir() / "strings" / (lang + ".json"));
  // A file that cannot be opened gives a null json.
  if (!in) return json();
  // With exceptions turned off, invalid JSON gives a discarded value instead of throwing. Both
  // failure cases fail the callers' is_object checks.
  return json::parse(in, nullptr, false);
}

// Every key that the screens, the shop and the shell read.
const std::vector<std::string>& screenKeys() {
  // Built once on first call and shared by later calls.
  static const std::vector<std::string> keys = {"save_success_tip",
                                                "save_fail_tip",
                                                "MakeAnother",
                                                "MakeAnotherAlbum",
                                                "Install",
                                                "Facebook",
                                                "Messenger",
                                                "Whatsapp",
                                                "Instagram",
                                                "Wechat",
                                                "Moments",
                                                "Messages",
                                                "Mail",
                                                "More",
                                                "Facebook not installed.",
                                                "Failed to open Facebook.",
                                                "Whatsapp not installed.",
                                                "Instagram not installed.",
                                                "Can not open Wechat app.",
                                                "Can not open mail app.",
                                                "Can not open Mail.",
                                                "ShareTitle",
                                                "ShareDescription",
                                                "OK",
                                                "3s",
                                                "5s",
                                                "10s",
                                                "off",
                                                "on",
                                                "Touch enabled",
                                                "Touch disabled",
                                                "Lum: %4d",
                                                "blur: %@",
                                                "vignette: %@",
                                                "level:%@",
                                                "Store",
                                                "Filter",
                                                "Collage",
                                                "Free",
                                                "Apply",
                                                "Delete",
                                                "Select All",
                                                "Unselect All",
                                                "No downloaded Filter tip",
                                                "No downloaded collage tip",
                                                "try_format",
                                                "download",
                                                "downloading...",
                                                "Permission",
                                                "vertical_tip",
                                                "horizontal_tip",
                                                "save_orginal",
                                                "add_watermark",
                                                "feedback",
                                                "rate_us",
                                                "invite",
                                                "showgirl",
                                                "versionFormat",
                                                "Feedback"};
  return keys;
}

// The conversion specifications of a format, in order ("%%" is text, not an argument).
std::vector<std::string> conversions(const std::string& text) {
  // Matches "%%" or a conversion of optional flags, width, precision and length modifier followed
  // by a conversion letter, "@" included. "Lum: %4d" yields "%4d"; "50%% off %@" yields only "%@".
  static const std::regex spec(R"(%(?:%|[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|q|z|t|j)?[@dDiuUxXoOfFeEgGcCsSpaA]))");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), spec), end; it != end; ++it)
    if (it->str() != "%%") out.push_back(it->str());
  return out;
}

// Sets an environment variable for one scope and restores the earlier value on destruction, or
// removes the variable if it had none.
struct ScopedEnv {
  std::string name;
  std::string old;
  bool had;
  ScopedEnv(const char* n, const char* v) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (o) old = o;
    // The last argument 1 overwrites any existing value.
    setenv(n, v, 1);
  }
  ~ScopedEnv() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

}  // namespace

TEST(StringTables, BothLanguagesHoldEveryScreenKey) {
  // The language names are also the file stems read by builtTable.
  for (const std::string lang : {"en", "zh-hans"}) {
    const json table = builtTable(lang);
    ASSERT_TRUE(table.is_object()) << lang;
    for (const std::string& key : screenKeys()) {
      // ASSERT stops this test at the first missing key. EXPECT then reports every key that is
      // present but empty or not a string.
      ASSERT_TRUE(table.contains(key)) << lang << " lacks \"" << key << "\"";
      EXPECT_TRUE(table[key].is_string() && !table[key].get<std::string>().empty()) << lang << ": " << key;
    }
  }
}

TEST(StringTables, TheLanguagesHoldTheSameKeysAndFormatArguments) {
  const json en = builtTable("en"), zh = builtTable("zh-hans");
  ASSERT_TRUE(en.is_object() && zh.is_object());
  // Keys are checked in both directions: English keys must exist in Chinese here, and Chinese keys
  // in English below.
  for (const auto& [key, text] : en.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(zh.contains(key)) << "zh-hans lacks it";
    // Conversions are compared as ordered lists, so "%@ %d" against "%d %@" fails even though the
    // same arguments appear. get<std::string> throws on a value that is not a string.
    EXPECT_EQ(conversions(text.get<std::string>()), conversions(zh[key].get<std::string>()));
  }
  for (const auto& [key, text] : zh.items()) EXPECT_TRUE(en.contains(key)) << "en lacks " << key;
  // The formats that the screens fill keep exactly the arguments they are filled with.
  EXPECT_EQ(conversions(en["try_format"].get<std::string>()), std::vector<std::string>{"%@"});
  EXPECT_EQ(conversions(en["versionFormat"].get<std::string>()), std::vector<std::string>{"%@"});
  // "Lum: %4d" is both the key and its English text; this requires the English text to keep
  // exactly one "%4d".
  EXPECT_EQ(conversions(en["Lum: %4d"].get<std::string>()), std::vector<std::string>{"%4d"});
}

TEST(StringTables, TheLocaleChoosesTheTable) {
  {
    // Each block restores LANGUAGE when it ends, so the English lookups and later tests do not
    // inherit the Chinese setting.
    ScopedEnv language("LANGUAGE", "zh_CN");
    EXPECT_EQ(kit::Bundle::localizedString("Wechat"), "微信");
    EXPECT_EQ(kit::Bundle::localizedString("OK"), "好");
  }
  {
    ScopedEnv language("LANGUAGE", "en_US");
    EXPECT_EQ(kit::Bundle::localizedString("Wechat"), "WeChat");
  }
}

TEST(StringTables, ChineseTextsDrawWithoutMissingGlyphs) {
  // The view layer's system font has no CJK glyphs; Pango must fall back to an installed font.
  const json zh = builtTable("zh-hans");
  ASSERT_TRUE(zh.is_object());
  // An 8 by 8 surface is enough because only the layout's glyph lookup is checked; nothing is
  // shown.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // A family without CJK glyphs is asked for on purpose, so every Chinese character must be found
  // through fallback.
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 17");
  pango_layout_set_font_description(layout, font);
  for (const auto& [key, text] : zh.items()) {
    pango_layout_set_text(layout, text.get<std::string>().c_str(), -1);
    // Any character with no font able to draw it counts as unknown; one is enough to fail that
    // key.
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << key << ": " << text;
  }
  // The font description, layout, context and surface are released in reverse order of creation.
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(StringTables, EveryKeyNamedInTheScreenSourcesIsInBothTables) {
  // Matches only localizedString calls with a single literal key. Keys built at run time are
  // covered by screenKeys instead.
  const std::regex call(R"re(localizedString\(\s*"([^"]+)"\s*\))re");
  const json en = builtTable("en"), zh = builtTable("zh-hans");
  ASSERT_TRUE(en.is_object() && zh.is_object());
  for (const char* folder : {"ViewControllers", "App"}) {
    const fs::path dir = sourceDir() / folder;
    if (!fs::exists(dir)) continue;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
      const auto ext = f.path().extension();
      // Only .cpp and .h files are searched here, unlike the picture scan, which also reads .mm.
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(f.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        const std::string key = (*it)[1];
        // Every occurrence is checked, so a key used several times in a file is reported once for
        // each use.
        EXPECT_TRUE(en.contains(key)) << "en lacks \"" << key << "\" (" << f.path().filename() << ")";
        EXPECT_TRUE(zh.contains(key)) << "zh-hans lacks \"" << key << "\" (" << f.path().filename() << ")";
      }
    }
  }
}
