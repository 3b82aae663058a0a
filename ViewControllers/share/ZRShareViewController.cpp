/*
 * Builds the screen shown after a picture is saved and sends that picture to share targets.
 * viewDidLoad fills a scrolling content view from top to bottom: a save-result header with a
 * make-another button, a grid of target buttons, then a native ad card. The scroll view calls
 * fitContent after each layout pass so the content height follows the card. Each target's image,
 * title, tracking name, identifier and action come from one static table, and a button tap goes
 * through shareWithTarget to the matching action. Callbacks from buttons, timers, ads and dialogs
 * hold the controller weakly, and several actions end in shareFinished, which reports to the
 * rating prompt.
 */
#include "share/ZRShareViewController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/services/ActivitySheet.h>
#include <kit/services/MessagingApp.h>
#include <kit/services/RatingPrompt.h>
#include <kit/services/Settings.h>
#include <kit/services/URLOpener.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "ImageHelper.h"
#include "Services/AppSetting.h"
#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRShell.h"
#include "Services/ZRTopBarButton.h"

namespace fs = std::filesystem;

namespace {

constexpr double kHeaderTop = 25;
constexpr double kHeaderHeight = 25;
constexpr double kTickSide = 25;
constexpr double kTickGap = 10;
constexpr double kMakeAnotherGap = 30;
constexpr kit::Size kMakeAnotherSize{145, 38};
constexpr double kGridGap = 35;
constexpr double kAdGap = 30;
constexpr double kContentBottom = 20;
constexpr double kAdInset = 7.5;
constexpr double kAdIconTop = 22.5;
constexpr double kAdIconSide = 50;
constexpr kit::Size kAdInstallSize{50, 25};
constexpr double kAdMarkSide = 25;
constexpr double kShareButtonImageSide = 45;
// Files handed to the open-in menu are encoded at full JPEG quality, while message payloads use
// 0.9.
constexpr double kJPEGQualityFile = 1.0;
constexpr double kJPEGQualityMessage = 0.9;
// Seconds to wait after handing the picture to another app before counting the share as finished.
constexpr double kFinishDelay = 1.0;

const char* const kAppWallUnitKey = "appWallUnitShare";
const char* const kNativeAdUnitKey = "nativeAdUnitShare";

// Tracks a share attempt by target name; callers do this before checking whether the target can
// open.
void logShare(const std::string& target) {
  DataTracking::logEvent("Share", DataTracking::Parameters{{"target", target}});
}

// Writes bytes to `file` whole or not at all: a private temporary file beside it (mode 0600),
// flushed, then renamed over it. The folder must already exist.
bool writeAtomically(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  // Empty data is refused before any file is created.
  if (bytes.empty()) return false;
  // The temporary file sits in the target's own folder, so the final rename stays on one
  // filesystem; mkostemp fills in the six Xs and creates the file.
  std::string tmpl = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  // A short write resumes at the offset reached and an interrupted write is retried; any other
  // error, or a write of zero bytes, ends the loop as a failure.
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data is flushed to storage before the rename, so the final name never points at a partly
  // written file.
  ok = ok && ::fsync(fd) == 0;
  // close always runs, even after a failure, and its own failure also fails the write.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmpl.c_str(), file.c_str()) == 0;
  // On any failure the temporary file is removed and the target file is left as it was.
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

// A scroll view that reports each finished layout pass, so its owner can size the content.
class FittingScrollView : public kit::ScrollView {
 public:
  std::function<void()> didLayout;
  // The base layout runs first, so frames are final when the owner's callback reads them.
  void layoutSubviews() override {
    kit::ScrollView::layoutSubviews();
    if (didLayout) didLayout();
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The target button

std::shared_ptr<ZRShareButton> ZRShareButton::createShareButtonWithBlock(
    const std::function<void(ZRShareButton&)>& configure) {
  auto button = std::make_shared<ZRShareButton>();
  // setup runs before the caller's block, so whatever the block sets is applied last.
  button->setup();
  button->titleLabel()->setTextAlignment(kit::TextAlignment::Center);
  if (configure) configure(*button);
  return button;
}

// The image is a square as wide as the content rect, anchored at its top left.
kit::Rect ZRShareButton::imageRectForContentRect(kit::Rect c) { return {c.x(), c.y(), c.width(), c.width()}; }

kit::Rect ZRShareButton::titleRectForContentRect(kit::Rect c) {
  // The title starts at y = content width, widens by 5 points on each side and takes the remaining
  // height; a 50 x 70 content rect at x 0 gives (-5, 50, 60, 20).
  return {c.x() - 5, c.width(), c.width() + 10, c.height() - c.width()};
}

void ZRShareButton::layoutSubviews() {
  // Both frames are set by hand from the two rect methods; the base layout is not called.
  kit::Rect content = bounds().inset(contentEdgeInsets);
  imageView()->setFrame(imageRectForContentRect(content));
  titleLabel()->setFrame(titleRectForContentRect(content));
}

// ---------------------------------------------------------------------------------------------
// Targets

struct ZRShareViewController::TargetInfo {
  ZRShareTarget target;
  const char* image;
  const char* titleKey;
  const char* shareItem;
  const char* identifier;
  // The action run when the target is chosen; the table's capture-less lambdas convert to this
  // plain function pointer.
  void (*road)(ZRShareViewController&);
};

std::span<const ZRShareViewController::TargetInfo> ZRShareViewController::targetTable() {
  using T = ZRShareTarget;
  using S = ZRShareViewController;
  // Entry order is the button order in the grid. The two Wechat entries share one action and
  // differ only in the scene they pass.
  static constexpr TargetInfo kTargets[] = {
      {T::Facebook, "facebook", "Facebook", "facebook", "share:facebook", [](S& s) { s.onFacebook(); }},
      {T::Messenger, "facebookmessage", "Messenger", "FB Messenger", "share:messenger",
       [](S& s) { s.onFacebookMessenger(); }},
      {T::WhatsApp, "whatsapp", "Whatsapp", "whatsapp", "share:whatsapp", [](S& s) { s.onWhatsapp(); }},
      {T::Instagram, "instagram", "Instagram", "Instagram", "share:instagram", [](S& s) { s.onInstagram(); }},
      {T::WechatChat, "wechat", "Wechat", "wechat", "share:wechat",
       [](S& s) { s.shareToWechat(kit::MessagingSendRequest::Session); }},
      {T::WechatMoments, "Circle", "Moments", "moment", "share:moments",
       [](S& s) { s.shareToWechat(kit::MessagingSendRequest::Timeline); }},
      {T::Messages, "message", "Messages", "Messages", "share:messages", [](S& s) { s.shareToMessage(); }},
      {T::Mail, "mail", "Mail", "Mail", "share:mail", [](S& s) { s.onMail(); }},
      {T::More, "more", "More", "More", "share:more", [](S& s) { s.onMore(); }},
  };
  return kTargets;
}

const ZRShareViewController::TargetInfo* ZRShareViewController::infoFor(ZRShareTarget target) {
  // Linear scan over the nine entries. A target missing from the table gives null, and the lookups
  // below fall back to defaults.
  for (const TargetInfo& info : targetTable())
    if (info.target == target) return &info;
  return nullptr;
}

std::vector<ZRShareTarget> ZRShareViewController::preferredTargets() {
  std::vector<ZRShareTarget> all;
  for (const TargetInfo& info : targetTable()) all.push_back(info.target);
  return all;
}

// Every table target is offered; nothing here checks which apps are installed.
std::vector<ZRShareTarget> ZRShareViewController::supportedTargets() { return preferredTargets(); }

kit::ImagePtr ZRShareViewController::imageForTarget(ZRShareTarget target) {
  auto info = infoFor(target);
  // Unknown targets get no image, and btnsWithTargets then paints a plain blue square instead.
  return info ? kit::imageNamed(info->image) : nullptr;
}

std::string ZRShareViewController::titleForTarget(ZRShareTarget target) {
  auto info = infoFor(target);
  return info ? kit::Bundle::localizedString(info->titleKey) : std::string();
}

std::string ZRShareViewController::shareItemForTarget(ZRShareTarget target) {
  auto info = infoFor(target);
  return info ? info->shareItem : "unknown";
}

std::string ZRShareViewController::accessibilityIdentifierForTarget(ZRShareTarget target) {
  auto info = infoFor(target);
  // Unknown targets get "share:" plus their numeric value; target 12 gives "share:12".
  return info ? info->identifier : "share:" + std::to_string(static_cast<unsigned>(target));
}

// Fixed names in the temp folder, so each share overwrites the previous file.
fs::path ZRShareViewController::whatsappPath() { return kit::Paths::tempDir() / "whatsapp.wai"; }
fs::path ZRShareViewController::instagramFilePath() { return kit::Paths::tempDir() / "instagram.igo"; }

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

std::shared_ptr<ZRShareViewController> ZRShareViewController::create(kit::ImagePtr image, bool saveSuccess,
                                                                     std::shared_ptr<ZRPendingSave> save) {
  // Only stores the inputs. Views, and the pending save's failure hook, are set up later in
  // viewDidLoad.
  auto screen = std::make_shared<ZRShareViewController>();
  screen->imageToShare = std::move(image);
  screen->saveSuccess = saveSuccess;
  screen->pendingSave_ = std::move(save);
  return screen;
}

std::shared_ptr<ZRShareViewController> ZRShareViewController::self() {
  // Needs an owning shared_ptr to exist already, which create provides.
  return std::static_pointer_cast<ZRShareViewController>(shared_from_this());
}

void ZRShareViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  auto root = view();
  std::weak_ptr<ZRShareViewController> weak = self();

  // Top bar with the back button.
  std::shared_ptr<kit::NavigationBar> bar;
  auto item = ZRAddTopBar(root, "", &bar);
  // Kept in a member because the scroll view is constrained below the bar.
  topView_ = bar;
  ZRSetBackButton(*item, *this);

  // Everything below the bar scrolls vertically; the content view is placed by frame, its
  // height follows the card (fitContent).
  auto scroll = std::make_shared<FittingScrollView>();
  // The weak capture lets the scroll view, which this controller owns, call back without keeping
  // the controller alive.
  scroll->didLayout = [weak] {
    if (auto s = weak.lock()) s->fitContent();
  };
  scrollView_ = scroll;
  scrollView_->showsHorizontalScrollIndicator = false;
  scrollView_->showsVerticalScrollIndicator = false;
  root->addSubview(scrollView_);
  auto topBar = topView_;
  scrollView_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(topBar->bottom());
    make.left().right().bottom().equalTo(root);
  });
  // Starts as tall as the root; fitContent replaces the height once the card has a frame.
  contentView_ = kit::View::create({0, 0, root->bounds().width(), root->bounds().height()});
  scrollView_->addSubview(contentView_);

  // Order matters: each loader constrains its views to the ones built before it, so the grid hangs
  // below the make-another button and the ad below the grid.
  loadHeader();
  loadShareTargets();
  if (AppSetting::shouldShowAppWallAds())
    setupAppWallAdWithID(kit::ServiceSettings::shared().string(kAppWallUnitKey, "314"), 0);
  loadNativeAd();

  // A failed album write reported after the push turns the header into the failure text.
  if (pendingSave_)
    pendingSave_->whenFailed([weak](const std::string&) {
      // The failure may be reported after the screen is gone, hence the weak check; the error text
      // is ignored.
      if (auto s = weak.lock()) {
        s->saveSuccess = false;
        s->saveResultLabel_->setText(kit::Bundle::localizedString("save_fail_tip"));
        // Relayout so the header resizes to the new text.
        s->view()->setNeedsLayout();
      }
    });
}

void ZRShareViewController::fitContent() {
  if (!scrollView_ || !contentView_) return;
  double width = scrollView_->bounds().width();
  // The campaign card once an ad has been shown, otherwise the placeholder. Both are the same
  // view, so either one gives the ad's frame.
  kit::ViewPtr card = campaignView_ ? campaignView_ : nativeADView_;
  // Content ends 20 points below the card, so a card ending at y 700 gives 720; with no card the
  // current height is kept.
  double height = card ? card->frame().maxY() + kContentBottom : contentView_->frame().height();
  kit::Rect wanted{0, 0, width, height};
  // The frame is reset only when it changes. Otherwise setNeedsLayout would trigger another layout
  // pass, and through it this method, again and again.
  if (contentView_->frame() != wanted) {
    contentView_->setFrame(wanted);
    scrollView_->setNeedsLayout();
  }
  scrollView_->setContentSize({width, height});
}

void ZRShareViewController::loadHeader() {
  auto content = contentView_;
  saveResultView_ = kit::View::create();
  content->addSubview(saveResultView_);
  saveResultView_->makeConstraints([&](kit::ConstraintMaker& make) {
    // The header's width comes from its children: the tick and the label chain from left to right,
    // so the pair centres as one unit.
    make.height().equalTo(kHeaderHeight);
    make.top().equalTo(content->top()).offset(kHeaderTop);
    make.centerX().equalTo(content);
  });
  auto header = saveResultView_;

  auto tick = std::make_shared<kit::ImageView>();
  tick->setImage(kit::imageNamed("勾"));
  header->addSubview(tick);
  tick->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().equalTo(header->left());
    make.size().equalTo(kit::Size{kTickSide, kTickSide});
    make.centerY().equalTo(header);
  });

  saveResultLabel_ =
      kit::Label::create(kit::Bundle::localizedString(saveSuccess ? "save_success_tip" : "save_fail_tip"));
  saveResultLabel_->accessibilityIdentifier = "save-result";
  saveResultLabel_->setTextColor(AppTheme::subTitleColor());
  saveResultLabel_->setFont(kit::Font::systemFont(18));
  header->addSubview(saveResultLabel_);
  saveResultLabel_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerY().equalTo(header);
    make.left().equalTo(tick->right()).offset(kTickGap);
    make.right().equalTo(header->right());
  });

  makeAnotherBtn_ = kit::Button::create();
  makeAnotherBtn_->accessibilityIdentifier = "make-another";
  // fromAlbum has to be set before the view loads for the album wording to appear.
  makeAnotherBtn_->setTitle(kit::Bundle::localizedString(fromAlbum ? "MakeAnotherAlbum" : "MakeAnother"));
  makeAnotherBtn_->titleLabel()->setFont(kit::Font::systemFont(16));
  // The normal background is a solid colour the button's size; the pressed state uses a bundled
  // picture.
  makeAnotherBtn_->setBackgroundImage(imageWithColor(kit::colorFromHexString("#f4768b"),
                                                     kit::Rect{0, 0, kMakeAnotherSize.width, kMakeAnotherSize.height}));
  makeAnotherBtn_->setBackgroundImage(kit::imageNamed("button－pressed"), kit::StateHighlighted);
  makeAnotherBtn_->layer().setMasksToBounds(true);
  // A radius of half the 38-point height rounds both ends fully.
  makeAnotherBtn_->layer().setCornerRadius(kMakeAnotherSize.height / 2);
  content->addSubview(makeAnotherBtn_);
  makeAnotherBtn_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(content);
    make.top().equalTo(header->bottom()).offset(kMakeAnotherGap);
    make.size().equalTo(kMakeAnotherSize);
  });
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  makeAnotherBtn_->touchUpInside([weak] {
    // The weak pointer is typed as a Responder, so it is cast back first; nothing happens if the
    // screen or its shell is gone.
    auto self = std::dynamic_pointer_cast<ZRShareViewController>(weak.lock());
    if (auto* shell = self ? ZRShellOf(*self) : nullptr) shell->startOver();
  });
}

