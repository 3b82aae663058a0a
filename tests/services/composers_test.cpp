/*
 * Drives the mail and message composers through UI automation, the way a screen presenting them
 * would, and checks what each leaves on disk. A Presenter acts as delegate for both composers,
 * records each result name and dismisses the composer. Composers::SetUp installs the Presenter as
 * the root and clears both journals and the desktop mail log, so each test starts empty. Sent mail
 * becomes a single .eml under Outbox/mail, and the mail program receives the subject and the
 * attachment as separate arguments. Messages need the outbox switched on and are recorded as JSON
 * under Outbox/messages, with the attachment kept in a file of its own.
 */
#include <gmime/gmime.h>
#include <kit/Image.h>
#include <kit/services/MailComposer.h>
#include <kit/services/MessageComposer.h>

#include <fstream>
#include <sstream>

#include "MailReader.h"
#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;
namespace fs = std::filesystem;

namespace {

// The screen that presents a composer and, as the Parts do, dismisses it when told.
struct Presenter : ViewController, MailComposeDelegate, MessageComposeDelegate {
  // Result names in the order the composers finished, such as "sent" then "cancelled"; tests wait
  // for this vector to become non-empty.
  std::vector<std::string> results;
  void mailComposeControllerDidFinish(MailComposeViewController& c, MailComposeResult r, const std::string&) override {
    results.push_back(mailComposeResultName(r));
    // Dismissal is left to the delegate, which is why the tests check afterwards that the send
    // button is gone.
    dismissViewController(true);
  }
  void messageComposeViewControllerDidFinish(MessageComposeViewController& c, MessageComposeResult r) override {
    results.push_back(messageComposeResultName(r));
    dismissViewController(true);
  }
};

using zrtest::ParsedMail;

// What a mail reader finds in a .eml file; the file must hold a message.
ParsedMail parseMail(const fs::path& file) {
  // EXPECT rather than ASSERT, so an unparsable file records a failure but still returns m for the
  // field checks that follow.
  ParsedMail m = zrtest::readMail(file);
  EXPECT_TRUE(m.parsed) << file;
  return m;
}

// Reads a text file into lines without their newlines; the mail program's log is read this way,
// and each argument is looked up as a line of its own.
std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Lists the files in dir whose extension matches ext exactly, including the dot (as in ".eml"),
// sorted so that index 0 is stable. A missing dir sets ec and gives an empty list instead of
// throwing.
std::vector<fs::path> filesIn(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class Composers : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    // GMime is set up here, before any .eml is parsed in a test body.
    g_mime_init();
    screen = std::make_shared<Presenter>();
    window->setRootViewController(screen);
    MailComposeViewController::clearJournal();
    MessageComposeViewController::clearJournal();
    // Removing the mail log means the arguments read later can only come from this test's send.
    fs::remove(sharetest::desktop().mailLog);
  }
  void TearDown() override {
    // The outbox switch outlives a single test, so it is turned back off here even when a test
    // failed midway.
    MessageComposeViewController::setOutboxEnabledForTesting(false);
    ShareTest::TearDown();
  }
  // Builds a mail composer with the subject and, only if png is non-empty, one image/png
  // attachment named fileName, then presents it. Advancing 0.5 s lets the presentation finish
  // before any tap.
  std::shared_ptr<MailComposeViewController> presentMail(const std::string& subject, std::vector<std::uint8_t> png,
                                                         const std::string& fileName) {
    auto mail = std::make_shared<MailComposeViewController>();
    mail->mailComposeDelegate = screen;
    mail->setSubject(subject);
    if (!png.empty()) mail->addAttachmentData(std::move(png), "image/png", fileName);
    screen->presentViewController(mail, true);
    Automation::advance(0.5);
    return mail;
  }
  std::shared_ptr<Presenter> screen;
};

}  // namespace

TEST_F(Composers, MailIsAMessageWithItsAttachmentKeptAndHandedToTheMailProgram) {
  // Skips rather than fails on a plain desktop, which has no mail program to hand the message to.
  if (sharetest::desktop().plain) GTEST_SKIP() << "needs the mail program of the test desktop";
  ASSERT_TRUE(MailComposeViewController::canSendMail());
  ASSERT_TRUE(MailComposeViewController::hasMailProgram());
  std::vector<std::uint8_t> png = picture()->encodePNG();
  presentMail("Nolva Zelmo", png, "zararUzuro.png");
  EXPECT_NE(Automation::findByText("Nolva Zelmo"), nullptr);
  screenshot("mail-composer");
  ASSERT_TRUE(tapId("compose-send"));
  // Sending may finish later than the tap, so the test pumps until the delegate has reported.
  ASSERT_TRUE(pumpUntil([&] { return !screen->results.empty(); }));
  EXPECT_EQ(screen->results, std::vector<std::string>{"sent"});
  Automation::advance(0.5);
  EXPECT_EQ(visibleById("compose-send"), nullptr) << "dismissed by the presenting screen";

  // Exactly one .eml must appear, and the journal entry below must name that same file.
  auto emls = filesIn(data.path() / "Outbox" / "mail", ".eml");
  ASSERT_EQ(emls.size(), 1u);
  ParsedMail m = parseMail(emls[0]);
  EXPECT_EQ(m.subject, "Nolva Zelmo");
  EXPECT_NE(m.from.find('@'), std::string::npos);
  for (const char* h : {"From", "Date", "Subject", "Message-Id", "MIME-Version"})
    EXPECT_NE(std::find(m.headerNames.begin(), m.headerNames.end(), h), m.headerNames.end()) << h;
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].fileName, "zararUzuro.png");
  EXPECT_EQ(m.attachments[0].mimeType, "image/png");
  EXPECT_EQ(m.attachments[0].bytes, png);

  // The mail program got the subject and the attachment as arguments of their own.
  auto args = lines(sharetest::desktop().mailLog);
  // Returns the argument that follows a flag, or an empty string when the flag is missing or is
  // the last argument.
  auto at = [&](const std::string& flag) {
    auto it = std::find(args.begin(), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
  };
  EXPECT_EQ(at("--subject"), "Nolva Zelmo");
  fs::path attached = at("--attach");
  ASSERT_FALSE(attached.empty());
  EXPECT_EQ(attached.filename(), "zararUzuro.png");
  std::ifstream in(attached, std::ios::binary);
  // The file handed to the mail program must hold the PNG bytes unchanged.
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), png);
  auto journal = MailComposeViewController::journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["result"], "sent");
  EXPECT_EQ(journal[0]["file"], emls[0].string());
}

