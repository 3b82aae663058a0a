// A plain desktop: no handler for anything, no mail program. What a person sees there.
#include <kit/Bundle.h>
#include <kit/services/ActivitySheet.h>
#include <kit/services/DocumentInteraction.h>
#include <kit/services/MailComposer.h>

#include <fstream>

#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;
namespace fs = std::filesystem;

namespace {
// The ShareTest fixture under a name of its own; its tests expect the empty desktop, with no
// handlers and no mail program.
class PlainDesktop : public ShareTest {};
// Records each compose result in order and dismisses the composer without animation, so a second
// finish would show up as a second entry.
struct Finish : MailComposeDelegate {
  std::vector<MailComposeResult> results;
  void mailComposeControllerDidFinish(MailComposeViewController& c, MailComposeResult r, const std::string&) override {
    results.push_back(r);
    c.dismissViewController(false);
  }
};
}  // namespace

TEST_F(PlainDesktop, MailWithoutAMailProgramIsKeptAndThePersonIsTold) {
  // canSendMail stays true even with no mail program, so sending is offered and the message falls
  // back to being saved.
  ASSERT_TRUE(MailComposeViewController::canSendMail());
  EXPECT_FALSE(MailComposeViewController::hasMailProgram());
  auto root = std::make_shared<ViewController>();
  window->setRootViewController(root);
  auto finish = std::make_shared<Finish>();
  auto mail = std::make_shared<MailComposeViewController>();
  mail->mailComposeDelegate = finish;
  mail->setSubject("Nolva Zelmo");
  mail->addAttachmentData(picture()->encodePNG(), "image/png", "zararUzuro.png");
  root->presentViewController(mail, false);
  ASSERT_TRUE(tapId("compose-send"));
  // Exactly one Saved result: a Sent result or a second callback would fail this comparison.
  ASSERT_EQ(finish->results, std::vector<MailComposeResult>{MailComposeResult::Saved});
  EXPECT_NE(Automation::findByText("No mail program is set up."), nullptr);
  screenshot("mail-saved-alert");
  int emls = 0;
  // Counts only .eml files in the mail outbox; other files there are ignored, and exactly one
  // saved message must exist.
  for (auto& e : fs::directory_iterator(data.path() / "Outbox" / "mail")) emls += e.path().extension() == ".eml";
  EXPECT_EQ(emls, 1);
}

TEST_F(PlainDesktop, NoApplicationOpensTheFileAndOnlySavingIsOffered) {
  auto root = std::make_shared<ViewController>();
  window->setRootViewController(root);
  // A JPEG under a name whose extension reveals nothing; with no handlers installed, the open-in
  // menu has no application to list.
  fs::path file = Paths::tempDir() / "instagram.igo";
  auto bytes = picture()->encodeJPEG(1.0);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto ic = DocumentInteractionController::interactionControllerWithURL(file);
  // Returns false, yet a message with a cancel control is still shown; after cancel is tapped the
  // menu is no longer showing.
  EXPECT_FALSE(ic->presentOpenInMenuFromRect({}, root->view().get(), true));
  EXPECT_NE(Automation::findByText(Bundle::localizedString("No application on this computer opens this file.")),
            nullptr);
  screenshot("open-in-menu-empty");
  ASSERT_TRUE(tapId("activity-cancel"));
  EXPECT_FALSE(ic->isMenuShowing());

  auto sheet = std::make_shared<ActivityViewController>(std::vector<ImagePtr>{picture()});
  // With no open-with handler, saving to Pictures is the only activity offered for a picture.
  EXPECT_EQ(sheet->activityTypes(), std::vector<std::string>{ActivityViewController::kActivityTypeSaveToPictures});
}