void ZRShareViewController::loadShareTargets() {
  auto content = contentView_;
  // buttons_.back() below needs at least one target, which the fixed table provides.
  buttons_ = btnsWithTargets(supportedTargets());

  shareTargetContainerView_ = kit::View::create();
  shareTargetContainerView_->setBackgroundColor(kit::Color::clear());
  content->addSubview(shareTargetContainerView_);
  auto grid = shareTargetContainerView_;
  auto above = makeAnotherBtn_;
  auto last = buttons_.back();
  grid->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(content);
    make.top().equalTo(above->bottom()).offset(kGridGap);
    make.width().equalTo(content->width());
    // The grid's bottom is the last button's bottom, so its height grows with the number of button
    // rows.
    make.bottom().equalTo(last->bottom());
  });
  for (auto& b : buttons_) grid->addSubview(b);

  // Six square spacers around the first row's five buttons: the outer gaps equal, the inner
  // ones a quarter of an outer gap but never under 14.
  std::vector<kit::ViewPtr> spacers;
  for (int i = 0; i < 6; ++i) {
    spacers.push_back(kit::View::create());
    grid->addSubview(spacers.back());
  }
  auto s0 = spacers[0];
  s0->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().equalTo(grid->left());
    make.top().equalTo(grid->top());
    // Spacers are square, so the first spacer's width sets both the outer gap and every spacer's
    // height.
    make.height().equalTo(s0->width());
  });
  // Only the first five buttons get horizontal constraints; with fewer buttons, the later spacers
  // get no constraints.
  for (int i = 0; i < 5 && i < static_cast<int>(buttons_.size()); ++i) {
    auto b = buttons_[i];
    auto before = spacers[i], after = spacers[i + 1];
    b->makeConstraints([&](kit::ConstraintMaker& make) {
      make.top().equalTo(grid->top());
      make.left().equalTo(before->right());
      make.size().equalTo(kit::Size{kButtonWidth, kButtonHeight});
    });
    after->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().equalTo(b->right());
      make.top().equalTo(grid->top());
      make.height().equalTo(s0->width());
      if (i < 4) {
        // Inner gaps prefer a quarter of the outer gap, and the high-priority minimum wins when
        // that comes out smaller.
        make.width().equalTo(s0->width()).multipliedBy(0.25).priorityLow();
        make.width().greaterThanOrEqualTo(kMinInnerGap).priorityHigh();
      } else {
        // The last spacer closes the row at the grid's right edge and matches the first, so the
        // outer gaps take up whatever width the fixed-size buttons and inner gaps leave.
        make.right().equalTo(grid->right());
        make.width().equalTo(s0->width());
      }
    });
  }
  // The rest stand under the first row's columns, one row further down each five.
  for (std::size_t j = 5; j < buttons_.size(); ++j) {
    // Button j sits under button j - 5; with nine targets, buttons 5 to 8 form a second row under
    // columns 0 to 3.
    auto up = buttons_[j - 5];
    buttons_[j]->makeConstraints([&](kit::ConstraintMaker& make) {
      make.top().equalTo(up->bottom()).offset(kRowGap);
      make.left().equalTo(up->left());
      make.size().equalTo(up);
    });
  }
}

