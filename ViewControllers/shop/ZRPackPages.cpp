/*
 * Builds the two pack pages on the shared ZRPackPageBase. ZRInstallPackPages wires the shop's
 * navigation hooks so that each one pushes a page onto the root navigation. buildFrame adds the
 * top bar and the bottom progress button, and playDownload runs the button's progress and marks
 * the pack downloaded. The filter page adds a strip of looks and a GPU preview that the edit
 * engine redraws whenever a look is tapped. The collage page shows a still preview. `group` must
 * be set before viewDidLoad, and buildFrame must run before the other setup steps because they
 * constrain to bar_ and bottomBtn_.
 */
#include "shop/ZRPackPages.h"

#include <cstdio>

#include <kit/Bundle.h>
#include <kit/Color.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/Router.h>
#include <kit/UI.h>

#include "Services/DataTracking.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRTopBarButton.h"
#include "views/ZRCreator.h"

namespace {
constexpr double kBottomButtonHeight = 60;
constexpr double kStripHeight = 100;
constexpr double kStripInset = 10;
constexpr double kCellTitleHeight = 16;
constexpr double kMarkGapAboveBottom = 18;
// The selected mark is a half-transparent tint; config applies it again on every reuse.
const kit::Color kMarkColor = kit::colorFromHexString("#0acda5").withAlpha(0.5);

// The "try" title: the "try_format" text with the pack's title for its one "%@".
std::string tryTitle(const std::string& packTitle) {
  std::string format = kit::Bundle::localizedString("try_format");
  // Only the first "%@" is replaced. For example, "Try %@" with "Vintage" gives "Try Vintage"; a
  // format without "%@" comes back unchanged.
  auto at = format.find("%@");
  if (at == std::string::npos) return format;
  return format.replace(at, 2, packTitle);
}

// The preview: the GPU view takes its pixel size at layout and draws its picture again at that
// size. It stays hidden until a frame of its laid-out size has arrived.
class PackPreviewView : public kit::GPUImageView {
 public:
  static std::shared_ptr<PackPreviewView> create() {
    auto view = std::make_shared<PackPreviewView>();
    view->accessibilityIdentifier = "preview";
    view->setHidden(true);
    std::weak_ptr<PackPreviewView> weak = view;
    // The handler holds the view weakly, so the view's own handler does not keep it alive.
    view->setFrameDeliveredHandler([weak] {
      auto self = weak.lock();
      if (!self) return;
      // Once shown, the view is never hidden again here, but it is asked to redraw on every
      // delivered frame.
      if (self->showsLaidOutFrame()) self->setHidden(false);
      self->setNeedsDisplay();
    });
    return view;
  }
  // The check compares pixels: bounds of 375 × 500 at a scale of 3 need a 1125 × 1500 frame.
  // Zero-sized bounds or no frame yet give false.
  bool showsLaidOutFrame() const {
    auto frame = currentFrame();
    const kit::Size size = bounds().size;
    return frame && size.width > 0 && size.height > 0 &&
           frame->width() == std::lround(size.width * kit::kScreenScale) &&
           frame->height() == std::lround(size.height * kit::kScreenScale);
  }
};

void pushOnRoot(const std::function<kit::NavigationController*()>& rootNavigation, const kit::ViewControllerPtr& page) {
  // rootNavigation is called at each push rather than at install time, so it gives whatever root
  // exists then. An empty function or a null result logs the problem and drops the page.
  auto* root = rootNavigation ? rootNavigation() : nullptr;
  if (!root) {
    KLOG_WARN("pack page: no root navigation to push onto");
    return;
  }
  root->pushViewController(page, true);
}
}  // namespace

void ZRInstallPackPages(std::function<kit::NavigationController*()> rootNavigation) {
  // Assigning replaces any hook installed earlier; rootNavigation is captured by value.
  ZRShopNavigation::openFilterGroup() = [rootNavigation](std::shared_ptr<ZRFilterGroup> group) {
    auto page = std::make_shared<ZRFilterGroupDownloadViewController>();
    page->group = std::move(group);
    pushOnRoot(rootNavigation, page);
  };
  ZRShopNavigation::openCollageGroup() = [rootNavigation](std::shared_ptr<ZRCollageGroup> group) {
    auto page = std::make_shared<ZRCollageGroupViewController>();
    page->group = std::move(group);
    pushOnRoot(rootNavigation, page);
  };
}

