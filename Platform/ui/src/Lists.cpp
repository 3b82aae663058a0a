/*
 * Implements a scroll view that a pan recogniser and a timer-driven offset animation move, and a
 * cell-recycling collection view built on it, whose layout object computes item frames that the
 * view turns into on-screen cells. The collection view caches per-section counts from its data
 * source and asks its layout to prepare whenever the data or its size changes. It then tiles:
 * cells that left the visible rect go into per-identifier pools, and the data source is asked for
 * cells that entered it. Inserts and deletes are checked against the data source's new counts, and
 * visible cells and selections are remapped by index; on a mismatch the view falls back to a full
 * reload. The table view is a collection view with a single-column layout plus an adapter that
 * turns its collection data-source and delegate calls into table calls.
 */
#include "kit/ui/Lists.h"

#include <algorithm>
#include <cmath>

#include <kit/Log.h>

namespace kit {

// ---------------------------------------------------------------------------------------
// ScrollView

ScrollView::ScrollView() {
  // The content offset is the bounds origin, so content scrolled past the edges would otherwise
  // draw outside the view.
  setClipsToBounds(true);
  // The recogniser reaches its scroll view through view(), which a destroyed view clears.
  pan_ = std::make_shared<PanGestureRecognizer>([](GestureRecognizer& g) {
    // The callback is only attached to this pan recogniser, so the downcast of g holds; a cleared
    // or non-scroll view makes the event a no-op.
    if (auto* sv = dynamic_cast<ScrollView*>(g.view())) sv->onPan(static_cast<PanGestureRecognizer&>(g));
  });
  pan_->shouldBegin = [](GestureRecognizer& g) {
    // A recogniser whose view is gone never begins.
    auto* self = dynamic_cast<ScrollView*>(g.view());
    return self && self->panShouldBegin();
  };
  addGestureRecognizer(pan_);
}

// Decides from the first movement whether a pan may start. With only the horizontal axis
// scrolling, a drag of (10, 15) starts because 10 >= 7.5, while (10, 25) does not. When both axes
// scroll any drag starts, and when neither does none does.
bool ScrollView::panShouldBegin() {
  {
    if (!scrollEnabled) return false;
    // An axis counts as scrollable when its range is non-empty or bouncing is forced for it.
    Point mx = maxOffset(), mn = minOffset();
    Point v = pan_->translationInView(this);
    bool h = mx.x > mn.x || alwaysBounceHorizontal;
    bool vert = mx.y > mn.y || alwaysBounceVertical;
    // Only drags along an axis that scrolls start a scroll.
    if (h && !vert) return std::fabs(v.x) >= std::fabs(v.y) * 0.5;
    if (vert && !h) return std::fabs(v.y) >= std::fabs(v.x) * 0.5;
    return h || vert;
  }
}

// Stores the size without clamping the current offset; maxOffset reads it on its next call.
void ScrollView::setContentSize(Size s) {
  contentSize_ = s;
  setNeedsLayout();
}

// Insets let the offset go negative: a top inset of 20 allows an offset y of -20.
Point ScrollView::minOffset() const { return {-contentInset.left, -contentInset.top}; }

// Example: content height 1000, bottom inset 10 and bounds height 400 give a max y of 610. Content
// shorter than the bounds collapses the max to the min, so that axis does not scroll.
Point ScrollView::maxOffset() const {
  Size b = bounds().size;
  Point mn = minOffset();
  return {std::max(mn.x, contentSize_.width + contentInset.right - b.width),
          std::max(mn.y, contentSize_.height + contentInset.bottom - b.height)};
}

Point ScrollView::clampOffset(Point p) const {
  Point mn = minOffset(), mx = maxOffset();
  return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

// The animated path goes through the timer. The immediate path reports didScroll only when the
// origin actually changes.
void ScrollView::setContentOffset(Point p, bool animated) {
  if (animated && View::areAnimationsEnabled()) {
    animateOffsetTo(p, kScrollAnimationDuration, false);
    return;
  }
  // A running animation is stopped first, or its next tick would overwrite the offset set here.
  stopOffsetAnimation();
  Rect b = bounds();
  if (b.origin == p) return;
  setBounds({p, b.size});
  setNeedsLayout();
  didScroll();
  if (auto* d = currentScrollDelegate()) d->scrollViewDidScroll(*this);
}

// Clears the deceleration flag as well. No end-of-scroll delegate call is made for an interrupted
// animation.
void ScrollView::stopOffsetAnimation() {
  if (animTimer_) {
    animTimer_->invalidate();
    animTimer_.reset();
  }
  decelerating_ = false;
}

// Interpolates from the current offset to target on a repeating 60 Hz timer, reporting each step
// as a scroll and sending one end callback on the final tick.
void ScrollView::animateOffsetTo(Point target, double duration, bool deceleration) {
  stopOffsetAnimation();
  Point from = contentOffset();
  double start = Clock::now();
  decelerating_ = deceleration;
  // The timer holds the view only weakly. Each tick checks that it is alive before calling apply,
  // which captures a raw this.
  std::weak_ptr<Responder> weak = weak_from_this();
  // Unlike setContentOffset, each tick reports a scroll even if the position did not change.
  auto apply = [this](Point p) {
    Rect b = bounds();
    setBounds({p, b.size});
    setNeedsLayout();
    didScroll();
    if (auto* d = currentScrollDelegate()) d->scrollViewDidScroll(*this);
  };
  animTimer_ = Timer::scheduled(1.0 / 60, true, [weak, from, target, start, duration, deceleration, apply](Timer& t) {
    auto s = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!s) {
      t.invalidate();
      return;
    }
    // f is the elapsed fraction. A duration of zero or less jumps straight to the target on the
    // first tick.
    double f = duration > 0 ? std::clamp((Clock::now() - start) / duration, 0.0, 1.0) : 1.0;
    // Deceleration uses a cubic ease-out, so f = 0.5 already covers 1 - 0.125 = 0.875 of the
    // distance.
    double e = deceleration ? 1 - std::pow(1 - f, 3) : TimingFunction::easeInEaseOut().evaluate(f);
    apply({from.x + (target.x - from.x) * e, from.y + (target.y - from.y) * e});
    // The timer and flag are cleared through the locked pointer, since the view may be the only
    // thing still holding the timer.
    if (f >= 1) {
      t.invalidate();
      s->animTimer_.reset();
      s->decelerating_ = false;
      if (auto* d = s->currentScrollDelegate()) {
        if (deceleration)
          d->scrollViewDidEndDecelerating(*s);
        else
          d->scrollViewDidEndScrollingAnimation(*s);
      }
    }
  });
}

// Follows the finger while dragging, with rubber-banding past the edges. On release it projects a
// fling target, optionally snapped to pages, and animates there.
void ScrollView::onPan(PanGestureRecognizer& g) {
  // Keeps the view alive while delegate callbacks run.
  auto keep = self();
  Point mn = minOffset(), mx = maxOffset();
  bool h = mx.x > mn.x || alwaysBounceHorizontal;
  bool v = mx.y > mn.y || alwaysBounceVertical;
  // Past an edge only half the overshoot is applied when bouncing: with lo = 0 and x = -40 the
  // result is -20. Without bouncing it clamps to the edge.
  auto rubber = [this](double x, double lo, double hi) {
    if (x < lo) return bounces ? lo - (lo - x) / 2 : lo;
    if (x > hi) return bounces ? hi + (x - hi) / 2 : hi;
    return x;
  };
  switch (g.state()) {
    case GestureRecognizer::State::Began:
      stopOffsetAnimation();
      dragging_ = true;
      dragStart_ = contentOffset();
      if (auto* d = currentScrollDelegate()) d->scrollViewWillBeginDragging(*this);
      // Falls through so the Began event also positions the content.
      [[fallthrough]];
    case GestureRecognizer::State::Changed: {
      // Translation is measured from where the drag began. Content moves opposite to the finger,
      // hence dragStart_ minus t.
      Point t = g.translationInView(nullptr);
      Point p = dragStart_;
      // A non-scrolling axis keeps its starting offset.
      if (h) p.x = rubber(dragStart_.x - t.x, mn.x, mx.x);
      if (v) p.y = rubber(dragStart_.y - t.y, mn.y, mx.y);
      Rect b = bounds();
      if (!(b.origin == p)) {
        setBounds({p, b.size});
        setNeedsLayout();
        didScroll();
        if (auto* d = currentScrollDelegate()) d->scrollViewDidScroll(*this);
      }
      break;
    }
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
      dragging_ = false;
      Point vel = g.velocityInView(nullptr);
      // Finger velocity is negated into offset terms, and axes that do not scroll get zero.
      Point offVel{h ? -vel.x : 0, v ? -vel.y : 0};
      Point cur = contentOffset();
      // Projects 0.35 s of motion: at y = 200 with an upward finger velocity of 1000, the target
      // is 550 before clamping.
      Point target = clampOffset({cur.x + offVel.x * 0.35, cur.y + offVel.y * 0.35});
      if (pagingEnabled) {
        Size page = bounds().size;
        // Large velocities beyond ±300 pick the next page or the page the drag started on, and
        // slower ones pick the nearest page. Example: with pages of 320 and an offset of 400, a
        // velocity of 500 goes to 640 and a velocity of 0 goes to 320. A zero page size leaves the
        // offset unchanged.
        auto snap = [](double off, double vel, double size, double lo, double hi) {
          if (size <= 0) return off;
          double p = std::round(off / size);
          double startPage = std::floor(off / size);
          if (vel > 300)
            p = startPage + 1;
          else if (vel < -300)
            p = startPage;
          return std::clamp(p * size, lo, hi);
        };
        target = {h ? snap(cur.x, offVel.x, page.width, mn.x, mx.x) : cur.x,
                  v ? snap(cur.y, offVel.y, page.height, mn.y, mx.y) : cur.y};
      }
      if (auto* d = currentScrollDelegate())
        d->scrollViewWillEndDragging(*this, {offVel.x / 1000, offVel.y / 1000}, target);
      // No animation runs when the release point is already the target.
      bool decelerate = !(target == cur);
      if (auto* d = currentScrollDelegate()) d->scrollViewDidEndDragging(*this, decelerate);
      if (decelerate) {
        double dist = std::hypot(target.x - cur.x, target.y - cur.y);
        // Example: a distance of 500 takes 0.75 s. Durations are kept within 0.25 to 1.5 s, and
        // paging always takes 0.3 s.
        double dur = pagingEnabled ? 0.3 : std::clamp(dist / 1000.0 + 0.25, 0.25, 1.5);
        animateOffsetTo(target, dur, true);
      }
      break;
    }
    default:
      break;
  }
}