std::vector<std::shared_ptr<ZRShareButton>> ZRShareViewController::btnsWithTargets(
    const std::vector<ZRShareTarget>& targets) {
  std::vector<std::shared_ptr<ZRShareButton>> list;
  list.reserve(targets.size());
  std::weak_ptr<ZRShareViewController> weak = self();
  for (ZRShareTarget target : targets) {
    // The block runs inside createShareButtonWithBlock, so its by-reference captures are used only
    // during this call.
    list.push_back(ZRShareButton::createShareButtonWithBlock([&](ZRShareButton& b) {
      auto image = imageForTarget(target);
      if (!image)
        image =
            imageWithColor(kit::Color::rgba(0, 0, 1), kit::Rect{0, 0, kShareButtonImageSide, kShareButtonImageSide});
      b.setImage(image);
      b.titleLabel()->setTextColor(AppTheme::subTitleColor());
      b.setTitleColor(AppTheme::subTitleColor());
      b.titleLabel()->setFont(kit::Font::systemFont(10));
      b.titleLabel()->adjustsFontSizeToFitWidth = true;
      b.setTitle(titleForTarget(target));
      b.accessibilityIdentifier = accessibilityIdentifierForTarget(target);
      // Each button captures its target by value and the controller weakly.
      b.touchUpInside([weak, target] {
        if (auto s = weak.lock()) s->shareWithTarget(target);
      });
    }));
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// The native advertisement

void ZRShareViewController::loadNativeAd() {
  auto content = contentView_;
  nativeADView_ = std::make_shared<kit::ImageView>();
  nativeADView_->accessibilityIdentifier = "native-ad";
  content->addSubview(nativeADView_);
  auto grid = shareTargetContainerView_;
  auto card = nativeADView_;
  card->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().equalTo(content);
    make.top().equalTo(grid->bottom()).offset(kAdGap);
  });
  // The square-height constraint is kept so that showAdPicture can remove just this one later.
  adPlaceholderHeight_ =
      card->makeConstraints([&](kit::ConstraintMaker& make) { make.height().equalTo(card->width()); });

  // A single template is requested, and the unit falls back to a built-in value; results arrive
  // through the delegate methods below.
  nativeAdManager1_ = kit::NativeAdManager::create(kit::ServiceSettings::shared().string(kNativeAdUnitKey, "316"), "",
                                                   {kit::AdTemplate{2, 1}}, false, 0,
                                                   std::static_pointer_cast<kit::ViewController>(self()));
  nativeAdManager1_->delegate = std::static_pointer_cast<kit::NativeAdManagerDelegate>(self());
  nativeAdManager1_->loadAds();
}