// ---------------------------------------------------------------------------------------
// ZRShopFilterCell

ZRShopFilterCell::ZRShopFilterCell() {
  const auto& content = contentView();
  thumbImageView_ = kit::ImageView::create();
  thumbImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  thumbImageView_->setClipsToBounds(true);
  content->addSubview(thumbImageView_);
  selectedImageView_ = kit::ImageView::create(kit::imageNamed("shop_filter_select"));
  selectedImageView_->setContentMode(kit::ContentMode::Center);
  selectedImageView_->setBackgroundColor(kMarkColor);
  selectedImageView_->setHidden(true);
  content->addSubview(selectedImageView_);
  filterTitleLabel_ = kit::Label::create();
  filterTitleLabel_->setFont(kit::Font::systemFont(12));
  filterTitleLabel_->setTextColor(kit::Color::white());
  filterTitleLabel_->setTextAlignment(kit::TextAlignment::Center);
  filterTitleLabel_->adjustsFontSizeToFitWidth = true;
  content->addSubview(filterTitleLabel_);
}

void ZRShopFilterCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  const kit::Rect b = contentView()->bounds();
  thumbImageView_->setFrame(b);
  // The tint covers all but the bottom 18 points, leaving the 16-point title visible. max keeps
  // the height from going negative on tiles shorter than 18.
  selectedImageView_->setFrame({0, 0, b.width(), std::max(0.0, b.height() - kMarkGapAboveBottom)});
  filterTitleLabel_->setFrame({0, b.height() - kCellTitleHeight, b.width(), kCellTitleHeight});
}

void ZRShopFilterCell::config(const ZRFilter& filter) {
  setBackgroundColor(filter.bgColor());
  filterTitleLabel_->setText(filter.title());
  thumbImageView_->setImage(filter.icon());
  selectedImageView_->setBackgroundColor(kMarkColor);
}

void ZRShopFilterCell::setSelected(bool selected) {
  // The mark follows the collection view's selection, not config.
  kit::CollectionViewCell::setSelected(selected);
  selectedImageView_->setHidden(!selected);
}

// ---------------------------------------------------------------------------------------
// Both pages

void ZRPackPageBase::buildFrame(const std::string& title, bool downloaded) {
  auto root = view();
  // A weak pointer stops the button's closure from keeping the page alive.
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  auto item = ZRAddTopBar(root, title, &bar_);
  ZRSetBackButton(*item, *this);

  bottomBtn_ = ZRProgressButton::create();
  bottomBtn_->accessibilityIdentifier = "download";
  bottomBtn_->doneString = tryTitle(title);
  bottomBtn_->startString = kit::Bundle::localizedString("download");
  bottomBtn_->processString = kit::Bundle::localizedString("downloading...");
  // done is set before _progress_updateUI, so an already downloaded pack shows the "try" title
  // straight away.
  bottomBtn_->done = downloaded;
  bottomBtn_->titleLabel()->setFont(kit::Font::systemFont(16));
  bottomBtn_->setTitleColor(kit::Color::white(), kit::StateNormal);
  bottomBtn_->_progress_updateUI();
  bottomBtn_->touchUpInside([weak] {
    if (auto self = std::dynamic_pointer_cast<ZRPackPageBase>(weak.lock())) self->onBottomBtn();
  });
  root->addSubview(bottomBtn_);
  bottomBtn_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().bottom().equalTo(root);
    make.height().equalTo(kBottomButtonHeight);
  });
}

