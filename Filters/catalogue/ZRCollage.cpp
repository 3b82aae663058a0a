/*
 * Builds collage templates from each template folder's config.json, groups them into packs taken
 * from the catalogue's "list" entries, and keeps a process-wide catalogue of available templates.
 * ZRCollageDataSource reads the root config.json and makes a ZRCollageGroup per entry. Each group
 * makes a ZRCollage per named folder. reloadContent then fills the shared allItems_ list from
 * public packs, plus download and locked packs whose templates are flagged true in user defaults.
 * Marking or deleting downloads rewrites those flags, refills the list in place and posts
 * ZRCollageDataSourceChangedNotification. Every file name read from JSON passes through
 * resolveInside before it is opened.
 */
#include "ZRCollage.h"

#include "CatalogueSupport.h"
#include "kit/Bundle.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"

namespace fs = std::filesystem;
using zr_catalogue::stringValue;

namespace {

using zr_catalogue::kCollageDownloadedKey;

// A number widened from single precision, as the catalogue files are read.
double widened(const kit::Value& v) { return static_cast<double>(v.get<float>()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// ZRCollage

std::shared_ptr<ZRCollage> ZRCollage::initWithPath(const fs::path& folder, const std::string& identifier) {
  auto c = std::make_shared<ZRCollage>();
  // Path and identifier are set before parsing so the log lines of _convertFromJson can name the
  // template.
  c->path_ = folder;
  c->identifier_ = identifier;
  const kit::Value json = zr_catalogue::readJsonFile(folder / "config.json");
  // readJsonFile gives null for an unreadable or invalid file, and a top-level array or scalar is
  // refused here too.
  if (!json.is_object()) {
    KLOG_ERROR("collage template %s: config.json missing or not an object", identifier.c_str());
    return nullptr;
  }
  if (!c->_convertFromJson(json)) return nullptr;
  return c;
}

bool ZRCollage::_convertFromJson(const kit::Value& json) {
  auto emoji = json.find("emoji");
  // Only a JSON true turns the flag on; the string "true" or the number 1 leave it false.
  emoji_ = emoji != json.end() && emoji->is_boolean() && emoji->get<bool>();

  auto ratio = json.find("aspect_ratio");
  aspectRatio_ = (ratio != json.end() && ratio->is_number()) ? widened(*ratio) : 0;
  // The negated comparison also refuses NaN, and isfinite refuses infinity; ratio() divides by
  // this value, so zero must never be kept.
  if (!(aspectRatio_ > 0) || !std::isfinite(aspectRatio_)) {
    KLOG_ERROR("collage template %s: missing or non-positive aspect_ratio; refused", identifier_.c_str());
    return false;
  }

  cells_.clear();
  auto cells = json.find("cells");
  if (cells != json.end() && cells->is_array()) {
    for (const auto& cell : *cells) {
      // Entries with more than four elements pass, and only the first four are read.
      bool ok = cell.is_array() && cell.size() >= 4;
      for (std::size_t i = 0; ok && i < 4; ++i) ok = cell[i].is_number();
      if (!ok) {
        // cells_.size() equals the index of the failing entry, because each earlier valid entry
        // was appended.
        KLOG_ERROR("collage template %s: cell %zu is not four numbers; refused", identifier_.c_str(), cells_.size());
        return false;
      }
      const double x0 = widened(cell[0]), y0 = widened(cell[1]);
      const double x1 = widened(cell[2]), y1 = widened(cell[3]);
      // Cells are stored in the file as corner pairs x0, y0, x1, y1 and kept as origin plus size:
      // [0.1, 0.2, 0.6, 0.9] becomes a rect at (0.1, 0.2) sized 0.5 by 0.7.
      cells_.emplace_back(x0, y0, x1 - x0, y1 - y0);
    }
  }

  covers_.clear();
  auto covers = json.find("covers");
  if (covers != json.end() && covers->is_array())
    for (const auto& name : *covers) covers_.push_back(name.is_string() ? name.get<std::string>() : "");
  // Any "covers" entry, even an empty name, turns border support off.
  supportBorder_ = covers_.empty();
  return true;
}

kit::ImagePtr ZRCollage::imageInFolder(const std::string& name) const {
  // Names come from constants or from "covers" in the JSON; a refused name gives null rather than
  // reading outside the folder.
  auto file = zr_catalogue::resolveInside(path_, name);
  if (!file) {
    KLOG_WARN("collage template %s: file name outside its folder refused", identifier_.c_str());
    return nullptr;
  }
  return kit::Image::scale2ImageAtPath(file->string());
}

kit::ImagePtr ZRCollage::iconForState(bool pressed) const {
  return imageInFolder(pressed ? "thumb_pressed.png" : "thumb.png");
}

kit::ImagePtr ZRCollage::iconForImageAt(std::size_t index) const {
  if (index >= cells_.size()) {
    KLOG_WARN("collage template %s: no cell %zu", identifier_.c_str(), index);
    return nullptr;
  }
  // Cell pictures are named by index: cell0.png, cell1.png and so on.
  return imageInFolder("cell" + std::to_string(index) + ".png");
}

kit::Rect ZRCollage::frameForImageAt(std::size_t index) const {
  if (index >= cells_.size()) {
    KLOG_WARN("collage template %s: no cell %zu", identifier_.c_str(), index);
    return {};
  }
  return cells_[index];
}

kit::Rect ZRCollage::frameForImageAt(std::size_t index, kit::Size size) const {
  kit::Rect r = frameForImageAt(index);
  // Scales the normalised rect by the size: cell (0.1, 0.2, 0.5, 0.7) at 1000 by 800 gives (100,
  // 160, 500, 560).
  return {r.x() * size.width, r.y() * size.height, r.width() * size.width, r.height() * size.height};
}

kit::ImagePtr ZRCollage::maskImageAtIndex(std::size_t index) const {
  // An index past the covers, or an empty name, gives null without a log line.
  if (index >= covers_.size() || covers_[index].empty()) return nullptr;
  return imageInFolder(covers_[index]);
}

kit::ImagePtr ZRCollage::shopThumb() const { return imageInFolder("shop_thumb.jpg"); }

// ---------------------------------------------------------------------------------------
// ZRCollageGroup

std::shared_ptr<ZRCollageGroup> ZRCollageGroup::initWithInfo(const kit::Value& info, const fs::path& collageRoot) {
  auto g = std::make_shared<ZRCollageGroup>();
  // Non-object info gives an empty group of type ZRContentTypeOther, not null.
  if (!info.is_object()) return g;
  // A static null value lets field return a reference for missing keys without a dangling
  // temporary.
  static const kit::Value kNull;
  auto field = [&info](const char* key) -> const kit::Value& {
    auto it = info.find(key);
    return it != info.end() ? *it : kNull;
  };
  g->identifier_ = stringValue(info, "group").value_or("");
  g->title_ = ZRCameraHelper::localizedNameFrom(field("title")).value_or("");
  g->imagePath_ = stringValue(info, "image").value_or("");
  g->previewPath_ = stringValue(info, "preview").value_or("");
  g->subTitle_ = ZRCameraHelper::localizedNameFrom(field("subTitle")).value_or("");
  g->groupType_ = ZRCameraHelper::contentTypeFromJson(field("type"));
  const kit::Value& list = field("collages");
  if (list.is_array()) {
    for (const auto& name : list) {
      // Non-string names are skipped without a log line.
      if (!name.is_string()) continue;
      const std::string id = name.get<std::string>();
      auto folder = zr_catalogue::resolveInside(collageRoot, id);
      if (!folder) {
        KLOG_ERROR("collage pack %s: template name outside the collage folder refused", g->identifier_.c_str());
        continue;
      }
      // Templates that fail initWithPath are left out; that call logs the reason.
      if (auto c = ZRCollage::initWithPath(*folder, id)) g->collages_.push_back(std::move(c));
    }
  }
  return g;
}

namespace {
// An interface image by name; a name without extension means the PNG of that name.
kit::ImagePtr namedImage(const std::string& name) {
  if (name.empty()) return nullptr;
  // "a.jpg" is used as is and "star" becomes "star.png"; any dot suffix, as in "foo.bar", counts
  // as an extension.
  if (fs::path(name).has_extension()) return kit::Image::imageNamedNoCache(name);
  return kit::Image::imageNamedNoCache(name + ".png");
}
}  // namespace

kit::ImagePtr ZRCollageGroup::image() const { return namedImage(imagePath_); }
kit::ImagePtr ZRCollageGroup::previewImage() const { return namedImage(previewPath_); }

// Checks only that each identifier is present, whatever its value; a pack with no templates counts
// as downloaded.
bool ZRCollageGroup::downloaded() const { return zr_catalogue::allDownloaded(kCollageDownloadedKey, collages_); }

bool ZRCollageGroup::markDownloaded() {
  // Goes through the shared catalogue so the flags, the live list and the notification stay
  // together; shared_from_this needs the group to be owned by a shared_ptr, which initWithInfo
  // provides.
  return ZRCollageDataSource::sharedInstance()->markDownloadGroup(shared_from_this());
}

std::string ZRCollageGroup::actionTitle() const {
  return kit::Bundle::localizedString(downloaded() ? "Apply" : "Free");
}

void ZRCollageGroup::onClickedAtViewController(const std::shared_ptr<kit::ViewController>&) {
  // The navigation hook is a callable that may still be empty.
  auto& open = ZRShopNavigation::openCollageGroup();
  if (open)
    open(shared_from_this());
  else
    KLOG_WARN("collage pack page not available yet");
}

// ---------------------------------------------------------------------------------------
// ZRCollageDataSource

namespace {
zr_catalogue::SharedInstance<ZRCollageDataSource>& shared() {
  // Allocated and never freed, so calls made during static destruction still find the instance.
  static auto* s = new zr_catalogue::SharedInstance<ZRCollageDataSource>();
  return *s;
}
}  // namespace

std::shared_ptr<ZRCollageDataSource> ZRCollageDataSource::sharedInstance() { return shared().get(); }

void ZRCollageDataSource::setSharedInstanceForTesting(std::shared_ptr<ZRCollageDataSource> source) {
  shared().set(std::move(source));
}

fs::path ZRCollageDataSource::collagePath() { return kit::Bundle::resourceDir() / "collage"; }

ZRCollageDataSource::ZRCollageDataSource() : ZRCollageDataSource(collagePath()) {}

// Loading happens in the constructor, so every construction reads files.
ZRCollageDataSource::ZRCollageDataSource(fs::path collageRoot) : root_(std::move(collageRoot)) { _loadData(); }

void ZRCollageDataSource::_loadData() {
  // The list is emptied first, so a failed read leaves no available templates, while
  // allCollageGroups_ and the selection keep what an earlier load set.
  allItems_->clear();
  const kit::Value json = zr_catalogue::readJsonFile(jsonPath());
  if (!json.is_object()) {
    KLOG_ERROR("collage catalogue: config.json missing or not an object");
    return;
  }
  allCollageGroups_.clear();
  auto list = json.find("list");
  if (list != json.end() && list->is_array())
    for (const auto& info : *list)
      if (info.is_object()) allCollageGroups_.push_back(ZRCollageGroup::initWithInfo(info, root_));
  reloadContent();
  // Selects the first available template, or null when none is available.
  setSelectedCollage(allItems_->empty() ? nullptr : allItems_->front());
}

void ZRCollageDataSource::reloadContent() {
  allItems_->clear();
  const kit::Value flags = zr_catalogue::defaultsDictionary(kCollageDownloadedKey);
  for (const auto& g : allCollageGroups_) {
    switch (g->groupType()) {
      // Public packs give all their templates whatever the flags; download and locked packs give
      // only those flagged true; other types give none. Here a key stored with false does not
      // count, unlike in allDownloaded and downloadedOf.
      case ZRContentTypePublic:
        allItems_->insert(allItems_->end(), g->collages().begin(), g->collages().end());
        break;
      case ZRContentTypeDownload:
      case ZRContentTypeLocked:
        for (const auto& c : g->collages())
          if (zr_catalogue::isFlagTrue(flags, c->identifier())) allItems_->push_back(c);
        break;
      default:
        break;
    }
  }
}

kit::ImagePtr ZRCollageDataSource::randomEmoji() const {
  const kit::Value json = zr_catalogue::readJsonFile(root_ / "emojis" / "config.json");
  if (!json.is_object()) return nullptr;
  auto list = json.find("list");
  if (list == json.end() || !list->is_array() || list->empty()) return nullptr;
  // The file is read at every call; a non-string entry gives null rather than another draw.
  const kit::Value& name = (*list)[zr_catalogue::randomUInt32() % list->size()];
  if (!name.is_string()) return nullptr;
  auto file = zr_catalogue::resolveInside(root_ / "emojis", name.get<std::string>());
  if (!file) {
    KLOG_WARN("emoji name outside the emoji folder refused");
    return nullptr;
  }
  return kit::Image::scale2ImageAtPath(file->string());
}

std::vector<ZRCollageGroupPtr> ZRCollageDataSource::shopCollageGroups() const {
  std::vector<ZRCollageGroupPtr> out;
  for (const auto& g : allCollageGroups_)
    if (g->groupType() == ZRContentTypeDownload) out.push_back(g);
  return out;
}

ZRCollageDataSource::CollageList ZRCollageDataSource::downloadedCollages() const {
  // Filters the available list, so a public template appears only when it is also flagged.
  return zr_catalogue::downloadedOf(kCollageDownloadedKey, *allItems_);
}

void ZRCollageDataSource::deleteCollages(const CollageList& collages) {
  // The list is reloaded and the notification posted whatever the store's result.
  zr_catalogue::setDownloaded(kCollageDownloadedKey, collages, false);
  reloadContent();
  zr_catalogue::postNotification(ZRCollageDataSourceChangedNotification);
}

bool ZRCollageDataSource::markDownloadGroup(const ZRCollageGroupPtr& group) {
  if (!group) return false;
  // A failed store returns before the reload and the notification.
  if (!zr_catalogue::setDownloaded(kCollageDownloadedKey, group->collages(), true)) return false;
  reloadContent();
  zr_catalogue::postNotification(ZRCollageDataSourceChangedNotification);
  return true;
}

void ZRCollageDataSource::setSelectedCollage(const ZRCollagePtr& collage) {
  // Stored through setValue under the same key that valueForKey answers.
  setValue("selectedCollage", selectedCollage_, collage);
}

std::any ZRCollageDataSource::valueForKey(const std::string& key) const {
  // Unknown keys give an empty std::any.
  if (key == "selectedCollage") return selectedCollage_;
  return {};
}
