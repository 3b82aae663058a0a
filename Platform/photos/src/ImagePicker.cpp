/*
 * Shows a full-screen grid of the library's photo groups, one section per non-empty group, newest
 * first, under a navigation bar with a Cancel button. reload fetches the groups, then places the
 * section header labels at the section tops that PickerGridLayout computed. PickerSource and the
 * controller share the rule that empty groups have no section, so section numbers index
 * shownGroups_. Thumbnails are decoded on a concurrent queue and delivered on the main queue into
 * a recently-used list keyed by file path. Picking a cell sends the asset's URL to
 * didFinishPicking.
 */
#include "kit/ImagePicker.h"

#include <algorithm>
#include <cmath>

#include "kit/Bundle.h"
#include "kit/Log.h"

namespace kit {

namespace {

// Height of the navigation bar, which the grid starts below.
constexpr double kBarHeight = 44;

// Rows of square cells, kColumns a row, each section behind a header band.
class PickerGridLayout : public CollectionViewLayout {
 public:
  // Recomputes every item frame at once, so the layout reflects the data source only after it
  // runs.
  void prepareLayout() override {
    items_.clear();
    sectionTops_.clear();
    CollectionView* cv = collectionView();
    if (!cv) return;
    const double width = cv->bounds().size.width;
    const int cols = ImagePickerController::kColumns;
    const double gap = ImagePickerController::kSpacing;
    // The cell side is rounded down to a half point; for instance, a width of 320 with 4 columns
    // and a gap of 2 gives (320 - 6) / 4 = 78.5.
    side_ = std::floor((width - gap * (cols - 1)) / cols * 2) / 2;
    double y = 0;
    for (int s = 0; s < cv->numberOfSections(); ++s) {
      // A section's top is where its header band begins; reload places the header labels at these
      // values.
      sectionTops_.push_back(y);
      y += ImagePickerController::kHeaderHeight;
      const int n = cv->numberOfItems(s);
      for (int i = 0; i < n; ++i) {
        LayoutAttributes a;
        a.indexPath = {s, i};
        const int column = i % cols, row = i / cols;
        a.frame = {column * (side_ + gap), y + row * (side_ + gap), side_, side_};
        items_.push_back(a);
      }
      // Rows rounded up, e.g. 5 items in 4 columns make 2 rows.
      const int rows = (n + cols - 1) / cols;
      // The rows, the gaps between them and one gap after the section; with side 78.5 and gap 2,
      // two rows add 78.5 * 2 + 2 + 2 = 161.
      y += rows * side_ + std::max(0, rows - 1) * gap + gap;
    }
    content_ = {width, y};
  }
  Size collectionViewContentSize() const override { return content_; }
  // A linear scan of every item, done for each query.
  std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const override {
    std::vector<LayoutAttributes> out;
    for (const auto& a : items_)
      if (a.frame.intersects(r)) out.push_back(a);
    return out;
  }
  std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& ip) const override {
    for (const auto& a : items_)
      if (a.indexPath == ip) return a;
    return std::nullopt;
  }
  const std::vector<double>& sectionTops() const { return sectionTops_; }
  double side() const { return side_; }

 private:
  std::vector<LayoutAttributes> items_;
  std::vector<double> sectionTops_;
  Size content_;
  double side_ = 0;
};

class PickerCell : public CollectionViewCell {
 public:
  PickerCell() {
    image = ImageView::create();
    image->setContentMode(ContentMode::ScaleAspectFill);
    image->setClipsToBounds(true);
    image->setBackgroundColor(Color{0.88, 0.88, 0.88, 1});
    contentView()->addSubview(image);
  }
  void layoutSubviews() override {
    CollectionViewCell::layoutSubviews();
    image->setFrame(contentView()->bounds());
  }
  // reload's thumbnail delivery compares this with its key, so an image meant for a cell since
  // reused is dropped.
  std::string path;  // the photo this cell shows now
  std::shared_ptr<ImageView> image;
  // Marking it cancelled makes a job that has not yet started skip its decode.
  std::shared_ptr<ImagePickerController::ThumbnailRequest> request;  // its thumbnail's job, if queued
};

class PickerSource : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  explicit PickerSource(ImagePickerController* picker) : picker_(picker) {}
  int numberOfSections(CollectionView&) override {
    int n = 0;
    // Empty groups get no section, matching the controller's shownGroups_, so section s is the
    // s-th non-empty group.
    for (const auto& g : picker_->groups()) n += g.assets.empty() ? 0 : 1;
    return n;
  }
  int numberOfItems(CollectionView& cv, int section) override {
    int s = 0;
    for (const auto& g : picker_->groups()) {
      if (g.assets.empty()) continue;
      if (s++ == section) return int(g.assets.size());
    }
    return 0;
  }
  // A reused cell is cleared first, so it never shows the previous photo while its own thumbnail
  // loads.
  CollectionViewCellPtr cellForItem(CollectionView& cv, const IndexPath& ip) override {
    auto cell = std::static_pointer_cast<PickerCell>(cv.dequeueReusableCell("photo", ip));
    const PhotoAsset* a = picker_->assetAt(ip);
    // The identifier counts across sections, so the third photo of the second section, after 5 in
    // the first, is "photo:7".
    cell->accessibilityIdentifier = "photo:" + std::to_string(picker_->displayIndex(ip));
    cell->path = a ? a->path.string() : std::string();
    cell->image->setImage(nullptr);
    if (cell->request) cell->request->cancelled = true;
    cell->request = picker_->requestThumbnail(ip, cell->image);
    return cell;
  }
  void didSelectItem(CollectionView& cv, const IndexPath& ip) override {
    // The selection is removed at once, without animation, so the cell does not stay highlighted.
    cv.deselectItem(ip, false);
    picker_->pick(ip);
  }

