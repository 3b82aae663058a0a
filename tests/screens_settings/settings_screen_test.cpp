// The settings screen as a person uses it: its rows, the two switches of the camera settings,
// feedback by mail, rating, the invitation, the routes, the carousel and the app-wall icon.
#include <set>

#include <kit/Bundle.h>
#include <kit/Router.h>
#include <kit/services/Analytics.h>
#include <kit/services/MailComposer.h>
#include <kit/services/SocialNetwork.h>

#include "Services/ZRApplication.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRRouterHelper.h"
#include "SettingsTestSupport.h"
#include "settings/ZRSettingViewController.h"

namespace {

using Events = std::vector<kit::EventAnalytics::JournalEntry>;

// Each test opens a fresh settings screen through open(); the analytics and mail journals and the
// router's patterns are emptied around every test, so a test sees only the events, mails and route
// handlers of its own taps.
class SettingsScreenTest : public settingstest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    kit::EventAnalytics::clearJournal();
    kit::MailComposeViewController::clearJournal();
    kit::Router::shared().removeAll();
  }
  void TearDown() override {
    kit::Router::shared().removeAll();
    ScreenTest::TearDown();
  }
  // The screen is kept in the member so that cellOfRow and the tests reach its table and carousel
  // after the launch.
  std::shared_ptr<ZRSettingViewController> open() {
    screen = std::make_shared<ZRSettingViewController>();
    launchWith(screen);
    return screen;
  }
  // The row is scrolled to the top without animation, then the loop is pumped and the table laid
  // out, so a row below the fold has a cell before cellForRow is asked for it.
  kit::TableViewCellPtr cellOfRow(int row) {
    auto table = screen->tableView();
    table->scrollToRow(kit::IndexPath::forRow(row), kit::ScrollPosition::Top, false);
    kit::Automation::pump();
    table->layoutIfNeeded();
    return table->cellForRow(kit::IndexPath::forRow(row));
  }
  // Fails with the row number when no cell was made; the short advance lets the selection's action
  // run.
  void selectRow(int row) {
    auto cell = cellOfRow(row);
    ASSERT_TRUE(cell) << row;
    kit::Automation::tap(cell.get());
    kit::Automation::advance(0.05);
  }
  // Only the names, in journal order, for checks where the parameters do not matter.
  static std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    for (auto& e : kit::EventAnalytics::journal()) names.push_back(e.name);
    return names;
  }
  std::shared_ptr<ZRSettingViewController> screen;
};

// Key 4 has no row, so table row 4 holds key 5, "rate_us": want[4] is {5, "rate_us"}, which is why
// the like picture belongs on row 4.
TEST_F(SettingsScreenTest, RowsComeInTheirOrderWithTheLikePictureOnTheRateRowOnly) {
  auto rows = ZRSettingViewController::opts();
  const std::vector<std::pair<std::uint64_t, std::string>> want = {
      {0, "Store"},   {1, "save_orginal"}, {2, "add_watermark"}, {3, "feedback"},
      {5, "rate_us"}, {6, "invite"},       {7, "showgirl"}};
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ((*rows[i])["key"].get<std::uint64_t>(), want[i].first) << i;
    EXPECT_EQ((*rows[i])["title"], kit::Bundle::localizedString(want[i].second)) << i;
  }
  // Compares pointers: two calls give distinct row objects, not one shared list.
  EXPECT_NE(rows[0], ZRSettingViewController::opts()[0]);  // made anew on each call

  open();
  ASSERT_EQ(screen->tableView()->numberOfRows(0), 7);
  // Scroll down and back so that cells are reused across rows: the picture must follow the row.
  for (int pass = 0; pass < 2; ++pass) {
    // The jumps between far rows make the table reuse cells, so a picture left on a reused cell
    // would show on the wrong row.
    for (int row : {6, 0, 4, 1, 5, 3, 2}) {
      auto cell = cellOfRow(row);
      ASSERT_TRUE(cell) << row;
      auto like = cell->contentView()->viewWithTag(ZRSettingViewController::kLikeImageTag);
      EXPECT_EQ(like != nullptr, row == 4) << "row " << row;
      if (like) {
        like->superview()->layoutIfNeeded();
        EXPECT_EQ(like->frame().width(), 27);
        // The picture is 27 wide and flush with the right edge of the content view.
        EXPECT_EQ(like->frame().maxX(), cell->contentView()->bounds().width());
      }
      // Rows 1 and 2 are save_orginal and add_watermark, whose accessory is a Switch; every other
      // row still has some accessory view.
      const bool isSwitch = row == 1 || row == 2;
      EXPECT_EQ(std::dynamic_pointer_cast<kit::Switch>(cell->accessoryView) != nullptr, isSwitch) << row;
      EXPECT_TRUE(cell->accessoryView) << row;
    }
  }
}

