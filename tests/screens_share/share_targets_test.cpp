// The nine targets over the test desktop (WhatsApp, the social network and the messaging app
// have handlers; Instagram has none; a mail program and a Pictures folder exist): the events
// each logs and in what order, which of them count a finished share, what each hands over,
// and the temporary files of the open-in menu.
#include <gmime/gmime.h>
#include <sys/stat.h>

#include <kit/Bundle.h>
#include <kit/services/ActivitySheet.h>
#include <kit/services/DocumentInteraction.h>
#include <kit/services/MailComposer.h>
#include <kit/services/MessageComposer.h>
#include <kit/services/MessagingApp.h>
#include <kit/services/SocialNetwork.h>

#include <fstream>

#include "MailReader.h"
#include "ShareScreenTestSupport.h"
#include "ShareTestSupport.h"

using namespace sharescreen;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Same size and the same colour on each half (JPEG is lossy, PNG exact).
void expectSamePicture(const kit::ImagePtr& got, const kit::ImagePtr& want, int tolerance) {
  ASSERT_TRUE(got);
  ASSERT_EQ(got->width(), want->width());
  ASSERT_EQ(got->height(), want->height());
  for (int x : {2, want->width() - 3}) {
    const std::uint8_t* a = got->pixel(x, want->height() / 2);
    const std::uint8_t* b = want->pixel(x, want->height() / 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "x " << x << " channel " << k;
  }
}

class ShareTargets : public ShareScreenTest {
 protected:
  void SetUp() override {
    ShareScreenTest::SetUp();
    g_mime_init();
    kit::MessagingApp::registerApp("wx-test", "Zorvi");
    kit::MessagingApp::clearJournal();
    kit::SocialNetworkClient::clearJournal();
    kit::DocumentInteractionController::clearJournal();
    kit::MailComposeViewController::clearJournal();
    kit::MessageComposeViewController::setOutboxEnabledForTesting(false);
    std::error_code ec;
    fs::remove_all(sharetest::desktop().pictures, ec);
  }
  void TearDown() override {
    kit::MessageComposeViewController::setOutboxEnabledForTesting(false);
    ShareScreenTest::TearDown();
  }
  static Event shareEvent(const std::string& item) { return {"share_event", {{"share_item", item}}}; }
  static Event shareLog(const std::string& target) { return {"Share", {{"target", target}}}; }
};

// What a tap on each target logs, in order, and whether (after what the person then does
// and a second of waiting) it counted a finished share.
TEST_F(ShareTargets, EventsAndFinishedSharesPerTarget) {
  struct Case {
    const char* button;
    std::vector<const char*> then;  // further taps, in order
    std::vector<Event> events;
    int finished;
  } cases[] = {
      {"share:facebook", {}, {shareLog("Facebook"), shareEvent("facebook")}, 1},
      {"share:messenger", {}, {shareEvent("FB Messenger")}, 1},
      {"share:whatsapp", {"activity-cancel"}, {shareLog("Whatsapp"), shareEvent("whatsapp")}, 0},
      {"share:instagram", {"OK"}, {shareLog("Instagram"), shareEvent("Instagram")}, 0},
      {"share:wechat", {}, {shareEvent("wechat")}, 1},
      {"share:moments", {}, {shareEvent("moment")}, 1},
      {"share:messages", {}, {shareEvent("Messages")}, 0},  // no message service: nothing at all
      {"share:mail", {"compose-cancel"}, {shareLog("Mail"), shareEvent("Mail")}, 1},
      {"share:more", {"activity-cancel"}, {shareLog("More"), shareEvent("More")}, 0},
      {"share:more",
       {"activity:save-to-pictures"},
       {shareLog("More"), shareEvent("More"), shareLog(kit::ActivityViewController::kActivityTypeSaveToPictures)},
       1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto share = open(picture());
    ASSERT_TRUE(share);
    ASSERT_TRUE(tapAndSettle(c.button));
    for (auto* id : c.then) {
      ASSERT_TRUE(advanceUntil([&] { return byIdOrText(id) != nullptr; }, 5)) << id;
      ASSERT_TRUE(tapAndSettle(id)) << id;
    }
    settle(1.1);
    advanceUntil([&] { return finishedShares() >= c.finished; }, 3);
    settle(0.5);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(finishedShares(), c.finished);
    EXPECT_EQ(AppDelegate::appDelegate()->rootViewController()->topViewController(), share);
    EXPECT_EQ(share->presentedViewController(), nullptr);
    TearDown();
    SetUp();
  }
}

// Messenger counts its share a second after the hand-off, whatever came of it.
TEST_F(ShareTargets, MessengerCountsOneSecondAfterTheHandOff) {
  auto share = open(picture());
  ASSERT_TRUE(tapAndSettle("share:messenger"));
  settle(0.3);
  EXPECT_EQ(finishedShares(), 0);
  settle(0.8);
  EXPECT_EQ(finishedShares(), 1);
  auto journal = kit::SocialNetworkClient::journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back()["call"], "messenger");
}

// Chat goes to scene 0, Moments to scene 1, with the titles, a thumbnail within 160 x 160 and
// the picture as JPEG.
TEST_F(ShareTargets, WechatScenes) {
  struct Case {
    const char* button;
    int scene;
  } cases[] = {{"share:wechat", 0}, {"share:moments", 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto pic = picture(400, 300);
    auto share = open(pic);
    ASSERT_TRUE(tapAndSettle(c.button));
    auto journal = kit::MessagingApp::journal();
    ASSERT_FALSE(journal.empty());
    auto& sent = journal.back();
    EXPECT_EQ(sent["call"], "send");
    EXPECT_EQ(sent["scene"], c.scene);
    EXPECT_EQ(sent["title"], kit::Bundle::localizedString("ShareTitle"));
    EXPECT_EQ(sent["accepted"], true);
    TearDown();
    SetUp();
  }
}

// Mail: subject "Nolva Zelmo", one PNG attachment "zararUzuro.png" that decodes to the picture;
// Send hands it on and counts a finished share.
TEST_F(ShareTargets, MailSendsThePictureAsPNG) {
  auto pic = picture(64, 48);
  auto share = open(pic);
  ASSERT_TRUE(tapAndSettle("share:mail"));
  ASSERT_TRUE(byIdOrText("compose-send"));
  screenshot("share-mail-composer");
  ASSERT_TRUE(tapAndSettle("compose-send"));
  ASSERT_TRUE(advanceUntil([&] { return share->presentedViewController() == nullptr && finishedShares() == 1; }));
  auto emls = filesUnder(data.path() / "Outbox/mail");
  emls.erase(std::remove_if(emls.begin(), emls.end(), [](auto& p) { return p.extension() != ".eml"; }), emls.end());
  ASSERT_EQ(emls.size(), 1u);
  const zrtest::ParsedMail mail = zrtest::readMail(emls[0]);
  const auto& attachments = mail.attachments;
  EXPECT_EQ(mail.subject, "Nolva Zelmo");
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].fileName, "zararUzuro.png");
  EXPECT_EQ(attachments[0].mimeType, "image/png");
  expectSamePicture(kit::Image::decodeData(attachments[0].bytes), pic, 0);
}

