/*
 * Fetches ad content from a JSON feed whose address comes from the service settings, turns it into
 * native ads and app-wall entries, loads their pictures and opens their links. fetchFeed sends a
 * GET with unit, kind and app id and hands the parsed object or an AdError to a callback on the
 * main queue; AdFeed then extracts cleaned text and raw links. loadPicture checks a picture's
 * header size with adPictureSize before decoding it off the main thread. NativeAdManager and
 * AppWallManager must live in shared_ptrs: their callbacks and tap recognizers hold them weakly,
 * and a released manager drops late results. AdClient is a process-wide object whose journal is
 * guarded by a mutex.
 */
#include "kit/services/Ads.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "kit/Bundle.h"
#include "kit/Log.h"
#include "kit/services/HTTP.h"
#include "kit/services/Settings.h"
#include "kit/services/URLOpener.h"

namespace kit {

namespace {

// Byte cap for each feed text once control characters are gone; a longer text is cut back to the
// start of the UTF-8 character at this offset, so a 3-byte character starting at 199 is dropped
// whole, leaving 199 bytes.
constexpr std::size_t kMaxTextBytes = 200;
// Seconds allowed for a whole feed or picture exchange.
constexpr double kFeedTimeout = 20;

// Feed text as plain text: control characters dropped, cut at a character boundary.
std::string cleanText(const Value& v) {
  // Anything but a string, including the null Value passed for a missing key, gives an empty text.
  if (!v.is_string()) return "";
  std::string out;
  for (unsigned char c : v.get<std::string>()) {
    // Drops C0 controls and DEL byte by byte; bytes from 0x80 up pass, so multi-byte UTF-8
    // characters stay whole.
    if (c < 0x20 || c == 0x7f) continue;
    out += static_cast<char>(c);
  }
  if (out.size() > kMaxTextBytes) {
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

// Links are kept as given; they are checked with isWebLink only when used.
std::string linkText(const Value& v) { return v.is_string() ? v.get<std::string>() : ""; }

bool isWebLink(const std::string& url) {
  std::string scheme = URLOpener::schemeOf(url);
  return (scheme == "http" || scheme == "https") && url.find_first_of(" \t\r\n") == std::string::npos;
}

// Fetches the feed for a placement; done(feed, error) runs on the main queue.
void fetchFeed(const std::string& kind, const std::string& unitId,
               const std::function<void(const Value&, const AdError*)>& done) {
  // The feed address is the settings key adFeedURL.
  std::string address = ServiceSettings::shared().string("adFeedURL");
  // A missing or non-web address fails on the main queue, not synchronously, so done always runs
  // later on main, as on the HTTP path.
  if (address.empty() || !isWebLink(address)) {
    onMain([done] {
      AdError error{"kit.ads.config", "no ad feed address"};
      done(Value(), &error);
    });
    return;
  }
  HTTPRequest request;
  request.url = address;
  // HTTPRequest appends these percent-encoded in this order after any query the address already
  // has.
  request.query = {{"unit", unitId}, {"kind", kind}, {"app", AdClient::shared().appId()}};
  request.timeoutSeconds = kFeedTimeout;
  // 1 MiB cap on the feed; a larger body fails in HTTP and reaches done as kit.ads.http.
  request.maxBodyBytes = 1u << 20;
  HTTP::getAsync(request, DispatchQueue::main(), [done](const HTTPResponse& response) {
    // A transport error wins; a completed non-2xx answer is reported as e.g. "status 404".
    if (!response.ok()) {
      AdError error{"kit.ads.http",
                    response.error.empty() ? "status " + std::to_string(response.status) : response.error};
      done(Value(), &error);
      return;
    }
    std::optional<Value> feed = AdFeed::parse(response.body);
    if (!feed) {
      AdError error{"kit.ads.feed", "the feed is not a JSON object"};
      done(Value(), &error);
      return;
    }
    done(*feed, nullptr);
  });
}

// A feed picture; completion(picture or nullptr) on the main queue.
void loadPicture(const std::string& url, const std::function<void(ImagePtr)>& completion) {
  // Without a completion nothing is fetched.
  if (!completion) return;
  // A non-web link answers nullptr on main with no request.
  if (!isWebLink(url)) {
    onMain([completion] { completion(nullptr); });
    return;
  }
  HTTPRequest request;
  request.url = url;
  request.timeoutSeconds = kFeedTimeout;
  // The checks and the decode run on the global queue; only the result is posted to main.
  HTTP::getAsync(request, DispatchQueue::global(), [completion, url](const HTTPResponse& response) {
    ImagePtr picture;
    long w = 0, h = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(response.body.data());
    if (!response.ok()) {
      // HTTP logged it already.
    } else if (!adPictureSize(bytes, response.body.size(), w, h)) {
      KLOG_INFO("ads: a feed picture is not a PNG, JPEG or BMP; refused");
    } else if (w <= 0 || h <= 0 || w > AdClient::kMaxPicturePixels / std::max(1L, h)) {
      KLOG_INFO("ads: a feed picture of %ldx%ld pixels is too large; refused", w, h);
    } else {
      picture = Image::decodeData(bytes, response.body.size());
    }
    // completion runs exactly once, with nullptr on any failure.
    onMain([completion, picture] { completion(picture); });
  });
}

// Big-endian read, as PNG stores its sizes.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Little-endian read, as BMP stores its fields.
std::uint32_t le32(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

// Reads width and height from the header without decoding; width and height are written only when
// it answers true, for a recognised PNG, BMP or JPEG header.
bool adPictureSize(const std::uint8_t* data, std::size_t size, long& width, long& height) {
  static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG: the 8-byte signature, then the IHDR chunk type at bytes 12 to 15 and big-endian width and
  // height at 16 to 23, hence 24 bytes.
  if (size >= 24 && std::equal(png, png + 8, data) && std::equal(data + 12, data + 16, "IHDR")) {
    width = be32(data + 16);
    height = be32(data + 20);
    return true;
  }
  if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
    // BMP: the info header's size says which layout follows.
    const std::uint32_t info = le32(data + 14);
    // Header size 12 is the core layout with 16-bit little-endian width and height at 18 and 20.
    if (info == 12) {
      width = data[18] | (data[19] << 8);
      height = data[20] | (data[21] << 8);
      return true;
    }
    // Other sizes below 40 are refused; 40 and larger share a signed 32-bit width at 18 and height
    // at 22.
    if (info < 40) return false;
    // Kept signed, so a negative width stays negative and the caller's w <= 0 check refuses it.
    width = static_cast<std::int32_t>(le32(data + 18));
    height = std::labs(static_cast<long>(static_cast<std::int32_t>(le32(data + 22))));  // negative: top-down rows
    return true;
  }
  // JPEG begins with the FF D8 marker; the walk starts just after it.
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  // JPEG: walk the segments to the first start-of-frame.
  std::size_t i = 2;
  // Each step needs the marker's two bytes plus its two length bytes.
  while (i + 4 <= size) {
    if (data[i] != 0xFF) return false;
    std::uint8_t marker = data[i + 1];
    // FF fill bytes before a marker are skipped one at a time.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // D8, the restart markers D0 to D7 and 01 carry no length, so only the two marker bytes are
    // skipped.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    // Big-endian length that counts its own two bytes, so anything below 2 is malformed.
    std::size_t length = (std::size_t{data[i + 2]} << 8) | data[i + 3];
    if (length < 2) return false;
    // Start-of-frame markers are C0 to CF except C4, C8 and CC, which share the range but are not
    // frames.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // The frame header gives precision at i+4, then height at i+5 and width at i+7, each two
      // bytes big-endian.
      if (i + 9 > size) return false;
      height = (long{data[i + 5]} << 8) | data[i + 6];
      width = (long{data[i + 7]} << 8) | data[i + 8];
      return true;
    }
    // Skips marker plus segment: a segment of length 16 at offset 2 moves i to 20.
    i += 2 + length;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// AdFeed

std::optional<Value> AdFeed::parse(const std::string& body) {
  // Anything but a top-level JSON object gives nullopt.
  Value feed = Value::parse(body, nullptr, false);
  if (!feed.is_object()) return std::nullopt;
  return feed;
}

// Reads feed["native"] in order, taking at most wanted object items; non-object items are skipped
// without counting. An ad whose fields are all empty is still kept.
std::vector<NativeAdPtr> AdFeed::nativeAds(const Value& feed, int wanted) {
  std::vector<NativeAdPtr> ads;
  if (!feed.is_object()) return ads;
  auto list = feed.find("native");
  if (list == feed.end() || !list->is_array()) return ads;
  for (const auto& item : *list) {
    // wanted of zero or less gives no ads.
    if (static_cast<int>(ads.size()) >= wanted) break;
    if (!item.is_object()) continue;
    auto ad = std::make_shared<NativeAd>();
    ad->identifier = cleanText(item.value("id", Value()));
    ad->appName = cleanText(item.value("title", Value()));
    ad->appDescription = cleanText(item.value("description", Value()));
    ad->callToAction = cleanText(item.value("callToAction", Value()));
    ad->iconURL = linkText(item.value("icon", Value()));
    ad->imageURL = linkText(item.value("image", Value()));
    ad->clickURL = linkText(item.value("click", Value()));
    ads.push_back(ad);
  }
  return ads;
}

// Reads feed["wall"]["apps"]; an entry whose name is empty after cleaning, e.g. only control
// characters, is dropped.
std::vector<AppWallEntry> AdFeed::wallApps(const Value& feed) {
  std::vector<AppWallEntry> entries;
  if (!feed.is_object()) return entries;
  auto wall = feed.find("wall");
  if (wall == feed.end() || !wall->is_object()) return entries;
  auto apps = wall->find("apps");
  if (apps == wall->end() || !apps->is_array()) return entries;
  for (const auto& app : *apps) {
    if (!app.is_object()) continue;
    AppWallEntry entry{cleanText(app.value("name", Value())), cleanText(app.value("description", Value())),
                       linkText(app.value("icon", Value())), linkText(app.value("link", Value()))};
    if (!entry.name.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

// feed["wall"]["icon"] as given; empty when any level is missing or of another type.
std::string AdFeed::wallIcon(const Value& feed) {
  if (!feed.is_object()) return "";
  auto wall = feed.find("wall");
  if (wall == feed.end() || !wall->is_object()) return "";
  return linkText(wall->value("icon", Value()));
}

// ---------------------------------------------------------------------------------------------
// NativeAd

void NativeAd::loadImageAsync(std::function<void(ImagePtr)> completion) const {
  // Same path as every feed picture: link check, header size check, decode, completion on main.
  loadPicture(imageURL, std::move(completion));
}

void NativeAd::loadIconAsync(std::function<void(ImagePtr)> completion) const {
  loadPicture(iconURL, std::move(completion));
}

// ---------------------------------------------------------------------------------------------
// NativeAdManager

std::shared_ptr<NativeAdManager> NativeAdManager::create(const std::string& unitId, const std::string& secondaryUnitId,
                                                         std::vector<AdTemplate> templates, bool, int,
                                                         std::weak_ptr<ViewController> presentingScreen) {
  // The unnamed bool and int are ignored; the result must stay in a shared_ptr because loadAds and
  // registerViewForInteraction call shared_from_this.
  auto manager = std::make_shared<NativeAdManager>();
  manager->unitId_ = unitId;
  manager->secondaryUnitId_ = secondaryUnitId;
  manager->templates_ = std::move(templates);
  manager->presenting_ = std::move(presentingScreen);
  return manager;
}

void NativeAdManager::loadAds() {
  AdClient::shared().record("load", unitId_);
  int wanted = 0;
  // Sum of the template counts, negatives as zero, at least one: counts 2 and 3 want 5; no
  // templates want 1.
  for (const auto& t : templates_) wanted += std::max(0, t.count);
  wanted = std::max(1, wanted);
  // The callback holds the manager weakly; a manager released before the answer, or one without a
  // delegate, drops the result.
  std::weak_ptr<NativeAdManager> weak = shared_from_this();
  fetchFeed("native", unitId_, [weak, wanted](const Value& feed, const AdError* error) {
    auto self = weak.lock();
    if (!self) return;
    auto delegate = self->delegate.lock();
    if (!delegate) return;
    if (error) {
      delegate->nativeAdsFailedToLoad(*error);
      return;
    }
    delegate->nativeAdsLoaded(AdFeed::nativeAds(feed, wanted));
  });
}

// A view registered again loses its earlier recognizer first, so one tap gives one click; the view
// is held weakly, the recognizer strongly.
void NativeAdManager::registerViewForInteraction(const std::shared_ptr<View>& view, const NativeAdPtr& ad) {
  if (!view || !ad) return;
  unregisterView(view);
  std::weak_ptr<NativeAdManager> weak = shared_from_this();
  auto tap = std::make_shared<TapGestureRecognizer>([weak, ad](GestureRecognizer&) {
    // registrations_ holds the recognizer, so a strong capture would make the manager keep itself
    // alive.
    if (auto self = weak.lock()) self->click(ad);
  });
  view->addGestureRecognizer(tap);
  view->setUserInteractionEnabled(true);
  registrations_.push_back({view, tap});
}

void NativeAdManager::unregisterView(const std::shared_ptr<View>& view) {
  // Also prunes entries whose view is gone; the recognizer is removed only from a view still
  // alive.
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    auto v = it->view.lock();
    if (!v || v == view) {
      if (v) v->removeGestureRecognizer(it->tap.get());
      it = registrations_.erase(it);
    } else {
      ++it;
    }
  }
}

// The delegate hears didClick, then willStartToJump, then didJumpToUrl and didEndJump; a refused
// or unopened link ends with didEndJump and an error. Opening works without a delegate.
void NativeAdManager::click(const NativeAdPtr& ad) {
  if (!ad) return;
  AdClient::shared().record("click", ad->identifier);
  auto delegate = this->delegate.lock();
  if (delegate) delegate->nativeAdDidClick(*ad);
  const std::string& url = ad->clickURL;
  if (!isWebLink(url)) {
    KLOG_INFO("ads: a click link that is not http or https was not opened");
    AdError error{"kit.ads.link", "not an http or https link"};
    if (delegate) delegate->nativeAdClickUrlDidEndJump(url, &error);
    return;
  }
  if (delegate) delegate->nativeAdClickUrlWillStartToJump(url);
  bool opened = URLOpener::openURL(url);
  // Recorded whether or not the open succeeded.
  AdClient::shared().record("open", url);
  if (!delegate) return;
  if (opened) {
    delegate->nativeAdClickUrlDidJumpToUrl(url);
    delegate->nativeAdClickUrlDidEndJump(url, nullptr);
  } else {
    AdError error{"kit.ads.link", "no program opens the link"};
    delegate->nativeAdClickUrlDidEndJump(url, &error);
  }
}

// ---------------------------------------------------------------------------------------------
// AppWallManager

std::shared_ptr<AppWallManager> AppWallManager::create(const std::string& unitId,
                                                       std::weak_ptr<ViewController> presentingScreen) {
  // Must be held in a shared_ptr, as loadIconTo calls shared_from_this.
  auto manager = std::make_shared<AppWallManager>();
  manager->unitId_ = unitId;
  manager->presenting_ = std::move(presentingScreen);
  return manager;
}

void AppWallManager::loadIconTo(const std::shared_ptr<View>& container, ImagePtr defaultIcon) {
  if (!container) return;
  // The default icon shows at once filling the container; a feed icon replaces it when one
  // arrives.
  iconView_ = ImageView::create(std::move(defaultIcon));
  iconView_->accessibilityIdentifier = "app-wall";
  iconView_->setContentMode(ContentMode::ScaleAspectFit);
  container->addSubview(iconView_);
  iconView_->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(container); });
  iconView_->setUserInteractionEnabled(true);
  std::weak_ptr<AppWallManager> weak = shared_from_this();
  iconView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->presentWall();
  }));
  // Both callbacks hold the icon weakly, so a removed icon is not updated; any failure leaves the
  // default.
  std::weak_ptr<ImageView> weakIcon = iconView_;
  fetchFeed("wall", unitId_, [weakIcon](const Value& feed, const AdError* error) {
    if (error) return;  // the default icon stays
    const std::string address = AdFeed::wallIcon(feed);
    if (address.empty()) return;
    loadPicture(address, [weakIcon](ImagePtr icon) {
      auto view = weakIcon.lock();
      if (view && icon) view->setImage(icon);
    });
  });
}

// Nothing happens once the presenting screen is gone; each call presents a new wall.
void AppWallManager::presentWall() {
  auto screen = presenting_.lock();
  if (!screen) return;
  AdClient::shared().record("showWall", unitId_);
  screen->presentViewController(std::make_shared<AppWallViewController>(unitId_), true);
}

// ---------------------------------------------------------------------------------------------
// AppWallViewController

namespace {
// Points: top bar height, list row height, row icon side.
constexpr double kBarHeight = 64;
constexpr double kRowHeight = 72;
constexpr double kIconSize = 50;
// The wall's own view: lays the screen out whenever its size changes.
class WallView : public View {
 public:
  std::function<void()> onLayout;
  // Runs after the base layout, so the frames onLayout sets are final.
  void layoutSubviews() override {
    View::layoutSubviews();
    if (onLayout) onLayout();
  }
};

}  // namespace

// The root fills the screen; its layout hook reaches layoutWall through a weak pointer, since the
// controller owns the view.
void AppWallViewController::loadView() {
  auto root = std::make_shared<WallView>();
  root->setFrame({{0, 0}, Application::shared().screenSize()});
  std::weak_ptr<AppWallViewController> weak = std::static_pointer_cast<AppWallViewController>(shared_from_this());
  root->onLayout = [weak] {
    if (auto self = weak.lock()) self->layoutWall();
  };
  setView(root);
}

void AppWallViewController::viewDidLoad() {
  view()->setBackgroundColor(Color{1, 1, 1, 1});

  bar_ = View::create();
  bar_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
  view()->addSubview(bar_);
  title_ = Label::create(Bundle::localizedString("app_wall_title"));
  title_->setFont(Font::boldSystemFont(17));
  title_->setTextAlignment(TextAlignment::Center);
  bar_->addSubview(title_);
  close_ = Button::create(Button::Type::System);
  close_->setTitle(Bundle::localizedString("app_wall_close"));
  close_->accessibilityIdentifier = "app-wall-close";
  // The weak capture keeps the button from owning its controller.
  std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
  close_->touchUpInside([weak] {
    if (auto self = weak.lock()) self->dismissViewController(true);
  });
  bar_->addSubview(close_);

  list_ = std::make_shared<ScrollView>();
  list_->alwaysBounceVertical = true;
  view()->addSubview(list_);
  empty_ = Label::create("");
  empty_->setFont(Font::systemFont(14));
  empty_->setTextColor(Color{0.5, 0.5, 0.5, 1});
  empty_->setTextAlignment(TextAlignment::Center);
  empty_->setNumberOfLines(0);
  view()->addSubview(empty_);

  // The fetch starts only after every view that showEntries and layoutWall touch exists.
  AdClient::shared().record("loadWall", unitId_);
  std::weak_ptr<AppWallViewController> weakSelf = std::static_pointer_cast<AppWallViewController>(shared_from_this());
  fetchFeed("wall", unitId_, [weakSelf](const Value& feed, const AdError* error) {
    auto self = weakSelf.lock();
    if (!self) return;
    // A failure shows the empty state and passes the error domain, e.g. kit.ads.http, for the log
    // line.
    self->showEntries(error ? std::vector<AppWallEntry>() : AdFeed::wallApps(feed), error ? error->domain : "");
  });
}

// Rebuilds every row; row i gets the id "app-wall:i" and a tap calls choose(i). Rows get only
// their inner frames here; layoutWall places them.
void AppWallViewController::showEntries(std::vector<AppWallEntry> entries, const std::string& failure) {
  entries_ = std::move(entries);
  for (auto& row : rows_) row->removeFromSuperview();
  rows_.clear();
  std::weak_ptr<AppWallViewController> weak = std::static_pointer_cast<AppWallViewController>(shared_from_this());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& entry = entries_[i];
    auto row = View::create();
    row->accessibilityIdentifier = "app-wall:" + std::to_string(i);
    auto icon = ImageView::create();
    icon->setBackgroundColor(Color{0.9, 0.9, 0.9, 1});
    icon->layer().setCornerRadius(10);
    icon->setClipsToBounds(true);
    icon->setContentMode(ContentMode::ScaleAspectFill);
    // Centred vertically: (72 - 50) / 2 = 11 points from the row top.
    icon->setFrame({15, (kRowHeight - kIconSize) / 2, kIconSize, kIconSize});
    row->addSubview(icon);
    auto name = Label::create(entry.name);
    name->setFont(Font::boldSystemFont(15));
    name->setTextColor(Color{0.2, 0.2, 0.2, 1});
    name->setFrame({80, 12, 280, 20});
    row->addSubview(name);
    auto description = Label::create(entry.description);
    description->setFont(Font::systemFont(12));
    description->setTextColor(Color{0.5, 0.5, 0.5, 1});
    description->setNumberOfLines(2);
    description->setFrame({80, 32, 280, 30});
    row->addSubview(description);
    auto separator = View::create();
    separator->setBackgroundColor(Color{0.88, 0.88, 0.88, 1});
    separator->setFrame({80, kRowHeight - 0.5, 400, 0.5});
    row->addSubview(separator);
    row->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak, i](GestureRecognizer&) {
      if (auto self = weak.lock()) self->choose(i);
    }));
    list_->addSubview(row);
    rows_.push_back(row);
    std::weak_ptr<ImageView> weakIcon = icon;
    // Each icon loads on its own; a failed load keeps the grey placeholder.
    loadPicture(entry.iconURL, [weakIcon](ImagePtr picture) {
      auto v = weakIcon.lock();
      if (v && picture) v->setImage(picture);
    });
  }
  // The empty message shows on failure and on an empty feed alike.
  empty_->setText(entries_.empty() ? Bundle::localizedString("app_wall_empty") : "");
  if (!failure.empty()) KLOG_INFO("ads: the app wall has nothing to show (%s)", failure.c_str());
  // Makes layoutWall run so the new rows get frames.
  view()->setNeedsLayout();
}