void ZRShareViewController::nativeAdsLoaded(const std::vector<kit::NativeAdPtr>& ads) {
  // An empty list or a null first ad only logs, and the placeholder stays; only the first ad is
  // ever shown.
  if (ads.empty() || !ads.front()) {
    KLOG_INFO("no ads");
    return;
  }
  showAdView(ads.front());
  // After showing the first ad, asks the ad client to preload the same unit and template.
  kit::AdClient::shared().preloadNativeAds(nativeAdManager1_->unitId(), "", {kit::AdTemplate{2, 1}}, false, 0);
}

void ZRShareViewController::nativeAdsFailedToLoad(const kit::AdError& error) {
  KLOG_INFO("Failed to load ads, error:%s", error.domain.c_str());
}

void ZRShareViewController::nativeAdDidClick(const kit::NativeAd&) { KLOG_INFO("Ad is clicked"); }
void ZRShareViewController::nativeAdClickUrlWillStartToJump(const std::string& url) {
  KLOG_INFO("click url:%s", url.c_str());
}
void ZRShareViewController::nativeAdClickUrlDidJumpToUrl(const std::string& url) {
  KLOG_INFO("jump to url:%s", url.c_str());
}
void ZRShareViewController::nativeAdClickUrlDidEndJump(const std::string& url, const kit::AdError* error) {
  KLOG_INFO("final url:%s error:%s", url.c_str(), error ? error->domain.c_str() : "none");
}