// Moves by the least amount that brings r inside the bounds. If r is larger than the bounds, its
// left or top edge wins because those checks come first.
void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
  Rect b = bounds();
  Point p = b.origin;
  if (r.minX() < b.minX())
    p.x = r.minX();
  else if (r.maxX() > b.maxX())
    p.x = r.maxX() - b.width();
  if (r.minY() < b.minY())
    p.y = r.minY();
  else if (r.maxY() > b.maxY())
    p.y = r.maxY() - b.height();
  setContentOffset(clampOffset(p), animated);
}

// ---------------------------------------------------------------------------------------
// Cells

CollectionViewCell::CollectionViewCell() {
  // The content view is created up front; the background views are later inserted beneath it.
  content_ = View::create();
  addSubview(content_);
}

void CollectionViewCell::setBackgroundView(ViewPtr v) {
  if (backgroundView) backgroundView->removeFromSuperview();
  backgroundView = std::move(v);
  // Index 0 puts the background behind every other subview, including the selected background.
  if (backgroundView) insertSubview(backgroundView, 0);
  setNeedsLayout();
}

void CollectionViewCell::setSelectedBackgroundView(ViewPtr v) {
  if (selectedBackgroundView) selectedBackgroundView->removeFromSuperview();
  selectedBackgroundView = std::move(v);
  if (selectedBackgroundView) {
    // Placed just under the content, which keeps it above a background view at index 0.
    insertSubviewBelow(selectedBackgroundView, content_.get());
    // Shown only while the cell is selected or highlighted.
    selectedBackgroundView->setHidden(!(selected_ || highlighted_));
  }
  setNeedsLayout();
}

