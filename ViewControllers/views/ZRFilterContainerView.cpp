/*
 * Builds a horizontal filter strip: a collection view over the catalogue's filter list, blur and
 * vignette toggles bound by observation to the screen's edit settings, a shop button inside the
 * list's left inset, and two edge indicators. setup and its helpers take weak references through
 * shared_from_this, so they run only after initWithParam has put the strip under a shared_ptr.
 * Cell configuration, selection and the favourite toggle come from an ArrayDataDelegate that
 * reaches the collection view through ZRFilterStripDelegates, which merges its answers with the
 * strip's own sizing and drag handling. Catalogue notifications insert, delete or reload items.
 * Indicators flash on inserts and fast drags, then fade out after a cancellable delayed hide.
 */
#include "views/ZRFilterContainerView.h"

#include <algorithm>

#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRRouterHelper.h"
#include "ZRFilterDataSource.h"
#include "kit/Color.h"
#include "kit/DelegateMultiplexer.h"
#include "kit/Log.h"
#include "kit/Router.h"
#include "views/ArrayDataSource.h"
#include "views/ZRCreator.h"
#include "views/ZRFilterCell.h"

namespace {

using FilterListSource = ArrayDataSource<ZRFilterListItem>;
using FilterListDelegate = ArrayDataDelegate<ZRFilterListItem>;

// The same identifier registers the separator cell class and maps separator items to it in the
// data source.
constexpr const char* kSeperatorCellId = "ZRFilterSeperatorCell";
// The toggle observers are attached to the strip under these keys, so they live as long as the
// strip holds them.
constexpr const char* kBlurObserverKey = "BlurOVerlayObserverKey";
constexpr const char* kVignetteObserverKey = "ViginnerOVerlayObserverKey";

// Two toggles of this side are stacked and centred in the kListLeft-wide column to the left of the
// list.
constexpr double kToggleSize = 44;
// The item size for anything in the list that is not a filter.
constexpr kit::Size kSeparatorSize{15, 90};
// Release speed (points per millisecond) beyond which a drag flashes an indicator.
constexpr double kFlingVelocity = 1;

}  // namespace

// The collection view's delegate: the list delegate first, then the strip. Questions take the
// answer of the last delegate that gives one; everything else reaches both.
class ZRFilterStripDelegates : public kit::CollectionViewDelegate {
 public:
  // Order matters: the list delegate is added first and the strip second, so the strip's non-empty
  // answers win.
  kit::DelegateMultiplexer<kit::CollectionViewDelegate> delegates;

  // Returns the last non-empty answer. If the list delegate gives size A and the strip gives B,
  // the result is B; if the strip gives nullopt, A stands. The check is on having a value, so an
  // optional<bool> holding false still counts as an answer.
  template <class Ask>
  auto lastAnswer(Ask&& ask) -> std::invoke_result_t<Ask&, kit::CollectionViewDelegate&> {
    std::invoke_result_t<Ask&, kit::CollectionViewDelegate&> answer;
    for (const auto& d : delegates.delegates())
      if (auto a = ask(*d)) answer = a;
    return answer;
  }

