/*
 * Tests check URLOpener against the shared test desktop: canOpenURL follows the desktop's scheme
 * handlers whatever the case of the scheme, a scheme answered by setOwnSchemeHandler stays inside
 * the application, and openURL starts the desktop handler, which writes the URL to the record
 * file. Each test begins with an empty journal, no own-scheme handler and a cleared record, so
 * journal indices and the record file's absence hold for each test alone.
 */
#include <gtest/gtest.h>

#include "TestDesktop.h"
#include "kit/services/URLOpener.h"

using kit::URLOpener;
using kit::test::TestDesktop;

namespace {

class URLOpenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TestDesktop::shared(); }
  void SetUp() override {
    URLOpener::clearJournal();
    URLOpener::setOwnSchemeHandler(nullptr);
    TestDesktop::shared().clearRecord();
  }
  // The handler in OwnSchemeIsAnsweredByTheApplication captures a local vector by reference, so it
  // must not outlive the test.
  void TearDown() override { URLOpener::setOwnSchemeHandler(nullptr); }
};

}  // namespace

TEST_F(URLOpenerTest, CanOpenFollowsTheDesktopSchemeHandlers) {
  struct Case {
    const char* url;
    bool can;
  } cases[] = {
      {"KestroCampaign://", true},  // scheme looked up lower-cased
      {"kestrocampaign://open?x=1", true}, {"appstream://org.zorvi.Zorvi", true},
      {"whatsapp://send?text=hi", false},  // not installed on this desktop
      {"zararuzuro://shop", false},        // no own-scheme hook yet
      {"no scheme here", false},           {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(URLOpener::canOpenURL(c.url), c.can) << c.url;
  auto journal = URLOpener::journal();
  // Every canOpenURL call is journaled in call order, failures included, so seven cases give seven
  // entries.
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
  // The handler saw only the openURL call, not the canOpenURL check, and got the URL with its
  // original case.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Zararuzuro://camera/filter?id=5");
  EXPECT_FALSE(std::filesystem::exists(TestDesktop::shared().recordFile()));  // nothing reached the desktop
}

TEST_F(URLOpenerTest, OpenLaunchesTheDesktopHandlerWithTheURL) {
  EXPECT_FALSE(URLOpener::openURL("whatsapp://send"));
  EXPECT_FALSE(URLOpener::openURL("not a url"));
  EXPECT_TRUE(URLOpener::openURL("KestroCampaign://open?item=7"));
  EXPECT_EQ(TestDesktop::shared().waitForRecord(), "KestroCampaign://open?item=7\n");
  auto journal = URLOpener::journal();
  // Both failed openURL calls are journaled too, so the successful one is entry 2.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[2].call, "openURL");
  EXPECT_TRUE(journal[2].result);
}
