/*
 * Builds and drives the settings screen. viewDidLoad lays out a top bar, a logo, a version label,
 * an autoscrolling picture carousel and a table of rows, and it adds the app-wall ad when that is
 * switched on. Rows are plain values from opts(), each holding a numeric key and a localised
 * title. An array data source renders them through configureCell, and an array delegate routes
 * taps to didSelectRow; both reach the controller through weak references. The key decides each
 * row's test identifier, whether it gets a camera-setting switch or a chevron, whether it shows
 * the "like" picture, and what a tap does. The carousel callbacks size items from the screen width
 * so they agree with the carousel's height constraint.
 */
#include "settings/ZRSettingViewController.h"

#include <kit/Bundle.h>
#include <kit/Collections.h>
#include <kit/Log.h>
#include <kit/Router.h>
#include <kit/services/Settings.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/AppSetting.h"
#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRAppAccount.h"
#include "Services/ZRApplication.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRTopBarButton.h"

namespace {

constexpr double kLogoTop = 20;
constexpr double kVersionTop = 9;
constexpr double kCarouselTop = 14;
// Carousel height as a fraction of its width, and of the screen width in itemWidth and
// viewForItem; on a 375-point-wide screen the carousel is 150 points tall.
constexpr double kCarouselHeightRatio = 0.4;
// The carousel pictures are 180 x 260.
constexpr double kPictureAspect = 180.0 / 260.0;
// Passed unchanged to the carousel's setAutoscroll.
constexpr double kCarouselAutoscroll = -0.2;
constexpr double kRowHeight = 50;
constexpr double kTitleFontSize = 14;
constexpr double kLikeSide = 27;

// Service settings: the settings placement of the app wall and the invitation's app link.
constexpr const char* kAppWallUnitSetting = "appWallUnitSettings";
constexpr const char* kInviteURLSetting = "settingsInviteUrl";

// "…%@…" with its first "%@" replaced by `value`.
std::string formatWith(const std::string& format, const std::string& value) {
  // Only the first placeholder is replaced, and a format without one comes back unchanged;
  // formatWith("v%@ (%@)", "2.1") gives "v2.1 (%@)".
  auto at = format.find("%@");
  return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

std::uint64_t keyOf(const std::shared_ptr<ZRSettingRow>& row) {
  // Yields ~0ull, with all bits set, when the row is null, has no "key", or the key is not an
  // unsigned number, so such rows match no RowKey and fall into the default branches everywhere.
  return row && row->contains("key") && (*row)["key"].is_number_unsigned() ? (*row)["key"].get<std::uint64_t>() : ~0ull;
}

// The row identifiers a person (and a flow) taps.
std::string identifierOf(std::uint64_t key) {
  // Any key without a case, including the ~0ull from keyOf, gets an empty identifier; kShowGirl
  // maps to the web identifier.
  switch (key) {
    case ZRSettingViewController::kStore:
      return "settings:store";
    case ZRSettingViewController::kSaveOriginal:
      return "settings:save-original";
    case ZRSettingViewController::kWatermark:
      return "settings:watermark";
    case ZRSettingViewController::kFeedback:
      return "settings:feedback";
    case ZRSettingViewController::kRate:
      return "settings:rate";
    case ZRSettingViewController::kInvite:
      return "settings:invite";
    case ZRSettingViewController::kShowGirl:
      return "settings:web";
    default:
      return "";
  }
}

// The disclosure indicator: a thin grey chevron, 8 x 13, in a view of the accessory's size.
class DisclosureIndicator : public kit::View {
 public:
  // Fixed 20 x 20 frame. Interaction is off, so touches pass through to the cell underneath.
  DisclosureIndicator() {
    setFrame({0, 0, 20, 20});
    setBackgroundColor(kit::Color::clear());
    setUserInteractionEnabled(false);
  }
  bool hasCustomDrawing() const override { return true; }
  void draw(kit::GraphicsContext& ctx, const kit::Rect&) override {
    const kit::Rect b = bounds();
    kit::Path chevron;
    // Three points relative to the centre form a right-pointing chevron: 6.5 above and 6.5 below
    // span 13 points, and 3 left to 3.5 right span 6.5.
    chevron.moveTo({b.midX() - 3, b.midY() - 6.5});
    chevron.lineTo({b.midX() + 3.5, b.midY()});
    chevron.lineTo({b.midX() - 3, b.midY() + 6.5});
    ctx.setStrokeColor(kit::Color{0.78, 0.78, 0.80, 1});
    ctx.setLineWidth(2);
    ctx.strokePath(chevron);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

void ZRSettingViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  setupViews();
  // When the switch is off, app-wall setup is skipped entirely; otherwise the unit comes from
  // service settings, with a built-in fallback.
  if (AppSetting::shouldShowAppWallAds())
    setupAppWallAdWithID(kit::ServiceSettings::shared().string(kAppWallUnitSetting, "315"), 0);
}

std::vector<std::shared_ptr<ZRSettingRow>> ZRSettingViewController::opts() {
  // Array order is the display order. Titles are looked up again on every call, so each opts()
  // result uses the current localisation.
  const std::pair<std::uint64_t, const char*> rows[] = {
      {kStore, "Store"},
      {kSaveOriginal, "save_orginal"},
      {kWatermark, "add_watermark"},
      {kFeedback, "feedback"},
      {kRate, "rate_us"},
      {kInvite, "invite"},
      {kShowGirl, "showgirl"},
  };
  std::vector<std::shared_ptr<ZRSettingRow>> out;
  for (const auto& [key, titleKey] : rows)
    out.push_back(
        std::make_shared<ZRSettingRow>(kit::Value{{"key", key}, {"title", kit::Bundle::localizedString(titleKey)}}));
  return out;
}

void ZRSettingViewController::setupViews() {
  auto root = view();
  const kit::Size screen = kit::Application::shared().screenSize();
  // Table closures capture this weak reference, so the data source and delegate owned by the
  // controller do not keep it alive in return.
  std::weak_ptr<ZRSettingViewController> weakSelf = std::static_pointer_cast<ZRSettingViewController>(selfPtr());

  // Bar with the back button.
  auto item = ZRAddTopBar(root, "", &topBar_);
  ZRSetBackButton(*item, *this);
  auto bar = topBar_;

  // Logo and version.
  auto logo =
      kit::createWithBlock<kit::ImageView>([](kit::ImageView& v) { v.setImage(kit::imageNamed("settinglogo")); });
  root->addSubview(logo);
  // The logo is constrained to the bar's bottom, so the bar has to be in the hierarchy before this
  // call.
  logo->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(root);
    make.top().equalTo(bar->bottom()).offset(kLogoTop);
  });

  auto version = kit::createWithBlock<kit::Label>([](kit::Label& l) {
    // The first %@ of the localised format receives the short version string; "Version %@" with
    // "2.3" gives "Version 2.3".
    l.setText(formatWith(kit::Bundle::localizedString("versionFormat"), kit::Bundle::shortVersionString()));
    l.setTextAlignment(kit::TextAlignment::Center);
    l.setTextColor(AppTheme::subTitleColor());
  });
  version->accessibilityIdentifier = "settings-version";
  root->addSubview(version);
  version->makeConstraints([&](kit::ConstraintMaker& make) {
    make.width().equalTo(root);
    make.top().equalTo(logo->bottom()).offset(kVersionTop);
    make.centerX().equalTo(root);
  });

  // Carousel.
  carousel_ = std::make_shared<kit::CarouselView>();
  carousel_->setBackgroundColor(kit::Color::clear());
  carousel_->dataSource = std::static_pointer_cast<kit::CarouselDataSource>(weakSelf.lock());
  carousel_->delegate = std::static_pointer_cast<kit::CarouselDelegate>(weakSelf.lock());
  carousel_->setAutoscroll(kCarouselAutoscroll);
  carousel_->setClipsToBounds(true);
  carousel_->accessibilityIdentifier = "settings-carousel";
  root->addSubview(carousel_);
  auto carousel = carousel_;
  carousel_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().equalTo(root);
    make.top().equalTo(version->bottom()).offset(kCarouselTop);
    // Height is 0.4 of the carousel's own width. itemWidth and viewForItem apply the same ratio to
    // the screen width, and the two agree because the carousel spans the root.
    make.height().equalTo(carousel->width()).multipliedBy(kCarouselHeightRatio);
  });

  // Rows.
  table_ = std::make_shared<kit::TableView>();
  // Full-screen starting frame; the constraints below then pin the table between the carousel and
  // the root's bottom.
  table_->setFrame({0, 0, screen.width, screen.height});
  table_->separatorInset = kit::EdgeInsets{};
  table_->registerCellClassForRows<kit::TableViewCell>("cell");
  root->addSubview(table_);
  auto table = table_;
  table_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().bottom().equalTo(root);
    make.top().equalTo(carousel->bottom());
  });
  auto items = std::make_shared<std::vector<std::shared_ptr<ZRSettingRow>>>(opts());
  // Cells are configured through the controller only while it is alive; otherwise a cell is left
  // as dequeued.
  arraySource_ = std::make_shared<ArrayDataSource<ZRSettingRow>>(
      items, "cell", [weakSelf](kit::CollectionViewCell& cell, const std::shared_ptr<ZRSettingRow>& row) {
        if (auto self = weakSelf.lock()) self->configureCell(cell, row);
      });
  arrayDelegate_ = std::make_shared<ArrayDataDelegate<ZRSettingRow>>(
      arraySource_,
      [weakSelf](const std::shared_ptr<ZRSettingRow>& row, kit::CollectionViewCell*) {
        if (auto self = weakSelf.lock()) self->didSelectRow(row);
      },
      [](const std::shared_ptr<ZRSettingRow>& row, kit::CollectionViewCell*) {
        const auto key = keyOf(row);
        return key != kSaveOriginal && key != kWatermark;
      });
  arrayDelegate_->autoUnselectedCell = true;
  table_->tableDataSource = arraySource_;
  table_->tableDelegate = arrayDelegate_;
  table_->rowHeight = kRowHeight;
  // A clear footer, 1 point tall and as wide as the screen, ends the table's content.
  table_->setTableFooterView(kit::createWithBlock<kit::View>([&](kit::View& v) {
    v.setFrame({0, 0, screen.width, 1});
    v.setBackgroundColor(kit::Color::clear());
  }));
  table_->setBackgroundColor(kit::Color::clear());
}