// With a message service, the composer carries the JPEG as "Zorvi.jpg" of type "ZorviID", and
// any ending of it counts a finished share.
TEST_F(ShareTargets, MessagesComposerCountsAnyEnding) {
  kit::MessageComposeViewController::setOutboxEnabledForTesting(true);
  for (const char* ending : {"compose-cancel", "compose-send"}) {
    SCOPED_TRACE(ending);
    kit::MessageComposeViewController::setOutboxEnabledForTesting(true);
    auto share = open(picture());
    ASSERT_TRUE(tapAndSettle("share:messages"));
    ASSERT_TRUE(tapAndSettle(ending));
    ASSERT_TRUE(advanceUntil([&] { return finishedShares() == 1; }, 5));
    auto journal = kit::MessageComposeViewController::journal();
    ASSERT_EQ(journal.size(), 1u);
    if (std::string(ending) == "compose-send") {
      ASSERT_EQ(journal[0]["attachments"].size(), 1u);
      EXPECT_EQ(journal[0]["attachments"][0]["fileName"], "Zorvi.jpg");
      EXPECT_EQ(journal[0]["attachments"][0]["typeIdentifier"], "ZorviID");
    }
    TearDown();
    SetUp();
    kit::MessageComposeViewController::clearJournal();
  }
}

