/*
 * Tests the social network client's URL hook and its share and invite dialogs, reading results
 * from the delegate log and the outbox. Listener records each delegate callback as a word, and
 * outbox lists one service's files by extension. On a plain desktop the share dialog cannot show
 * and reports nothing. Otherwise, showing it and pumping the main queue, then sharing to messenger
 * and sending an invite, each leave files that the test counts.
 */
#include <kit/services/Settings.h>
#include <kit/services/SocialNetwork.h>

#include <fstream>

#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;
namespace fs = std::filesystem;

namespace {

struct Listener : SharingDelegate, AppInviteDialogDelegate {
  std::vector<std::string> heard;
  void sharerDidComplete(ShareDialog&, const Value&) override { heard.push_back("completed"); }
  void sharerDidFail(ShareDialog&, const std::string&) override { heard.push_back("failed"); }
  void sharerDidCancel(ShareDialog&) override { heard.push_back("cancelled"); }
  void appInviteDialogDidComplete(const Value&) override { heard.push_back("invited"); }
  void appInviteDialogDidFail(const std::string&) override { heard.push_back("invite failed"); }
};

std::vector<fs::path> outbox(const fs::path& data, const std::string& service, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing folder yields an empty list through ec, so an absent outbox counts as zero files.
  for (auto& e : fs::directory_iterator(data / "Outbox" / service, ec))
    if (e.path().extension() == ext) out.push_back(e.path());
  return out;
}

}  // namespace

TEST_F(ShareTest, SocialNetworkHooksAnswerOnlyForTheirOwnCallbacks) {
  SocialNetworkClient::clearJournal();
  EXPECT_TRUE(SocialNetworkClient::didFinishLaunching({}));
  SocialNetworkClient::activateApp();
  // The app id from settings forms the callback scheme FB<id>, so it must be present for the
  // checks below.
  std::string appId = ServiceSettings::shared().string("facebookAppID");
  ASSERT_FALSE(appId.empty());
  // The app's own callback is claimed even with the scheme in upper case, and the token in its
  // fragment must stay out of the journal.
  EXPECT_TRUE(SocialNetworkClient::openURL("FB" + appId + "://authorize#access_token=SECRET-TOKEN", "browser"));
  // The id appearing elsewhere in a URL, or a scheme with a different id, is refused.
  EXPECT_FALSE(SocialNetworkClient::openURL("https://example.com/?fb" + appId, ""));
  EXPECT_FALSE(SocialNetworkClient::openURL("fb1://authorize", ""));
  for (auto& e : SocialNetworkClient::journal()) EXPECT_EQ(e.dump().find("SECRET"), std::string::npos);
}

TEST_F(ShareTest, SocialNetworkSharesAreKeptInTheOutbox) {
  auto listener = std::make_shared<Listener>();
  auto dialog = std::make_shared<ShareDialog>(SharePhotoContent{{{picture(), true}}});
  dialog->delegate = listener;
  if (sharetest::desktop().plain) {
    EXPECT_FALSE(dialog->canShow()) << "no handler for the network's scheme: not installed";
    EXPECT_FALSE(dialog->show());
    Automation::pump();
    EXPECT_TRUE(listener->heard.empty());
    return;
  }
  // Empty photo content cannot be shown, whatever handlers exist.
  EXPECT_FALSE(std::make_shared<ShareDialog>(SharePhotoContent{})->canShow()) << "nothing to share";
  ASSERT_TRUE(dialog->canShow());
  ASSERT_TRUE(dialog->show());
  EXPECT_TRUE(listener->heard.empty()) << "results arrive later, on the main queue";
  Automation::pump();
  EXPECT_EQ(listener->heard, std::vector<std::string>{"completed"});
  auto records = outbox(data.path(), "social", ".json");
  ASSERT_EQ(records.size(), 1u);
  std::ifstream in(records[0]);
  Value r = Value::parse(in);
  EXPECT_EQ(r["kind"], "photo-share");
  // The true flag given with the picture is stored as userGenerated; the picture's file name is
  // relative to the record's folder.
  EXPECT_EQ(r["userGenerated"][0], true);
  EXPECT_TRUE(Image::decodeFile(records[0].parent_path() / r["pictures"][0].get<std::string>()));

  MessengerSharer::shareImage(picture());
  EXPECT_EQ(outbox(data.path(), "messenger", ".jpg").size(), 1u);

  // No presenting controller is given; the invite result arrives after pumping and adds a second
  // social record.
  AppInviteDialog::show(nullptr, {"https://fb.me/invite"}, listener);
  Automation::pump();
  EXPECT_EQ(listener->heard.back(), "invited");
  EXPECT_EQ(outbox(data.path(), "social", ".json").size(), 2u);
}
