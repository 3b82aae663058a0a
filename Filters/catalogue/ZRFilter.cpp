/*
 * Builds catalogue filters and filter packs from JSON objects, and answers their display and state
 * questions by asking the resource folder, the look-filter factory and the shared
 * ZRFilterDataSource. A pack's fromJson hands each filter object to ZRFilter::initWithJson, which
 * fills the fields through _convertFromJson; missing or mistyped keys leave empty strings or the
 * field defaults. Downloaded and favourite state is kept in the shared store, not in these
 * objects. A tapped pack goes through the ZRShopNavigation hook, which stays empty until something
 * assigns it.
 */
#include "ZRFilter.h"

#include "CatalogueSupport.h"
#include "ZRFilterDataSource.h"
#include "kit/Bundle.h"
#include "kit/Log.h"

using zr_catalogue::stringValue;

// A function-local static, so every caller gets the same object by reference, and assigning to the
// returned reference installs the page opener for all later taps.
std::function<void(std::shared_ptr<ZRFilterGroup>)>& ZRShopNavigation::openFilterGroup() {
  static std::function<void(std::shared_ptr<ZRFilterGroup>)> hook;
  return hook;
}

std::function<void(std::shared_ptr<ZRCollageGroup>)>& ZRShopNavigation::openCollageGroup() {
  static std::function<void(std::shared_ptr<ZRCollageGroup>)> hook;
  return hook;
}

// ---------------------------------------------------------------------------------------
// ZRFilter

std::shared_ptr<ZRFilter> ZRFilter::initWithJson(const kit::Value& json) {
  auto f = std::make_shared<ZRFilter>();
  f->_convertFromJson(json);
  return f;
}

// A non-object returns at once, so every field keeps its default: empty strings, adjustable true,
// strength 0.
void ZRFilter::_convertFromJson(const kit::Value& json) {
  if (!json.is_object()) return;
  identifier_ = stringValue(json, "identifier").value_or("");
  // The title may be a plain string or an object of translations; it is kept as a Value so that
  // both title_ and dtTitle_ below can read it.
  const kit::Value title = json.contains("title") ? json["title"] : kit::Value();
  title_ = ZRCameraHelper::localizedNameFrom(title).value_or("");
  iconPath_ = stringValue(json, "icon").value_or("");
  // The strength is written only when the key exists; a value that cannot be read as a number
  // gives 0.
  if (json.contains("intensity"))
    defaultIntensity_ = static_cast<double>(zr_catalogue::floatValue(json["intensity"]).value_or(0.0f));
  className_ = stringValue(json, "class").value_or("");
  bgColorString_ = stringValue(json, "bg").value_or("");
  // The JSON flag is negated: "unadjustable": true makes adjustable_ false, and an unreadable
  // value counts as false, so the filter stays adjustable.
  if (json.contains("unadjustable")) adjustable_ = !zr_catalogue::boolValue(json["unadjustable"]).value_or(false);
  // dtTitle_ is the raw string, or the "en" entry of a translation object; any other title type
  // leaves it empty.
  if (title.is_string())
    dtTitle_ = title.get<std::string>();
  else if (title.is_object())
    dtTitle_ = stringValue(title, "en").value_or("");
}

// The store keeps such copies as favourites, so a copy matches its original by identifier only,
// never by pointer.
std::shared_ptr<ZRFilter> ZRFilter::copy() const {
  auto f = std::make_shared<ZRFilter>();
  f->identifier_ = identifier_;
  f->adjustable_ = adjustable_;
  f->iconPath_ = iconPath_;
  f->title_ = title_;
  f->bgColorString_ = bgColorString_;
  f->className_ = className_;
  f->dtTitle_ = dtTitle_;
  f->defaultIntensity_ = defaultIntensity_;
  return f;
}

std::string ZRFilter::iconFolder() const { return kit::Bundle::resourceDir().string(); }

kit::ImagePtr ZRFilter::icon() const {
  if (iconPath_.empty()) return nullptr;
  // Resolves inside the resource folder only.
  return kit::Image::imageNamedNoCache(iconPath_);
}

kit::Color ZRFilter::bgColor() const { return kit::colorFromHexString(bgColorString_); }

// The lookup is by identifier, so a copy and its original give the same answer.
bool ZRFilter::favorited() const { return ZRFilterDataSource::sharedInstance()->isFilterFavorited(*this); }

kit::GPUFilterPtr ZRFilter::gpuFilter() const {
  if (className_.empty()) return nullptr;
  return zr_catalogue::makeLookFilter(className_);
}

// ---------------------------------------------------------------------------------------
// ZRFilterGroup

std::shared_ptr<ZRFilterGroup> ZRFilterGroup::initWithType(ZRContentType type, std::string title, std::string subTitle,
                                                           std::string imagePath, std::string samplePath) {
  auto g = std::make_shared<ZRFilterGroup>();
  g->groupType_ = type;
  g->title_ = std::move(title);
  g->subTitle_ = std::move(subTitle);
  g->imagePath_ = std::move(imagePath);
  g->samplePath_ = std::move(samplePath);
  return g;
}

std::shared_ptr<ZRFilterGroup> ZRFilterGroup::fromJson(const kit::Value& json) {
  static const kit::Value kNull;
  // The lambda returns a reference, so a missing key or a non-object must point at the static null
  // value; a local null would dangle once the lambda returns.
  auto field = [&json](const char* key) -> const kit::Value& {
    return json.is_object() && json.contains(key) ? json[key] : kNull;
  };
  auto g = initWithType(ZRCameraHelper::contentTypeFromJson(field("type")),
                        ZRCameraHelper::localizedNameFrom(field("title")).value_or(""),
                        ZRCameraHelper::localizedNameFrom(field("subTitle")).value_or(""),
                        stringValue(json, "image").value_or(""), stringValue(json, "sample").value_or(""));
  std::vector<ZRFilterPtr> filters;
  const kit::Value& list = field("filters");
  // A "filters" value that is not an array leaves the pack with no filters, which downloaded()
  // then reports as downloaded.
  if (list.is_array())
    for (const auto& f : list)
      if (f.is_object()) filters.push_back(ZRFilter::initWithJson(f));  // others count as absent
  g->filterArray_ = std::move(filters);
  return g;
}

kit::ImagePtr ZRFilterGroup::image() const {
  return imagePath_.empty() ? nullptr : kit::Image::imageNamedNoCache(imagePath_);
}

kit::ImagePtr ZRFilterGroup::sampleImage() const {
  return samplePath_.empty() ? nullptr : kit::Image::imageNamedNoCache(samplePath_);
}

bool ZRFilterGroup::downloaded() const {
  return zr_catalogue::allDownloaded(zr_catalogue::kFilterDownloadedKey, filterArray_);
}

// shared_from_this requires the pack to be owned by a shared_ptr; on success the store rebuilds
// its lists and posts a content notification.
bool ZRFilterGroup::markDownloaded() {
  return ZRFilterDataSource::sharedInstance()->markDownloadGroup(shared_from_this());
}

std::string ZRFilterGroup::actionTitle() const { return kit::Bundle::localizedString(downloaded() ? "Apply" : "Free"); }

void ZRFilterGroup::onClickedAtViewController(const std::shared_ptr<kit::ViewController>&) {
  auto& open = ZRShopNavigation::openFilterGroup();
  // With no hook installed, the tap only logs a warning and nothing opens.
  if (open)
    open(shared_from_this());
  else
    KLOG_WARN("filter pack page not available yet");
}
