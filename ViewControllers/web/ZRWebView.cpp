#include "ZRWebView.h"

#include <algorithm>

#include <kit/Image.h>
#include <kit/Log.h>

namespace {
// Shares of the bar: the request going out, then the body as it arrives; 1 after layout.
constexpr double kStartedProgress = 0.1;
constexpr double kBodyShare = 0.8;
}  // namespace

// The page itself, as tall as the laid-out document; draws only what is asked for.
class ZRWebView::PageView : public kit::View {
 public:
  std::weak_ptr<ZRWebView> owner;
  bool hasCustomDrawing() const override { return true; }
  void draw(kit::GraphicsContext& ctx, const kit::Rect& rect) override {
    auto web = owner.lock();
    if (!web || !web->document_) return;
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
  auto tap = std::make_shared<kit::TapGestureRecognizer>([this](kit::GestureRecognizer& g) {
    tapped(g.locationInView(page_.get()));
  });
  page_->addGestureRecognizer(tap);
}

ZRWebView::~ZRWebView() { stopLoading(); }

std::any ZRWebView::valueForKey(const std::string& key) const {
  if (key == kEstimatedProgressKey) return estimatedProgress_;
  return {};
}

void ZRWebView::setEstimatedProgress(double p) {
  willChange(kEstimatedProgressKey);
  estimatedProgress_ = p;
  didChange(kEstimatedProgressKey);
}

void ZRWebView::loadURL(const std::string& url) {
  stopLoading();
  ++generation_;
  url_ = url;
  failed_ = false;
  message_->setHidden(true);
  page_->owner = std::static_pointer_cast<ZRWebView>(shared_from_this());
  setEstimatedProgress(0);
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
        if (!self || self->generation_ != generation || !self->loader_) return;
        double p = kStartedProgress + kBodyShare * fraction;
        if (p > self->estimatedProgress_) self->setEstimatedProgress(p);
      },
      [weak, generation](const zr::WebPageResult& result) {
        if (auto self = weak.lock()) self->finish(result, generation);
      });
}

void ZRWebView::stopLoading() {
  if (loader_) loader_->cancel();
  loader_.reset();
  for (auto& l : imageLoaders_) l->cancel();
  imageLoaders_.clear();
}

void ZRWebView::finish(const zr::WebPageResult& result, std::uint64_t generation) {
  if (generation != generation_) return;
  loader_.reset();
  if (!result.ok) {
    fail(result.error);
    return;
  }
  std::string base = result.finalURL.empty() ? url_ : result.finalURL;
  document_ = std::make_shared<zr::WebPageDocument>(zr::WebPageLoader::toUTF8(result.body, result.contentType), base);
  setContentOffset({0, 0});
  relayout(true);
  loadImages();
  setEstimatedProgress(1);
}

void ZRWebView::fail(const std::string& why) {
  KLOG_INFO("web page: cannot load (%s)", why.c_str());
  loader_.reset();
  failed_ = true;
  document_.reset();
  relayout(true);
  message_->setHidden(false);
}

void ZRWebView::loadImages() {
  if (!document_) return;
  std::weak_ptr<ZRWebView> weak = std::static_pointer_cast<ZRWebView>(shared_from_this());
  std::weak_ptr<zr::WebPageDocument> page = document_;
  for (const auto& src : document_->imageURLs()) {
    imageLoaders_.push_back(zr::WebPageLoader::start(src, limits_, nullptr, [weak, page, src](const zr::WebPageResult& r) {
      auto self = weak.lock();
      auto doc = page.lock();
      if (!self || !doc || self->document_ != doc || !r.ok) return;
      auto image = kit::Image::decodeData(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size());
      if (!image) return;
      doc->setImage(src, image);
      self->relayout(true);
    }));
  }
}

void ZRWebView::relayout(bool force) {
  kit::Rect b = bounds();
  double width = b.size.width;
  if (!force && width == laidOutWidth_) return;
  laidOutWidth_ = width;
  double height = document_ && width > 0 ? document_->layout(width, b.size.height) : 0;
  page_->setFrame({{0, 0}, {width, std::max(height, b.size.height)}});
  setContentSize({width, height});
  page_->setNeedsDisplay();
}

void ZRWebView::layoutSubviews() {
  kit::ScrollView::layoutSubviews();
  relayout(false);
  kit::Rect b = bounds();
  message_->setFrame({{16, b.origin.y + b.size.height / 2 - 20}, {std::max(0.0, b.size.width - 32), 40}});
}

void ZRWebView::tapped(kit::Point p) {
  if (!document_) return;
  std::string link = document_->linkAt(p.x, p.y);
  if (!link.empty()) loadURL(link);
}
