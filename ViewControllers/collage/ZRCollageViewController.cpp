/*
 * Shows a finished collage and lets the user pick a cell to retake, turn the border on or off, and
 * save or share. screenWithShots builds the screen and starts the composition in the background;
 * setImage receives the result and shows the cell controls. Taps on the root view are converted
 * into the image view's coordinates and go to onTapAt, which selects a cell or, on the already
 * selected one, asks the delegate to retake it. completeEdit joins the picture, the border and,
 * when the setting asks for it, the watermark, then saves or shares.
 */
#include "collage/ZRCollageViewController.h"

#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/UI.h>

#include "Services/AppTheme.h"
#include "Services/DataTracking.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRShell.h"
#include "Services/ZRTopBarButton.h"
#include "Services/ZRWatermark.h"
#include "ZRCameraHelper.h"
#include "ZRCollage.h"
#include "collage/ZRCollageBorderView.h"
#include "collage/ZRCollageComposer.h"
#include "collage/ZRCollageSelectedView.h"
#include "views/NolvaProgressIndicator.h"

namespace {
constexpr double kRetakeBandHeight = 40;
constexpr double kBorderButtonSize = 40;
constexpr double kCompleteButtonShare = 0.82;  // of the bottom bar's height
// Screens this high or lower get a square picture area; taller ones three wide by four high.
constexpr double kShortScreenHeight = 480;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

kit::ViewControllerPtr ZRCollageViewController::screenWithShots(
    const std::vector<ZRCollageShot>& shots, const std::shared_ptr<ZRCollage>& collage,
    std::weak_ptr<ZRCollageViewControllerDelegate> delegate) {
  auto screen = std::make_shared<ZRCollageViewController>();
  screen->setCollage(collage);
  screen->setCollageDelegate(std::move(delegate));
  // Without a template there is no composition and no progress indicator; the picture stays null,
  // so saving shows the failure alert.
  if (!collage) return screen;
  // composing_ tells the destructor whether the indicator is still running.
  screen->composing_ = true;
  NolvaProgressIndicator::start();
  std::weak_ptr<ZRCollageViewController> weak = screen;
  // The snapshot is taken now, on the calling thread, before the background work starts.
  ZRCollageComposer::composeAsync(ZRCollageComposer::snapshot(shots, *collage), [weak](kit::ImagePtr picture) {
    auto self = weak.lock();
    if (!self) return;  // its destructor stopped the indicator
    self->composing_ = false;
    NolvaProgressIndicator::stop();
    self->setImage(picture);
    // A null picture is still set, which keeps the cell controls hidden.
    if (!picture) {
      KLOG_ERROR("collage: the composition gave no picture");
      kit::AlertView::show(kit::Bundle::localizedString("collage_fail_tip"), "", kit::Bundle::localizedString("OK"));
    }
  });
  return screen;
}

ZRCollageViewController::~ZRCollageViewController() {
  if (composing_) NolvaProgressIndicator::stop();
  KLOG_DEBUG("collage: dealloc");
}

std::weak_ptr<ZRCollageViewController> ZRCollageViewController::weakSelf() {
  // This works only once the screen is owned by a shared pointer, as screenWithShots makes it.
  return std::static_pointer_cast<ZRCollageViewController>(shared_from_this());
}

void ZRCollageViewController::setImage(kit::ImagePtr image) {
  image_ = std::move(image);
  if (imageView_) imageView_->setImage(image_);
  // The cells take taps once there is a collage to retake cells of.
  for (const auto& cell : cellViews_) cell->setHidden(!image_);
}

void ZRCollageViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  addTopBar();
  addBottomBar();
  layoutScreen();
  // The border is shown only for templates that support it; otherwise both the border and its
  // button are hidden, so resultImage returns the bare collage.
  if (collage_ && collage_->supportBorder()) {
    showBorder(true);
  } else {
    showBorder(false);
    if (auto btn = borderBtn()) btn->setHidden(true);
  }
  // -1 means no selection, so the showSelected(0) on first appearance is not taken as a repeat.
  selectedIndex_ = -1;
  std::weak_ptr<ZRCollageViewController> weak = weakSelf();
  // The recognizer sits on the whole view, so taps outside the picture reach onTapAt and clear the
  // selection.
  view()->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& g) {
    auto self = weak.lock();
    if (self && self->imageView_) self->onTapAt(g.locationInView(self->imageView_.get()));
  }));
}