 private:
  // A raw pointer; the controller keeps this source alive through gridSource_.
  ImagePickerController* picker_;  // owns this source
};

}  // namespace

// Without a library the default AssetsLibrary and its folders are used; thumbnails decode on a
// concurrent queue.
ImagePickerController::ImagePickerController(std::shared_ptr<AssetsLibrary> library)
    : library_(library ? std::move(library) : std::make_shared<AssetsLibrary>()),
      thumbQueue_(DispatchQueue::create("kit.photos.thumbnails", DispatchQueue::Kind::Concurrent)) {
  modalPresentationStyle = ModalPresentationStyle::FullScreen;
}

ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::viewDidLoad() {
  // Frames come from the screen size, not from the view's bounds.
  const Size screen = Application::shared().screenSize();
  view()->setBackgroundColor(Color{1, 1, 1, 1});

  bar_ = std::make_shared<NavigationBar>();
  bar_->setFrame({0, 0, screen.width, kBarHeight});
  auto item = std::make_shared<NavigationItem>(Bundle::localizedString("Photos"));
  auto cancelItem = BarButtonItem::withTitle(Bundle::localizedString("Cancel"), [this] { cancel(); });
  cancelItem->view()->accessibilityIdentifier = "picker-cancel";
  item->setRightBarButtonItem(cancelItem);
  bar_->pushNavigationItem(item);
  view()->addSubview(bar_);

  auto layout = std::make_shared<PickerGridLayout>();
  grid_ = std::make_shared<CollectionView>(layout);
  grid_->setFrame({0, kBarHeight, screen.width, screen.height - kBarHeight});
  grid_->setBackgroundColor(Color{1, 1, 1, 1});
  grid_->alwaysBounceVertical = true;
  grid_->registerCellClass<PickerCell>("photo");
  // gridSource_ holds the source that serves as both data source and delegate.
  auto source = std::make_shared<PickerSource>(this);
  gridSource_ = source;
  grid_->dataSource = source;
  grid_->delegate = source;
  view()->insertSubviewBelow(grid_, bar_.get());

  emptyLabel_ = Label::create(Bundle::localizedString("No Photos"));
  emptyLabel_->setTextColor(Color{0.55, 0.55, 0.55, 1});
  emptyLabel_->setFont(Font::systemFont(20));
  emptyLabel_->setTextAlignment(TextAlignment::Center);
  emptyLabel_->setFrame({0, screen.height / 2 - 20, screen.width, 40});
  view()->addSubview(emptyLabel_);

  // The cell width in device pixels, rounded up, e.g. 78.5 points at scale 2 give 157 pixels per
  // side.
  thumbPixels_ =
      int(std::ceil((screen.width - kSpacing * (kColumns - 1)) / kColumns * Application::shared().screenScale()));
  reload();
}

void ImagePickerController::reload() {
  // fetchGroups lists each folder oldest first, so reversing makes each group newest first.
  groups_ = library_->fetchGroups();
  // Newest first within each group.
  for (auto& g : groups_) std::reverse(g.assets.begin(), g.assets.end());
  shownGroups_.clear();
  for (int i = 0; i < int(groups_.size()); ++i)
    if (!groups_[i].assets.empty()) shownGroups_.push_back(i);
  // The old headers are removed before new ones are made, so a repeated reload does not stack
  // labels.
  for (auto& h : headers_) h->removeFromSuperview();
  headers_.clear();
  // Before viewDidLoad there is no grid, so only the data is refreshed.
  if (!grid_) return;
  grid_->reloadData();
  grid_->layoutIfNeeded();
  // The layout is prepared right away so sectionTops matches the new data when the headers are
  // placed.
  auto* layout = static_cast<PickerGridLayout*>(grid_->collectionViewLayout().get());
  layout->prepareLayout();
  for (std::size_t s = 0; s < shownGroups_.size(); ++s) {
    // The two leading spaces inset the header text from the left edge.
    auto h = Label::create("  " + Bundle::localizedString(groups_[shownGroups_[s]].source.name));
    h->setFont(Font::boldSystemFont(15));
    h->setTextColor(Color{0.2, 0.2, 0.2, 1});
    h->setBackgroundColor(Color{1, 1, 1, 1});
    const double top = s < layout->sectionTops().size() ? layout->sectionTops()[s] : 0;
    h->setFrame({0, top, grid_->bounds().size.width, kHeaderHeight});
    grid_->addSubview(h);
    headers_.push_back(h);
  }
  emptyLabel_->setHidden(!shownGroups_.empty());
}

