/*
 * The album edit screen: albumEditScreen builds it for a loaded photo, and presentAlbumPicker runs
 * the road from the picker to it. viewDidLoad first lets the base class make the picture view and
 * the engine, then setupViews adds the bottom panel, the filter strip, the swipes on the picture
 * and the strength slider. Swipes, the strip and the slider only change param(); the base class
 * observes those settings and renders the preview on its queue. The beautified photo then replaces
 * the engine's source.
 */
#include "edit/ZRAlbumEditViewController.h"

#include <cmath>
#include <cstdio>

#include <kit/Bundle.h>
#include <kit/Log.h>

#include "Services/AppTheme.h"
#include "Services/ZRShell.h"
#include "ZRCameraHelper.h"
#include "edit/ZRImageFromURL.h"
#include "views/NolvaProgressIndicator.h"

namespace {

constexpr double kButtonSide = 40;
constexpr double kSliderGap = 10;
// The slider takes 80% of the view's width, but the high-priority cap wins on wide views: a
// 480-wide view gives 384, which is held to 320.
constexpr double kSliderShare = 0.8;
constexpr double kSliderMaxWidth = 320;
constexpr std::uint64_t kAlbumBeautyLevel = 2;

}  // namespace

std::shared_ptr<ZRAlbumEditViewController> ZRAlbumEditViewController::albumEditScreen(kit::ImagePtr photo) {
  // A null or too-thin photo gives nullptr, so the picker road shows its alert instead of pushing
  // an empty screen.
  if (!canEdit(photo)) return nullptr;
  auto screen = kit::ViewController::make<ZRAlbumEditViewController>();
  screen->setSourceImage(std::move(photo));
  auto p = ZREditParam::create();
  p->setBeautyLevel(kAlbumBeautyLevel);
  p->setFilterAdjustable(true);
  screen->setParam(p);
  return screen;
}

bool ZRAlbumEditViewController::canEdit(const kit::ImagePtr& photo) {
  // The bound is inclusive: 2048 x 8 passes and 2048 x 7 is refused.
  return photo && std::min(photo->width(), photo->height()) >= kMinPhotoSide;
}

void ZRAlbumEditViewController::presentAlbumPicker(const kit::ViewControllerPtr& presenter) {
  if (!presenter) return;
  auto picker = kit::ViewController::make<NoStatusBarUIImagePickerController>();
  std::weak_ptr<kit::ViewController> weakPresenter = presenter;
  picker->didFinishPicking = [weakPresenter](kit::ImagePickerController& picked, const kit::ImagePickerInfo& info) {
    picked.view()->setUserInteractionEnabled(false);  // one pick at a time
    NolvaProgressIndicator::start();
    const std::string url = info.referenceURL;
    // The load can block until the album lookup answers, so it runs on a global queue and only the
    // screen work returns to main.
    kit::DispatchQueue::global()->async([weakPresenter, url] {
      kit::ImagePtr photo = ZRImageFromURL::imageWithURL(url, ZRCameraHelper::maxOutputLength());
      kit::onMain([weakPresenter, photo] {
        auto presenter = weakPresenter.lock();
        // When the presenter is gone there is nothing to push or dismiss, so only the indicator is
        // stopped.
        if (!presenter) {
          NolvaProgressIndicator::stop();
          return;
        }
        auto screen = albumEditScreen(photo);
        // The edit screen goes on the stack under the picker, whose dismissal then uncovers
        // it: the presenter never shows in between.
        if (screen)
          if (auto* nav = presenter->navigationController()) nav->pushViewController(screen, true);
        // The picker is dismissed whether or not a screen was made, and the indicator stops only
        // when the dismissal ends.
        presenter->dismissViewController(true, [] { NolvaProgressIndicator::stop(); });
        if (!screen) {
          KLOG_WARN("album: the picked photo could not be loaded or is too thin to edit");
          kit::AlertView::show("", kit::Bundle::localizedString("photo_load_fail_tip"),
                               kit::Bundle::localizedString("OK"));
        }
      });
    });
  };
  presenter->presentViewController(picker, true);
}

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