void ZRSettingViewController::configureCell(kit::CollectionViewCell& cell, const std::shared_ptr<ZRSettingRow>& row) {
  // Cells that are not table cells, and null rows, are left untouched.
  auto* rowCell = dynamic_cast<kit::TableViewCell*>(&cell);
  if (!rowCell || !row) return;
  const auto key = keyOf(row);
  rowCell->accessibilityIdentifier = identifierOf(key);
  // A row without a title shows an empty string.
  rowCell->textLabel()->setText((*row).value("title", ""));
  rowCell->textLabel()->setTextColor(AppTheme::subTitleColor());
  rowCell->textLabel()->setFont(kit::Font::systemFont(kTitleFontSize));

  // Switch rows get a fresh switch on every configuration, seeded from the current camera setting,
  // so a reused cell shows the stored state.
  if (key == kWatermark || key == kSaveOriginal) {
    const bool watermark = key == kWatermark;
    auto toggle = std::make_shared<kit::Switch>();
    auto& settings = ZRCameraSetting::sharedInstance();
    toggle->setOn(watermark ? settings.addWatermark() : settings.autoSaveOriginal());
    // The row's identifier names the switch, the control a person taps; the cell drops it.
    toggle->accessibilityIdentifier = rowCell->accessibilityIdentifier;
    rowCell->accessibilityIdentifier = "";
    // The change handler holds the switch weakly, so the switch's own closure does not keep the
    // switch alive.
    std::weak_ptr<kit::Switch> weakToggle = toggle;
    // On each change the new state is logged as "on" or "off" under a parameter picked by the row,
    // then written to the shared camera settings.
    toggle->valueChanged([weakToggle, watermark] {
      auto toggle = weakToggle.lock();
      if (!toggle) return;
      const bool on = toggle->isOn();
      DataTracking::logEvent(
          "setting_event",
          DataTracking::Parameters{{watermark ? "set_water_marker" : "save_origin_image", on ? "on" : "off"}});
      auto& settings = ZRCameraSetting::sharedInstance();
      watermark ? settings.setAddWatermark(on) : settings.setAutoSaveOriginal(on);
    });
    rowCell->setAccessoryView(toggle);
  } else {
    // Every other key, unknown ones included, gets the chevron, which replaces any switch a reused
    // cell was carrying.
    rowCell->setAccessoryView(std::make_shared<DisclosureIndicator>());
  }

  // The "like" picture lives on the rate row only; reused cells drop it.
  auto content = rowCell->contentView();
  // The tag is the only link between a cell and its like picture, so this lookup finds one added
  // in an earlier configuration.
  auto like = content->viewWithTag(kLikeImageTag);
  if (key == kRate) {
    // Added at most once per cell; a reused rate cell keeps the picture it already has.
    if (!like) {
      auto image = kit::ImageView::create(kit::imageNamed("like"));
      image->tag = kLikeImageTag;
      content->addSubview(image);
      image->makeConstraints([&](kit::ConstraintMaker& make) {
        make.size().equalTo(kit::Size{kLikeSide, kLikeSide});
        make.right().equalTo(content->right());
        make.centerY().equalTo(content);
      });
    }
  } else if (like) {
    like->removeFromSuperview();
  }
}