// Watermark starts on and save-original off, so the three taps give watermark off, save-original
// on, then watermark on again, each logging "on" or "off" to match.
TEST_F(SettingsScreenTest, SwitchesWriteTheCameraSettingsAndLogTheirState) {
  auto& settings = ZRCameraSetting::sharedInstance();
  settings.setAddWatermark(true);
  settings.setAutoSaveOriginal(false);
  open();
  struct Case {
    const char* id;
    const char* param;
    std::function<bool()> stored;
    bool expected;
  };
  const Case cases[] = {
      {"settings:watermark", "set_water_marker", [&] { return settings.addWatermark(); }, false},
      {"settings:save-original", "save_origin_image", [&] { return settings.autoSaveOriginal(); }, true},
      {"settings:watermark", "set_water_marker", [&] { return settings.addWatermark(); }, true},
  };
  for (const auto& c : cases) {
    // Cleared per case so that exactly one event belongs to each tap.
    kit::EventAnalytics::clearJournal();
    tapAndSettle(c.id);
    EXPECT_EQ(c.stored(), c.expected) << c.id;
    auto events = kit::EventAnalytics::journal();
    ASSERT_EQ(events.size(), 1u) << c.id;
    EXPECT_EQ(events[0].name, "setting_event");
    ASSERT_TRUE(events[0].params);
    EXPECT_EQ(*events[0].params, (kit::EventAnalytics::Parameters{{c.param, c.expected ? "on" : "off"}}));
  }
  // Stored at once in the user defaults, where a new store finds it.
  kit::UserDefaults reread(kit::UserDefaults::standardUserDefaults().file());
  // A second store read from the same file sees the last tap's value, true, so each switch writes
  // through to the file at once.
  EXPECT_EQ(reread.dictionaryForKey("CameraSettingKey")["addWatermarkKey"], true);

  // A switch shows the state the settings hold when the row is made.
  settings.setAddWatermark(false);
  // Reloading remakes the row from the settings, so the switch must now read off.
  screen->tableView()->reloadData();
  auto toggle = std::dynamic_pointer_cast<kit::Switch>(cellOfRow(2)->accessoryView);
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->isOn());
}

TEST_F(SettingsScreenTest, SwitchRowsAreNotSelectableAndOtherRowsAreDeselectedAfterTheirAction) {
  bool shop = false, web = false;
  const bool watermark = ZRCameraSetting::sharedInstance().addWatermark();
  open();
  // Stand-ins for the shop and the web page, registered after the launch has wired the real ones.
  kit::Router::shared().registerPattern(ZRRouterHelper::shopRouteURL(),
                                        [&](const kit::Router::Params&) { shop = true; });
  kit::Router::shared().registerPattern(ZRRouterHelper::webViewURL(), [&](const kit::Router::Params&) { web = true; });

  // The switch rows: a tap on the row beside its switch does nothing.
  for (int row : {1, 2}) {
    auto cell = cellOfRow(row);
    // A point 40 across and 25 down in the cell's own coordinates, converted to window
    // coordinates, lands on the row away from its switch.
    kit::Automation::tapAt(cell->convertPointTo({40, 25}, nullptr));
    kit::Automation::advance(0.05);
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow()) << row;
  }
  // An unchanged watermark shows the tap on the row did not toggle the switch.
  EXPECT_EQ(ZRCameraSetting::sharedInstance().addWatermark(), watermark);

  // Shop, rate and web page: their action, no analytics event, no row left selected.
  selectRow(0);
  EXPECT_TRUE(shop);
  selectRow(4);
  selectRow(6);
  EXPECT_TRUE(web);
  // None of shop, rate or web page logs an analytics event.
  EXPECT_TRUE(eventNames().empty());
  EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());

  // The carousel's pictures lead to the web page too.
  web = false;
  // visibleItemViews maps item index to view; the first visible picture is tapped.
  auto items = screen->carousel()->visibleItemViews();
  ASSERT_FALSE(items.empty());
  kit::Automation::tap(items.begin()->second.get());
  kit::Automation::advance(0.05);
  EXPECT_TRUE(web);
}