void ZRAlbumEditViewController::viewDidLoad() {
  ZRPhotoEditBaseViewController::viewDidLoad();
  setupViews();
  // completeEdit writes the unedited photo only when originalSaved_ flips from false, so this
  // keeps the picked photo from being written again.
  setOriginalSaved(true);  // the picked photo is in the album already
  // The strip then calls filterDetailTapped on this screen when its selected filter is tapped
  // again.
  if (filterView()) filterView()->delegate = std::static_pointer_cast<ZRAlbumEditViewController>(selfPtr());
  view()->layoutIfNeeded();
  // This second source swap follows the one made in the base viewDidLoad; if that one is still
  // queued it is skipped, so the unbeautified photo is never uploaded.
  updateBeautyImage();
  updateResult();
  showWaterMark();
}

void ZRAlbumEditViewController::setupViews() {
  const kit::Size screen = kit::Application::shared().screenSize();
  auto v = view();
  // The button and gesture closures hold the screen weakly, so they never keep it alive after it
  // leaves.
  std::weak_ptr<ZRAlbumEditViewController> weakSelf = std::static_pointer_cast<ZRAlbumEditViewController>(selfPtr());

  // 1. Bottom panel with close and done.
  auto panel = std::make_shared<kit::View>();
  panel->setBackgroundColor(kit::Color{1, 1, 1, 1});
  v->addSubview(panel);
  panel->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().bottom().equalTo(v);
    make.height().equalTo(kPanelHeight);
  });
  auto closeBtn = kit::Button::create();
  closeBtn->accessibilityIdentifier = "close";
  closeBtn->setImage(kit::imageNamed("close－normal"), kit::StateNormal);
  closeBtn->setImage(kit::imageNamed("close－pressed"), kit::StateHighlighted);
  closeBtn->touchUpInside([weakSelf] {
    auto self = weakSelf.lock();
    if (auto* shell = self ? ZRShellOf(*self) : nullptr) shell->startOver();
  });
  panel->addSubview(closeBtn);
  closeBtn->makeConstraints([&](kit::ConstraintMaker& make) {
    make.width().height().equalTo(kButtonSide);
    make.centerY().equalTo(panel->centerY());
    make.left().equalTo(panel->left()).offset(kButtonInset);
  });
  auto doneBtn = kit::Button::create();
  doneBtn->accessibilityIdentifier = "done";
  doneBtn->setImage(kit::imageNamed("done－normal"), kit::StateNormal);
  doneBtn->setImage(kit::imageNamed("done－pressed"), kit::StateHighlighted);
  doneBtn->touchUpInside([weakSelf] {
    // Done always shares: the save runs without the busy indicator, and the share screen opens at
    // once.
    if (auto self = weakSelf.lock()) self->completeEdit(true);
  });
  panel->addSubview(doneBtn);
  doneBtn->makeConstraints([&](kit::ConstraintMaker& make) {
    make.width().height().equalTo(kButtonSide);
    make.centerY().equalTo(panel->centerY());
    make.right().equalTo(panel->right()).offset(-kButtonInset);
  });

  // 2. The filter strip, always shown.
  const double stripHeight = AppTheme::filterHeight();
  auto strip = ZRFilterContainerView::initWithParam(param());
  setFilterView(strip);
  strip->setEventNamePrefix("preview");
  // The strip sits directly above the panel: on a screen 640 high, with a strip 100 high and a
  // panel 64 high, its top is at 476.
  strip->setFrame({0, screen.height - stripHeight - kPanelHeight, screen.width, stripHeight});
  v->addSubview(strip);
  strip->_filterSelectionUpdated();

  // 3. The picture above the strip, with swipes for the filter.
  auto iv = imageView();
  iv->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(v->top());
    make.left().equalTo(v->left());
    make.width().equalTo(v->width());
    make.bottom().equalTo(strip->top());
  });
  iv->setUserInteractionEnabled(true);
  for (auto dir : {kit::SwipeDirection::Left, kit::SwipeDirection::Right}) {
    auto swipe = std::make_shared<kit::SwipeGestureRecognizer>([weakSelf](kit::GestureRecognizer& g) {
      if (auto self = weakSelf.lock()) self->_onSwipPreviewGesture(static_cast<kit::SwipeGestureRecognizer&>(g));
    });
    // There is one recognizer per direction, so in _onSwipPreviewGesture the recognizer's own
    // direction tells which way the swipe went.
    swipe->direction = static_cast<unsigned>(dir);
    iv->addGestureRecognizer(swipe);
  }

  // 4. No shuffle here.
  if (randomBtn()) randomBtn()->setHidden(true);

  // 5. The strength slider.
  auto p = param();
  auto slider = std::make_shared<kit::Slider>();
  setIntensitySlider(slider);
  slider->accessibilityIdentifier = "strength";
  slider->minimumValue = 0;
  slider->maximumValue = 1;
  // The slider shows only for a filter that can be adjusted; the base observer keeps this in step
  // when the filter changes.
  slider->setHidden(!(p->filter() && p->filter()->adjustable()));
  slider->setValue(p->filterIntensity());
  slider->setMinimumTrackImage(kit::resizableImage(kit::imageNamed("slider-1"), {0, 2, 0, 2}));
  slider->setMaximumTrackImage(kit::resizableImage(kit::imageNamed("slider-2"), {0, 2, 0, 2}));
  slider->setThumbImage(kit::imageNamed("sliderthumb"), kit::StateNormal);
  std::weak_ptr<kit::Slider> weakSlider = slider;
  slider->valueChanged([weakSelf, weakSlider] {
    auto self = weakSelf.lock();
    auto s = weakSlider.lock();
    if (!self || !s) return;
    auto settings = self->param();
    settings->setFilterIntensity(s->value());
    char text[16];
    // The fraction is truncated: an intensity of 0.756 shows "75%".
    std::snprintf(text, sizeof text, "%d%%", int(settings->filterIntensity() * 100));
    self->showTip(text);
  });
  v->addSubview(slider);
  slider->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(v->centerX());
    make.bottom().equalTo(strip->top()).offset(-kSliderGap);
    make.width().equalTo(v->width()).multipliedBy(kSliderShare);
    make.width().lessThanOrEqualTo(kSliderMaxWidth).priorityHigh();
  });
}

