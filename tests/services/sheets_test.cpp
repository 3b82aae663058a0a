/*
 * Tests the open-in menu and the activity sheet on the installed test desktop by tapping their
 * controls and reading what the desktop recorded. LaunchRecord reads the lines the handler script
 * writes to the launch fifo, so a launched application shows up as "<role> <argument>".
 * savedPictures and expectOnlyWholePictures inspect the Pictures copies and the outbox files.
 * Sheets gives each test a fresh root controller and empty journals, and presentActivities
 * collects each completion as a type and a completed flag. Most tests skip on a plain desktop; two
 * cover folders without hard links.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <kit/Bundle.h>
#include <kit/services/ActivitySheet.h>
#include <kit/services/DocumentInteraction.h>
#include <kit/services/SocialNetwork.h>
#include <kit/testing/NoHardLinks.h>

#include <fstream>

#include "ExfatMount.h"
#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;
namespace fs = std::filesystem;

namespace {

// The lines the test handler writes when a desktop application is launched.
class LaunchRecord {
 public:
  // Opened non-blocking so opening does not wait for a writer, and close-on-exec so launched
  // handlers do not inherit it. Data written to a fifo nobody else holds open is lost when the
  // writer closes, so tests create the record before tapping.
  LaunchRecord() { fd_ = ::open(sharetest::desktop().launchFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  ~LaunchRecord() {
    if (fd_ >= 0) ::close(fd_);
  }
  // "<role> <argument>", or empty when nothing was launched within the time.
  std::string next(double seconds = 10) {
    pollfd p{fd_, POLLIN, 0};
    // A failed open or a timeout returns empty; poll takes milliseconds, so the default 10 seconds
    // becomes 10000.
    if (fd_ < 0 || ::poll(&p, 1, int(seconds * 1000)) <= 0) return {};
    char buf[4096];
    // A single read takes whatever is buffered, up to 4096 bytes; a failed read yields an empty
    // string, and the handler's trailing newline is stripped next.
    ssize_t n = ::read(fd_, buf, sizeof buf);
    std::string s(buf, n > 0 ? std::size_t(n) : 0);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

 private:
  int fd_ = -1;
};

// Logs delegate calls in arrival order, so tests can check that will, did and dismissed come in
// that sequence.
struct MenuDelegate : DocumentInteractionControllerDelegate {
  std::vector<std::string> heard;
  void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController&,
                                                                  const std::string& app) override {
    heard.push_back("will " + app);
  }
  void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController&,
                                                               const std::string& app) override {
    heard.push_back("did " + app);
  }
  void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) override {
    heard.push_back("dismissed");
  }
};

class Sheets : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    // Journals are emptied so that journal().at(0) refers to this test's first presentation.
    DocumentInteractionController::clearJournal();
    ActivityViewController::clearJournal();
  }
  // A JPEG under a name that says nothing of its type, as the share targets write it.
  fs::path jpegFile(const std::string& name) {
    // Encoded at full quality and written as raw bytes; the tests expect the controller to report
    // image/jpeg whatever the extension.
    fs::path f = Paths::tempDir() / name;
    auto bytes = picture()->encodeJPEG(1.0);
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return f;
  }
  std::shared_ptr<ActivityViewController> presentActivities(std::vector<ImagePtr> items,
                                                            std::vector<std::pair<std::string, bool>>& results) {
    auto sheet = std::make_shared<ActivityViewController>(std::move(items));
    // The handler captures results by reference, so the caller's vector must outlive every sheet
    // presented with it.
    sheet->completionWithItemsHandler = [&results](const std::string& type, bool completed) {
      results.emplace_back(type, completed);
    };
    root->presentViewController(sheet, true);
    // Advances half a second so the animated presentation finishes before controls are looked up.
    Automation::advance(0.5);
    return sheet;
  }
  std::shared_ptr<ViewController> root;
};

std::vector<fs::path> savedPictures() {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing Zorvi folder sets ec and returns an empty list; sorting gives a stable order for
  // comparing with an earlier listing.
  for (auto& e : fs::directory_iterator(sharetest::desktop().pictures / "Zorvi", ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The folder holds `count` files of the extension, none hidden, each a whole picture `width` wide.
void expectOnlyWholePictures(const fs::path& dir, const std::string& ext, std::size_t count, int width) {
  std::size_t seen = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    // Files with other extensions are ignored, so only pictures are counted; a leading dot would
    // mark a left-over temporary file.
    if (e.path().extension() != ext) continue;
    ++seen;
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " is left";
    auto img = Image::decodeFile(e.path());
    // A failed ASSERT ends only this helper, not the calling test.
    ASSERT_TRUE(img) << e.path();
    EXPECT_EQ(img->width(), width);
  }
  EXPECT_EQ(seen, count) << dir;
}

}  // namespace

TEST_F(Sheets, OpenInMenuListsTheApplicationsForTheContentTypeAndLaunchesTheChosenOne) {
  // Needs the viewer and chat handlers, which the plain desktop does not have.
  if (sharetest::desktop().plain) GTEST_SKIP();
  fs::path file = jpegFile("whatsapp.wai");
  auto menuDelegate = std::make_shared<MenuDelegate>();
  auto ic = DocumentInteractionController::interactionControllerWithURL(file);
  ic->delegate = menuDelegate;
  ic->UTI = "com.whatsapp.ContactPicker";
  // The name says nothing, but as a JPEG the file matches both the viewer and the chat handler, so
  // both rows appear.
  EXPECT_EQ(ic->mimeType(), "image/jpeg");
  EXPECT_TRUE(ic->presentOpenInMenuFromRect({}, root->view().get(), true));
  ASSERT_NE(visibleById("activity:zorvi-test-viewer"), nullptr);
  ASSERT_NE(visibleById("activity:zorvi-test-chat"), nullptr);
  EXPECT_NE(visibleById("activity-cancel"), nullptr);
  screenshot("open-in-menu");
  // The first journal entry is this presentation, carrying the UTI set above and the application
  // ids, with the mimeapps.list default first.
  auto present = DocumentInteractionController::journal().at(0);
  EXPECT_EQ(present["uti"], "com.whatsapp.ContactPicker");
  EXPECT_EQ(present["apps"][0], "zorvi-test-viewer.desktop") << "the default application comes first";

  LaunchRecord launched;
  ASSERT_TRUE(tapId("activity:zorvi-test-viewer"));
  // The handler prints its role and the %f argument, which is the file's own path.
  EXPECT_EQ(launched.next(), "viewer " + file.string());
  // Choosing an application reports will, then did, then the menu's dismissal.
  EXPECT_EQ(menuDelegate->heard,
            (std::vector<std::string>{"will zorvi-test-viewer.desktop", "did zorvi-test-viewer.desktop", "dismissed"}));
  EXPECT_FALSE(ic->isMenuShowing());
  EXPECT_EQ(visibleById("activity-cancel"), nullptr);

  // Cancel only dismisses.
  ic->presentOpenInMenuFromRect({}, root->view().get(), true);
  ASSERT_TRUE(tapId("activity-cancel"));
  EXPECT_EQ(menuDelegate->heard.back(), "dismissed");
  // Cancel adds only a dismissal, making four entries, and launches nothing within 0.2 seconds.
  EXPECT_EQ(menuDelegate->heard.size(), 4u);
  EXPECT_TRUE(launched.next(0.2).empty());
}

TEST_F(Sheets, ActivitySheetSavesFreshCopiesIntoPicturesAndOpensTheViewer) {
  if (sharetest::desktop().plain) GTEST_SKIP();
  std::vector<std::pair<std::string, bool>> results;
  presentActivities({picture()}, results);
  ASSERT_NE(visibleById("activity:save-to-pictures"), nullptr);
  ASSERT_NE(visibleById("activity:open-with"), nullptr);
  // The open-with row is labelled with the desktop entry name of the default image handler.
  EXPECT_NE(Automation::findByText(Bundle::localizedString("Open with") + " Test Viewer"), nullptr);
  screenshot("activity-sheet");
  ASSERT_TRUE(tapId("activity:save-to-pictures"));
  Automation::advance(0.5);
  EXPECT_EQ(visibleById("activity-cancel"), nullptr) << "the sheet dismisses itself";
  presentActivities({picture()}, results);
  ASSERT_TRUE(tapId("activity:save-to-pictures"));
  Automation::advance(0.5);
  auto saved = savedPictures();
  ASSERT_EQ(saved.size(), 2u) << "a second save never replaces the first";
  for (auto& f : saved) {
    auto img = Image::decodeFile(f);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width(), picture()->width());
  }

  LaunchRecord launched;
  presentActivities({picture()}, results);
  ASSERT_TRUE(tapId("activity:open-with"));
  Automation::advance(0.5);
  std::string line = launched.next();
  // The viewer received the path of a saved copy; substr(7) strips the "viewer " prefix before
  // decoding.
  ASSERT_EQ(line.rfind("viewer ", 0), 0u) << line;
  EXPECT_TRUE(Image::decodeFile(line.substr(7)));

  presentActivities({picture()}, results);
  ASSERT_TRUE(tapId("activity-cancel"));
  Automation::advance(0.5);
  using R = std::vector<std::pair<std::string, bool>>;
  // One completion per presentation, in order; cancel reports an empty type with completed false.
  EXPECT_EQ(results, (R{{ActivityViewController::kActivityTypeSaveToPictures, true},
                        {ActivityViewController::kActivityTypeSaveToPictures, true},
                        {ActivityViewController::kActivityTypeOpenWith, true},
                        {"", false}}));
}

TEST_F(Sheets, AnEmptyActivitySheetOffersOnlyCancel) {
  std::vector<std::pair<std::string, bool>> results;
  // With no items neither activity is offered, yet cancelling still reports once with an empty
  // type.
  presentActivities({}, results);
  EXPECT_EQ(visibleById("activity:save-to-pictures"), nullptr);
  EXPECT_EQ(visibleById("activity:open-with"), nullptr);
  ASSERT_TRUE(tapId("activity-cancel"));
  Automation::advance(0.5);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, "");
}

// "Save to Pictures" with Pictures on a USB stick or a card (exFAT: no hard links, no rename
// that refuses to replace), and the outbox on such a data folder: every copy lands whole under
// a fresh name, and no temporary or empty file is left.
TEST_F(Sheets, CopiesAndOutboxFilesLandWholeWithoutHardLinks) {
  if (sharetest::desktop().plain) GTEST_SKIP();
  const fs::path saves = sharetest::desktop().pictures / "Zorvi";
  // Copies from earlier tests may already be there, so counts are taken relative to this list and
  // only the new files are removed afterwards.
  const auto before = savedPictures();
  // Kept alive for the rest of the test, so both the Pictures saves and the outbox writes below
  // run under it.
  test::NoHardLinks exfat;
  std::vector<std::pair<std::string, bool>> results;
  for (int i = 0; i < 2; ++i) {
    presentActivities({picture()}, results);
    ASSERT_TRUE(tapId("activity:save-to-pictures"));
    Automation::advance(0.5);
  }
  using R = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(results, (R{{ActivityViewController::kActivityTypeSaveToPictures, true},
                        {ActivityViewController::kActivityTypeSaveToPictures, true}}));
  auto saved = savedPictures();
  ASSERT_EQ(saved.size(), before.size() + 2);
  expectOnlyWholePictures(saves, ".jpg", saved.size(), picture()->width());
  for (const auto& f : saved)
    if (std::find(before.begin(), before.end(), f) == before.end()) fs::remove(f);

  // Writes a picture and a record into the messenger outbox; every file there must be visible and
  // non-empty, with exactly one .json record.
  MessengerSharer::shareImage(picture());
  expectOnlyWholePictures(data.path() / "Outbox" / "messenger", ".jpg", 1, picture()->width());
  std::size_t records = 0;
  for (auto& e : fs::directory_iterator(data.path() / "Outbox" / "messenger")) {
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " is left";
    EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
    records += e.path().extension() == ".json";
  }
  EXPECT_EQ(records, 1u);
}

// The same on a real exFAT card through FUSE mounted as the Pictures folder's Zorvi folder.
TEST_F(Sheets, ACopySavedOntoAnExfatCardLandsWhole) {
  if (sharetest::desktop().plain) GTEST_SKIP();
  // Mounts a card over Pictures/Zorvi for the test's duration; when that is impossible, the test
  // is skipped with the reason given.
  test::ExfatMount card(sharetest::desktop().pictures / "Zorvi");
  if (!card.mounted()) GTEST_SKIP() << "no exFAT card: " << card.whyNot();
  std::vector<std::pair<std::string, bool>> results;
  for (int i = 0; i < 2; ++i) {
    presentActivities({picture()}, results);
    ASSERT_TRUE(tapId("activity:save-to-pictures"));
    Automation::advance(0.5);
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].second && results[1].second);
  expectOnlyWholePictures(card.folder(), ".jpg", 2, picture()->width());
  // The mount hides whatever the folder held before, so only the two new saves are listed.
  EXPECT_EQ(savedPictures().size(), 2u) << "nothing but the two copies";
  EXPECT_TRUE(card.unmount());
}
