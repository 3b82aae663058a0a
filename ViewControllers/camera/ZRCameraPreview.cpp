/*
 * Builds and drives the live camera preview's views: create puts a clipping container below the
 * top bar, with the GPU view inside it and an emoji view over that. layOut must then size the
 * container. The gesture, mask, emoji, flip, freeze and no-camera calls all act on these views.
 * lastPanY_ carries the pan position from one gesture callback to the next.
 */
#include "camera/ZRCameraPreview.h"

#include <vector>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/services/URLOpener.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/AppTheme.h"
#include "Services/ZRCameraGeometry.h"
#include "views/ZRCreator.h"

namespace {

// Length of the flip transition; the blur then fades over half of it.
constexpr double kFlipDuration = 0.6;  // seconds
// How long the still of the old picture stays over the preview at the start of a flip, in seconds.
constexpr double kFrozenFlipCover = 0.3;

}  // namespace

std::shared_ptr<ZRCameraPreview> ZRCameraPreview::create(const kit::ViewPtr& root, const kit::ViewPtr& topBar) {
  // The constructor is private, so the object is made with new inside this member instead of
  // make_shared.
  std::shared_ptr<ZRCameraPreview> preview(new ZRCameraPreview);
  preview->previewContainer_ = kit::View::create();
  preview->previewContainer_->setClipsToBounds(true);
  preview->previewContainer_->setBackgroundColor(kit::Color{0, 0, 0, 0});
  // Inserted below the top bar so the bar stays drawn over the picture.
  root->insertSubviewBelow(preview->previewContainer_, topBar.get());
  preview->previewView_ = std::make_shared<kit::GPUImageView>();
  preview->previewView_->setFillMode(2);
  preview->previewView_->accessibilityIdentifier = "preview";
  preview->previewContainer_->addSubview(preview->previewView_);
  preview->emojiView_ = std::make_shared<kit::ImageView>();
  preview->previewView_->addSubview(preview->emojiView_);
  return preview;
}

void ZRCameraPreview::layOut(const kit::ViewPtr& root, const kit::ViewPtr& topBar, bool smallScreen) {
  const kit::ViewPtr& container = previewContainer_;
  container->makeConstraints([&](kit::ConstraintMaker& make) {
    if (smallScreen) {
      make.centerX().equalTo(root);
      // On a small screen the container starts 9 points above the root's top edge.
      make.top().equalTo(root).offset(-9);
      make.width().equalTo(root);
    } else {
      make.top().equalTo(topBar->bottom());
      make.centerX().width().equalTo(root);
    }
    // Height is 4/3 of the width: a width of 375 gives a height of 500.
    make.height().equalTo(container->width()).multipliedBy(4.0 / 3);
  });
  previewView_->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(container); });
}

void ZRCameraPreview::addPreviewGesture(Gestures gestures) {
  // The gestures are moved into one shared, read-only copy that every recognizer's closure uses.
  auto actions = std::make_shared<const Gestures>(std::move(gestures));
  std::weak_ptr<ZRCameraPreview> weak = weak_from_this();
  previewView_->setUserInteractionEnabled(true);
  auto tap = std::make_shared<kit::TapGestureRecognizer>([actions](kit::GestureRecognizer&) { actions->tap(); });
  auto swipe = [actions](kit::SwipeDirection d) {
    auto g = std::make_shared<kit::SwipeGestureRecognizer>(
        [actions, d](kit::GestureRecognizer&) { actions->swipe(d == kit::SwipeDirection::Left); });
    g->direction = unsigned(d);
    return g;
  };
  auto left = swipe(kit::SwipeDirection::Left), right = swipe(kit::SwipeDirection::Right);
  auto pan = std::make_shared<kit::PanGestureRecognizer>([weak, actions](kit::GestureRecognizer& g) {
    auto self = weak.lock();
    if (!self) return;
    auto& p = static_cast<kit::PanGestureRecognizer&>(g);
    // The translation adds up from the start of the pan, so each step is the difference from the
    // value kept in lastPanY_.
    const double t = p.translationInView(self->previewView_.get()).y;
    if (g.state() == kit::GestureRecognizer::State::Began) {
      self->lastPanY_ = t;
    } else if (g.state() == kit::GestureRecognizer::State::Changed) {
      // A move from 100 to 80 on a preview 500 high gives delta −20 and reports 0.04 upwards.
      const double delta = t - self->lastPanY_;
      self->lastPanY_ = t;
      const double h = self->previewView_->bounds().height();
      // Skips steps while the preview has no height, which would otherwise mean dividing by zero.
      if (h > 0) actions->pan(-delta / h);
    }
  });
  // The pan waits for both swipes to fail, so a horizontal swipe is not also read as a pan.
  pan->requireToFail(left);
  pan->requireToFail(right);
  for (auto& g : std::vector<kit::GestureRecognizerPtr>{tap, left, right, pan}) previewView_->addGestureRecognizer(g);
}

kit::Rect ZRCameraPreview::previewMaskFrame(double ratio) const {
  // Uses the preview's current bounds, so the result depends on layout having run.
  return zr_camera::previewMaskFrame(ratio, previewView_->bounds().size);
}