void CollectionViewCell::setSelected(bool s) {
  selected_ = s;
  if (selectedBackgroundView) selectedBackgroundView->setHidden(!(selected_ || highlighted_));
}

void CollectionViewCell::setHighlighted(bool h) {
  highlighted_ = h;
  if (selectedBackgroundView) selectedBackgroundView->setHidden(!(selected_ || highlighted_));
}

// All three layers fill the cell, so they stay stacked exactly on each other.
void CollectionViewCell::layoutSubviews() {
  content_->setFrame(bounds());
  if (backgroundView) backgroundView->setFrame(bounds());
  if (selectedBackgroundView) selectedBackgroundView->setFrame(bounds());
}

// ---------------------------------------------------------------------------------------
// Layouts

std::optional<LayoutAttributes> CollectionViewLayout::layoutAttributesForItem(const IndexPath& ip) const {
  // Fallback that scans the whole content for the item. The max with 1 keeps the query rect
  // non-empty when the content size is zero.
  Size s = collectionViewContentSize();
  for (auto& a : layoutAttributesForElementsInRect({0, 0, std::max(1.0, s.width), std::max(1.0, s.height)}))
    if (a.indexPath == ip) return a;
  return std::nullopt;
}

// Only a size change matters; scrolling moves the bounds origin, which this ignores.
bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect& nb) const {
  return cv_ && !(cv_->bounds().size == nb.size);
}

// Only schedules a layout pass on the attached collection view, and does nothing when detached.
void CollectionViewLayout::invalidateLayout() {
  if (cv_) {
    cv_->setNeedsLayout();
  }
}

// Computes every item's frame up front, filling lines across the cross axis and stacking them
// along the scroll axis section by section. It also records the total content size.
void FlowLayout::prepareLayout() {
  items_.clear();
  content_ = {};
  CollectionView* cv = collectionView();
  if (!cv) return;
  // When the delegate returns a value it overrides the layout's defaults for that section or item.
  auto del = cv->delegate.lock();
  Size bounds = cv->bounds().size;
  bool vertical = scrollDirection == ScrollDirection::Vertical;
  double along = 0;  // running extent in the scroll direction
  for (int s = 0; s < cv->numberOfSections(); ++s) {
    EdgeInsets in = sectionInset;
    double lineSp = minimumLineSpacing, itemSp = minimumInteritemSpacing;
    if (del) {
      if (auto v = del->insetForSection(*cv, *this, s)) in = *v;
      if (auto v = del->minimumLineSpacing(*cv, *this, s)) lineSp = *v;
      if (auto v = del->minimumInteritemSpacing(*cv, *this, s)) itemSp = *v;
    }
    int n = cv->numberOfItems(s);
    // The cross extent is the space left between the section insets.
    double cross = vertical ? bounds.width - in.left - in.right : bounds.height - in.top - in.bottom;
    along += vertical ? in.top : in.left;
    // Lines of items: fill across, then step along.
    std::vector<std::pair<int, Size>> line;
    double lineCross = 0;
    // Places the buffered line. Lines that are not last are justified: a cross of 300 with 240
    // used across three items gives gaps of max(itemSp, 30). The last line keeps itemSp.
    auto flush = [&](bool last) {
      if (line.empty()) return;
      double thick = 0, used = 0;
      for (auto& [i, sz] : line) {
        thick = std::max(thick, vertical ? sz.height : sz.width);
        used += vertical ? sz.width : sz.height;
      }
      double gap = itemSp;
      if (!last && line.size() > 1) gap = std::max(itemSp, (cross - used) / (line.size() - 1));
      double c = vertical ? in.left : in.top;
      // Example: a lone 100-wide item in a 300-wide line starts 100 past the inset. This applies
      // to the last line too.
      if (line.size() == 1) c += (cross - used) / 2;  // a lone item is centred in its line
      for (auto& [i, sz] : line) {
        double w = sz.width, h = sz.height;
        LayoutAttributes a;
        a.indexPath = {s, i};
        // Items thinner than the line are centred within its thickness.
        double off = (thick - (vertical ? h : w)) / 2;
        a.frame = vertical ? Rect{c, along + off, w, h} : Rect{along + off, c, w, h};
        items_.push_back(a);
        c += (vertical ? w : h) + gap;
      }
      // Every line adds the line spacing; the caller removes the last one.
      along += thick + lineSp;
      line.clear();
      lineCross = 0;
    };
    for (int i = 0; i < n; ++i) {
      Size sz = itemSize;
      if (del)
        if (auto v = del->sizeForItem(*cv, *this, {s, i})) sz = *v;
      double c = vertical ? sz.width : sz.height;
      // The next item wraps when it plus the spacing would overflow the cross extent. The 1e-6
      // absorbs rounding. The first item of a line is always taken, even if wider than the cross
      // extent.
      if (!line.empty() && lineCross + itemSp + c > cross + 1e-6) flush(false);
      lineCross += (line.empty() ? 0 : itemSp) + c;
      line.emplace_back(i, sz);
    }
    flush(true);
    // Removes the trailing spacing added by the final flush. An empty section has no line to
    // flush, but its insets still count.
    if (n > 0) along -= lineSp;
    along += vertical ? in.bottom : in.right;
  }
  // The cross extent of the content always equals the view's.
  content_ = vertical ? Size{bounds.width, along} : Size{along, bounds.height};
}