// Runs from the root's layoutSubviews and does nothing before viewDidLoad has built the bar. Rows
// stack at i times 72, so three rows give 216 points of content height.
void AppWallViewController::layoutWall() {
  if (!bar_) return;
  Rect b = view()->bounds();
  bar_->setFrame({0, 0, b.width(), kBarHeight});
  title_->setFrame({80, 20, b.width() - 160, kBarHeight - 20});
  close_->setFrame({8, 20, 70, kBarHeight - 20});
  list_->setFrame({0, kBarHeight, b.width(), b.height() - kBarHeight});
  empty_->setFrame({20, kBarHeight + 40, b.width() - 40, 40});
  for (std::size_t i = 0; i < rows_.size(); ++i)
    rows_[i]->setFrame({0, kRowHeight * static_cast<double>(i), b.width(), kRowHeight});
  list_->setContentSize({b.width(), kRowHeight * static_cast<double>(rows_.size())});
}

void AppWallViewController::choose(std::size_t index) {
  // An index beyond the current entries is ignored.
  if (index >= entries_.size()) return;
  const std::string& link = entries_[index].link;
  // Recorded before the web check, so refused links are journalled too.
  AdClient::shared().record("chooseWall", link);
  if (!isWebLink(link)) {
    KLOG_INFO("ads: an app-wall link that is not http or https was not opened");
    return;
  }
  URLOpener::openURL(link);
}

// ---------------------------------------------------------------------------------------------
// AdClient

AdClient& AdClient::shared() {
  // Never deleted, so it stays usable during static destruction.
  static AdClient* client = new AdClient();
  return *client;
}

// The key is kept but only the app id goes to the journal.
void AdClient::setAppId(const std::string& appId, const std::string& apiKey) {
  appId_ = appId;
  apiKey_ = apiKey;
  record("setAppId", appId);
}

// Fetches the feed and discards it; the second unit id, templates and flags are ignored.
void AdClient::preloadNativeAds(const std::string& unitId, const std::string&, const std::vector<AdTemplate>&, bool,
                                int) {
  record("preloadNative", unitId);
  fetchFeed("native", unitId, [](const Value&, const AdError*) {});
}

void AdClient::preloadAppWall(const std::string& unitId) {
  record("preloadWall", unitId);
  fetchFeed("wall", unitId, [](const Value&, const AdError*) {});
}

// The mutex lets any thread record; journal() returns a copy taken under the same lock.
void AdClient::record(const std::string& call, const std::string& detail) {
  std::lock_guard lock(mutex_);
  journal_.push_back({call, detail});
}

std::vector<AdClient::JournalEntry> AdClient::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void AdClient::clearJournal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

}  // namespace kit
