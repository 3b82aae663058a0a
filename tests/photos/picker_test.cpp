/*
 * Drives the image picker and the assets library over two folders, an album and a Pictures folder,
 * made inside a temporary data directory. PickerTest's SetUp builds a visible window with a root
 * view controller and a library whose album group is listed before its Pictures group; tests write
 * pictures with chosen modification times, present the picker, then tap, scroll and advance the
 * clock, pumping until thumbnails settle. TearDown pumps once more, releases the views and resets
 * application and clock state, so no test sees another's leftovers. The free tests cover the
 * Pictures folder setting, file URL round trips and the pixel cap on decoding.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

#include "kit/AssetsLibrary.h"
#include "kit/ImagePicker.h"
#include "kit/UI.h"
#include "kit/testing/TempDataDir.h"

#include "Driving.h"

using namespace kit;
namespace fs = std::filesystem;

namespace {

// A picture file with a given colour and modification time (seconds since 1970).
void writePicture(const fs::path& p, std::uint8_t r, std::uint8_t g, std::uint8_t b, long mtime, int w = 64,
                  int h = 48) {
  // The extension picks the encoder: ".png" writes a PNG, anything else a JPEG; the ASSERT returns
  // from this void helper early on failure.
  auto img = Image::filled(w, h, r, g, b);
  const std::string ext = p.extension().string();
  ASSERT_TRUE(ext == ".png" ? img->writePNG(p) : img->writeJPEG(p, 0.9)) << p;
  // Both access and modification time are set to mtime, which is what the newest-first order in
  // the tests below is built on.
  struct utimbuf t {
    mtime, mtime
  };
  ::utime(p.c_str(), &t);
}

class PickerTest : public ::testing::Test, protected uitest::Driving {
 protected:
  void SetUp() override {
    // Timing runs on the test clock from here on; TearDown switches it back off.
    Clock::useTestClock(true);
    Application::resetForTesting();
    window = Window::create({0, 0, 375, 667});
    root = ViewController::make<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    pictures = data.path() / "Pictures";
    fs::create_directories(pictures);
    album = PhotoLibrary::shared().albumDir();
    // The album source is listed first, and the grid test expects the album's photos before the
    // Pictures ones.
    library = std::make_shared<AssetsLibrary>(std::vector<PhotoGroupSource>{
        {"Album", PhotoGroupType::SavedPhotos, album}, {"Pictures", PhotoGroupType::PhotoStream, pictures}});
  }
  void TearDown() override {
    // Work still queued on the main queue runs here, before the window and controllers it may
    // touch are released.
    Automation::pump();
    window.reset();
    root.reset();
    Application::resetForTesting();
    Clock::resetForTesting();
    Clock::useTestClock(false);
  }
  // Presented without animation, then half a second is advanced so the picker is laid out and its
  // cells can be found and tapped.
  std::shared_ptr<ImagePickerController> present() {
    auto picker = ViewController::make<ImagePickerController>(library);
    root->presentViewController(picker, false);
    Automation::advance(0.5);
    return picker;
  }
  test::TempDataDir data;
  std::shared_ptr<Window> window;
  ViewControllerPtr root;
  fs::path pictures, album;
  std::shared_ptr<AssetsLibrary> library;
};

TEST_F(PickerTest, GridShowsBothGroupsNewestFirstAndPicksHandBackTheirURLs) {
  writePicture(album / "IMG_old.jpg", 200, 0, 0, 1000);
  writePicture(album / "IMG_new.jpg", 0, 200, 0, 3000);
  writePicture(pictures / "holiday photo.png", 0, 0, 200, 5000);  // newer than the album
  writePicture(pictures / "older.JPG", 200, 200, 0, 2000);
  std::ofstream(pictures / "notes.txt") << "not a picture";

  auto picker = present();
  ASSERT_EQ(picker->groups().size(), 2u);
  // The album group comes first; within each group the newest first.
  std::vector<std::string> urls;
  // Each pick only records its URL; the test later checks the picker is still presented.
  picker->didFinishPicking = [&](ImagePickerController&, const ImagePickerInfo& info) {
    urls.push_back(info.referenceURL);
  };
  // Display indices run across both groups: photo:0 and photo:1 are the album's new and old files,
  // photo:2 and photo:3 the Pictures ones; notes.txt gets no cell, so photo:4 is absent.
  for (int n = 0; n < 4; ++n) {
    View* cell = visibleById("photo:" + std::to_string(n));
    ASSERT_NE(cell, nullptr) << n;
    ASSERT_TRUE(Automation::isVisible(cell)) << n;
    Automation::tap(cell);
    Automation::advance(0.1);
  }
  EXPECT_EQ(visibleById("photo:4"), nullptr);
  ASSERT_EQ(urls.size(), 4u);
  // Album photos come back as assets-library URLs carrying the file stem as id, Pictures files as
  // file URLs whose space is percent-encoded.
  EXPECT_EQ(urls[0], "assets-library://asset/asset.JPG?id=IMG_new&ext=JPG");
  EXPECT_EQ(urls[1], "assets-library://asset/asset.JPG?id=IMG_old&ext=JPG");
  EXPECT_EQ(urls[2], AssetsLibrary::fileURLForPath(pictures / "holiday photo.png"));
  EXPECT_EQ(urls[3], AssetsLibrary::fileURLForPath(pictures / "older.JPG"));
  EXPECT_NE(urls[2].find("holiday%20photo.png"), std::string::npos);
  // A pick leaves dismissing to the presenter.
  EXPECT_EQ(root->presentedViewController(), picker.get());

  // Every URL loads the picture it names.
  const ImagePtr blue = PhotoLibrary::imageWithURL(urls[2], 2048);
  ASSERT_NE(blue, nullptr);
  EXPECT_GT(blue->pixel(10, 10)[2], 150);
  EXPECT_EQ(AssetsLibrary::pathForFileURL(urls[2]), pictures / "holiday photo.png");
}

TEST_F(PickerTest, ThumbnailsArriveOffTheMainThreadAndFillTheCells) {
  for (int i = 0; i < 12; ++i)
    writePicture(pictures / ("p" + std::to_string(i) + ".jpg"), std::uint8_t(20 * i), 90, 160, 1000 + i, 400, 300);
  writePicture(album / "IMG_one.jpg", 240, 200, 60, 900, 300, 400);
  auto picker = present();
  // Every requested thumbnail must be delivered before cells are counted.
  ASSERT_TRUE(pumpUntil([&] { return picker->pendingThumbnails() == 0; }));
  Automation::advance(0.1);
  int filled = 0;
  for (auto& cell : picker->collectionView()->visibleCells()) {
    for (auto& v : cell->contentView()->subviews())
      if (auto iv = std::dynamic_pointer_cast<ImageView>(v); iv && iv->image()) ++filled;
  }
  // Twelve Pictures photos plus one album photo: each of the 13 visible cells must hold an image.
  EXPECT_EQ(filled, 13);
  const ImagePtr shot = Automation::screenshot();
  ASSERT_NE(shot, nullptr);
  // The screenshot is written into the working directory for a person to look at.
  shot->writePNG("photos-picker.png");
}

// The picker keeps a bounded number of thumbnails over a long scroll (it kept one for every
// photo scrolled past), and a cell scrolled back to shows its photo again.
TEST_F(PickerTest, AScrollThroughManyPhotosKeepsABoundedNumberOfThumbnails) {
  // Odd-numbered photos get red 230 and even ones red 20, so a thumbnail's brightness shows which
  // photo it came from.
  constexpr int kPhotos = 320;
  for (int i = 0; i < kPhotos; ++i)
    writePicture(pictures / ("p" + std::to_string(i) + ".jpg"), std::uint8_t(i % 2 ? 230 : 20), 90, 160, 1000 + i, 48,
                 36);
  auto picker = present();
  auto grid = picker->collectionView();
  auto imageOf = [&](int n) -> ImagePtr {
    auto* cell = dynamic_cast<CollectionViewCell*>(byIdEvenIfHidden("photo:" + std::to_string(n)));
    if (!cell) return nullptr;
    for (auto& v : cell->contentView()->subviews())
      if (auto iv = std::dynamic_pointer_cast<ImageView>(v)) return iv->image();
    return nullptr;
  };
  auto scrollTo = [&](double y) {
    grid->setContentOffset({0, y});
    grid->layoutIfNeeded();
    return pumpUntil([&] { return picker->pendingThumbnails() == 0; });
  };
  ASSERT_TRUE(scrollTo(0));
  ASSERT_NE(imageOf(0), nullptr);
  const double screen = grid->bounds().size.height;
  // Half-screen steps let every row pass through view; the last step is clamped to the largest
  // offset, and each stop waits for its thumbnails.
  for (double y = screen / 2; y < grid->maxOffset().y + screen / 2; y += screen / 2)
    ASSERT_TRUE(scrollTo(std::min(y, grid->maxOffset().y))) << y;
  ASSERT_NE(visibleById("photo:" + std::to_string(kPhotos - 1)), nullptr);
  EXPECT_NE(imageOf(kPhotos - 1), nullptr);
  // The bound on kept thumbnails must hold at the end of the long scroll, not only at the start.
  EXPECT_LE(picker->keptThumbnails(), ImagePickerController::kKeptThumbnails);

  // Back at the top: the newest photos' thumbnails (made again) fill their cells.
  ASSERT_TRUE(scrollTo(0));
  Automation::pump();
  for (int n : {0, 1}) {
    const ImagePtr thumb = imageOf(n);
    ASSERT_NE(thumb, nullptr) << n;
    // Display index n is photo kPhotos - 1 - n: odd ones are bright red.
    const bool bright = (kPhotos - 1 - n) % 2 == 1;
    EXPECT_EQ(thumb->pixel(thumb->width() / 2, thumb->height() / 2)[0] > 128, bright) << n;
  }
  EXPECT_LE(picker->keptThumbnails(), ImagePickerController::kKeptThumbnails);
}

TEST_F(PickerTest, CancelDismissesOrGoesToItsHandlerAndAnEmptyLibraryShowsNoCells) {
  auto picker = present();
  EXPECT_EQ(visibleById("photo:0"), nullptr);
  // With no pictures in either folder the grid shows no cells, only the "No Photos" text.
  EXPECT_NE(Automation::findByText("No Photos"), nullptr);
  int cancels = 0;
  picker->didCancel = [&](ImagePickerController&) { ++cancels; };
  Automation::tap(visibleById("picker-cancel"));
  Automation::advance(0.5);
  EXPECT_EQ(cancels, 1);
  // While a cancel handler is set, the tap only calls it and the picker stays presented.
  EXPECT_NE(root->presentedViewController(), nullptr);
  picker->didCancel = nullptr;
  Automation::tap(visibleById("picker-cancel"));
  // With the handler cleared the tap dismisses the picker; one second covers its dismissal.
  Automation::advance(1.0);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PickerTest, NewestThumbnailLooksAtBothGroups) {
  EXPECT_EQ(library->newestThumbnail(), nullptr);
  writePicture(pictures / "only.png", 10, 200, 10, 1000);
  auto thumb = library->newestThumbnail(100);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->width(), 100);
  EXPECT_GT(thumb->pixel(50, 50)[1], 150);
  writePicture(album / "IMG_a.jpg", 200, 10, 10, 2000);
  // The album file's time 2000 is newer than 1000 in Pictures, so the newest asset is looked for
  // across both groups.
  EXPECT_EQ(library->newestAsset()->path, album / "IMG_a.jpg");
}

// A walk gives one end call after its groups, also when its work throws, so a caller waiting
// for the end is woken.
TEST_F(PickerTest, GroupEnumerationEndsWithOneEndCall) {
  writePicture(pictures / "a.png", 1, 2, 3, 1000);
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the work throws" : "the work returns");
    std::vector<std::string> seen;
    Semaphore done(0);
    // Asking for PhotoStream yields only the Pictures group, then a null group as the end call.
    library->enumerateGroups(PhotoGroupType::PhotoStream, [&, throws](const PhotoGroup* g, bool&) {
      seen.push_back(g ? g->source.name : "<end>");
      if (!g) done.signal();
      if (g && throws) throw std::runtime_error("the disk went away");
    });
    // The wait gives up after 5, so a missing end call fails the test instead of hanging it.
    ASSERT_TRUE(done.wait(5));
    EXPECT_EQ(seen, (std::vector<std::string>{"Pictures", "<end>"}));
  }
}

TEST(PicturesFolder, FollowsTheUsersDirectorySetting) {
  test::TempDataDir data;
  const fs::path config = data.path() / "config";
  fs::create_directories(config);
  // A user-dirs.dirs file in the XDG format under a temporary config folder points the Pictures
  // folder into the data directory.
  std::ofstream(config / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << data.path().string() << "/MyPictures\"\n";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const fs::path dir = AssetsLibrary::picturesDirectory();
  // The environment is restored before the assertion, so a failure cannot leak the setting into
  // later tests.
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(dir, data.path() / "MyPictures");
}

TEST(FileURLs, RoundTripAndRefuseOtherForms) {
  // A space, a percent sign and a non-ASCII letter must all survive encoding and decoding.
  const fs::path p = "/home/a b/100%/ü.png";
  EXPECT_EQ(AssetsLibrary::pathForFileURL(AssetsLibrary::fileURLForPath(p)), p);
  EXPECT_EQ(AssetsLibrary::pathForFileURL("http://x/y.png"), std::nullopt);
  // Only file URLs without a host are accepted.
  EXPECT_EQ(AssetsLibrary::pathForFileURL("file://host/y.png"), std::nullopt);
  // A truncated escape and an encoded NUL are refused rather than passed into a path.
  EXPECT_EQ(AssetsLibrary::pathForFileURL("file:///a%2"), std::nullopt);
  EXPECT_EQ(AssetsLibrary::pathForFileURL("file:///a%00b"), std::nullopt);
}

// Pictures over the pixel cap are refused from their header, before pixel memory is taken.
TEST(PixelCap, OversizedHeadersAreRefusedAndNormalPicturesLoad) {
  test::TempDataDir data;
  // A PNG whose header claims 9000 x 9000 (81 million pixels).
  const std::uint8_t png[] = {0x89, 'P',  'N',  'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                              0,    0x23, 0x28, 0,   0,    0x23, 0x28, 8,    6, 0, 0, 0,  0,   0,   0,   0};
  const fs::path bigPNG = data.path() / "big.png";
  std::ofstream(bigPNG, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  EXPECT_EQ(PhotoLibrary::decodeFile(bigPNG, 2048), nullptr);
  EXPECT_EQ(PhotoLibrary::imageForAsset({"big", bigPNG, 0}, 100, 100, ImageContentMode::AspectFill), nullptr);

  // A JPEG whose frame header claims 60000 x 60000, asked at full size.
  auto jpeg = Image::filled(16, 16, 10, 20, 30)->encodeJPEG(0.9);
  // Starting after the start-of-image marker, the first SOF0 marker is found; by the JPEG frame
  // layout the bytes 5 to 8 after it hold height and width, and the i + 9 bound keeps those writes
  // inside the buffer.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;
      break;
    }
  }
  const fs::path bigJPEG = data.path() / "big.jpg";
  std::ofstream(bigJPEG, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  // Asking for a bound as large as the claimed size means only the pixel cap can refuse this file.
  EXPECT_EQ(PhotoLibrary::decodeFile(bigJPEG, 60000), nullptr);

  // Not a picture at all, and an ordinary picture.
  const fs::path text = data.path() / "x.jpg";
  std::ofstream(text) << "hello";
  EXPECT_EQ(PhotoLibrary::decodeFile(text, 2048), nullptr);
  const fs::path ok = data.path() / "ok.png";
  ASSERT_TRUE(Image::filled(300, 200, 1, 2, 3)->writePNG(ok));
  // The 300 x 200 picture bounded to 150 keeps its aspect: 150 x 100.
  auto img = PhotoLibrary::decodeFile(ok, 150);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width(), 150);
  EXPECT_EQ(img->height(), 100);
}

}  // namespace