// Zero-size items never intersect anything, so they are kept when their origin lies inside r.
std::vector<LayoutAttributes> FlowLayout::layoutAttributesForElementsInRect(const Rect& r) const {
  std::vector<LayoutAttributes> out;
  for (auto& a : items_)
    if (a.frame.intersects(r) || (a.frame.isEmpty() && r.contains(a.frame.origin))) out.push_back(a);
  return out;
}

std::optional<LayoutAttributes> FlowLayout::layoutAttributesForItem(const IndexPath& ip) const {
  for (auto& a : items_)
    if (a.indexPath == ip) return a;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// CollectionView

CollectionView::CollectionView(std::shared_ptr<CollectionViewLayout> layout) {
  // A null layout becomes a FlowLayout in setCollectionViewLayout.
  setCollectionViewLayout(std::move(layout));
}

CollectionView::~CollectionView() {
  // Clears the layout's back pointer, since the shared layout can outlive this view.
  if (layout_) layout_->cv_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
  // Detaches the old layout before attaching the new one, so at most one view is referenced.
  if (layout_) layout_->cv_ = nullptr;
  layout_ = layout ? std::move(layout) : std::make_shared<FlowLayout>();
  layout_->cv_ = this;
  needsPrepare_ = true;
  setNeedsLayout();
}

// A size change forces a full prepare; a move alone does not.
void CollectionView::setFrame(const Rect& r) {
  bool sizeChanged = !(r.size == bounds().size);
  ScrollView::setFrame(r);
  if (sizeChanged) needsPrepare_ = true;
}

// Registering an id again replaces its factory.
void CollectionView::registerCell(const std::string& id, CellFactory f) { factories_[id] = std::move(f); }

// Pools are last-in first-out. Reused cells are reset before prepareForReuse, and new cells get
// the reuse id that later lets enqueue pool them. An unknown id or a null factory result gives
// null.
CollectionViewCellPtr CollectionView::dequeueReusableCell(const std::string& id, const IndexPath& ip) {
  CollectionViewCellPtr c;
  auto& pool = reuse_[id];
  if (!pool.empty()) {
    c = pool.back();
    pool.pop_back();
    c->setSelected(false);
    c->setHighlighted(false);
    c->prepareForReuse();
  } else {
    auto it = factories_.find(id);
    if (it == factories_.end()) {
      KLOG_ERROR("collection view: no cell registered for \"%s\"", id.c_str());
      return nullptr;
    }
    c = it->second();
    if (!c) return nullptr;
    c->reuseId_ = id;
  }
  // The cell has its item's frame before the data source configures it.
  if (auto a = layout_->layoutAttributesForItem(ip)) c->setFrame(a->frame);
  return c;
}

// Sections outside the cached counts report 0 items.
int CollectionView::numberOfItems(int section) const {
  return section >= 0 && section < static_cast<int>(counts_.size()) ? counts_[section] : 0;
}

// With no data source the view has no sections. Negative counts from the data source become 0.
void CollectionView::reloadCounts() {
  counts_.clear();
  auto ds = dataSource.lock();
  if (!ds) return;
  int sections = std::max(0, ds->numberOfSections(*this));
  for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfItems(*this, s)));
}

// Undoes any alpha or animation left over from animated updates. Cells without a reuse id are
// detached but not pooled.
void CollectionView::enqueue(const CollectionViewCellPtr& cell) {
  cell->removeFromSuperview();
  cell->layer().removeAllAnimations();
  cell->setAlpha(1);
  if (!cell->reuseId_.empty()) reuse_[cell->reuseId_].push_back(cell);
}

// Counts are not read here; the next layout pass reloads them through prepare.
void CollectionView::reloadData() {
  needsReload_ = true;
  needsPrepare_ = true;
  for (auto& [ip, c] : visible_) enqueue(c);
  visible_.clear();
  // A reload may change what every row holds: nothing stays selected.
  selected_.clear();
  highlighted_.reset();
  setNeedsLayout();
}

// Recycles only the listed visible cells, so the next tile asks the data source for fresh ones.
// Counts are left as they are.
void CollectionView::reloadItems(const std::vector<IndexPath>& ips) {
  for (auto& ip : ips) {
    auto it = visible_.find(ip);
    if (it != visible_.end()) {
      enqueue(it->second);
      visible_.erase(it);
    }
  }
  needsPrepare_ = true;
  setNeedsLayout();
}

// Refreshes counts if a reload is pending, then recomputes the layout and content size and marks
// the current size as prepared.
void CollectionView::prepare() {
  if (needsReload_) {
    reloadCounts();
    needsReload_ = false;
    // Selections past the end are dropped.
    for (auto it = selected_.begin(); it != selected_.end();)
      if (it->item >= numberOfItems(it->section))
        it = selected_.erase(it);
      else
        ++it;
  }
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
  // layoutSubviews compares against this to notice size changes.
  preparedSize_ = bounds().size;
  needsPrepare_ = false;
}

