/*
 * Shows one web page in a scroll view. loadURL starts a WebPageLoader, and finish hands the body
 * to a work queue for charset conversion, parsing and a first layout. show then installs the
 * document on the main thread and starts its pictures, a few at a time. A generation counter,
 * bumped by stopLoading, is captured by every callback so that results of an older load are
 * dropped. Each picture is judged from its header against a per-picture limit and a per-page pixel
 * budget, then decoded on the work queue, with relayouts coalesced per main-loop turn.
 */
#include "web/ZRWebView.h"

#include <algorithm>

#include <kit/Image.h>
#include <kit/Log.h>
#include <kit/services/Ads.h>

namespace {
// Shares of the bar: the request going out, then the body as it arrives; 1 after layout.
constexpr double kStartedProgress = 0.1;
// With half the body in, the bar shows 0.1 + 0.8 × 0.5 = 0.5; it reaches 0.9 with the whole body
// and 1 in show.
constexpr double kBodyShare = 0.8;
}  // namespace

// The page itself, as tall as the laid-out document; draws only what is asked for.
class ZRWebView::PageView : public kit::View {
 public:
  // Weak, because the web view already holds the page view.
  std::weak_ptr<ZRWebView> owner;
  bool hasCustomDrawing() const override { return true; }
  void draw(kit::GraphicsContext& ctx, const kit::Rect& rect) override {
    auto web = owner.lock();
    if (!web || !web->document_) return;
    // Only the rect being redrawn is drawn from the document.
    web->document_->draw(ctx.cairo(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  }
};

ZRWebView::ZRWebView() {
  setBackgroundColor(kit::Color::white());
  page_ = std::make_shared<PageView>();
  addSubview(page_);
  message_ = kit::Label::create(kCannotLoadText);
  message_->setTextAlignment(kit::TextAlignment::Center);
  message_->setTextColor(kit::Color::rgba(0.36, 0.36, 0.36));
  message_->setFont(kit::Font::systemFont(16));
  message_->setHidden(true);
  addSubview(message_);
  auto tap = std::make_shared<kit::TapGestureRecognizer>(
      [this](kit::GestureRecognizer& g) { tapped(g.locationInView(page_.get())); });
  page_->addGestureRecognizer(tap);
}

ZRWebView::~ZRWebView() { stopLoading(); }

std::any ZRWebView::valueForKey(const std::string& key) const {
  // The only key answered; any other key gives an empty value.
  if (key == kEstimatedProgressKey) return estimatedProgress_;
  return {};
}

void ZRWebView::setEstimatedProgress(double p) {
  // Observers of the key are notified around the change.
  willChange(kEstimatedProgressKey);
  estimatedProgress_ = p;
  didChange(kEstimatedProgressKey);
}

void ZRWebView::loadURL(const std::string& url) {
  // Stopping first bumps the generation, so every callback of the previous load is ignored.
  stopLoading();
  url_ = url;
  failed_ = false;
  message_->setHidden(true);
  // Set here rather than in the constructor, where shared_from_this is not yet usable.
  page_->owner = std::static_pointer_cast<ZRWebView>(shared_from_this());
  setEstimatedProgress(0);
  // Resolving the address against itself yields an empty string unless it is http or https.
  std::string target = zr::WebPageDocument::resolveWebURL(url, url);
  if (target.empty()) {
    fail("not an http or https address");
    return;
  }
  setEstimatedProgress(kStartedProgress);
  std::weak_ptr<ZRWebView> weak = std::static_pointer_cast<ZRWebView>(shared_from_this());
  std::uint64_t generation = generation_;
  loader_ = zr::WebPageLoader::start(
      target, limits_,
      [weak, generation](double fraction) {
        auto self = weak.lock();
        // Once finish has reset loader_, late progress posts are ignored.
        if (!self || self->generation_ != generation || !self->loader_) return;
        double p = kStartedProgress + kBodyShare * fraction;
        // The bar never moves backwards.
        if (p > self->estimatedProgress_) self->setEstimatedProgress(p);
      },
      [weak, generation](const zr::WebPageResult& result) {
        if (auto self = weak.lock()) self->finish(result, generation);
      });
}

void ZRWebView::stopLoading() {
  ++generation_;  // a parse or picture still under way is dropped when it comes back
  if (loader_) loader_->cancel();
  loader_.reset();
  parsing_ = false;
  // A cancelled fetch delivers nothing, and a done callback already queued finds its id gone from
  // the cleared map.
  for (auto& [id, fetch] : pictureFetches_) fetch->cancel();
  pictureFetches_.clear();
  pendingPictures_.clear();
}

std::shared_ptr<kit::DispatchQueue> ZRWebView::workQueue() const {
  return workQueue_ ? workQueue_ : kit::DispatchQueue::global();
}

void ZRWebView::finish(const zr::WebPageResult& result, std::uint64_t generation) {
  // A result from an older load is dropped.
  if (generation != generation_) return;
  loader_.reset();
  if (!result.ok) {
    fail(result.error);
    return;
  }
  parsing_ = true;
  // Relative links and pictures resolve against the address reached after redirects.
  std::string base = result.finalURL.empty() ? url_ : result.finalURL;
  // The bounds are read now, since the work queue does not touch the view; the page is laid out at
  // this width.
  kit::Rect b = bounds();
  std::weak_ptr<ZRWebView> weak = std::static_pointer_cast<ZRWebView>(shared_from_this());
  workQueue()->async([weak, generation, body = result.body, type = result.contentType, base, width = b.size.width,
                      height = b.size.height] {
    auto page = std::make_shared<zr::WebPageDocument>(zr::WebPageLoader::toUTF8(body, type), base);
    // No layout for a refused page or while the view has no width yet.
    if (page->refusal().empty() && width > 0) page->layout(width, height);
    kit::onMain([weak, page, width, generation] {
      if (auto self = weak.lock()) self->show(page, width, generation);
    });
  });
}

void ZRWebView::show(const std::shared_ptr<zr::WebPageDocument>& page, double laidOutWidth, std::uint64_t generation) {
  if (generation != generation_) return;
  parsing_ = false;
  if (!page->refusal().empty()) {
    fail(page->refusal());
    return;
  }
  document_ = page;
  // Each document gets a fresh budget; fetches hold their own pointer to it, so a late refund
  // never reaches the next page's budget.
  pictureBudget_ = std::make_shared<std::atomic<long>>(kMaxPagePicturePixels);
  setContentOffset({0, 0});
  // The background layout is reused only if the view's width has not changed since.
  if (laidOutWidth > 0 && laidOutWidth == bounds().size.width) {
    laidOutWidth_ = laidOutWidth;
    placePage(document_->height());
  } else {
    relayout(true);
  }
  loadImages();
  setEstimatedProgress(1);
}

void ZRWebView::fail(const std::string& why) {
  KLOG_INFO("web page: cannot load (%s)", why.c_str());
  loader_.reset();
  parsing_ = false;
  failed_ = true;
  document_.reset();
  // With no document, relayout gives the content a height of zero.
  relayout(true);
  message_->setHidden(false);
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {
// A JPEG's size may come after other header segments; past this many bytes without it, refused.
constexpr std::size_t kMaxPictureHeaderBytes = 256 * 1024;

// Takes pixels from a page's budget; false when too few are left.
bool takePixels(std::atomic<long>& budget, long pixels) {
  // If another thread changes the budget, compare_exchange_weak reloads left and the check is
  // repeated; of two 60-pixel requests on 100 left, only one succeeds.
  long left = budget.load();
  do {
    if (left < pixels) return false;
  } while (!budget.compare_exchange_weak(left, left - pixels));
  return true;
}
}  // namespace

void ZRWebView::loadImages() {
  if (!document_) return;
  // Every picture is queued, and startPictureFetches keeps at most kMaxPictureFetches running.
  for (const auto& src : document_->imageURLs()) pendingPictures_.push_back(src);
  startPictureFetches();
}

void ZRWebView::startPictureFetches() {
  while (pictureFetches_.size() < kMaxPictureFetches && !pendingPictures_.empty()) {
    std::string src = std::move(pendingPictures_.front());
    pendingPictures_.pop_front();
    fetchPicture(src);
  }
}

void ZRWebView::fetchPicture(const std::string& src) {
  // The id keys pictureFetches_, and its absence later tells a callback that loading was stopped.
  const std::uint64_t id = ++lastPictureFetch_;
  auto budget = pictureBudget_;
  // Holds what is refunded if the picture fails later.
  auto taken = std::make_shared<std::atomic<long>>(0);  // pixels this picture took from the budget
  // On the transfer thread: the size from the header, before the body.
  auto check = [budget, taken](const std::string& body, bool complete) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    // Once 8 bytes are in, an unrecognised format is refused; a shorter body waits for more.
    if (body.size() >= 8 && kit::Image::sniff(bytes, body.size()) == kit::ImageFileType::Unknown)
      return zr::BodyVerdict::kRefuse;
    long width = 0, height = 0;
    // With no size found yet, the check waits, unless the body is complete or past the header
    // limit.
    if (!kit::adPictureSize(bytes, body.size(), width, height))
      return complete || body.size() > kMaxPictureHeaderBytes ? zr::BodyVerdict::kRefuse : zr::BodyVerdict::kNeedMore;
    // The division keeps width × height from being computed before it is known to fit the limit.
    if (width <= 0 || height <= 0 || width > kMaxPicturePixels / height) {
      KLOG_INFO("web page: a picture of %ldx%ld pixels refused", width, height);
      return zr::BodyVerdict::kRefuse;
    }
    // The page budget is shared by fetches running on several threads, hence the atomic.
    if (!takePixels(*budget, width * height)) {
      KLOG_INFO("web page: the page's pictures are over their budget; one refused");
      return zr::BodyVerdict::kRefuse;
    }
    *taken = width * height;
    return zr::BodyVerdict::kAccept;
  };
  std::weak_ptr<ZRWebView> weak = std::static_pointer_cast<ZRWebView>(shared_from_this());
  std::weak_ptr<zr::WebPageDocument> page = document_;
  auto done = [weak, page, src, id, budget, taken](const zr::WebPageResult& r) {
    auto self = weak.lock();
    // erase finds nothing when stopLoading has cleared the map.
    if (!self || self->pictureFetches_.erase(id) == 0) return;  // stopped meanwhile
    // This fetch's slot is now free for the next pending picture.
    self->startPictureFetches();
    // A failed fetch, or one for a page that was replaced, returns its pixels.
    if (!r.ok || page.lock() != self->document_) {
      *budget += taken->load();
      return;
    }
    self->workQueue()->async([weak, page, src, body = r.body, budget, taken] {
      auto image = kit::Image::decodeData(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
      // An image that decodes larger than its header declared is dropped and its pixels refunded.
      if (image && static_cast<long>(image->width()) * image->height() > taken->load()) image = nullptr;
      if (!image) *budget += taken->load();
      if (!image) return;
      kit::onMain([weak, page, src, image] {
        auto self = weak.lock();
        auto doc = page.lock();
        if (!self || !doc || self->document_ != doc) return;
        doc->setImage(src, image);
        // The new picture can change the layout, so a coalesced relayout is asked for.
        self->setNeedsPageLayout();
      });
    });
  };
  // Pictures report no progress, but they do get the header check.
  pictureFetches_[id] = zr::WebPageLoader::start(src, limits_, nullptr, std::move(done), std::move(check));
}

// One layout for all the pictures that arrive in one turn of the main loop.
void ZRWebView::setNeedsPageLayout() {
  // One relayout is already posted for this turn.
  if (pageLayoutPosted_) return;
  pageLayoutPosted_ = true;
  std::weak_ptr<ZRWebView> weak = std::static_pointer_cast<ZRWebView>(shared_from_this());
  kit::onMain([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->pageLayoutPosted_ = false;
    self->relayout(true);
  });
}

// ---------------------------------------------------------------------------------------------
// Layout

void ZRWebView::relayout(bool force) {
  double width = bounds().size.width;
  // Unless forced, layout runs again only when the width has changed.
  if (!force && width == laidOutWidth_) return;
  laidOutWidth_ = width;
  placePage(document_ && width > 0 ? document_->layout(width, bounds().size.height) : 0);
}

void ZRWebView::placePage(double height) {
  kit::Rect b = bounds();
  // The page view is at least as tall as the view, while the content size keeps the document's
  // real height for scrolling.
  page_->setFrame({{0, 0}, {b.size.width, std::max(height, b.size.height)}});
  setContentSize({b.size.width, height});
  page_->setNeedsDisplay();
}

void ZRWebView::layoutSubviews() {
  kit::ScrollView::layoutSubviews();
  relayout(false);
  kit::Rect b = bounds();
  // bounds().origin.y follows the scroll offset, so the message stays centred in the visible area,
  // 16 points from each side.
  message_->setFrame({{16, b.origin.y + b.size.height / 2 - 20}, {std::max(0.0, b.size.width - 32), 40}});
}

void ZRWebView::tapped(kit::Point p) {
  if (!document_) return;
  std::string link = document_->linkAt(p.x, p.y);
  // A tapped link replaces this page in the same view.
  if (!link.empty()) loadURL(link);
}