void ZRShareViewController::showAdView(const kit::NativeAdPtr& ad) {
  std::weak_ptr<ZRShareViewController> weak = self();
  // Built on the main queue; the weak capture drops the work if the screen is gone by then.
  kit::DispatchQueue::main()->async([weak, ad] {
    auto s = weak.lock();
    if (!s) return;
    s->currentCampaign_ = ad;
    auto card = s->nativeADView_;
    auto mark = std::make_shared<kit::ImageView>();
    mark->setImage(kit::imageNamed("native-ad"));
    mark->setFrame({0, 0, kAdMarkSide, kAdMarkSide});
    card->addSubview(mark);
    // The card stays invisible and does not take touches until showAdPicture has a picture.
    card->setUserInteractionEnabled(false);
    card->setAlpha(0);
    card->setBackgroundColor(kit::Color::white());

    auto icon = std::make_shared<kit::ImageView>();
    card->addSubview(icon);
    icon->makeConstraints([&](kit::ConstraintMaker& make) {
      make.top().equalTo(card->top()).offset(kAdIconTop);
      make.left().equalTo(card->left()).offset(kAdInset);
      make.width().equalTo(kAdIconSide);
      make.height().equalTo(icon->width());
    });
    const kit::Color grey = kit::Color::rgba(0.5, 0.5, 0.5);
    auto install = kit::Button::create();
    install->setTitle(kit::Bundle::localizedString("Install"));
    install->setTitleColor(grey);
    install->titleLabel()->setFont(kit::Font::systemFont(12));
    install->layer().setBorderColor(grey);
    install->layer().setBorderWidth(1);
    install->layer().setCornerRadius(3);
    install->layer().setMasksToBounds(true);
    card->addSubview(install);
    install->makeConstraints([&](kit::ConstraintMaker& make) {
      make.right().equalTo(card->right()).offset(-kAdInset);
      make.centerY().equalTo(icon);
      make.size().equalTo(kAdInstallSize);
    });
    auto title = kit::Label::create(ad->appName);
    title->setFont(kit::Font::boldSystemFont(13));
    title->setTextColor(kit::Color::rgba(0.4, 0.4, 0.4));
    title->setBackgroundColor(kit::Color::clear());
    card->addSubview(title);
    title->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().equalTo(icon->right()).offset(kAdInset);
      make.top().equalTo(icon->top());
      make.height().equalTo(20);
      make.right().equalTo(install->left()).offset(-kAdInset);
    });
    auto description = kit::Label::create(ad->appDescription);
    description->setFont(kit::Font::systemFont(10));
    description->setTextColor(kit::Color::rgba(0.6, 0.6, 0.6));
    description->setBackgroundColor(kit::Color::clear());
    description->setNumberOfLines(2);
    card->addSubview(description);
    description->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().equalTo(title);
      make.top().equalTo(title->bottom());
      make.bottom().equalTo(icon->bottom());
    });
    s->adLargeImage_ = std::make_shared<kit::ImageView>();
    card->addSubview(s->adLargeImage_);
    s->adIcon_ = icon;
    s->adInstall_ = install;

    // The picture and the icon load independently, and each result goes back to the main queue
    // before it touches views.
    ad->loadImageAsync([weak, ad](kit::ImagePtr picture) {
      if (!picture) return;  // a missing picture changes nothing: the card stays hidden
      kit::DispatchQueue::main()->async([weak, ad, picture] {
        if (auto s = weak.lock()) s->showAdPicture(ad, picture);
      });
    });
    ad->loadIconAsync([weak](kit::ImagePtr picture) {
      kit::DispatchQueue::main()->async([weak, picture] {
        if (auto s = weak.lock(); s && s->adIcon_) s->adIcon_->setImage(picture);
      });
    });
    // From here on fitContent sizes the scroll content from this card.
    s->campaignView_ = card;
  });
}

