// The advertising client. Ads come from the feed whose address is the settings' "adFeedURL"
// (JSON over HTTP); with no address every load fails. The feed is outside input: its texts
// are kept as plain text (control characters dropped, at most 200 characters), its pictures
// are refused above kMaxPicturePixels decoded pixels (read from the file's header before any
// decoding), and its click and wall links are opened only when they are http or https.
//
// Feed (one GET with the query items "unit", "kind" = native | wall, "app"):
//   {"native": [{"id", "title", "description", "callToAction", "icon", "image", "click"}],
//    "wall": {"icon": URL, "apps": [{"name", "description", "icon", "link"}]}}
//
// Delegate callbacks and picture completions run on the main queue. Main thread otherwise.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/Image.h"
#include "kit/UI.h"
#include "kit/Value.h"

namespace kit {

struct AdError {
  std::string domain;  // "kit.ads.config", "kit.ads.http", "kit.ads.feed"
  std::string message;
};

struct AdTemplate {
  int kind = 2;   // the client's template kind
  int count = 1;  // advertisements of that kind
};

// One native advertisement (the client's ad record).
class NativeAd : public std::enable_shared_from_this<NativeAd> {
 public:
  std::string identifier;
  std::string appName;
  std::string appDescription;
  std::string callToAction;
  std::string iconURL;
  std::string imageURL;
  std::string clickURL;

  // The large picture and the icon, loaded over HTTP; completion gets nullptr on any failure.
  void loadImageAsync(std::function<void(ImagePtr)> completion) const;
  void loadIconAsync(std::function<void(ImagePtr)> completion) const;
};
using NativeAdPtr = std::shared_ptr<NativeAd>;

class NativeAdManagerDelegate {
 public:
  virtual ~NativeAdManagerDelegate() = default;
  virtual void nativeAdsLoaded(const std::vector<NativeAdPtr>& ads) {}
  virtual void nativeAdsFailedToLoad(const AdError& error) {}
  virtual void nativeAdDidClick(const NativeAd& ad) {}
  virtual void nativeAdClickUrlWillStartToJump(const std::string& url) {}
  virtual void nativeAdClickUrlDidJumpToUrl(const std::string& url) {}
  // error is null when the jump succeeded.
  virtual void nativeAdClickUrlDidEndJump(const std::string& url, const AdError* error) {}
};

// Native advertisements of one placement.
class NativeAdManager : public std::enable_shared_from_this<NativeAdManager> {
 public:
  static std::shared_ptr<NativeAdManager> create(const std::string& unitId, const std::string& secondaryUnitId,
                                                 std::vector<AdTemplate> templates, bool autoCacheImage, int category,
                                                 std::weak_ptr<ViewController> presentingScreen);
  std::weak_ptr<NativeAdManagerDelegate> delegate;
  const std::string& unitId() const { return unitId_; }

  // One load; the delegate hears loaded (at most the templates' count) or failed.
  void loadAds();
  // Taps on view count as taps on ad: the delegate hears the click, then the ad's link opens.
  void registerViewForInteraction(const std::shared_ptr<View>& view, const NativeAdPtr& ad);
  void unregisterView(const std::shared_ptr<View>& view);
  // What a tap on a registered view does.
  void click(const NativeAdPtr& ad);

 private:
  std::string unitId_, secondaryUnitId_;
  std::vector<AdTemplate> templates_;
  std::weak_ptr<ViewController> presenting_;
  struct Registration {
    std::weak_ptr<View> view;
    std::shared_ptr<GestureRecognizer> tap;
  };
  std::vector<Registration> registrations_;
};

// The app wall of one placement: an icon that opens the wall screen.
class AppWallManager : public std::enable_shared_from_this<AppWallManager> {
 public:
  static std::shared_ptr<AppWallManager> create(const std::string& unitId,
                                                std::weak_ptr<ViewController> presentingScreen);
  // Puts an image view (identifier "app-wall") filling container, showing defaultIcon until the
  // feed's wall icon has loaded; a tap presents the wall screen over the presenting screen.
  void loadIconTo(const std::shared_ptr<View>& container, ImagePtr defaultIcon);
  void presentWall();
  const std::string& unitId() const { return unitId_; }

 private:
  std::string unitId_;
  std::weak_ptr<ViewController> presenting_;
  std::shared_ptr<ImageView> iconView_;
};

// One app of the wall.
struct AppWallEntry {
  std::string name;
  std::string description;
  std::string iconURL;
  std::string link;
};

// The wall screen: a title bar with "app-wall-close" and the feed's apps, one row each
// ("app-wall:N", N from 0); choosing a row opens its link (http or https only).
class AppWallViewController : public ViewController {
 public:
  explicit AppWallViewController(std::string unitId) : unitId_(std::move(unitId)) {}
  void loadView() override;
  void viewDidLoad() override;
  // The rows shown (after the feed has answered).
  const std::vector<AppWallEntry>& entries() const { return entries_; }

 private:
  void showEntries(std::vector<AppWallEntry> entries, const std::string& failure);
  void choose(std::size_t index);
  void layoutWall();

  std::string unitId_;
  std::vector<AppWallEntry> entries_;
  std::shared_ptr<View> bar_;
  std::shared_ptr<Button> close_;
  std::shared_ptr<Label> title_, empty_;
  std::shared_ptr<ScrollView> list_;
  std::vector<std::shared_ptr<View>> rows_;
};

// The client's shared instance.
class AdClient {
 public:
  static constexpr long kMaxPicturePixels = 4096L * 4096L;

  static AdClient& shared();
  void setAppId(const std::string& appId, const std::string& apiKey);
  const std::string& appId() const { return appId_; }
  // Preloads warm the feed for a placement (journalled; the answer is not kept).
  void preloadNativeAds(const std::string& unitId, const std::string& secondaryUnitId,
                        const std::vector<AdTemplate>& templates, bool autoCacheImage, int category);
  void preloadAppWall(const std::string& unitId);

  struct JournalEntry {
    std::string call;  // "setAppId", "preloadNative", "preloadWall", "load", "loadWall", "click", "open"
    std::string detail;
  };
  std::vector<JournalEntry> journal() const;
  void clearJournal();
  void record(const std::string& call, const std::string& detail);

 private:
  std::string appId_, apiKey_;
  mutable std::mutex mutex_;
  std::vector<JournalEntry> journal_;
  friend struct AdFeed;
};

// The feed's readers (its body is outside input): the body as a feed object (nothing unless it
// is a JSON object), its native ads (at most `wanted`; texts plain and cut, links as given),
// the wall's apps (those with a name) and the wall's icon address. Any thread.
struct AdFeed {
  static std::optional<Value> parse(const std::string& body);
  static std::vector<NativeAdPtr> nativeAds(const Value& feed, int wanted);
  static std::vector<AppWallEntry> wallApps(const Value& feed);
  static std::string wallIcon(const Value& feed);
};

// Decoded size of a PNG, JPEG or BMP from its header; false for anything else, a broken header,
// or one not yet whole (a JPEG's size comes after its other header segments).
bool adPictureSize(const std::uint8_t* data, std::size_t size, long& width, long& height);

}  // namespace kit