// Any section or item outside the current data gives nullptr.
const PhotoAsset* ImagePickerController::assetAt(const IndexPath& ip) const {
  if (ip.section < 0 || ip.section >= int(shownGroups_.size())) return nullptr;
  const auto& assets = groups_[shownGroups_[ip.section]].assets;
  return ip.item >= 0 && ip.item < int(assets.size()) ? &assets[ip.item] : nullptr;
}

// The items of all earlier sections plus this item, e.g. sections of 3 and 5 photos make {1, 2}
// index 5.
int ImagePickerController::displayIndex(const IndexPath& ip) const {
  int n = 0;
  for (int s = 0; s < ip.section && s < int(shownGroups_.size()); ++s) n += int(groups_[shownGroups_[s]].assets.size());
  return n + ip.item;
}

// A kept thumbnail is set at once and no request is returned; otherwise the decode is queued and
// the returned request lets the cell cancel it.
std::shared_ptr<ImagePickerController::ThumbnailRequest> ImagePickerController::requestThumbnail(
    const IndexPath& ip, const std::shared_ptr<ImageView>& target) {
  const PhotoAsset* a = assetAt(ip);
  if (!a) return nullptr;
  const std::string key = a->path.string();
  if (auto kept = keptThumbnail(key)) {
    target->setImage(*kept);
    return nullptr;
  }
  // pending_ counts queued jobs and drops on the main queue when each one reports back, cancelled
  // or not.
  ++pending_;
  auto request = std::make_shared<ThumbnailRequest>();
  // Weak references keep a queued job from holding a closed picker or a dropped image view alive.
  std::weak_ptr<ViewController> weakSelf = selfPtr();
  std::weak_ptr<ImageView> weakTarget = target;
  const int side = thumbPixels_;
  // The asset is copied, so a reload that replaces groups_ does not invalidate what the job reads.
  const PhotoAsset asset = *a;
  thumbQueue_->async([weakSelf, weakTarget, side, asset, key, request] {
    ImagePtr thumb;
    // A request cancelled before the job starts skips the decode, and its result is neither kept
    // nor shown.
    const bool made = !request->cancelled;
    if (made) {
      thumb = PhotoLibrary::imageForAsset(asset, side, side, ImageContentMode::AspectFill);
      if (thumb) thumb = thumb->withScale(2.0, ImageOrientation::Up);
    }
    onMain([weakSelf, weakTarget, thumb, key, made] {
      auto self = std::static_pointer_cast<ImagePickerController>(weakSelf.lock());
      if (!self) return;
      --self->pending_;
      if (!made) return;
      // A failed decode keeps a null image too, so that file is not decoded again while it stays
      // in the list.
      self->keepThumbnail(key, thumb);
      auto view = weakTarget.lock();
      // The image view sits in the cell's contentView, so the cell is two superviews up.
      auto* cell =
          view ? dynamic_cast<PickerCell*>(view->superview() ? view->superview()->superview() : nullptr) : nullptr;
      // The image is applied only if that cell still shows the same path; a reused cell is left
      // alone.
      if (view && cell && cell->path == key) view->setImage(thumb);
    });
  });
  return request;
}

// A hit moves its entry to the front, which marks it most recently used.
std::optional<ImagePtr> ImagePickerController::keptThumbnail(const std::string& path) {
  auto it = thumbnailIndex_.find(path);
  if (it == thumbnailIndex_.end()) return std::nullopt;
  thumbnails_.splice(thumbnails_.begin(), thumbnails_, it->second);
  return it->second->second;
}

// The list runs most recent first and the index maps each path to its list node; both are updated
// together.
void ImagePickerController::keepThumbnail(const std::string& path, ImagePtr thumbnail) {
  if (auto it = thumbnailIndex_.find(path); it != thumbnailIndex_.end()) {
    it->second->second = std::move(thumbnail);
    thumbnails_.splice(thumbnails_.begin(), thumbnails_, it->second);
    return;
  }
  thumbnails_.emplace_front(path, std::move(thumbnail));
  thumbnailIndex_[path] = thumbnails_.begin();
  // The least recently used entries leave from the back until at most kKeptThumbnails remain.
  while (int(thumbnails_.size()) > kKeptThumbnails) {
    thumbnailIndex_.erase(thumbnails_.back().first);
    thumbnails_.pop_back();
  }
}

void ImagePickerController::pick(const IndexPath& ip) {
  const PhotoAsset* a = assetAt(ip);
  if (!a) return;
  ImagePickerInfo info;
  // SavedPhotos groups give a reference URL, other groups a file URL.
  info.referenceURL = groups_[shownGroups_[ip.section]].urlForAsset(*a);
  KLOG_INFO("Picker: picked %s", info.referenceURL.c_str());
  if (didFinishPicking) didFinishPicking(*this, info);
}

// Without a didCancel handler, the picker dismisses itself.
void ImagePickerController::cancel() {
  if (didCancel)
    didCancel(*this);
  else
    dismissViewController(true);
}

}  // namespace kit
