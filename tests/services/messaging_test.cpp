/*
 * Checks that a media message handed to the messaging client reaches the outbox only once an app
 * id is registered and a handler for its scheme exists. On a plain desktop the test stops after
 * checking that nothing is installed, supported or sent. Otherwise it walks a fixed order: install
 * check, refused empty id, refused send, then successful registration and send. It then reads the
 * last journal entry's record file back and compares its fields, image bytes and thumbnail width
 * with the request.
 */
#include <kit/services/MessagingApp.h>

#include <fstream>

#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;
namespace fs = std::filesystem;

TEST_F(ShareTest, MessagingAppKeepsAcceptedMediaMessagesInTheOutbox) {
  // Emptied first so that journal().back() below names the record written by this test's send.
  MessagingApp::clearJournal();
  MessagingSendRequest req;
  req.scene = MessagingSendRequest::Timeline;
  req.message.title = "ShareTitle";
  req.message.description = "ShareDescription";
  req.message.thumbnail = picture(16, 12);
  req.message.imageData = picture()->encodeJPEG(0.9);

  if (sharetest::desktop().plain) {
    // No handler for its scheme: not installed, and nothing is sent.
    MessagingApp::registerApp("wx0123456789abcdef", "Zorvi");
    EXPECT_FALSE(MessagingApp::isAppInstalled());
    EXPECT_FALSE(MessagingApp::isAppSupportApi());
    EXPECT_FALSE(MessagingApp::send(req));
    EXPECT_FALSE(fs::exists(data.path() / "Outbox" / "messaging"));
    return;
  }
  EXPECT_TRUE(MessagingApp::isAppInstalled());
  // An empty id is refused, so isAppSupportApi still reports not registered and the send that
  // follows fails.
  EXPECT_FALSE(MessagingApp::registerApp("", "Zorvi"));
  EXPECT_FALSE(MessagingApp::isAppSupportApi()) << "not registered";
  EXPECT_FALSE(MessagingApp::send(req));
  ASSERT_TRUE(MessagingApp::registerApp("wx0123456789abcdef", "Zorvi"));
  ASSERT_TRUE(MessagingApp::isAppSupportApi());
  ASSERT_TRUE(MessagingApp::send(req));

  auto journal = MessagingApp::journal();
  ASSERT_FALSE(journal.empty());
  for (auto& e : journal) EXPECT_EQ(e.dump().find("wx0123456789abcdef"), std::string::npos) << "the id stays out";
  // The last journal entry carries the path of the record the send wrote; the image and thumbnail
  // names inside that record are relative to its folder.
  fs::path record = journal.back()["file"].get<std::string>();
  std::ifstream in(record);
  Value r = Value::parse(in);
  // The Timeline scene is expected to be stored as 1.
  EXPECT_EQ(r["scene"], 1);
  EXPECT_EQ(r["title"], "ShareTitle");
  EXPECT_EQ(r["textOnly"], false);
  std::ifstream image(record.parent_path() / r["image"].get<std::string>(), std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(image), {}), req.message.imageData);
  auto thumb = Image::decodeFile(record.parent_path() / r["thumbnail"].get<std::string>());
  ASSERT_TRUE(thumb);
  // The thumbnail was built from picture(16, 12), so a width of 16 shows it was stored as given.
  EXPECT_EQ(thumb->width(), 16);
}