TEST_F(Composers, MailSubjectAndFileNameStayData) {
  auto mail = std::make_shared<MailComposeViewController>();
  // A CR LF in the subject must not start a new header, so no Bcc header may appear in the parsed
  // message.
  mail->setSubject("Hello\r\nBcc: someone@example.com");
  // Only the first recipient is one plain address; the option-like entry and the comma-joined pair
  // must be dropped.
  mail->setToRecipients({"friend@example.com", "--attach=/etc/passwd", "a@b.c, evil@x.y"});
  // A content type that carries an extra header line falls back to application/octet-stream. The
  // file name must lose its slashes and its leading dot, while the bytes stay as given.
  mail->addAttachmentData({1, 2, 3}, "image/png\r\nX-Evil: 1", "../../.hidden\r\nname.png");
  fs::path eml = data.path() / "probe.eml";
  // messageText is written out and parsed directly, without presenting or sending anything.
  std::ofstream(eml, std::ios::binary) << mail->messageText();
  ParsedMail m = parseMail(eml);
  EXPECT_EQ(std::count(m.headerNames.begin(), m.headerNames.end(), "Bcc"), 0);
  EXPECT_EQ(m.to, "friend@example.com") << "only plausible single addresses are kept";
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].mimeType, "application/octet-stream");
  EXPECT_EQ(m.attachments[0].fileName.find('/'), std::string::npos);
  EXPECT_NE(m.attachments[0].fileName.front(), '.');
  EXPECT_EQ(m.attachments[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(Composers, CancelledMailWritesNothing) {
  presentMail("Nolva Zelmo", picture()->encodePNG(), "zararUzuro.png");
  ASSERT_TRUE(tapId("compose-cancel"));
  EXPECT_EQ(screen->results, std::vector<std::string>{"cancelled"});
  EXPECT_TRUE(filesIn(data.path() / "Outbox" / "mail", ".eml").empty());
}

TEST_F(Composers, MessagesNeedTheOutboxAndKeepTheAttachment) {
  // A desktop reports no messaging by default; the testing switch turns on the outbox so that
  // attachments can be sent.
  EXPECT_FALSE(MessageComposeViewController::canSendAttachments()) << "a desktop has no messaging service";
  MessageComposeViewController::setOutboxEnabledForTesting(true);
  ASSERT_TRUE(MessageComposeViewController::canSendAttachments());
  auto jpeg = picture()->encodeJPEG(0.9);
  auto compose = [&] {
    auto m = std::make_shared<MessageComposeViewController>();
    m->messageComposeDelegate = screen;
    EXPECT_TRUE(m->addAttachmentData(jpeg, "ZorviID", "Zorvi.jpg"));
    // Empty data is refused with false, so the JPEG stays the only attachment.
    EXPECT_FALSE(m->addAttachmentData({}, "ZorviID", "empty.jpg"));
    screen->presentViewController(m, true);
    Automation::advance(0.5);
  };
  // Two rounds with fresh composers: the first is sent and the second cancelled, so exactly one
  // record must be on disk.
  compose();
  screenshot("message-composer");
  ASSERT_TRUE(tapId("compose-send"));
  Automation::advance(0.5);
  compose();
  ASSERT_TRUE(tapId("compose-cancel"));
  EXPECT_EQ(screen->results, (std::vector<std::string>{"sent", "cancelled"}));

  auto records = filesIn(data.path() / "Outbox" / "messages", ".json");
  ASSERT_EQ(records.size(), 1u);
  std::ifstream in(records[0]);
  Value record = Value::parse(in);
  ASSERT_EQ(record["attachments"].size(), 1u);
  EXPECT_EQ(record["attachments"][0]["typeIdentifier"], "ZorviID");
  EXPECT_EQ(record["attachments"][0]["fileName"], "Zorvi.jpg");
  // The record names the stored copy of the attachment, and its bytes must match the JPEG that was
  // passed in.
  std::ifstream file(record["attachments"][0]["file"].get<std::string>(), std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}), jpeg);
}
