/*
 * Exercises the ad services against a loopback HTTP server and the per-process test desktop:
 * native ad loading with its text and picture limits, the header-only picture size reader, failure
 * domains for a missing address, bad JSON and HTTP errors, click handling for registered views,
 * and the app wall screen. Each fixture test gets a fresh data folder, the test clock, a window
 * with a root controller and an empty click record. useFeed writes the feed address into
 * settings.json and reloads the shared settings so the next load reads it. Opened links are
 * checked through the record file that the desktop's URL handlers write.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Driving.h"
#include "LoopbackServer.h"
#include "TestDesktop.h"
#include "kit/UI.h"
#include "kit/services/Ads.h"
#include "kit/services/Settings.h"
#include "kit/testing/TempDataDir.h"

using kit::AdClient;
using kit::NativeAdManager;
using kit::test::LoopbackServer;
using kit::test::TestDesktop;

namespace {

// Stores what the manager reports; answered turns true on success or failure, so pumpUntil can
// wait for either outcome.
struct Recorder : kit::NativeAdManagerDelegate {
  std::vector<kit::NativeAdPtr> ads;
  std::optional<kit::AdError> failure;
  bool answered = false;
  std::vector<std::string> calls;
  void nativeAdsLoaded(const std::vector<kit::NativeAdPtr>& list) override {
    ads = list;
    answered = true;
  }
  void nativeAdsFailedToLoad(const kit::AdError& error) override {
    failure = error;
    answered = true;
  }
  void nativeAdDidClick(const kit::NativeAd&) override { calls.push_back("click"); }
  void nativeAdClickUrlWillStartToJump(const std::string& url) override { calls.push_back("will:" + url); }
  void nativeAdClickUrlDidJumpToUrl(const std::string& url) override { calls.push_back("did:" + url); }
  // Logs the error domain, or "none" when the jump ended without error.
  void nativeAdClickUrlDidEndJump(const std::string& url, const kit::AdError* error) override {
    calls.push_back("end:" + std::string(error ? error->domain : "none"));
  }
};

// A solid-colour PNG of the given size as a byte string, to serve from a route.
std::string pngOf(int w, int h) {
  auto bytes = kit::Image::filled(w, h, 200, 40, 40, 255)->encodePNG();
  return {bytes.begin(), bytes.end()};
}

class AdsTest : public ::testing::Test, protected uitest::Driving {
 protected:
  // The desktop is made once per suite, before any test opens a link, so its XDG variables are set
  // when the handlers are needed.
  static void SetUpTestSuite() { TestDesktop::shared(); }
  void SetUp() override {
    kit::Clock::useTestClock(true);
    kit::Application::resetForTesting();
    window = kit::Window::create({0, 0, 375, 667});
    root = std::make_shared<kit::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Clears the ad journal and the handler record so each test sees only its own entries.
    AdClient::shared().clearJournal();
    TestDesktop::shared().clearRecord();
  }
  void TearDown() override {
    kit::Automation::pump();
    root.reset();
    window.reset();
    kit::Application::resetForTesting();
    kit::Clock::useTestClock(false);
    // Reloads settings so a feed address written by useFeed does not carry into the next test.
    kit::ServiceSettings::shared().reloadForTesting();
  }

  void useFeed(const std::string& address) {
    // The temporary stream is flushed and closed at the end of the statement, before the reload
    // reads the file.
    std::ofstream(data.path() / "settings.json") << kit::Value({{"adFeedURL", address}}).dump();
    kit::ServiceSettings::shared().reloadForTesting();
  }

  kit::test::TempDataDir data;
  std::shared_ptr<kit::Window> window;
  std::shared_ptr<kit::ViewController> root;
};

}  // namespace

TEST_F(AdsTest, NativeAdsComeFromTheFeedAsPlainTextWithCappedPictures) {
  LoopbackServer server;
  kit::Value feed = {{"native",
                      {{{"id", "a1"},
                        {"title", "Snap\nEditor\x01"},
                        {"description", std::string(300, 'd')},
                        {"callToAction", "Install"},
                        {"icon", server.url("/icon.png")},
                        {"image", server.url("/huge.png")},
                        {"click", "https://ads.example/a1"}},
                       {{"id", "a2"}, {"title", "Second"}}}}};
  server.route("/feed", {200, feed.dump()});
  server.route("/icon.png", {200, pngOf(8, 8)});
  // A small file whose header claims 20000 x 20000 pixels: refused before decoding.
  std::string huge = pngOf(4, 4);
  // PNG's IHDR width and height are big-endian 32-bit fields at bytes 16–19 and 20–23; both are
  // overwritten while the file stays a few bytes long.
  huge[16] = 0, huge[17] = 0, huge[18] = 0x4e, huge[19] = 0x20;
  huge[20] = 0, huge[21] = 0, huge[22] = 0x4e, huge[23] = 0x20;
  server.route("/huge.png", {200, huge});
  useFeed(server.url("/feed"));

  auto recorder = std::make_shared<Recorder>();
  auto manager = NativeAdManager::create("2720", "", {{2, 1}}, false, 0, root);
  manager->delegate = recorder;
  manager->loadAds();
  ASSERT_TRUE(pumpUntil([&] { return recorder->answered; }));
  ASSERT_FALSE(recorder->failure);
  ASSERT_EQ(recorder->ads.size(), 1u);  // one template of one advertisement
  const auto& ad = *recorder->ads[0];
  // The newline and control character are dropped from the title.
  EXPECT_EQ(ad.appName, "SnapEditor");
  // The 300-character description is cut to 200.
  EXPECT_EQ(ad.appDescription.size(), 200u);
  // The request carries the unit id given to create and kind=native.
  EXPECT_EQ(server.requests()[0], "/feed?unit=2720&kind=native&app=");

  kit::ImagePtr icon, image;
  bool iconDone = false, imageDone = false;
  ad.loadIconAsync([&](kit::ImagePtr p) { icon = p, iconDone = true; });
  ad.loadImageAsync([&](kit::ImagePtr p) { image = p, imageDone = true; });
  ASSERT_TRUE(pumpUntil([&] { return iconDone && imageDone; }));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 8);
  // The oversized picture gives a null image, while the icon still loads.
  EXPECT_FALSE(image);
}

// Feed pictures (and web page pictures) are sized from their header before any decoding.
TEST(AdPictureSize, ReadsPNGJPEGAndBMPHeadersAndNothingElse) {
  const std::string png = pngOf(7, 5);
  const auto jpegBytes = kit::Image::filled(9, 6, 10, 20, 30, 255)->encodeJPEG(0.8);
  const std::string jpeg(jpegBytes.begin(), jpegBytes.end());
  // Writes the low `bytes` bytes of v, least significant first, e.g. le(300, 4) gives 0x2c 0x01 0
  // 0.
  auto le = [](std::int32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
    return out;
  };
  // "BM", 12 more file header bytes, an info header size of 40, width 300 and height -200; a
  // negative height marks top-down rows and is read as 200.
  const std::string bmpInfo =
      "BM" + std::string(12, '\0') + le(40, 4) + le(300, 4) + le(-200, 4) + std::string(8, '\0');
  // The 12-byte core header stores width and height as 16-bit values, here 16 and 8.
  const std::string bmpCore = "BM" + std::string(12, '\0') + le(12, 4) + le(16, 2) + le(8, 2) + std::string(8, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    bool known;
    long width, height;
  };
  const Case cases[] = {
      {"PNG", png, true, 7, 5},
      {"JPEG, size after its other segments", jpeg, true, 9, 6},
      {"BMP with rows top-down", bmpInfo, true, 300, 200},
      {"BMP with the old small header", bmpCore, true, 16, 8},
      {"PNG cut inside its header", png.substr(0, 20), false, 0, 0},
      {"JPEG cut before its size", jpeg.substr(0, 12), false, 0, 0},
      {"text", "<html><body>not a picture</body></html>", false, 0, 0},
  };
  for (const auto& c : cases) {
    long w = 0, h = 0;
    const bool known = kit::adPictureSize(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), w, h);
    EXPECT_EQ(known, c.known) << c.what;
    // Sizes are compared only where the format is known.
    if (c.known) {
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height)) << c.what;
    }
  }
}

TEST_F(AdsTest, LoadsFailWithoutAddressOnBadAnswersAndBadJSON) {
  LoopbackServer server;
  server.route("/broken", {200, "{not json"});
  server.route("/down", {503, "busy"});
  struct Case {
    std::string address;
    std::string domain;
  } cases[] = {{"", "kit.ads.config"}, {server.url("/broken"), "kit.ads.feed"}, {server.url("/down"), "kit.ads.http"}};
  for (const auto& c : cases) {
    useFeed(c.address);
    auto recorder = std::make_shared<Recorder>();
    auto manager = NativeAdManager::create("316", "", {{2, 1}}, false, 0, root);
    manager->delegate = recorder;
    manager->loadAds();
    ASSERT_TRUE(pumpUntil([&] { return recorder->answered; })) << c.address;
    ASSERT_TRUE(recorder->failure) << c.address;
    EXPECT_EQ(recorder->failure->domain, c.domain);
  }
}

TEST_F(AdsTest, ARegisteredViewClicksAndOnlyWebLinksOpen) {
  auto recorder = std::make_shared<Recorder>();
  auto manager = NativeAdManager::create("316", "", {{2, 1}}, false, 0, root);
  manager->delegate = recorder;
  auto card = kit::View::create({20, 100, 300, 200});
  card->setBackgroundColor(kit::Color{1, 1, 1, 1});
  root->view()->addSubview(card);
  auto ad = std::make_shared<kit::NativeAd>();
  ad->identifier = "a1";
  ad->clickURL = "https://ads.example/a1";
  // Registering the view makes a tap on it click the ad.
  manager->registerViewForInteraction(card, ad);
  kit::Automation::tap(card.get());
  kit::Automation::pump();
  // A web link runs the whole sequence, click, will-jump, did-jump, then an end without error, and
  // the desktop's https handler records the URL.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"click", "will:https://ads.example/a1",
                                                       "did:https://ads.example/a1", "end:none"}));
  EXPECT_EQ(TestDesktop::shared().waitForRecord(), "https://ads.example/a1\n");

  recorder->calls.clear();
  ad->clickURL = "file:///etc/passwd";
  // Calling click directly with a non-https link reports the click and ends with the link domain,
  // without any jump calls.
  manager->click(ad);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"click", "end:kit.ads.link"}));

  recorder->calls.clear();
  // After unregistering, taps on the card produce no calls.
  manager->unregisterView(card);
  kit::Automation::tap(card.get());
  kit::Automation::pump();
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(AdsTest, TheWallIconOpensTheWallAndAChosenAppOpensItsLink) {
  LoopbackServer server;
  kit::Value feed = {{"wall",
                      {{"icon", server.url("/wall.png")},
                       {"apps",
                        {{{"name", "Photo Booth"},
                          {"description", "Frames and stickers"},
                          {"icon", server.url("/a.png")},
                          {"link", "https://apps.example/booth"}},
                         {{"name", "Sneaky"}, {"description", "Not a web link"}, {"link", "javascript:alert(1)"}}}}}}};
  server.route("/feed", {200, feed.dump()});
  server.route("/wall.png", {200, pngOf(40, 40)});
  server.route("/a.png", {200, pngOf(50, 50)});
  useFeed(server.url("/feed"));

  auto container = kit::View::create({325, 2, 40, 40});
  root->view()->addSubview(container);
  auto wall = kit::AppWallManager::create("2718", root);
  auto fallback = kit::Image::filled(40, 40, 0, 0, 255, 255);
  // The fallback shows at once; the feed's icon replaces it once downloaded.
  wall->loadIconTo(container, fallback);
  window->layoutIfNeeded();
  auto* icon = dynamic_cast<kit::ImageView*>(container->subviews().at(0).get());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->image(), fallback);
  ASSERT_TRUE(pumpUntil([&] { return icon->image() != fallback; }));  // the feed's icon
  kit::Automation::tap(icon);
  kit::Automation::advance(1);
  auto* screen = dynamic_cast<kit::AppWallViewController*>(window->topViewController());
  ASSERT_NE(screen, nullptr);
  // Both apps are listed, including the one whose link is not a web link.
  ASSERT_TRUE(pumpUntil([&] { return screen->entries().size() == 2; }));
  // The first row's icon arrives from the feed; the second row has none and keeps its grey tile.
  ASSERT_TRUE(pumpUntil([&] { return server.requests().size() >= 4; }));
  ASSERT_TRUE(pumpUntil([&] {
    auto shot = kit::Automation::screenshot();
    // The screenshot is at twice the point scale, so point (40, 100) is pixel (80, 200); red above
    // 150 and green below 100 match the reddish PNG the server sends.
    const std::uint8_t* p = shot->pixel(40 * 2, (64 + 36) * 2);  // inside the first icon
    return p[0] > 150 && p[1] < 100;
  }));
  kit::Automation::screenshotPNG("services-app-wall.png");

  kit::Automation::tap(kit::Automation::findByText("Sneaky"));
  kit::Automation::tap(kit::Automation::findByText("Photo Booth"));
  // Tapping the entry without a web link opened nothing: the record's only line is the booth link.
  EXPECT_EQ(TestDesktop::shared().waitForRecord(), "https://apps.example/booth\n");
  kit::Automation::tap(kit::Automation::findByText("Close"));
  kit::Automation::advance(1);
  // Close dismisses the wall, leaving the root controller on top.
  EXPECT_EQ(window->topViewController(), root.get());
}