// ---------------------------------------------------------------------------------------------
// Actions

void ZRAlbumEditViewController::updateBeautyImage() {
  auto p = param();
  const kit::ImagePtr source = sourceImage();
  if (!p) return;
  // At level 5, or with no engine, the source photo is used unbeautified.
  if (p->beautyLevel() == 5 || !engine())
    imageAfterBeauty_ = source;
  else
    imageAfterBeauty_ = engine()->beautyImageFrom(source, p->beautyLevel());
  // The swap goes through the base class's preview queue, where a newer swap supersedes one not
  // yet run.
  setEngineSourceImage(imageAfterBeauty_);
}

void ZRAlbumEditViewController::_onSwipPreviewGesture(kit::SwipeGestureRecognizer& gesture) {
  auto p = param();
  if (!p) return;
  // Left moves to the next filter and right to the previous one; the base observer of "filter"
  // re-renders and updates the slider.
  if (gesture.direction == static_cast<unsigned>(kit::SwipeDirection::Left))
    p->nextFilter();
  else
    p->previousFilter();
}

void ZRAlbumEditViewController::filterDetailTapped() {
  auto p = param();
  auto slider = intensitySlider();
  if (!slider || !p) return;
  // The tap toggles the slider only for an adjustable filter; otherwise it stays hidden.
  if (p->filter() && p->filter()->adjustable())
    slider->setHidden(!slider->isHidden());
  else
    slider->setHidden(true);
}