// One tap gives one "Setting" event with Click=Feedback, a composer addressed to support, and on
// send one journal entry and one .eml file.
TEST_F(SettingsScreenTest, FeedbackComposesAMailToTheSupportAddressThatLandsInTheOutbox) {
  open();
  tapAndSettle("settings:feedback");
  kit::Automation::advance(0.5);
  Events events = kit::EventAnalytics::journal();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "Setting");
  EXPECT_EQ(*events[0].params, (kit::EventAnalytics::Parameters{{"Click", "Feedback"}}));

  auto* composer = dynamic_cast<kit::MailComposeViewController*>(nav()->presentedViewController());
  ASSERT_TRUE(composer);
  const std::string text = composer->messageText();
  EXPECT_NE(text.find("To: support@zorvi.example"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject: " + kit::Bundle::localizedString("Feedback")), std::string::npos) << text;

  tapAndSettle("compose-send");
  kit::Automation::advance(1);
  auto journal = kit::MailComposeViewController::journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["to"], kit::Value::array({"support@zorvi.example"}));
  // The outbox lies in the fixture's fresh data folder, so exactly one mail file means this send
  // only.
  auto mails = filesIn(kit::Paths::dataDir() / "Outbox" / "mail", ".eml");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(readFile(mails[0]).find("support@zorvi.example"), std::string::npos);
  // The screen dismissed the composer.
  EXPECT_FALSE(nav()->presentedViewController());
}

TEST_F(SettingsScreenTest, FeedbackWithoutAMailOutboxShowsTheAlertAndNothingElse) {
  // The outbox cannot exist: a file stands where its folder would go.
  std::ofstream(kit::Paths::dataDir() / "Outbox") << "not a folder";
  ASSERT_FALSE(kit::MailComposeViewController::canSendMail());
  open();
  tapAndSettle("settings:feedback");
  kit::Automation::advance(0.5);
  EXPECT_FALSE(nav()->presentedViewController());
  // The alert's button is found either by its identifier or by its text.
  EXPECT_TRUE(visibleById("OK") || kit::Automation::findByText("OK"));
  EXPECT_TRUE(kit::Automation::findByText(kit::Bundle::localizedString("Can not open Mail.")));
  EXPECT_TRUE(kit::MailComposeViewController::journal().empty());
}

TEST_F(SettingsScreenTest, InviteKeepsTheInvitationAndReportsAFailureWithTheAlert) {
  open();
  tapAndSettle("settings:invite");
  kit::Automation::advance(0.2);
  Events events = kit::EventAnalytics::journal();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(*events[0].params, (kit::EventAnalytics::Parameters{{"Click", "Share"}}));
  // The invitation is kept as one JSON file in the social outbox holding the invitation link.
  auto kept = filesIn(kit::Paths::dataDir() / "Outbox" / "social", ".json");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(readFile(kept[0]).find("https://fb.me/zorvi-invite-02"), std::string::npos);
  EXPECT_FALSE(kit::Automation::findByText(kit::Bundle::localizedString("Failed to open Facebook.")));

  // No outbox: the dialog fails and the person is told.
  std::filesystem::remove_all(kit::Paths::dataDir() / "Outbox");
  std::ofstream(kit::Paths::dataDir() / "Outbox") << "not a folder";
  tapAndSettle("settings:invite");
  kit::Automation::advance(0.2);
  EXPECT_TRUE(kit::Automation::findByText(kit::Bundle::localizedString("Failed to open Facebook.")));
}