void ZRShareViewController::showAdPicture(const kit::NativeAdPtr& ad, const kit::ImagePtr& picture) {
  if (!picture || picture->pointWidth() <= 0 || picture->pointHeight() <= 0) return;  // no ratio from nothing
  // Height per point of width: a 1200 x 628 picture gives about 0.523, so at 300 points wide it is
  // about 157 tall.
  double ratio = picture->pointHeight() / picture->pointWidth();
  auto card = nativeADView_;
  auto large = adLargeImage_;
  auto icon = adIcon_;
  auto install = adInstall_;
  large->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().equalTo(icon->left());
    make.right().equalTo(install->right());
    make.top().equalTo(icon->bottom()).offset(12.5);
    // High priority rather than required, so the ratio gives way if it conflicts with the card's
    // edges.
    make.height().equalTo(large->width()).multipliedBy(ratio).priorityHigh();
  });
  // The card keeps its sides and top and now ends under the picture instead of being square
  // (only the square's constraint goes: the card's children keep theirs).
  for (auto& c : adPlaceholderHeight_) c->uninstall();
  adPlaceholderHeight_.clear();
  // The card's height now ends 7.5 points below the large picture.
  card->makeConstraints([&](kit::ConstraintMaker& make) { make.bottom().equalTo(large->bottom()).offset(kAdInset); });
  large->setContentMode(kit::ContentMode::ScaleAspectFill);
  large->setClipsToBounds(true);
  large->setImage(picture);
  card->setAlpha(1);
  card->setUserInteractionEnabled(true);
  // The card is registered for interaction only once it is visible and takes touches.
  nativeAdManager1_->registerViewForInteraction(card, ad);
  view()->setNeedsLayout();
}