// ---------------------------------------------------------------------------------------------
// Actions

void ZRSettingViewController::didSelectRow(const std::shared_ptr<ZRSettingRow>& row) {
  const auto key = keyOf(row);
  // Switch rows and unknown keys reach the default branch and only produce the log line.
  switch (key) {
    case kStore:
      kit::Router::shared().open(ZRRouterHelper::shopRouteURL());
      break;
    case kFeedback:
      onFeedback();
      break;
    case kRate:
      ZRApplication::rateApp();
      break;
    case kInvite:
      // onShare ignores its sender, so null is passed.
      onShare(nullptr);
      break;
    case kShowGirl:
      onShowGirl();
      break;
    default:
      break;
  }
  // Every tap is logged, including unhandled keys; the ~0ull key prints as 18446744073709551615.
  KLOG_INFO("%llu clicked", static_cast<unsigned long long>(key));
}

void ZRSettingViewController::onFeedback() {
  DataTracking::logEvent("Setting", DataTracking::Parameters{{"Click", "Feedback"}});
  // Without mail support the user sees a message and no composer is created.
  if (!kit::MailComposeViewController::canSendMail()) {
    ZRApplication::showMessage(kit::Bundle::localizedString("Can not open Mail."));
    return;
  }
  auto composer = std::make_shared<kit::MailComposeViewController>();
  // Set before presenting so that mailComposeControllerDidFinish is called to dismiss it.
  composer->mailComposeDelegate = std::static_pointer_cast<ZRSettingViewController>(selfPtr());
  composer->setToRecipients({ZRAppAccount::feedbackEmail()});
  composer->setSubject(kit::Bundle::localizedString("Feedback"));
  composer->setMessageBody("", false);
  presentViewController(composer, true);
}