void ZRCollageViewController::addTopBar() {
  std::shared_ptr<kit::NavigationBar> bar;
  auto item = ZRAddTopBar(view(), "", &bar);
  topBarView_ = bar;
  auto back = ZRTopBarButton::backBtn();
  back->accessibilityIdentifier = "back";
  std::weak_ptr<ZRCollageViewController> weak = weakSelf();
  back->touchUpInside([weak] {
    DataTracking::logEvent("preview_click_back");
    auto self = weak.lock();
    // Back leads to the shell's startOver when there is a shell; otherwise the tap only logs the
    // event.
    if (auto* shell = self ? ZRShellOf(*self) : nullptr) shell->startOver();
  });
  ZR_setLeftBarButtonItem(*item, kit::BarButtonItem::withCustomView(back));
  auto share = ZRTopBarButton::shareBtn();
  share->accessibilityIdentifier = "share";
  share->touchUpInside([weak] {
    if (auto self = weak.lock()) self->completeEdit(true);
  });
  ZR_setRightBarButtonItem(*item, kit::BarButtonItem::withCustomView(share));
}

void ZRCollageViewController::addBottomBar() {
  // The picture area: the largest rectangle of the template's proportions in the container.
  containerView_ = kit::View::create();
  containerView_->setBackgroundColor(kit::Color{0, 0, 0, 0});
  view()->addSubview(containerView_);

  imageView_ = kit::ImageView::create(image_);
  imageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  imageView_->setUserInteractionEnabled(true);  // its cells are the tappable controls
  containerView_->addSubview(imageView_);
  borderView_ = ZRCollageBorderView::initWithCollage(collage_);
  imageView_->addSubview(borderView_);
  // Clear cells over the borders; the selection frame lives in its cell, so a tap anywhere on
  // the cell, band included, lands inside the cell's control.
  if (collage_) {
    for (std::size_t i = 0; i < collage_->imageCount(); ++i) {
      auto cell = kit::View::create();
      cell->accessibilityIdentifier = "collage-cell:" + std::to_string(i);
      cell->setBackgroundColor(kit::Color{0, 0, 0, 0});
      cell->setHidden(!image_);
      imageView_->addSubview(cell);
      cellViews_.push_back(cell);
    }
  }

  bottomBarView_ = kit::View::create();
  bottomBarView_->setBackgroundColor(kit::Color{1, 1, 1, 1});
  view()->addSubview(bottomBarView_);

  std::weak_ptr<ZRCollageViewController> weak = weakSelf();
  completeBtn_ = kit::Button::create();
  completeBtn_->accessibilityIdentifier = "save";
  completeBtn_->setBackgroundImage(kit::imageNamed("paizhao－normal"), kit::StateNormal);
  completeBtn_->setBackgroundImage(kit::imageNamed("paizhao－pressed"), kit::StateHighlighted);
  completeBtn_->setImage(kit::imageNamed("complete"), kit::StateNormal);
  completeBtn_->touchUpInside([weak] {
    if (auto self = weak.lock()) self->completeEdit(false);
  });
  bottomBarView_->addSubview(completeBtn_);

  auto border = kit::Button::create();
  border->accessibilityIdentifier = "border";
  border->setImage(kit::imageNamed("line－normal"), kit::StateNormal);
  border->setImage(kit::imageNamed("line-pressed"), kit::StateHighlighted);
  border->setImage(kit::imageNamed("line-pressed"), kit::StateSelected);
  border->touchUpInside([weak] {
    auto self = weak.lock();
    if (!self) return;
    DataTracking::logEvent("preview_click_filter");
    if (auto btn = self->borderBtn()) self->showBorder(!btn->isSelected());
  });
  bottomBarView_->addSubview(border);
  borderBtn_ = border;
}