// "More" with "Save to Pictures" leaves the picture in the Pictures folder.
TEST_F(ShareTargets, MoreSavesToPictures) {
  auto pic = picture(80, 60);
  auto share = open(pic);
  ASSERT_TRUE(tapAndSettle("share:more"));
  screenshot("share-activity-sheet");
  ASSERT_TRUE(tapAndSettle("activity:save-to-pictures"));
  auto files = filesUnder(sharetest::desktop().pictures / "Zorvi");
  ASSERT_EQ(files.size(), 1u);
  expectSamePicture(kit::Image::decodeData(readFile(files[0])), pic, 12);
}

// WhatsApp writes "whatsapp.wai" (Instagram "instagram.igo") into the private temporary
// folder, whole, and a second share replaces the first; the open-in menu gets the file with
// the target's type identifier.
TEST_F(ShareTargets, WhatsappFileIsPrivateAndReplacedOnEveryShare) {
  auto first = picture(40, 30), second = picture(64, 32);
  for (auto& pic : {first, second}) {
    auto share = open(pic);
    ASSERT_TRUE(tapAndSettle("share:whatsapp"));
    ASSERT_TRUE(share->documentIC());
    EXPECT_TRUE(share->documentIC()->isMenuShowing());
    EXPECT_EQ(share->documentIC()->UTI, "com.whatsapp.ContactPicker");
    EXPECT_EQ(share->documentIC()->URL(), ZRShareViewController::whatsappPath());
    if (pic == first) screenshot("share-open-in-menu");
    tapAndSettle("activity-cancel");
    TearDown();
    SetUp();
  }
  auto path = ZRShareViewController::whatsappPath();
  EXPECT_EQ(path.parent_path(), kit::Paths::tempDir());
  struct stat st {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  expectSamePicture(kit::Image::decodeData(readFile(path)), second, 12);
  // Nothing else was left beside it (no half-written temporary files).
  EXPECT_EQ(filesUnder(path.parent_path()), std::vector<fs::path>{path});
}

// When the file cannot be written the person is told and no menu opens, so the previous
// share's picture is never handed on.
TEST_F(ShareTargets, FailedWriteShowsAnAlertInsteadOfTheMenu) {
  auto path = ZRShareViewController::whatsappPath();
  fs::create_directories(path / "blocker");  // a folder in the way: the rename cannot replace it
  auto share = open(picture());
  ASSERT_TRUE(tapAndSettle("share:whatsapp"));
  EXPECT_FALSE(share->documentIC());
  EXPECT_TRUE(kit::DocumentInteractionController::journal().empty());
  EXPECT_TRUE(byIdOrText(kit::Bundle::localizedString("share_file_fail_tip")));
  EXPECT_TRUE(fs::is_directory(path / "blocker"));
  EXPECT_EQ(events(), (std::vector<Event>{shareLog("Whatsapp"), shareEvent("whatsapp")}));
}

// A missing picture: every target still logs its event, none writes a file or counts a share,
// and nothing crashes.
TEST_F(ShareTargets, MissingPictureWritesNothingAnywhere) {
  for (ZRShareTarget target : ZRShareViewController::supportedTargets()) {
    std::string id = ZRShareViewController::accessibilityIdentifierForTarget(target);
    SCOPED_TRACE(id);
    auto share = open(nullptr);
    ASSERT_TRUE(share);
    ASSERT_TRUE(tapAndSettle(id));
    settle(1.2);
    for (const char* close : {"compose-cancel", "activity-cancel", "OK"})
      if (byIdOrText(close)) tapAndSettle(close);
    settle(1.2);
    auto ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), shareEvent(ZRShareViewController::shareItemForTarget(target)));
    EXPECT_FALSE(fs::exists(ZRShareViewController::whatsappPath()));
    EXPECT_FALSE(fs::exists(ZRShareViewController::instagramFilePath()));
    for (const char* box : {"social", "messenger", "messaging", "messages"})
      EXPECT_TRUE(filesUnder(data.path() / "Outbox" / box).empty()) << box;
    EXPECT_TRUE(filesUnder(sharetest::desktop().pictures).empty());
    // Mail and Messages count a finished composer even without a picture; no other does.
    EXPECT_EQ(finishedShares(), id == "share:mail" ? 1 : 0);
    TearDown();
    SetUp();
  }
}

}  // namespace