// Makes the visible cells match the items the layout puts in the current bounds, recycling cells
// that left and creating cells that entered. When animated, it moves kept cells and fades new ones
// in.
void CollectionView::tile(bool animated) {
  auto ds = dataSource.lock();
  Rect visibleRect = bounds();
  std::map<IndexPath, LayoutAttributes> wanted;
  // Items beyond the cached counts are skipped in case the layout is older than the counts.
  for (auto& a : layout_->layoutAttributesForElementsInRect(visibleRect))
    if (a.indexPath.section < numberOfSections() && a.indexPath.item < numberOfItems(a.indexPath.section))
      wanted[a.indexPath] = a;
  // Cells are recycled before any are requested, so the data source's dequeue calls below can
  // reuse them.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!wanted.count(it->first)) {
      enqueue(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  auto del = delegate.lock();
  std::vector<std::pair<CollectionViewCellPtr, LayoutAttributes>> fresh;
  for (auto& [ip, a] : wanted) {
    auto it = visible_.find(ip);
    // A kept cell only has its frame and hidden state refreshed; its content is not reconfigured.
    if (it != visible_.end()) {
      auto cell = it->second;
      if (animated)
        View::animate(kUpdateDuration, [&cell, frame = a.frame] { cell->setFrame(frame); });
      else
        cell->setFrame(a.frame);
      cell->setHidden(a.hidden);
      continue;
    }
    // Without a data source only the already-visible cells remain.
    if (!ds) continue;
    auto cell = ds->cellForItem(*this, ip);
    if (!cell) continue;
    cell->setFrame(a.frame);
    cell->setHidden(a.hidden);
    // The cell's selected state is taken from selected_, since a dequeued cell was reset.
    cell->setSelected(selected_.count(ip) > 0);
    visible_[ip] = cell;
    // Enqueued cells were detached, so this normally adds the cell; the check avoids adding it
    // twice.
    if (cell->superview() != this) addSubview(cell);
    fresh.emplace_back(cell, a);
    if (del) del->willDisplayCell(*this, *cell, ip);
  }
  // New cells start transparent and animate to the layout's alpha.
  if (animated)
    for (auto& [cell, a] : fresh) {
      cell->setAlpha(0);
      auto c = cell;
      View::animate(kUpdateDuration, [c, alpha = a.alpha] { c->setAlpha(alpha); });
    }
}

// Prepares only when data, flags or size call for it, but tiles on every pass because scrolling
// changes the visible rect.
void CollectionView::layoutSubviews() {
  if (needsReload_ || needsPrepare_ || !(preparedSize_ == bounds().size)) prepare();
  tile(false);
}

// Insert indexes are in the new numbering and delete indexes in the old one. The change is
// validated against fresh counts before visible cells and selections are remapped.
void CollectionView::applyUpdate(const std::vector<IndexPath>& ins, const std::vector<IndexPath>& del) {
  if (needsReload_) {
    // Nothing shown yet: the next layout reads the data source afresh.
    setNeedsLayout();
    return;
  }
  std::vector<int> old = counts_;
  reloadCounts();
  // Each section's new count must equal old + inserts - deletes. For example, 5 items with one
  // insert and two deletes must now report 4. A change in the number of sections fails outright.
  bool ok = old.size() == counts_.size();
  for (size_t s = 0; ok && s < old.size(); ++s) {
    long expected = old[s];
    for (auto& ip : ins)
      if (ip.section == int(s)) expected++;
    for (auto& ip : del)
      if (ip.section == int(s)) expected--;
    if (expected != counts_[s]) ok = false;
  }
  // Every delete must name an item that existed before.
  for (auto& ip : del)
    if (ip.section < 0 || ip.section >= int(old.size()) || ip.item < 0 || ip.item >= old[ip.section]) ok = false;
  if (!ok) {
    KLOG_ERROR("collection view: the data source's counts do not match the inserted and deleted items; reloading");
    reloadData();
    return;
  }
  // Maps an old index to its new one, or to nothing if it was deleted. Example: with deletes {1,
  // 3} and inserts {0, 2}, old item 4 drops to 2 after the deletes, then the insert at 0 moves it
  // to 3 and the insert at 2 moves it to 4.
  auto remap = [&](const IndexPath& ip) -> std::optional<IndexPath> {
    std::vector<int> dels, insd;
    for (auto& d : del)
      if (d.section == ip.section) dels.push_back(d.item);
    for (auto& d : ins)
      if (d.section == ip.section) insd.push_back(d.item);
    if (std::find(dels.begin(), dels.end(), ip.item) != dels.end()) return std::nullopt;
    int j = ip.item - static_cast<int>(std::count_if(dels.begin(), dels.end(), [&](int d) { return d < ip.item; }));
    std::sort(insd.begin(), insd.end());
    for (int k : insd)
      if (k <= j) j++;
    return IndexPath{ip.section, j};
  };
  std::map<IndexPath, CollectionViewCellPtr> moved;
  std::vector<CollectionViewCellPtr> gone;
  for (auto& [ip, c] : visible_) {
    if (auto n = remap(ip))
      moved[*n] = c;
    else
      gone.push_back(c);
  }
  visible_ = std::move(moved);
  std::set<IndexPath> sel;
  for (auto& ip : selected_)
    if (auto n = remap(ip)) sel.insert(*n);
  selected_ = std::move(sel);
  // The highlighted index may have shifted, so the highlight is dropped.
  highlighted_.reset();
  for (auto& c : gone) {
    // The fading cell stays a subview until the end; the completion holds it weakly, since
    // the cell's own layer holds the completion.
    std::weak_ptr<CollectionView> weak = std::static_pointer_cast<CollectionView>(self());
    std::weak_ptr<CollectionViewCell> weakCell = c;
    View::animate(
        kUpdateDuration, [c] { c->setAlpha(0); },
        [weak, weakCell](bool) {
          auto cell = weakCell.lock();
          if (!cell) return;
          // With the collection view gone the cell is just detached instead of pooled.
          if (auto s = weak.lock())
            s->enqueue(cell);
          else
            cell->removeFromSuperview();
        });
  }
  // Prepares immediately rather than deferring it, so tile(true) can animate kept cells to their
  // new frames within this call.
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
  preparedSize_ = bounds().size;
  needsPrepare_ = false;
  tile(true);
}

// Inside performBatchUpdates the indexes are collected and applied together when the outermost
// batch ends.
void CollectionView::insertItems(const std::vector<IndexPath>& ips) {
  if (batchDepth_ > 0) {
    pendingInserts_.insert(pendingInserts_.end(), ips.begin(), ips.end());
    return;
  }
  applyUpdate(ips, {});
}

void CollectionView::deleteItems(const std::vector<IndexPath>& ips) {
  if (batchDepth_ > 0) {
    pendingDeletes_.insert(pendingDeletes_.end(), ips.begin(), ips.end());
    return;
  }
  applyUpdate({}, ips);
}

// Nested batches only add to the pending lists, and the outermost one applies them all in one
// update. The completion is called with true after kUpdateDuration, including for nested calls.
void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  batchDepth_++;
  if (updates) updates();
  batchDepth_--;
  if (batchDepth_ == 0) {
    auto ins = std::move(pendingInserts_), dels = std::move(pendingDeletes_);
    // Moved-from vectors are valid but unspecified, so they are cleared for the next batch.
    pendingInserts_.clear();
    pendingDeletes_.clear();
    applyUpdate(ins, dels);
  }
  if (completion) afterOnMain(kUpdateDuration, [completion = std::move(completion)] { completion(true); });
}