// The screen's size is fixed: the frames are set once, top to bottom.
void ZRCollageViewController::layoutScreen() {
  const kit::Rect b = view()->bounds();
  const double screenHeight = kit::Application::shared().screenSize().height;
  // E.g. a 320-wide view on a 480-high screen gets a 320 × 320 area; a 375-wide view on a taller
  // screen gets 375 × 500.
  const double areaHeight = b.width() * (screenHeight <= kShortScreenHeight ? 1.0 : 4.0 / 3.0);
  containerView_->setFrame({0, AppTheme::topBarHeight(), b.width(), areaHeight});

  double w = b.width(), h = areaHeight;
  const double ratio = collage_ ? collage_->ratio() : 1.0;
  // Fitting example in a 375 × 500 area: ratio 1 gives 375 × 375, placed 62.5 down; ratio 2 gives
  // 750 > 500, so w = 250 and h = 500.
  if (ratio > 0) {
    if (w * ratio <= h)
      h = w * ratio;
    else
      w = h / ratio;
  }
  imageView_->setFrame({(b.width() - w) / 2, (areaHeight - h) / 2, w, h});
  borderView_->setFrame(imageView_->bounds());
  borderView_->setNeedsDisplay();
  layoutCells();

  const double barTop = AppTheme::topBarHeight() + areaHeight;
  // Clamped so that the bar never gets a negative height.
  const double barHeight = std::max(0.0, b.height() - barTop);
  bottomBarView_->setFrame({0, barTop, b.width(), barHeight});
  // E.g. a 100-high bar gets an 82-point square button, centred.
  const double side = barHeight * kCompleteButtonShare;
  completeBtn_->setFrame({(b.width() - side) / 2, (barHeight - side) / 2, side, side});
  if (auto btn = borderBtn()) {
    // In the middle of the space between the complete button and the bar's right edge.
    const double centreX = (completeBtn_->frame().maxX() + b.width()) / 2;
    btn->setFrame(
        {centreX - kBorderButtonSize / 2, (barHeight - kBorderButtonSize) / 2, kBorderButtonSize, kBorderButtonSize});
  }
}

kit::Rect ZRCollageViewController::cellFrame(std::size_t index) const {
  // This is reached only with a template: cell views exist only when collage_ was set, and onTapAt
  // checks it first.
  const kit::Rect u = collage_->frameForImageAt(index);
  const kit::Rect b = imageView_->bounds();
  return {u.x() * b.width(), u.y() * b.height(), u.width() * b.width(), u.height() * b.height()};
}

void ZRCollageViewController::layoutCells() {
  for (std::size_t i = 0; i < cellViews_.size(); ++i) cellViews_[i]->setFrame(cellFrame(i));
  if (selectedView_) {
    // The selection covers its cell's whole bounds and redraws, since where its band sits depends
    // on the height.
    selectedView_->setFrame(selectedView_->superview()->bounds());
    selectedView_->setNeedsDisplay();
  }
}

void ZRCollageViewController::viewDidAppear(bool animated) {
  ZRViewController::viewDidAppear(animated);
  // Only the first appearance selects the first cell; later appearances keep the current
  // selection.
  if (!firstFlag_) {
    firstFlag_ = true;
    showSelected(0);
  }
}

// ---------------------------------------------------------------------------------------------
// Actions

void ZRCollageViewController::showBorder(bool show) {
  if (auto btn = borderBtn()) btn->setSelected(show);
  if (borderView_) borderView_->setHidden(!show);
}