void ZRPackPageBase::playDownload(std::function<bool()> markDownloaded) {
  // Touches stay off during the download animation and come back only in the finish block, and
  // only if the page still exists.
  view()->setUserInteractionEnabled(false);
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  bottomBtn_->processWithFinishBlock([weak, markDownloaded = std::move(markDownloaded)] {
    auto self = std::dynamic_pointer_cast<ZRPackPageBase>(weak.lock());
    if (!self) return;
    // An empty markDownloaded counts as stored. On failure the progress is cleared and done stays
    // false, so the next tap downloads again.
    const bool stored = !markDownloaded || markDownloaded();
    self->view()->setUserInteractionEnabled(true);
    if (stored) {
      self->bottomBtn_->done = true;
      return;
    }
    self->bottomBtn_->clearProgress();
    kit::AlertView::show(kit::Bundle::localizedString("download_fail_tip"), "", kit::Bundle::localizedString("OK"));
  });
}

// ---------------------------------------------------------------------------------------
// Filter pack page

void ZRFilterGroupDownloadViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  // Without a pack, the page keeps only the base view: no bar, no button, no event.
  if (!group) {
    KLOG_ERROR("filter pack page without a pack");
    return;
  }
  DataTracking::logEvent("filter_groupview_show");
  buildFrame(group->title(), group->downloaded());
  setupCollectionViewAboveBottomView(bottomBtn_);
  // The preview ends at the strip when the pack has looks, and at the button when it has none.
  kit::ViewPtr below = bottomBtn_;
  if (filterCollectionView_) below = filterCollectionView_;
  setupPreviewViewBelow(bar_, below);
}

void ZRFilterGroupDownloadViewController::setupCollectionViewAboveBottomView(const kit::ViewPtr& below) {
  // A pack without looks has nothing to show in a strip.
  if (group->filterArray().empty()) return;
  // The looks are copied into a shared vector owned by the data source, so the strip keeps the
  // list it had when it was built.
  auto filters = std::make_shared<std::vector<ZRFilterPtr>>(group->filterArray());
  filterDataSource_ = std::make_shared<ArrayDataSource<ZRFilter>>(
      filters, "ZRShopFilterCell", [filters](kit::CollectionViewCell& cell, const ZRFilterPtr& filter) {
        auto* tile = dynamic_cast<ZRShopFilterCell*>(&cell);
        if (!tile || !filter) return;
        tile->config(*filter);
        tile->accessibilityIdentifier = "look:" + filter->identifier();
      });
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  filterDelegate_ = std::make_shared<ArrayDataDelegate<ZRFilter>>(
      filterDataSource_, [weak](const ZRFilterPtr& filter, kit::CollectionViewCell*) {
        auto self = std::dynamic_pointer_cast<ZRFilterGroupDownloadViewController>(weak.lock());
        if (!self || !filter) return;
        DataTracking::logEvent("filter_group_previeweffect");
        // param_ is created in setupPreviewViewBelow, which viewDidLoad runs right after this, so
        // it exists before any tap.
        self->param_->setFilter(filter);
        if (self->engine_) self->engine_->updateToParam(self->param_);
      });

  filterCollectionView_ = ZRCreator::horizontalCollectionViewWithCellClass<ZRShopFilterCell>("ZRShopFilterCell");
  filterCollectionView_->dataSource = filterDataSource_;
  filterCollectionView_->delegate = filterDelegate_;
  filterCollectionView_->setBackgroundColor(kit::Color::clear());
  filterCollectionView_->setClipsToBounds(true);
  filterCollectionView_->contentInset = kit::EdgeInsets{0, kStripInset, 0, kStripInset};
  auto root = view();
  root->addSubview(filterCollectionView_);
  filterCollectionView_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().equalTo(root);
    make.bottom().equalTo(below->top());
    make.height().equalTo(kStripHeight);
  });
  // A 10-point inset on each side plus an offset of -10 starts the first tile 10 points from the
  // left edge.
  filterCollectionView_->setContentOffset({-kStripInset, 0}, false);
  filterCollectionView_->reloadData();
  // Selecting the first tile matches the first look that setupPreviewViewBelow loads into param_.
  filterCollectionView_->selectItem(kit::IndexPath::forItem(0), false, kit::ScrollPosition::None);
}