  // Both delegates are asked. The strip defines no override here, so its base-class answer is what
  // would replace the list delegate's.
  std::optional<bool> shouldSelectItem(kit::CollectionView& cv, const kit::IndexPath& ip) override {
    return lastAnswer([&](auto& d) { return d.shouldSelectItem(cv, ip); });
  }
  std::optional<bool> shouldHighlightItem(kit::CollectionView& cv, const kit::IndexPath& ip) override {
    return lastAnswer([&](auto& d) { return d.shouldHighlightItem(cv, ip); });
  }
  // Notifications, unlike questions, go to every delegate in order.
  void didSelectItem(kit::CollectionView& cv, const kit::IndexPath& ip) override {
    delegates.forEach([&](auto& d) { d.didSelectItem(cv, ip); });
  }
  void didDeselectItem(kit::CollectionView& cv, const kit::IndexPath& ip) override {
    delegates.forEach([&](auto& d) { d.didDeselectItem(cv, ip); });
  }
  void willDisplayCell(kit::CollectionView& cv, kit::CollectionViewCell& cell, const kit::IndexPath& ip) override {
    delegates.forEach([&](auto& d) { d.willDisplayCell(cv, cell, ip); });
  }
  std::optional<kit::Size> sizeForItem(kit::CollectionView& cv, kit::FlowLayout& l, const kit::IndexPath& ip) override {
    return lastAnswer([&](auto& d) { return d.sizeForItem(cv, l, ip); });
  }
  std::optional<kit::EdgeInsets> insetForSection(kit::CollectionView& cv, kit::FlowLayout& l, int s) override {
    return lastAnswer([&](auto& d) { return d.insetForSection(cv, l, s); });
  }
  std::optional<double> minimumLineSpacing(kit::CollectionView& cv, kit::FlowLayout& l, int s) override {
    return lastAnswer([&](auto& d) { return d.minimumLineSpacing(cv, l, s); });
  }
  std::optional<double> minimumInteritemSpacing(kit::CollectionView& cv, kit::FlowLayout& l, int s) override {
    return lastAnswer([&](auto& d) { return d.minimumInteritemSpacing(cv, l, s); });
  }
  void scrollViewDidScroll(kit::ScrollView& sv) override {
    delegates.forEach([&](auto& d) { d.scrollViewDidScroll(sv); });
  }
  void scrollViewWillBeginDragging(kit::ScrollView& sv) override {
    delegates.forEach([&](auto& d) { d.scrollViewWillBeginDragging(sv); });
  }
  void scrollViewWillEndDragging(kit::ScrollView& sv, kit::Point v, kit::Point& target) override {
    // The target is passed by reference, so either delegate may change where the scroll comes to
    // rest.
    delegates.forEach([&](auto& d) { d.scrollViewWillEndDragging(sv, v, target); });
  }
  void scrollViewDidEndDragging(kit::ScrollView& sv, bool decelerate) override {
    delegates.forEach([&](auto& d) { d.scrollViewDidEndDragging(sv, decelerate); });
  }
  void scrollViewDidEndDecelerating(kit::ScrollView& sv) override {
    delegates.forEach([&](auto& d) { d.scrollViewDidEndDecelerating(sv); });
  }
  void scrollViewDidEndScrollingAnimation(kit::ScrollView& sv) override {
    delegates.forEach([&](auto& d) { d.scrollViewDidEndScrollingAnimation(sv); });
  }
};

// ---------------------------------------------------------------------------------------
// Indicator and bottom-bar button

bool ZRFilterScrollableIndicatorView::pointInside(kit::Point p) const {
  kit::Rect b = bounds();
  // Narrow indicators grow their touch area about their centre. A 20-point indicator grows 12
  // points on each side and takes touches from x = -12 to 32; a bounds of 44 or more is used as it
  // is.
  if (b.width() < kMinimumTouchWidth) {
    const double grow = (kMinimumTouchWidth - b.width()) / 2;
    b = {b.minX() - grow, b.minY(), kMinimumTouchWidth, b.height()};
  }
  return b.contains(p);
}

std::shared_ptr<ZRFilterBtn> ZRFilterBtn::create(const kit::Rect& frame) {
  // The frame is set after setup and before the images of each state are assigned.
  auto b = std::make_shared<ZRFilterBtn>();
  b->setup();
  b->setFrame(frame);
  b->commonSetup();
  return b;
}

void ZRFilterBtn::commonSetup() {
  setImage(kit::imageNamed("filter-normal"), kit::StateNormal);
  setImage(kit::imageNamed("filter-pressed"), kit::StateHighlighted);
  setImage(kit::imageNamed("filter-pressed"), kit::StateSelected);
  // The pressed images show highlighting, so the button does not also darken its image.
  adjustsImageWhenHighlighted = false;
}

// ---------------------------------------------------------------------------------------
// Construction and view set-up

std::shared_ptr<ZRFilterContainerView> ZRFilterContainerView::initWithParam(const ZREditParamPtr& param) {
  // The constructor is private, so plain new is used. The strip must be owned by a shared_ptr
  // before setup, which calls shared_from_this.
  std::shared_ptr<ZRFilterContainerView> strip(new ZRFilterContainerView());
  strip->param_ = param;
  strip->setup();
  return strip;
}

ZRFilterContainerView::~ZRFilterContainerView() {
  // Tokens end the notification observations; the toggle observers end with the attachments.
  changedToken_.reset();
  reloadToken_.reset();
  // Delayed hides still queued are cancelled; their closures hold the strip only weakly anyway.
  for (auto& pending : pendingHide_)
    if (pending) pending->cancel();
}

