#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/Dispatch.h"
#include "kit/services/URLOpener.h"

namespace fs = std::filesystem;
using kit::URLOpener;

namespace {

// A desktop of our own: XDG folders in a temporary directory, with one application that
// handles "kestrocampaign:" URLs through a script recording its argument. Set once per
// process, before GIO reads the environment.
struct TestDesktop {
  fs::path root;
  fs::path record;

  TestDesktop() {
    std::string tmpl = (fs::temp_directory_path() / "zorvi-xdg-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    record = root / "opened.txt";
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "dirs");
    fs::create_directories(root / "config");
    auto script = root / "handler.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    ::chmod(script.c_str(), 0755);
    std::ofstream(root / "data/applications/zorvi-test-partner.desktop")
        << "[Desktop Entry]\nType=Application\nName=Partner\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/kestrocampaign;\nNoDisplay=true\n";
    // GIO finds handlers of a type through the index update-desktop-database writes.
    std::ofstream(root / "data/applications/mimeinfo.cache")
        << "[MIME Cache]\nx-scheme-handler/kestrocampaign=zorvi-test-partner.desktop;\n";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "dirs").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
  }
  ~TestDesktop() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // What the handler recorded, once it has written something (bounded wait for the child).
  std::string waitForRecord() const {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(record);
      std::stringstream ss;
      ss << in.rdbuf();
      if (!ss.str().empty()) return ss.str();
      kit::Semaphore().wait(0.01);
    }
    return "";
  }
};

TestDesktop& desktop() {
  static TestDesktop d;
  return d;
}

class URLOpenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop(); }
  void SetUp() override {
    URLOpener::clearJournal();
    URLOpener::setOwnSchemeHandler(nullptr);
  }
  void TearDown() override { URLOpener::setOwnSchemeHandler(nullptr); }
};

}  // namespace

TEST_F(URLOpenerTest, CanOpenFollowsTheDesktopSchemeHandlers) {
  struct Case {
    const char* url;
    bool can;
  } cases[] = {
      {"KestroCampaign://", true},  // scheme looked up lower-cased
      {"kestrocampaign://open?x=1", true},
      {"whatsapp://send?text=hi", false},
      {"appstream://org.zorvi.Zorvi", false},  // no software centre on this desktop
      {"zararuzuro://shop", false},            // no own-scheme hook yet
      {"no scheme here", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(URLOpener::canOpenURL(c.url), c.can) << c.url;
  auto journal = URLOpener::journal();
  ASSERT_EQ(journal.size(), std::size(cases));
  EXPECT_EQ(journal[0].call, "canOpenURL");
  EXPECT_EQ(journal[0].url, "KestroCampaign://");
  EXPECT_TRUE(journal[0].result);
}

TEST_F(URLOpenerTest, OwnSchemeIsAnsweredByTheApplication) {
  std::vector<std::string> seen;
  URLOpener::setOwnSchemeHandler([&](const std::string& url) {
    seen.push_back(url);
    return true;
  });
  EXPECT_TRUE(URLOpener::canOpenURL("ZARARUZURO://shop"));
  EXPECT_TRUE(URLOpener::openURL("Zararuzuro://camera/filter?id=5"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Zararuzuro://camera/filter?id=5");
  EXPECT_FALSE(fs::exists(desktop().record));  // nothing went to the desktop
}

TEST_F(URLOpenerTest, OpenLaunchesTheDesktopHandlerWithTheURL) {
  EXPECT_FALSE(URLOpener::openURL("whatsapp://send"));
  EXPECT_FALSE(URLOpener::openURL("appstream://org.zorvi.Zorvi"));
  EXPECT_TRUE(URLOpener::openURL("KestroCampaign://open?item=7"));
  EXPECT_EQ(desktop().waitForRecord(), "KestroCampaign://open?item=7\n");
  auto journal = URLOpener::journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[2].call, "openURL");
  EXPECT_TRUE(journal[2].result);
}