// ---------------------------------------------------------------------------------------------
// Actions

void ZRShareViewController::shareWithTarget(ZRShareTarget target) {
  KLOG_INFO("share :%u", static_cast<unsigned>(target));
  // Targets missing from the table run no action but are still tracked, under "unknown".
  if (auto info = infoFor(target)) info->road(*this);
  DataTracking::logEvent("share_event", DataTracking::Parameters{{"share_item", shareItemForTarget(target)}});
}

// Each finished share counts as one significant event for the rating prompt.
void ZRShareViewController::shareFinished() { kit::RatingPrompt::shared().userDidSignificantEvent(false); }

void ZRShareViewController::showAlertMessage(const std::string& title) { kit::AlertView::show(title, "", "OK"); }

void ZRShareViewController::onFacebook() {
  logShare("Facebook");
  if (!imageToShare) return;  // nothing to share; the dialog would only say it cannot show
  kit::SharePhotoContent content;
  content.photos.push_back({imageToShare, true});
  // Kept in a member so the dialog stays alive until its delegate callbacks arrive.
  shareDialog_ = std::make_shared<kit::ShareDialog>(std::move(content));
  if (shareDialog_->canShow()) {
    shareDialog_->delegate = std::static_pointer_cast<kit::SharingDelegate>(self());
    shareDialog_->show();
  } else {
    showAlertMessage(kit::Bundle::localizedString("Facebook not installed."));
  }
}

void ZRShareViewController::sharerDidComplete(kit::ShareDialog&, const kit::Value&) { shareFinished(); }
void ZRShareViewController::sharerDidFail(kit::ShareDialog&, const std::string& error) {
  KLOG_WARN("share dialog failed: %s", error.c_str());
  showAlertMessage(kit::Bundle::localizedString("Failed to open Facebook."));
}
// Cancelling counts neither as an error nor as a finished share.
void ZRShareViewController::sharerDidCancel(kit::ShareDialog&) {}

void ZRShareViewController::onFacebookMessenger() {
  if (!imageToShare) return;
  kit::MessengerSharer::shareImage(imageToShare);
  std::weak_ptr<ZRShareViewController> weak = self();
  // The share counts as finished one second after the hand-off, if the screen still exists.
  kit::afterOnMain(kFinishDelay, [weak] {
    if (auto s = weak.lock()) s->shareFinished();
  });
}

void ZRShareViewController::onWhatsapp() {
  logShare("Whatsapp");
  // The app check comes before the picture check, so a missing app is reported even when there is
  // no picture.
  if (!kit::URLOpener::canOpenURL("whatsapp://")) {
    showAlertMessage(kit::Bundle::localizedString("Whatsapp not installed."));
    return;
  }
  if (!imageToShare) return;
  openInMenuWithJPEG(whatsappPath(), "com.whatsapp.ContactPicker", nullptr);
}

void ZRShareViewController::onInstagram() {
  logShare("Instagram");
  if (!kit::URLOpener::canOpenURL("instagram://")) {
    showAlertMessage(kit::Bundle::localizedString("Instagram not installed."));
    return;
  }
  if (!imageToShare) return;
  openInMenuWithJPEG(instagramFilePath(), "com.instagram.exclusivegram", kit::Value{{"InstagramCaption", "#Vantiq "}});
}

void ZRShareViewController::openInMenuWithJPEG(const fs::path& file, const std::string& uti, kit::Value annotation) {
  // Requires a non-null imageToShare; both callers check it first.
  auto jpeg = imageToShare->encodeJPEG(kJPEGQualityFile);
  std::error_code ec;
  // Errors creating the folder are ignored; the write then fails and the user is told.
  fs::create_directories(file.parent_path(), ec);
  if (!writeAtomically(file, jpeg)) {
    KLOG_ERROR("share: the picture could not be written for the open-in menu");
    showAlertMessage(kit::Bundle::localizedString("share_file_fail_tip"));
    return;
  }
  documentIC_ = kit::DocumentInteractionController::interactionControllerWithURL(file);
  documentIC_->delegate = std::static_pointer_cast<kit::DocumentInteractionControllerDelegate>(self());
  documentIC_->UTI = uti;
  documentIC_->annotation = std::move(annotation);
  documentIC_->presentOpenInMenuFromRect(kit::Rect{0, 0, 0, 0}, view().get(), true);
}