void ZRFilterContainerView::setup() {
  auto catalogue = ZRFilterDataSource::sharedInstance();
  // Closures kept by subviews, the delegate and the notification centre capture this weak pointer,
  // so none of them keeps the strip alive.
  std::weak_ptr<ZRFilterContainerView> weakSelf = std::static_pointer_cast<ZRFilterContainerView>(shared_from_this());

  // 1-2. The list over the catalogue's own list object, and its selection rules.
  auto source = std::make_shared<FilterListSource>(
      catalogue->allFilters(), "ZRFilterCell",
      [](kit::CollectionViewCell& cell, const std::shared_ptr<ZRFilterListItem>& item) {
        // Separator cells fail the cast and are left alone. A non-filter item casts to null, and
        // config ignores null.
        if (auto* filterCell = dynamic_cast<ZRFilterCell*>(&cell))
          filterCell->config(std::dynamic_pointer_cast<ZRFilter>(item));
      });
  source->addCellIdentifier(kSeperatorCellId, "ZRFilterSeparator");
  filterDataSource_ = source;
  filterDelegate_ = std::make_shared<FilterListDelegate>(
      source,
      [weakSelf](const std::shared_ptr<ZRFilterListItem>& item, kit::CollectionViewCell*) {
        // Nothing happens once the strip is gone. If only the settings are gone, the event is
        // still logged but no filter is set.
        auto self = weakSelf.lock();
        auto filter = std::dynamic_pointer_cast<ZRFilter>(item);
        auto param = self ? self->param_.lock() : nullptr;
        if (!self || !filter) return;
        if (param) param->setFilter(filter);
        // With the prefix "camera" the event name is "camera_select_filter".
        DataTracking::logEvent(self->eventNamePrefix_ + "_select_filter",
                               DataTracking::Parameters{{"filter_name", filter->dtTitle()}});
      },
      [weakSelf](const std::shared_ptr<ZRFilterListItem>& item, kit::CollectionViewCell* cell) {
        auto filter = std::dynamic_pointer_cast<ZRFilter>(item);
        // Returning false refuses selection, so the separator can never be selected.
        if (!filter) return false;  // the separator
        auto* filterCell = dynamic_cast<ZRFilterCell*>(cell);
        // A tap on a filter that is not currently selected (or on a cell that is not a filter
        // cell) goes ahead as a normal selection.
        if (!filterCell || !filterCell->isSelected()) return true;
        // A tap on the selected filter toggles its favourite state and keeps the selection.
        auto keepCell = std::static_pointer_cast<ZRFilterCell>(filterCell->shared_from_this());
        auto catalogue = ZRFilterDataSource::sharedInstance();
        // A favourite is removed and gets the static empty mark; otherwise it is added and the
        // like animation plays.
        if (filter->favorited()) {
          catalogue->removeFavority(filter);
          keepCell->updateSelectedImage();
        } else {
          catalogue->addFavority(filter);
          keepCell->updateSelectedImageAnimated(true);
        }
        // Refused so the tapped filter stays selected and the settings' filter does not change.
        return false;
      });

  // 3.
  setBackgroundColor(kit::Color{1, 1, 1, 0.7});

  // 4. The list beside the toggles; its content starts 65 points in, behind the shop button.
  const double height = AppTheme::filterHeight();
  filterCollectionView_ = ZRCreator::horizontalCollectionViewWithCellClass<ZRFilterCell>("ZRFilterCell");
  filterCollectionView_->registerCellClass<ZRFilterSeperatorCell>(kSeperatorCellId);
  filterCollectionView_->dataSource = source;
  collectionDelegates_ = std::make_shared<ZRFilterStripDelegates>();
  collectionDelegates_->delegates.add(filterDelegate_);
  // weakSelf still locks here because initWithParam holds the strip while setup runs.
  collectionDelegates_->delegates.add(std::static_pointer_cast<kit::CollectionViewDelegate>(weakSelf.lock()));
  filterCollectionView_->delegate = collectionDelegates_;
  const double screenWidth = kit::Application::shared().screenSize().width;
  // The list runs from x = kListLeft to the screen's right edge; a 375-point screen gives a
  // 325-point-wide list.
  filterCollectionView_->setFrame({kListLeft, 0, screenWidth - kListLeft, height});
  filterCollectionView_->setBackgroundColor(kit::Color{0, 0, 0, 0});
  filterCollectionView_->contentInset = {0, kShopInset, 0, 10};
  filterCollectionView_->setClipsToBounds(true);
  // A negative offset equal to the inset starts the list scrolled fully left, so the shop button
  // in the inset is visible.
  filterCollectionView_->setContentOffset({-kShopInset, 0});

  // 5. The shop button scrolls with the thumbnails, in the left content inset.
  const kit::Size cellSize = AppTheme::filterCellSize();
  storeBtn_ = kit::Button::create();
  // x = -kShopInset puts the button inside the left inset, vertically centred like a cell: a
  // height of 100 with 80-point cells gives y = 10.
  storeBtn_->setFrame({-kShopInset, (height - cellSize.height) / 2, cellSize.width, cellSize.height});
  storeBtn_->setImage(kit::imageNamed("filterAdd－normal.jpg"), kit::StateNormal);
  storeBtn_->setImage(kit::imageNamed("filterAdd－pressed"), kit::StateHighlighted);
  storeBtn_->accessibilityIdentifier = "filter-shop";
  storeBtn_->touchUpInside([] {
    DataTracking::logEvent("filter_click_shop");
    kit::Router::shared().open(ZRRouterHelper::shopRouteURLSelected(0));
  });
  // As a subview of the collection view, the button scrolls with the content.
  filterCollectionView_->addSubview(storeBtn_);

  // 6-8.
  setupToggles();
  // The toggles are added before the list and the indicators after it, so the indicators draw
  // above the list.
  addSubview(filterCollectionView_);

  // 9.
  setupIndicators();

  // 10.
  changedToken_ = kit::NotificationCenter::defaultCenter().addObserver(ZRFilterDataSourceChangedNotification,
                                                                       [weakSelf](const kit::Notification& note) {
                                                                         if (auto self = weakSelf.lock())
                                                                           self->onDataSourceChanged(note);
                                                                       });
  reloadToken_ = kit::NotificationCenter::defaultCenter().addObserver(ZRFilterContentChangeNotification,
                                                                      [weakSelf](const kit::Notification& note) {
                                                                        if (auto self = weakSelf.lock())
                                                                          self->onDataSourceReload(note);
                                                                      });
}