// Prepares first so the range check uses current counts. In single-selection mode other selections
// are cleared without any delegate call.
void CollectionView::selectItem(const IndexPath& ip, bool animated, ScrollPosition pos) {
  if (needsReload_ || needsPrepare_) prepare();
  // A negative section reports 0 items, so it is rejected by the item checks as well.
  if (ip.section >= numberOfSections() || ip.item >= numberOfItems(ip.section) || ip.item < 0) return;
  if (!allowsMultipleSelection) {
    for (auto& s : selected_)
      if (auto it = visible_.find(s); it != visible_.end()) it->second->setSelected(false);
    selected_.clear();
  }
  selected_.insert(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
  if (pos != ScrollPosition::None) scrollToItem(ip, pos, animated);
}

// Does no range check, sends no delegate call, and ignores the animated flag.
void CollectionView::deselectItem(const IndexPath& ip, bool) {
  selected_.erase(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
}

// Runs any pending layout first so the returned cells match the current data.
std::vector<CollectionViewCellPtr> CollectionView::visibleCells() {
  layoutIfNeeded();
  std::vector<CollectionViewCellPtr> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
  layoutIfNeeded();
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

CollectionViewCellPtr CollectionView::cellForItem(const IndexPath& ip) {
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
  for (auto& [ip, c] : visible_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

// Queries a 1×1 rect around the point, and rejects items beyond the cached counts in case the
// layout is stale.
std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
  for (auto& a : layout_->layoutAttributesForElementsInRect({p.x - 0.5, p.y - 0.5, 1, 1}))
    if (a.frame.contains(p) && a.indexPath.item < numberOfItems(a.indexPath.section)) return a.indexPath;
  return std::nullopt;
}

std::optional<LayoutAttributes> CollectionView::layoutAttributesForItem(const IndexPath& ip) const {
  return layout_->layoutAttributesForItem(ip);
}

// The flags combine per axis, and for the same axis a later check overrides an earlier one, so
// Top|Bottom acts as Bottom. Example: for an item at y 500 with height 50 in a 400-high view,
// CenteredVertically gives 525 - 200 = 325 before clamping.
void CollectionView::scrollToItem(const IndexPath& ip, ScrollPosition pos, bool animated) {
  if (needsReload_ || needsPrepare_) prepare();
  auto a = layout_->layoutAttributesForItem(ip);
  if (!a) return;
  Rect f = a->frame;
  Rect b = bounds();
  Point p = b.origin;
  unsigned ps = static_cast<unsigned>(pos);
  if (ps & unsigned(ScrollPosition::Top)) p.y = f.minY();
  if (ps & unsigned(ScrollPosition::CenteredVertically)) p.y = f.midY() - b.height() / 2;
  if (ps & unsigned(ScrollPosition::Bottom)) p.y = f.maxY() - b.height();
  if (ps & unsigned(ScrollPosition::Left)) p.x = f.minX();
  if (ps & unsigned(ScrollPosition::CenteredHorizontally)) p.x = f.midX() - b.width() / 2;
  if (ps & unsigned(ScrollPosition::Right)) p.x = f.maxX() - b.width();
  setContentOffset(clampOffset(p), animated);
}

// Only the first touch counts. The delegate can veto with false, and no answer means the item is
// highlighted.
void CollectionView::touchesBegan(const std::vector<Touch>& t) {
  if (t.empty() || !allowsSelection) return;
  auto ip = indexPathForItemAtPoint(t[0].locationInView(this));
  if (!ip) return;
  if (auto d = delegate.lock())
    if (auto ok = d->shouldHighlightItem(*this, *ip); ok && !*ok) return;
  highlighted_ = ip;
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(true);
}

// Counts as a tap only if the touch ends over the same item it began on.
void CollectionView::touchesEnded(const std::vector<Touch>& t) {
  if (!highlighted_) return;
  IndexPath ip = *highlighted_;
  highlighted_.reset();
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setHighlighted(false);
  auto at = indexPathForItemAtPoint(t[0].locationInView(this));
  if (at && *at == ip) tapped(ip);
}

void CollectionView::touchesCancelled(const std::vector<Touch>&) {
  if (!highlighted_) return;
  if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(false);
  highlighted_.reset();
}

// In multiple-selection mode, tapping a selected item deselects it. Otherwise the delegate may
// veto, and in single-selection mode every other selection is removed with a delegate notice
// before the tapped item is selected.
void CollectionView::tapped(const IndexPath& ip) {
  // Keeps the view alive across delegate callbacks that might release it.
  auto keep = self();
  auto d = delegate.lock();
  if (allowsMultipleSelection && selected_.count(ip)) {
    deselectItem(ip, true);
    if (d) d->didDeselectItem(*this, ip);
    return;
  }
  if (d)
    if (auto ok = d->shouldSelectItem(*this, ip); ok && !*ok) return;
  if (!allowsMultipleSelection) {
    auto old = selected_;
    for (auto& s : old)
      if (!(s == ip)) {
        deselectItem(s, true);
        if (d) d->didDeselectItem(*this, s);
      }
  }
  selectItem(ip, true, ScrollPosition::None);
  if (d) d->didSelectItem(*this, ip);
}

// ---------------------------------------------------------------------------------------
// Table view

TableViewCell::TableViewCell(Style style) : style_(style) {
  // The highlight view sits at index 0, behind the content view.
  setBackgroundColor(Color{1, 1, 1, 1});
  highlight_ = View::create();
  highlight_->setBackgroundColor(Color{0.85, 0.85, 0.85, 1});
  highlight_->setHidden(true);
  insertSubview(highlight_, 0);
}

// The separator is created once; later calls only restyle it.
void TableViewCell::setSeparator(bool visible, const Color& color, const EdgeInsets& inset) {
  if (!separator_) {
    separator_ = View::create();
    separator_->setUserInteractionEnabled(false);
    addSubview(separator_);
  }
  separator_->setHidden(!visible);
  separator_->setBackgroundColor(color);
  separatorInset_ = inset;
  setNeedsLayout();
}

// Created on first access. The returned reference is to the member, so repeated calls yield the
// same label.
const std::shared_ptr<Label>& TableViewCell::textLabel() {
  if (!text_) {
    text_ = Label::create();
    contentView()->addSubview(text_);
    setNeedsLayout();
  }
  return text_;
}

const std::shared_ptr<Label>& TableViewCell::detailTextLabel() {
  if (!detail_) {
    detail_ = Label::create();
    // Subtitle cells use a smaller detail font.
    detail_->setFont(Font::systemFont(style_ == Style::Subtitle ? 12 : 17));
    detail_->setTextColor(Color{0.56, 0.56, 0.58, 1});
    contentView()->addSubview(detail_);
    setNeedsLayout();
  }
  return detail_;
}

const std::shared_ptr<ImageView>& TableViewCell::imageView() {
  if (!image_) {
    image_ = std::make_shared<ImageView>();
    contentView()->addSubview(image_);
    setNeedsLayout();
  }
  return image_;
}

void TableViewCell::setAccessoryView(ViewPtr v) {
  if (accessoryView) accessoryView->removeFromSuperview();
  accessoryView = std::move(v);
  if (accessoryView) addSubview(accessoryView);
  setNeedsLayout();
}

void TableViewCell::setHighlighted(bool h) {
  CollectionViewCell::setHighlighted(h);
  // The highlight shows while the cell is highlighted or selected, unless the selection style is
  // None.
  highlight_->setHidden(!(h || isSelected()) || selectionStyle == SelectionStyle::None);
}

void TableViewCell::setSelected(bool s) {
  CollectionViewCell::setSelected(s);
  highlight_->setHidden(!(s || isHighlighted()) || selectionStyle == SelectionStyle::None);
}

// Lays out a 0.5-high separator at the bottom, the accessory on the right, an optional image on
// the left and the labels in between. Example: a width of 320 with a 20-wide accessory puts the
// accessory at x 285 and ends the content at 277; with no image the labels get 277 - 15 - 15 =
// 247.
void TableViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  Rect b = bounds();
  highlight_->setFrame(b);
  if (separator_) {
    separator_->setFrame({separatorInset_.left, b.height() - 0.5,
                          std::max(0.0, b.width() - separatorInset_.left - separatorInset_.right), 0.5});
    // Brought to the front so the full-size content view does not cover it.
    bringSubviewToFront(separator_.get());
  }
  double right = b.width();
  if (accessoryView) {
    Rect f = accessoryView->frame();
    accessoryView->setFrame({b.width() - 15 - f.width(), b.midY() - f.height() / 2, f.width(), f.height()});
    right = b.width() - 15 - f.width() - 8;
  }
  contentView()->setFrame({0, 0, right, b.height()});
  double x = 15;
  if (image_ && image_->image()) {
    Size s = image_->intrinsicContentSize();
    image_->setFrame({x, b.midY() - s.height / 2, s.width, s.height});
    x += s.width + 15;
  }
  double w = std::max(0.0, right - x - 15);
  // Subtitle cells stack the two labels around the vertical middle. Other styles give both labels
  // the full-height frame, with the detail right-aligned.
  if (style_ == Style::Subtitle && detail_) {
    if (text_) text_->setFrame({x, b.midY() - 20, w, 22});
    detail_->setFrame({x, b.midY() + 2, w, 16});
  } else {
    if (text_) text_->setFrame({x, 0, w, b.height()});
    if (detail_) {
      detail_->setTextAlignment(TextAlignment::Right);
      detail_->setFrame({x, 0, w, b.height()});
    }
  }
}

namespace {
// Stacks the rows as full-width strips in one column, starting below the table header and leaving
// room for the footer at the end.
class TableLayout : public CollectionViewLayout {
 public:
  explicit TableLayout(TableView* tv) : tv_(tv) {}
  void prepareLayout() override {
    rows_.clear();
    // The header's current height is read as it stands, before the table sets its width.
    double y = tv_->tableHeaderView ? tv_->tableHeaderView->frame().height() : 0;
    auto del = tv_->tableDelegate.lock();
    double w = tv_->bounds().width();
    for (int s = 0; s < tv_->numberOfSections(); ++s)
      for (int r = 0; r < tv_->numberOfItems(s); ++r) {
        double h = tv_->rowHeight;
        if (del)
          if (auto v = del->heightForRow(*tv_, {s, r})) h = *v;
        LayoutAttributes a;
        a.indexPath = {s, r};
        a.frame = {0, y, w, h};
        rows_.push_back(a);
        y += h;
      }
    // The footer is placed here by TableView::layoutSubviews.
    contentEnd_ = y;
    if (tv_->tableFooterView) y += tv_->tableFooterView->frame().height();
    size_ = {w, y};
  }
  Size collectionViewContentSize() const override { return size_; }
  // Rows of zero height never intersect, so they never get a cell.
  std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const override {
    std::vector<LayoutAttributes> out;
    for (auto& a : rows_)
      if (a.frame.intersects(r)) out.push_back(a);
    return out;
  }
  std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& ip) const override {
    for (auto& a : rows_)
      if (a.indexPath == ip) return a;
    return std::nullopt;
  }
  double contentEnd_ = 0;

 private:
  // Non-owning back pointer to the table it was built for.
  TableView* tv_;
  std::vector<LayoutAttributes> rows_;
  Size size_;
};
}  // namespace

// Forwards each collection call to the table's data source or delegate, locking the weak pointers
// on every call. Missing sources give no sections or rows.
class TableView::Adapter : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  explicit Adapter(TableView* tv) : tv_(tv) {}
  int numberOfSections(CollectionView&) override {
    auto ds = tv_->tableDataSource.lock();
    return ds ? ds->numberOfSections(*tv_) : 0;
  }
  int numberOfItems(CollectionView&, int s) override {
    auto ds = tv_->tableDataSource.lock();
    return ds ? ds->numberOfRows(*tv_, s) : 0;
  }
  CollectionViewCellPtr cellForItem(CollectionView&, const IndexPath& ip) override {
    auto ds = tv_->tableDataSource.lock();
    auto cell = ds ? ds->cellForRow(*tv_, ip) : nullptr;
    // The separator is restyled each time a cell is handed out, so table-level changes reach the
    // cells shown next. A fixed grey is used when no colour is set.
    if (cell)
      cell->setSeparator(tv_->separatorStyle == TableView::SeparatorStyle::SingleLine,
                         tv_->separatorColor.value_or(Color{0.78, 0.78, 0.8, 1}), tv_->separatorInset);
    return cell;
  }
  std::optional<bool> shouldHighlightItem(CollectionView&, const IndexPath& ip) override {
    auto d = tv_->tableDelegate.lock();
    // No delegate gives no answer, which the collection view treats as permission.
    return d ? d->shouldHighlightRow(*tv_, ip) : std::nullopt;
  }
  void didSelectItem(CollectionView&, const IndexPath& ip) override {
    if (auto d = tv_->tableDelegate.lock()) d->didSelectRow(*tv_, ip);
  }
  void didDeselectItem(CollectionView&, const IndexPath& ip) override {
    if (auto d = tv_->tableDelegate.lock()) d->didDeselectRow(*tv_, ip);
  }
  void willDisplayCell(CollectionView&, CollectionViewCell& cell, const IndexPath& ip) override {
    if (auto d = tv_->tableDelegate.lock())
      if (auto* tc = dynamic_cast<TableViewCell*>(&cell)) d->willDisplayCell(*tv_, *tc, ip);
  }

 private:
  TableView* tv_;
};

// The base constructor installs a FlowLayout, which the table layout replaces. dataSource and
// delegate are weak, so adapter_ is what keeps the adapter alive.
TableView::TableView() : CollectionView(nullptr) {
  setCollectionViewLayout(std::make_shared<TableLayout>(this));
  adapter_ = std::make_shared<Adapter>(this);
  dataSource = adapter_;
  delegate = adapter_;
  alwaysBounceVertical = true;
  setBackgroundColor(Color{1, 1, 1, 1});
}

// Row positions depend on the header height, so the layout must be prepared again.
void TableView::setTableHeaderView(ViewPtr v) {
  if (tableHeaderView) tableHeaderView->removeFromSuperview();
  tableHeaderView = std::move(v);
  if (tableHeaderView) addSubview(tableHeaderView);
  needsPrepare_ = true;
  setNeedsLayout();
}

void TableView::setTableFooterView(ViewPtr v) {
  if (tableFooterView) tableFooterView->removeFromSuperview();
  tableFooterView = std::move(v);
  if (tableFooterView) addSubview(tableFooterView);
  needsPrepare_ = true;
  setNeedsLayout();
}

// Returns null both when no cell could be made and when the registered cell is not a table cell.
TableViewCellPtr TableView::dequeueReusableCellForRow(const std::string& id, const IndexPath& ip) {
  auto c = dequeueReusableCell(id, ip);
  auto t = std::dynamic_pointer_cast<TableViewCell>(c);
  if (c && !t) KLOG_ERROR("table view: the cell registered for \"%s\" is not a table cell", id.c_str());
  return t;
}

// selected_ is an ordered set, so this gives the smallest selected index path.
std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *selected_.begin();
}

TableViewCellPtr TableView::cellForRow(const IndexPath& ip) {
  return std::dynamic_pointer_cast<TableViewCell>(cellForItem(ip));
}

// Gives an empty rect for rows the layout does not know.
Rect TableView::rectForRow(const IndexPath& ip) const {
  auto a = layout_->layoutAttributesForItem(ip);
  return a ? a->frame : Rect{};
}

// Runs the base layout first, so contentEnd_ reflects the rows just prepared. Header and footer
// keep their own heights but take the table's width.
void TableView::layoutSubviews() {
  CollectionView::layoutSubviews();
  double w = bounds().width();
  if (tableHeaderView) tableHeaderView->setFrame({0, 0, w, tableHeaderView->frame().height()});
  if (tableFooterView) {
    // The constructor installs a TableLayout as this view's layout.
    auto* l = static_cast<TableLayout*>(layout_.get());
    tableFooterView->setFrame({0, l->contentEnd_, w, tableFooterView->frame().height()});
  }
}

void TableView::tapped(const IndexPath& ip) { CollectionView::tapped(ip); }

}  // namespace kit