void ZRShareViewController::documentInteractionControllerDidDismissOpenInMenu(kit::DocumentInteractionController&) {
  KLOG_INFO("documentInteractionControllerDidDismissOpenInMenu");
}

void ZRShareViewController::shareToWechat(int scene) {
  // Both the app being installed and its API being supported are required.
  if (!kit::MessagingApp::isAppInstalled() || !kit::MessagingApp::isAppSupportApi()) {
    showAlertMessage(kit::Bundle::localizedString("Can not open Wechat app."));
    return;
  }
  if (!imageToShare) return;
  kit::MessagingSendRequest request;
  request.textOnly = false;
  request.scene = scene;
  request.message.title = kit::Bundle::localizedString("ShareTitle");
  request.message.description = kit::Bundle::localizedString("ShareDescription");
  // A 160 x 160 thumbnail plus the full picture at 0.9 quality.
  request.message.thumbnail = ImageHelper::image(imageToShare, kit::Size{160, 160});
  request.message.imageData = imageToShare->encodeJPEG(kJPEGQualityMessage);
  bool accepted = kit::MessagingApp::send(request);
  KLOG_INFO("share to wechat:%d", accepted ? 1 : 0);
  // A refused request ends here, without the finished event.
  if (!accepted) return;
  std::weak_ptr<ZRShareViewController> weak = self();
  kit::afterOnMain(kFinishDelay, [weak] {
    if (auto s = weak.lock()) s->shareFinished();
  });
}

void ZRShareViewController::shareToMessage() {
  // Devices that cannot send attachments return here without any message.
  if (!kit::MessageComposeViewController::canSendAttachments()) return;
  if (!imageToShare) return;
  auto composer = std::make_shared<kit::MessageComposeViewController>();
  composer->messageComposeDelegate = std::static_pointer_cast<kit::MessageComposeDelegate>(self());
  composer->addAttachmentData(imageToShare->encodeJPEG(kJPEGQualityMessage), "ZorviID", "Zorvi.jpg");
  presentViewController(composer, true, [] {});
}

void ZRShareViewController::messageComposeViewControllerDidFinish(kit::MessageComposeViewController&,
                                                                  kit::MessageComposeResult) {
  std::weak_ptr<ZRShareViewController> weak = self();
  // Every result, cancel included, counts as a finished share once the composer has closed.
  dismissViewController(true, [weak] {
    if (auto s = weak.lock()) s->shareFinished();
  });
}

void ZRShareViewController::onMail() {
  logShare("Mail");
  if (!kit::MailComposeViewController::canSendMail()) {
    showAlertMessage(kit::Bundle::localizedString("Can not open mail app."));
    return;
  }
  auto composer = std::make_shared<kit::MailComposeViewController>();
  composer->mailComposeDelegate = std::static_pointer_cast<kit::MailComposeDelegate>(self());
  composer->setSubject("Nolva Zelmo");
  if (imageToShare) {
    auto png = imageToShare->encodePNG();
    // The picture is attached only if PNG encoding yields bytes; otherwise the mail goes without
    // it.
    if (!png.empty()) composer->addAttachmentData(std::move(png), "image/png", "zararUzuro.png");
  }
  presentViewController(composer, true);
}

void ZRShareViewController::mailComposeControllerDidFinish(kit::MailComposeViewController&,
                                                           kit::MailComposeResult result, const std::string&) {
  KLOG_INFO("mail composer finished: %s", kit::mailComposeResultName(result));
  std::weak_ptr<ZRShareViewController> weak = self();
  // As with messages, every mail result counts as finished after the dismissal.
  dismissViewController(true, [weak] {
    if (auto s = weak.lock()) s->shareFinished();
  });
}

void ZRShareViewController::onMore() {
  logShare("More");
  std::vector<kit::ImagePtr> items;
  // With no picture the sheet opens with no items.
  if (imageToShare) items.push_back(imageToShare);
  auto sheet = std::make_shared<kit::ActivityViewController>(std::move(items));
  std::weak_ptr<ZRShareViewController> weak = self();
  sheet->completionWithItemsHandler = [weak](const std::string& type, bool completed) {
    auto s = weak.lock();
    if (!s) return;
    // The chosen activity type is tracked as the target; an empty type is not tracked.
    if (!type.empty()) logShare(type);
    // Only a completed activity counts as a finished share.
    if (completed) s->shareFinished();
  };
  presentViewController(sheet, true);
}