void ZRFilterContainerView::setupToggles() {
  const double height = AppTheme::filterHeight();
  // The toggles are centred in the left column: x = (50 - 44) / 2 = 3, and with a height of 100,
  // top = 6.
  const double x = (kListLeft - kToggleSize) / 2;
  const double top = (height - 2 * kToggleSize) / 2;

  struct Toggle {
    std::shared_ptr<kit::Button>* button;
    double y;
    const char* normal;
    const char* selected;
    const char* identifier;
    const char* eventSuffix;
    const char* key;
    const char* observerKey;
  };
  const Toggle toggles[] = {
      {&blurBtn_, top, "虚化－normal", "虚化－pressed", "blur", "_click_blur", "blur", kBlurObserverKey},
      {&vignetteBtn_, top + kToggleSize, "暗角－normal", "暗角－pressed", "vignette", "_click_vignette", "vignette",
       kVignetteObserverKey},
  };
  std::weak_ptr<ZRFilterContainerView> weakSelf = std::static_pointer_cast<ZRFilterContainerView>(shared_from_this());
  for (const Toggle& t : toggles) {
    auto button = kit::Button::create();
    button->setFrame({x, t.y, kToggleSize, kToggleSize});
    button->setBackgroundImage(kit::imageNamed(t.normal), kit::StateNormal);
    button->setBackgroundImage(kit::imageNamed(t.selected), kit::StateSelected);
    button->accessibilityIdentifier = t.identifier;
    // Only the "blur" key selects toggleBlur; the other entry toggles the vignette.
    const bool isBlur = std::string(t.key) == "blur";
    button->touchUpInside([weakSelf, suffix = std::string(t.eventSuffix), isBlur] {
      auto self = weakSelf.lock();
      if (!self) return;
      DataTracking::logEvent(self->eventNamePrefix_ + suffix);
      // If the settings are gone, the tap is still logged but changes nothing.
      if (auto param = self->param_.lock()) isBlur ? param->toggleBlur() : param->toggleVignette();
    });
    addSubview(button);

    // The toggle shows the settings' value from the start and follows every change.
    std::weak_ptr<kit::Button> weakButton = button;
    auto observer = std::make_shared<kit::Observer>(button);
    // Without settings the observer is attached but observes nothing, and the toggle stays
    // unselected.
    if (auto param = param_.lock())
      observer->observe(param, t.key, kit::ObserveNew | kit::ObserveInitial, [weakButton](const kit::Change& change) {
        if (auto b = weakButton.lock()) b->setSelected(change.get<bool>());
      });
    setAttached(t.observerKey, observer);
    *t.button = button;
  }
}