void ZRCameraPreview::updatePreviewRatio(const kit::ImagePtr& cover, const kit::Rect& frame) {
  // Before layout the preview has no size, and a mask built then would be empty.
  if (previewView_->bounds().size == kit::Size{}) return;
  kit::Layer& layer = previewView_->layer();
  // The mask layer is made only once, with the bounds of that moment; later calls only replace its
  // contents.
  if (!layer.mask()) {
    auto mask = kit::Layer::create();
    mask->setFrame(previewView_->bounds());
    layer.setMask(mask);
  }
  layer.mask()->setContents(zr_camera::patternImage(cover, frame, previewView_->bounds()));
}

void ZRCameraPreview::showEmoji(const kit::ImagePtr& emoji, const kit::Rect& frame) {
  emojiView_->setImage(emoji);
  emojiView_->setHidden(false);
  emojiView_->setFrame(zr_camera::emojiFrame(frame));
}

void ZRCameraPreview::hideEmoji() {
  // Clears the image as well as hiding the view, so the image is not kept while hidden.
  emojiView_->setImage(nullptr);
  emojiView_->setHidden(true);
}

void ZRCameraPreview::flip(bool toBack) {
  // If no snapshot can be made, the flip runs without the still cover.
  auto frozen = previewView_->snapshotView();
  if (frozen) {
    frozen->setFrame(previewView_->bounds());
    previewView_->addSubview(frozen);
    // The still covers the first 0.3 of the 0.6 seconds of the flip, then removes itself.
    kit::afterOnMain(kFrozenFlipCover, [frozen] { frozen->removeFromSuperview(); });
  }
  auto blur = ZRCreator::blurView();
  blur->setFrame(previewView_->bounds());
  previewView_->addSubview(blur);
  // The constraints keep the blur matched to the preview if its size changes during the flip.
  blur->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(previewView_); });
  kit::AnimationOptions options;
  options.duration = kFlipDuration;
  options.transition =
      toBack ? kit::AnimationOptions::Transition::FlipFromLeft : kit::AnimationOptions::Transition::FlipFromRight;
  // The cover is held by the preview it lies on; the animations name it weakly, so one that never
  // ends (the screen gone first) keeps nothing alive.
  std::weak_ptr<kit::View> weakBlur = blur;
  // The blur fades over 0.3 seconds only after the flip ends and is then removed, so the whole
  // effect takes about 0.9 seconds.
  kit::View::transition(previewView_, options, nullptr, [weakBlur](bool) {
    kit::View::animate(
        kFlipDuration / 2,
        [weakBlur] {
          if (auto b = weakBlur.lock()) b->setAlpha(0);
        },
        [weakBlur](bool) {
          if (auto b = weakBlur.lock()) b->removeFromSuperview();
        });
  });
}

bool ZRCameraPreview::freeze() {
  // Any earlier still held in the member is replaced here.
  frozenPreview_ = previewView_->snapshotView();
  if (!frozenPreview_) return false;
  frozenPreview_->setFrame(previewView_->bounds());
  previewView_->addSubview(frozenPreview_);
  return true;
}

void ZRCameraPreview::unfreeze() {
  // When nothing is frozen, this only clears the member.
  if (frozenPreview_) frozenPreview_->removeFromSuperview();
  frozenPreview_ = nullptr;
}

void ZRCameraPreview::showNoCamera(const std::string& textKey) {
  // Logs on every call, including calls that only show the message again.
  KLOG_WARN("camera: no live picture (%s)", textKey.c_str());
  // The message is built once. Later calls only unhide it and keep the text of the first key.
  if (noCameraView_) {
    noCameraView_->setHidden(false);
    return;
  }
  noCameraView_ = kit::View::create();
  noCameraView_->setBackgroundColor(kit::Color{0.1, 0.1, 0.1, 1});
  previewContainer_->addSubview(noCameraView_);
  noCameraView_->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(previewContainer_); });
  auto label = kit::Label::create(kit::Bundle::localizedString(textKey));
  label->setTextColor(kit::Color{1, 1, 1, 1});
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setNumberOfLines(0);
  noCameraView_->addSubview(label);
  auto button = kit::Button::create();
  button->accessibilityIdentifier = "camera-privacy";
  button->setTitle(kit::Bundle::localizedString("camera_privacy_button"));
  button->setTitleColor(AppTheme::appColor());
  // Opens the system settings so camera access can be granted.
  button->touchUpInside([] { kit::URLOpener::openURL(kit::URLOpener::kSettingsURL); });
  noCameraView_->addSubview(button);
  label->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(noCameraView_);
    // The label sits 20 points above the centre, with 20 points of margin on each side.
    make.centerY().equalTo(noCameraView_).offset(-20);
    make.width().equalTo(noCameraView_).offset(-40);
  });
  button->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(noCameraView_);
    // The button hangs 16 points below the label, so a label that wraps onto several lines pushes
    // it down.
    make.top().equalTo(label->bottom()).offset(16);
  });
}
