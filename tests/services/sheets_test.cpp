#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <kit/Bundle.h>
#include <kit/services/ActivitySheet.h>
#include <kit/services/DocumentInteraction.h>

#include <fstream>

#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;
namespace fs = std::filesystem;

namespace {

// The lines the test handler writes when a desktop application is launched.
class LaunchRecord {
 public:
  LaunchRecord() { fd_ = ::open(sharetest::desktop().launchFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  ~LaunchRecord() {
    if (fd_ >= 0) ::close(fd_);
  }
  // "<role> <argument>", or empty when nothing was launched within the time.
  std::string next(double seconds = 10) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, int(seconds * 1000)) <= 0) return {};
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    std::string s(buf, n > 0 ? std::size_t(n) : 0);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

 private:
  int fd_ = -1;
};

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
    DocumentInteractionController::clearJournal();
    ActivityViewController::clearJournal();
  }
  // A JPEG under a name that says nothing of its type, as the share targets write it.
  fs::path jpegFile(const std::string& name) {
    fs::path f = Paths::tempDir() / name;
    auto bytes = picture()->encodeJPEG(1.0);
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return f;
  }
  std::shared_ptr<ActivityViewController> presentActivities(std::vector<ImagePtr> items,
                                                            std::vector<std::pair<std::string, bool>>& results) {
    auto sheet = std::make_shared<ActivityViewController>(std::move(items));
    sheet->completionWithItemsHandler = [&results](const std::string& type, bool completed) {
      results.emplace_back(type, completed);
    };
    root->presentViewController(sheet, true);
    Automation::advance(0.5);
    return sheet;
  }
  std::shared_ptr<ViewController> root;
};

std::vector<fs::path> savedPictures() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(sharetest::desktop().pictures / "Zorvi", ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(Sheets, OpenInMenuListsTheApplicationsForTheContentTypeAndLaunchesTheChosenOne) {
  if (sharetest::desktop().plain) GTEST_SKIP();
  fs::path file = jpegFile("whatsapp.wai");
  auto menuDelegate = std::make_shared<MenuDelegate>();
  auto ic = DocumentInteractionController::interactionControllerWithURL(file);
  ic->delegate = menuDelegate;
  ic->UTI = "com.whatsapp.ContactPicker";
  EXPECT_EQ(ic->mimeType(), "image/jpeg");
  EXPECT_TRUE(ic->presentOpenInMenuFromRect({}, root->view().get(), true));
  ASSERT_NE(visibleById("activity:zorvi-test-viewer"), nullptr);
  ASSERT_NE(visibleById("activity:zorvi-test-chat"), nullptr);
  EXPECT_NE(visibleById("activity-cancel"), nullptr);
  screenshot("open-in-menu");
  auto present = DocumentInteractionController::journal().at(0);
  EXPECT_EQ(present["uti"], "com.whatsapp.ContactPicker");
  EXPECT_EQ(present["apps"][0], "zorvi-test-viewer.desktop") << "the default application comes first";

  LaunchRecord launched;
  ASSERT_TRUE(tapId("activity:zorvi-test-viewer"));
  EXPECT_EQ(launched.next(), "viewer " + file.string());
  EXPECT_EQ(menuDelegate->heard,
            (std::vector<std::string>{"will zorvi-test-viewer.desktop", "did zorvi-test-viewer.desktop", "dismissed"}));
  EXPECT_FALSE(ic->isMenuShowing());
  EXPECT_EQ(visibleById("activity-cancel"), nullptr);

  // Cancel only dismisses.
  ic->presentOpenInMenuFromRect({}, root->view().get(), true);
  ASSERT_TRUE(tapId("activity-cancel"));
  EXPECT_EQ(menuDelegate->heard.back(), "dismissed");
  EXPECT_EQ(menuDelegate->heard.size(), 4u);
  EXPECT_TRUE(launched.next(0.2).empty());
}

TEST_F(Sheets, ActivitySheetSavesFreshCopiesIntoPicturesAndOpensTheViewer) {
  if (sharetest::desktop().plain) GTEST_SKIP();
  std::vector<std::pair<std::string, bool>> results;
  presentActivities({picture()}, results);
  ASSERT_NE(visibleById("activity:save-to-pictures"), nullptr);
  ASSERT_NE(visibleById("activity:open-with"), nullptr);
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
  ASSERT_EQ(line.rfind("viewer ", 0), 0u) << line;
  EXPECT_TRUE(Image::decodeFile(line.substr(7)));

  presentActivities({picture()}, results);
  ASSERT_TRUE(tapId("activity-cancel"));
  Automation::advance(0.5);
  using R = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(results, (R{{ActivityViewController::kActivityTypeSaveToPictures, true},
                        {ActivityViewController::kActivityTypeSaveToPictures, true},
                        {ActivityViewController::kActivityTypeOpenWith, true},
                        {"", false}}));
}

TEST_F(Sheets, AnEmptyActivitySheetOffersOnlyCancel) {
  std::vector<std::pair<std::string, bool>> results;
  presentActivities({}, results);
  EXPECT_EQ(visibleById("activity:save-to-pictures"), nullptr);
  EXPECT_EQ(visibleById("activity:open-with"), nullptr);
  ASSERT_TRUE(tapId("activity-cancel"));
  Automation::advance(0.5);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, "");
}