std::shared_ptr<ZRFilterScrollableIndicatorView> ZRFilterContainerView::makeIndicator(const char* imageName) {
  auto indicator = std::make_shared<ZRFilterScrollableIndicatorView>();
  // The height here is only provisional; layoutSubviews sets the final frame from the strip's
  // bounds.
  indicator->setFrame({0, 0, kIndicatorWidth, AppTheme::filterHeight()});
  auto image = kit::ImageView::create(kit::imageNamed(imageName));
  image->setUserInteractionEnabled(false);
  image->setCenter(indicator->bounds().center());
  indicator->addSubview(image);
  // Stays hidden until showIndicator flashes it.
  indicator->setHidden(true);
  std::weak_ptr<ZRFilterContainerView> weakSelf = std::static_pointer_cast<ZRFilterContainerView>(shared_from_this());
  indicator->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weakSelf](kit::GestureRecognizer& g) {
    // One handler serves both indicators and tells them apart by the recognizer's view.
    if (auto self = weakSelf.lock()) self->_tapIndicator(g);
  }));
  addSubview(indicator);
  return indicator;
}

void ZRFilterContainerView::setupIndicators() {
  leftIndicator_ = makeIndicator("indicator_left");
  rightIndicator_ = makeIndicator("indicator_right");
  leftIndicator_->accessibilityIdentifier = "filter-indicator-left";
  rightIndicator_->accessibilityIdentifier = "filter-indicator-right";
}

void ZRFilterContainerView::layoutSubviews() {
  const kit::Rect b = bounds();
  // The left indicator sits at the list's left edge, not the strip's; the right one is flush with
  // the strip's right edge, at x = 355 in a 375-point strip.
  leftIndicator_->setFrame({kListLeft, 0, kIndicatorWidth, b.height()});
  rightIndicator_->setFrame({b.width() - kIndicatorWidth, 0, kIndicatorWidth, b.height()});
  for (const auto& indicator : {leftIndicator_, rightIndicator_})
    for (const auto& image : indicator->subviews()) image->setCenter(indicator->bounds().center());
}

// ---------------------------------------------------------------------------------------
// Selection

void ZRFilterContainerView::_filterSelectionUpdated() {
  auto param = param_.lock();
  if (!filterCollectionView_ || !param) return;
  // The data source's item list is dereferenced without a check.
  const auto& items = *filterDataSource_->items();
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const auto& item) { return item.get() == param->filter().get() && item; });
  if (it == items.end()) return;
  // The list is a single section, so the item's position in the list is its row in section 0.
  const kit::IndexPath ip{0, static_cast<int>(it - items.begin())};
  filterCollectionView_->selectItem(ip, false, kit::ScrollPosition::None);
  // A cell off screen gives null, and a cell only partly inside the visible bounds does not pass
  // the check; both cases fall through to the scroll.
  if (auto cell = filterCollectionView_->cellForItem(ip))
    if (filterCollectionView_->bounds().containsRect(cell->frame())) return;
  filterCollectionView_->scrollToItem(ip, kit::ScrollPosition::CenteredHorizontally, true);
}

std::optional<kit::Size> ZRFilterContainerView::sizeForItem(kit::CollectionView&, kit::FlowLayout&,
                                                            const kit::IndexPath& ip) {
  auto item = filterDataSource_->itemAtIndexPath(ip);
  // Filter items get the theme's cell size; anything else, such as the separator, gets
  // kSeparatorSize.
  if (std::dynamic_pointer_cast<ZRFilter>(item)) return AppTheme::filterCellSize();
  return kSeparatorSize;
}

// ---------------------------------------------------------------------------------------
// Catalogue notifications

