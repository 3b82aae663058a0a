// The targets on a plain desktop, where none of the target applications and no mail program
// exist: each says so with its alert, logs its events in order, and hands nothing over.
#include <kit/Bundle.h>
#include <kit/services/DocumentInteraction.h>
#include <kit/services/MessagingApp.h>

#include "ShareScreenTestSupport.h"
#include "ShareTestSupport.h"

using namespace sharescreen;
namespace fs = std::filesystem;

namespace {

TEST_F(ShareScreenTest, MissingApplicationsShowTheirAlerts) {
  kit::MessagingApp::registerApp("wx-test", "Zorvi");
  struct Case {
    const char* button;
    const char* alertKey;  // nullptr: nothing is shown
    std::vector<Event> events;
  } cases[] = {
      {"share:facebook",
       "Facebook not installed.",
       {{"Share", {{"target", "Facebook"}}}, {"share_event", {{"share_item", "facebook"}}}}},
      {"share:whatsapp",
       "Whatsapp not installed.",
       {{"Share", {{"target", "Whatsapp"}}}, {"share_event", {{"share_item", "whatsapp"}}}}},
      {"share:instagram",
       "Instagram not installed.",
       {{"Share", {{"target", "Instagram"}}}, {"share_event", {{"share_item", "Instagram"}}}}},
      {"share:wechat", "Can not open Wechat app.", {{"share_event", {{"share_item", "wechat"}}}}},
      {"share:moments", "Can not open Wechat app.", {{"share_event", {{"share_item", "moment"}}}}},
      {"share:messages", nullptr, {{"share_event", {{"share_item", "Messages"}}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.button);
    kit::DocumentInteractionController::clearJournal();
    auto share = open(picture());
    ASSERT_TRUE(share);
    ASSERT_TRUE(tapAndSettle(c.button));
    EXPECT_EQ(events(), c.events);
    if (c.alertKey) {
      auto text = kit::Bundle::localizedString(c.alertKey);
      ASSERT_TRUE(byIdOrText(text)) << text;
      if (std::string(c.button) == "share:whatsapp") screenshot("share-whatsapp-missing");
      ASSERT_TRUE(tapAndSettle("OK"));
      EXPECT_FALSE(byIdOrText(text));
    }
    EXPECT_EQ(share->presentedViewController(), nullptr);
    EXPECT_TRUE(kit::DocumentInteractionController::journal().empty());
    EXPECT_FALSE(fs::exists(ZRShareViewController::whatsappPath()));
    EXPECT_FALSE(fs::exists(ZRShareViewController::instagramFilePath()));
    settle(1.5);
    EXPECT_EQ(finishedShares(), 0);
    TearDown();
    SetUp();
  }
}

// Without a mail program the message is still kept in the outbox, and the person is told.
TEST_F(ShareScreenTest, MailWithoutAMailProgramKeepsTheMessage) {
  auto share = open(picture());
  ASSERT_TRUE(tapAndSettle("share:mail"));
  ASSERT_TRUE(tapAndSettle("compose-send"));
  ASSERT_TRUE(advanceUntil([&] { return finishedShares() == 1; }));
  bool kept = false;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(data.path() / "Outbox/mail", ec)) kept |= e.path().extension() == ".eml";
  EXPECT_TRUE(kept);
}

}  // namespace