void ZRCollageViewController::showSelected(std::int64_t index) {
  // Asking for the current index again changes nothing; any index outside the cells is stored as
  // -1.
  if (index == selectedIndex_) return;
  if (selectedView_) selectedView_->removeFromSuperview();
  selectedView_ = nullptr;
  if (index >= 0 && std::size_t(index) < cellViews_.size()) {
    const kit::ViewPtr& cell = cellViews_[std::size_t(index)];
    selectedView_ = ZRCollageSelectedView::create(cell->bounds(), kRetakeBandHeight);
    cell->addSubview(selectedView_);
  } else {
    index = -1;
  }
  selectedIndex_ = index;
}

void ZRCollageViewController::onTapAt(kit::Point point) {
  if (!imageView_ || !collage_) return;
  // A tap outside the picture clears the selection.
  if (!imageView_->bounds().contains(point)) {
    showSelected(-1);
    return;
  }
  // A tap on the already selected cell asks for a retake instead of selecting it again; when the
  // delegate is gone, nothing happens.
  if (selectedView_ && selectedIndex_ >= 0 && cellFrame(std::size_t(selectedIndex_)).contains(point)) {
    if (auto delegate = collageDelegate_.lock()) delegate->shouldRetakePhotoAtIndex(std::size_t(selectedIndex_));
    return;
  }
  // The first cell whose frame holds the point is selected; a point on no cell clears the
  // selection.
  for (std::size_t i = 0; i < collage_->imageCount(); ++i) {
    if (cellFrame(i).contains(point)) {
      showSelected(std::int64_t(i));
      return;
    }
  }
  showSelected(-1);
}

kit::ImagePtr ZRCollageViewController::resultImage() const {
  if (!image_) return nullptr;
  // With the border hidden, the composed picture is returned as it is; otherwise the border
  // picture of the same size is drawn over the whole of it.
  if (!borderView_ || borderView_->isHidden()) return image_;
  const kit::Size size{image_->pointWidth(), image_->pointHeight()};
  return imageByAddwatermark(image_, borderView_->borderImageInSize(size), {0, 0, size.width, size.height});
}

kit::ImagePtr ZRCollageViewController::mergedImageOnMainImage(const kit::ImagePtr& picture,
                                                              const kit::ImagePtr& mark) const {
  if (!picture) return nullptr;
  // A mark with a zero side is skipped, because its height / width proportion below could not be
  // formed.
  if (!mark || mark->width() <= 0 || mark->height() <= 0) {
    KLOG_WARN("collage: no watermark picture; the collage is saved without it");
    return picture;
  }
  // The watermark goes to the bottom left unless the template embeds the emoji.
  const bool bottomLeft = !(collage_ && collage_->emojiEmbeded());
  const kit::Rect frame = ZRCameraHelper::waterMarkInFrame({0, 0, picture->pointWidth(), picture->pointHeight()},
                                                           double(mark->height()) / mark->width(), bottomLeft);
  return imageByAddwatermark(picture, mark, frame);
}

void ZRCollageViewController::completeEdit(bool share) {
  kit::ImagePtr picture = resultImage();
  if (!picture) {
    KLOG_ERROR("collage: no picture to save");
    kit::AlertView::show(kit::Bundle::localizedString("collage_fail_tip"), "", kit::Bundle::localizedString("OK"));
    return;
  }
  // The watermark is added only when the camera setting asks for it.
  if (ZRCameraSetting::sharedInstance().addWatermark())
    picture = mergedImageOnMainImage(picture, kit::imageNamed("水印"));
  if (share) {
    saveAndShareImage(picture);
    return;
  }
  // The alert outlives this screen: it shows over the camera, where startOver leads.
  saveImage(picture, [](bool ok, const std::string&) {
    if (!ok)
      kit::AlertView::show(kit::Bundle::localizedString("save_fail_tip"), "", kit::Bundle::localizedString("OK"));
  });
  // startOver runs right after the save starts, without waiting for its result.
  if (auto* shell = ZRShellOf(*this)) shell->startOver();
}