// With no "appstream:" handler (the build without SETTINGS_FULL_DESKTOP), the tap logs nothing,
// leaves neither the flag nor the stored key set, and leaves no row selected.
TEST_F(SettingsScreenTest, RateWithoutASoftwareCentreDoesNothing) {
  open();
  tapAndSettle("settings:rate");
  kit::Automation::advance(0.1);
  EXPECT_TRUE(eventNames().empty());
  EXPECT_FALSE(ZRApplication::haveRated());
  EXPECT_FALSE(kit::UserDefaults::standardUserDefaults().hasKey("haveRated"));
  EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

TEST_F(SettingsScreenTest, CarouselShowsTheNinePicturesAndWrapsAround) {
  open();
  auto carousel = screen->carousel();
  EXPECT_EQ(carousel->numberOfItems(), 9);
  EXPECT_TRUE(carousel->wraps());
  EXPECT_LT(carousel->autoscroll(), 0);
  const double w = kit::Application::shared().screenSize().width;
  // For a 375-wide screen the carousel is 150 high.
  EXPECT_NEAR(carousel->frame().height(), w * 0.4, 0.5);

  // Every picture, 1 to 9, shows once the carousel has gone round; each item is a picture.
  std::set<std::string> seen;
  // Offsets 0 to 11 pass all nine items and go round again, so every index shows even if few are
  // visible at once.
  for (int step = 0; step < 12; ++step) {
    carousel->setScrollOffset(step);
    carousel->layoutIfNeeded();
    for (auto& [index, view] : carousel->visibleItemViews()) {
      auto image = std::dynamic_pointer_cast<kit::ImageView>(view);
      ASSERT_TRUE(image && image->image()) << index;
      EXPECT_NEAR(image->frame().height(), carousel->bounds().height(), 0.5);
      seen.insert(view->accessibilityIdentifier);
    }
  }
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_TRUE(seen.count("carousel:1") && seen.count("carousel:9"));
  // Wrapping: just before the first item lies the ninth.
  carousel->setScrollOffset(0);
  carousel->layoutIfNeeded();
  // Index 8 is the ninth picture; at offset 0 it is visible only because the carousel wraps.
  EXPECT_TRUE(carousel->visibleItemViews().count(8));
  // Autoscroll runs backwards: after a while the offset has wrapped below 0 to the end.
  clock.advance(2);
  kit::Automation::pump();
  EXPECT_GT(carousel->scrollOffset(), 8);
}

TEST_F(SettingsScreenTest, AppWallIconFollowsItsSwitchAndBackPops) {
  // Each pass launches anew, so the pass ends with its own TearDown and SetUp; the framework still
  // runs TearDown once more after the last pass.
  for (bool on : {false, true}) {
    AppSetting::setShouldShowAppWallAds(on);
    open();
    EXPECT_EQ(screen->appWallIconContainer() != nullptr, on);
    EXPECT_EQ(visibleById("app-wall") != nullptr, on);
    EXPECT_EQ(screen->wallAdManager() != nullptr, on);  // not the partner market: the app wall
    tapAndSettle("back");
    kit::Automation::advance(1);
    // Back pops the settings screen, leaving the plain base screen on top.
    EXPECT_EQ(nav()->topViewController(), base);
    TearDown();
    SetUp();
  }
}

TEST_F(SettingsScreenTest, ShowsLogoAndVersion) {
  open();
  auto version = dynamic_cast<kit::Label*>(visibleById("settings-version"));
  ASSERT_TRUE(version);
  // The label reads "Version " followed by the bundle's short version string, which must itself be
  // non-empty.
  EXPECT_EQ(version->text(), "Version " + kit::Bundle::shortVersionString());
  EXPECT_FALSE(kit::Bundle::shortVersionString().empty());
  kit::Automation::screenshotPNG("settings-screen.png");
}

}  // namespace