void ZRFilterContainerView::onDataSourceChanged(const kit::Notification& note) {
  const auto* object = std::any_cast<kit::Value>(&note.object);
  // A notification whose object is not a kit::Value holding an object is ignored.
  if (!object || !object->is_object()) return;
  const kit::Value type = object->value("type", kit::Value());
  // A true or non-zero "type" means an insertion; a missing or other value means a deletion. For
  // example, {"type": 1, "items": [{"row": 3}]} inserts row 3 of section 0, because a missing
  // section reads as 0. Entries without an integer row are skipped.
  const bool inserted = type.is_boolean() ? type.get<bool>() : type.is_number() && type.get<double>() != 0;
  std::vector<kit::IndexPath> rows;
  for (const auto& entry : object->value("items", kit::Value::array()))
    if (entry.is_object() && entry.value("row", kit::Value()).is_number_integer())
      rows.push_back({entry.value("section", 0), entry.value("row", 0)});
  if (inserted) {
    filterCollectionView_->insertItems(rows);
    // New rows flash the left indicator with the non-level colour.
    showIndicator(true, false);
  } else {
    filterCollectionView_->deleteItems(rows);
    // The filter a removed favourite was copied from may be on screen: refresh every mark.
    for (const auto& cell : filterCollectionView_->visibleCells())
      if (auto* filterCell = dynamic_cast<ZRFilterCell*>(cell.get())) filterCell->updateSelectedImage();
  }
}

void ZRFilterContainerView::onDataSourceReload(const kit::Notification&) {
  // The rebuilt list's selection is then re-applied from the settings' filter.
  filterCollectionView_->reloadData();
  _filterSelectionUpdated();
}

// ---------------------------------------------------------------------------------------
// Edge indicators

void ZRFilterContainerView::showIndicator(bool left, bool level) {
  const auto& indicator = left ? leftIndicator_ : rightIndicator_;
  // Slot 0 holds the left indicator's pending hide and slot 1 the right one's.
  auto& pending = pendingHide_[left ? 0 : 1];
  // Cancelling the earlier hide is what restarts the show time on a second flash.
  if (pending) pending->cancel();
  // A fade still running must not hide the indicator shown again.
  indicator->layer().removeAllAnimations();
  indicator->setHidden(false);
  // A fade that ran earlier left alpha at 0, so alpha is reset to 1.
  indicator->setAlpha(1);
  kit::Color colour = kit::colorFromHexString(level ? "#f98baa" : "#fed269");
  colour.a = 0.8;
  indicator->setBackgroundColor(colour);
  std::weak_ptr<ZRFilterContainerView> weakSelf = std::static_pointer_cast<ZRFilterContainerView>(shared_from_this());
  // The closure captures only the side and looks up the current indicator member when it fires.
  pending = kit::afterOnMain(kIndicatorShowTime, [weakSelf, left] {
    if (auto self = weakSelf.lock()) self->hideIndicator(left ? self->leftIndicator_ : self->rightIndicator_);
  });
}

void ZRFilterContainerView::hideIndicator(const std::shared_ptr<ZRFilterScrollableIndicatorView>& indicator) {
  if (!indicator) return;
  std::weak_ptr<ZRFilterScrollableIndicatorView> weak = indicator;
  // The indicator is held strongly only for the fade animation; the completion holds it weakly.
  kit::View::animate(
      kIndicatorFadeTime, [indicator] { indicator->setAlpha(0); },
      [weak](bool finished) {
        // A fade cut short, for example by removeAllAnimations in showIndicator, leaves the
        // indicator visible.
        if (auto v = weak.lock(); v && finished) v->setHidden(true);
      });
}

void ZRFilterContainerView::_tapIndicator(kit::GestureRecognizer& tap) {
  if (tap.view() == leftIndicator_.get()) {
    // A tap on the left indicator scrolls to the start of the content.
    filterCollectionView_->scrollRectToVisible({0, 0, 50, 50}, true);
    return;
  }
  const int count = filterCollectionView_->numberOfItems(0);
  // Any other indicator scrolls to the last item; an empty list does not scroll.
  if (count > 0) filterCollectionView_->scrollToItem({0, count - 1}, kit::ScrollPosition::Right, true);
}

void ZRFilterContainerView::scrollViewWillEndDragging(kit::ScrollView&, kit::Point velocity, kit::Point&) {
  // A release at 1.5 flashes the right indicator and -1.5 the left, both with the level colour;
  // 0.8 flashes neither.
  if (velocity.x > kFlingVelocity)
    showIndicator(false, true);
  else if (velocity.x < -kFlingVelocity)
    showIndicator(true, true);
}
