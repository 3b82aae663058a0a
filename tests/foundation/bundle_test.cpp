/*
 * Tests how Bundle resolves resource paths inside its folder, builds the preferred language list
 * from the environment and looks up localized strings. It also covers Locale's country code and
 * how Paths picks the data folder. BundleTest lays out a temporary resource tree, including a
 * symlink pointing outside the tree, and points Bundle at it before each test. EnvVar sets
 * variables for one scope and restores them, so the table-driven cases do not leak settings into
 * each other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "kit/Bundle.h"
#include "kit/Locale.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  // The old value is saved before changing anything, so the destructor can restore it. A null
  // value unsets the variable.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every caller passes a string
  // literal.
  const char* name_;
  // Empty means the variable was unset, which differs from being set to an empty string.
  std::optional<std::string> old_;
};

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete once this
  // returns.
  std::ofstream(p) << text;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res = data.path() / "Resources";
    writeFile(res / "looks" / "warm.png", "x");
    writeFile(res / "strings" / "en.json", R"({"Save":"Save","Only English":"English"})");
    writeFile(res / "strings" / "zh-hans.json", R"({"Save":"保存"})");
    writeFile(res / "strings" / "fr.json", "not json");
    writeFile(data.path() / "secret.txt", "outside");
    // A link inside the folder that leads outside it, which every lookup below must refuse.
    fs::create_symlink(data.path() / "secret.txt", res / "escape.txt");
    Bundle::setResourceDirForTesting(res);
  }
  void TearDown() override {
    const char* env = std::getenv("ZORVI_RESOURCES");
    // Restores the directory from ZORVI_RESOURCES, or clears it with an empty path when that is
    // unset.
    Bundle::setResourceDirForTesting(env ? env : "");
  }
  test::TempDataDir data;
  fs::path res;
};

TEST_F(BundleTest, ResourcePathsNeverLeaveTheFolder) {
  EXPECT_EQ(Bundle::pathForResource("looks/warm", "png"), res / "looks" / "warm.png");
  EXPECT_EQ(Bundle::pathForResource("looks/warm.png"), res / "looks" / "warm.png");
  EXPECT_EQ(Bundle::pathForResource("looks/cold", "png"), std::nullopt);
  // resolveInside accepts a path that does not exist yet, while pathForResource gives nullopt for
  // a missing file.
  EXPECT_TRUE(Bundle::resolveInside("looks/new.png").has_value());
  for (const char* bad : {"", "/etc/passwd", "../secret.txt", "looks/../../secret.txt", "looks/..", "escape.txt"}) {
    EXPECT_EQ(Bundle::resolveInside(bad), std::nullopt) << bad;
    EXPECT_EQ(Bundle::pathForResource(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(Bundle::pathForResource("warm", "/../secret.txt"), std::nullopt);
}

TEST_F(BundleTest, PreferredLocalizationsFromEnvironment) {
  struct Case {
    const char *language, *lcAll, *lang;
    std::vector<std::string> want;
  };
  // LANGUAGE's colon list comes first, then LC_ALL, then LANG, with "en" always last. C, POSIX and
  // empty entries add nothing. For example, "zh_HK:fr_FR" with LANG de_DE@euro gives zh-hant, fr,
  // de, en.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {"en"}},
      {nullptr, nullptr, "C", {"en"}},
      {nullptr, nullptr, "en_US.UTF-8", {"en"}},
      {nullptr, nullptr, "zh_CN.UTF-8", {"zh-hans", "en"}},
      {nullptr, "zh_TW.UTF-8", "zh_CN.UTF-8", {"zh-hant", "zh-hans", "en"}},
      {"zh_HK:fr_FR", nullptr, "de_DE@euro", {"zh-hant", "fr", "de", "en"}},
      {"zh-Hans", nullptr, nullptr, {"zh-hans", "en"}},
      {"::", nullptr, "POSIX", {"en"}},
  };
  for (const auto& c : cases) {
    EnvVar a("LANGUAGE", c.language), b("LC_ALL", c.lcAll), d("LANG", c.lang);
    EXPECT_EQ(Bundle::preferredLocalizations(), c.want)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST_F(BundleTest, LocalizedStringFallsBackToEnglishThenKey) {
  {
    EnvVar a("LANGUAGE", nullptr), b("LC_ALL", nullptr), c("LANG", "zh_CN.UTF-8");
    // zh-hans supplies "Save". "Only English" falls back to the en table, and an unknown key comes
    // back as itself.
    EXPECT_EQ(Bundle::localizedString("Save"), "保存");
    EXPECT_EQ(Bundle::localizedString("Only English"), "English");
    EXPECT_EQ(Bundle::localizedString("Missing"), "Missing");
  }
  {
    EnvVar a("LANGUAGE", "fr"), b("LC_ALL", nullptr), c("LANG", nullptr);
    EXPECT_EQ(Bundle::localizedString("Save"), "Save");  // unreadable fr table is skipped
  }
  EXPECT_EQ(Bundle::shortVersionString(), "1.0.0");
}

TEST(Locale, CountryCodeFromEnvironment) {
  struct Case {
    const char *lcAll, *lcMessages, *lang, *want;
  };
  // LC_ALL outranks LANG, and a lowercase region is uppercased. C, a script-qualified name and no
  // setting all give "".
  const Case cases[] = {
      {nullptr, nullptr, "tr_TR.UTF-8", "TR"}, {"de_DE@euro", nullptr, "tr_TR.UTF-8", "DE"},
      {nullptr, "en_us", nullptr, "US"},       {nullptr, nullptr, "C", ""},
      {nullptr, nullptr, "zh_Hans_CN", ""},    {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    EnvVar a("LC_ALL", c.lcAll), b("LC_MESSAGES", c.lcMessages), d("LANG", c.lang);
    EXPECT_EQ(Locale::countryCode(), c.want) << (c.lang ? c.lang : "-");
  }
}

TEST(Paths, DataFolderFromEnvironment) {
  test::TempDataDir data;
  // TempDataDir points Paths at its folder; tempDir is created beneath it, readable only by the
  // owner.
  EXPECT_EQ(Paths::dataDir(), data.path());
  fs::path tmp = Paths::tempDir();
  EXPECT_EQ(tmp.parent_path(), data.path());
  struct stat st {};
  ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // With the override cleared, the environment decides, in the order ZORVI_HOME, then
  // XDG_DATA_HOME/zorvi, then HOME/.local/share/zorvi. The chosen folder is created.
  Paths::setDataDirForTesting({});
  {
    EnvVar z("ZORVI_HOME", (data.path() / "home").c_str());
    EXPECT_EQ(Paths::dataDir(), data.path() / "home");
    EXPECT_TRUE(fs::is_directory(data.path() / "home"));
  }
  Paths::setDataDirForTesting({});
  {
    EnvVar z("ZORVI_HOME", nullptr), x("XDG_DATA_HOME", (data.path() / "xdg").c_str());
    EXPECT_EQ(Paths::dataDir(), data.path() / "xdg" / "zorvi");
  }
  Paths::setDataDirForTesting({});
  {
    EnvVar z("ZORVI_HOME", nullptr), x("XDG_DATA_HOME", nullptr), h("HOME", data.path().c_str());
    EXPECT_EQ(Paths::dataDir(), data.path() / ".local" / "share" / "zorvi");
  }
  // Points Paths back at the temporary folder for whatever runs after this test.
  Paths::setDataDirForTesting(data.path());
}

}  // namespace