void ZRSettingViewController::onShare(kit::View*) {
  DataTracking::logEvent("Setting", DataTracking::Parameters{{"Click", "Share"}});
  kit::AppInviteContent content;
  // The invite link comes from service settings, with no fallback given here, unlike the app-wall
  // unit.
  content.appLinkURL = kit::ServiceSettings::shared().string(kInviteURLSetting);
  kit::AppInviteDialog::show(this, content, std::static_pointer_cast<ZRSettingViewController>(selfPtr()));
}

void ZRSettingViewController::onShowGirl() { kit::Router::shared().open(ZRRouterHelper::webViewURL()); }

void ZRSettingViewController::appInviteDialogDidFail(const std::string&) {
  ZRApplication::showMessage(kit::Bundle::localizedString("Failed to open Facebook."));
}

void ZRSettingViewController::mailComposeControllerDidFinish(kit::MailComposeViewController& controller,
                                                             kit::MailComposeResult, const std::string&) {
  controller.dismissViewController(true);
}

// ---------------------------------------------------------------------------------------------
// Carousel

std::optional<double> ZRSettingViewController::itemWidth(kit::CarouselView&) {
  // A picture fitted to the carousel height, plus 2 points of spacing. On a 375-point screen: 375
  // x 0.4 = 150 tall, 150 x 180/260 ≈ 103.8 wide, so each item is about 105.8.
  const double w = kit::Application::shared().screenSize().width;
  return w * kCarouselHeightRatio * kPictureAspect + 2;
}

kit::ViewPtr ZRSettingViewController::viewForItem(kit::CarouselView& c, int index, kit::ViewPtr reusing) {
  auto imageView = std::dynamic_pointer_cast<kit::ImageView>(reusing);
  if (!imageView) {
    // Before the carousel is laid out its height can be 0, so the height is then derived the way
    // the constraint derives it, from the screen width.
    double height = c.bounds().height();
    if (height <= 0) height = kit::Application::shared().screenSize().width * kCarouselHeightRatio;
    imageView = std::make_shared<kit::ImageView>();
    // Only new views are sized; reused views keep their frame and just get a new picture and
    // identifier.
    imageView->setFrame({0, 0, height * kPictureAspect, height});
    imageView->setContentMode(kit::ContentMode::ScaleAspectFill);
    imageView->setClipsToBounds(true);
  }
  // Pictures and identifiers are numbered from 1, so index 0 loads the name with "1" substituted.
  imageView->setImage(kit::imageNamed(formatWith("轮播图%@.jpg", std::to_string(index + 1))));
  imageView->accessibilityIdentifier = "carousel:" + std::to_string(index + 1);
  return imageView;
}

double ZRSettingViewController::valueForOption(kit::CarouselView&, Option option, double defaultValue) {
  // Wrap is forced on so the nine items loop; every other option keeps the value the carousel
  // proposes.
  return option == Option::Wrap ? 1.0 : defaultValue;
}