void ZRFilterGroupDownloadViewController::setupPreviewViewBelow(const kit::ViewPtr& above, const kit::ViewPtr& below) {
  auto root = view();
  const kit::Size screen = kit::Application::shared().screenSize();
  imageView_ = PackPreviewView::create();
  // This full-screen frame applies only until the constraints below are resolved.
  imageView_->setFrame({0, 0, screen.width, screen.height});
  imageView_->setBackgroundColor(kit::Color::clear());
  imageView_->setClearColor(kit::Color{0, 0, 0, 0});
  imageView_->setFillMode(1);  // aspect fit
  root->addSubview(imageView_);
  imageView_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(above->bottom());
    make.width().equalTo(root);
    make.left().equalTo(root);
    make.bottom().equalTo(below->top());
  });

  sourceImage_ = group->sampleImage();
  // Packs without a sample picture preview the bundled model photo.
  if (!sourceImage_) sourceImage_ = kit::imageNamed("shop_model.jpg");
  param_ = ZREditParam::create();
  // The engine gets a copy of param_ taken before the first look is set. The first look reaches
  // the engine only through the later updateToParam call.
  engine_ = ZRImageEditEngine::engineWithImage(sourceImage_, param_->copy(), imageView_->gpuView());
  if (!group->filterArray().empty()) param_->setFilter(group->filterArray().front());

  std::weak_ptr<kit::Responder> weak = weak_from_this();
  // The first frame comes a turn later, once the page is built.
  kit::DispatchQueue::global()->async([weak] {
    kit::onMain([weak] {
      auto self = std::dynamic_pointer_cast<ZRFilterGroupDownloadViewController>(weak.lock());
      if (self && self->engine_) self->engine_->updateToParam(self->param_);
    });
  });
}

void ZRFilterGroupDownloadViewController::onBottomBtn() {
  if (bottomBtn_->done) {
    // When the pack is downloaded, "try" opens the look currently in the preview, that is the last
    // one tapped or otherwise the first.
    const auto& filter = param_->filter();
    if (group->filterArray().empty() || !filter) {
      KLOG_WARN("filter pack without looks: nothing to try");
      return;
    }
    kit::Router::shared().open(ZRRouterHelper::useFilterURLWithID(filter->identifier()));
    DataTracking::logEvent("filter_group_apply");
    return;
  }
  DataTracking::logEvent("filter_group_download");
  downloadContent();
}

void ZRFilterGroupDownloadViewController::downloadContent() {
  // The closure holds the pack itself, so marking it downloaded does not depend on the page.
  auto pack = group;
  playDownload([pack] { return pack->markDownloaded(); });
}

// ---------------------------------------------------------------------------------------
// Collage pack page

void ZRCollageGroupViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  if (!group) {
    KLOG_ERROR("collage pack page without a pack");
    return;
  }
  DataTracking::logEvent("collage_groupview_show");
  buildFrame(group->title(), group->downloaded());

  auto root = view();
  previewView_ = kit::ImageView::create(group->previewImage());
  previewView_->setContentMode(kit::ContentMode::ScaleAspectFit);
  root->addSubview(previewView_);
  previewView_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(bar_->bottom());
    make.bottom().equalTo(bottomBtn_->top());
    make.left().right().equalTo(root);
  });
}

void ZRCollageGroupViewController::onBottomBtn() {
  if (bottomBtn_->done) {
    // The apply event is logged before the template check, so it is logged even when nothing
    // opens.
    DataTracking::logEvent("collage_group_apply");
    // Apply opens the pack's first template; a pack without templates has none to open.
    if (group->collages().empty() || !group->collages().front()) {
      KLOG_WARN("collage pack without templates: nothing to try");
      return;
    }
    kit::Router::shared().open(ZRRouterHelper::useCollageURLWithID(group->collages().front()->identifier()));
    return;
  }
  DataTracking::logEvent("collage_group_download");
  auto pack = group;
  // Like the filter page, a failed mark leaves the button ready to download again.
  playDownload([pack] { return pack->markDownloaded(); });
}
