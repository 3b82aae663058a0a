#include "edit/ZRPhotoEditBaseViewController.h"

#include <cstdio>
#include <map>

#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/PhotoLibrary.h>

#include "ImageHelper.h"
#include "Services/DataTracking.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRShell.h"
#include "Services/ZRWatermark.h"
#include "edit/ZRStillPictureView.h"
#include "views/NolvaProgressIndicator.h"

namespace {

// The screen's pixel size, read on the main thread that owns the application's state.
kit::Size screenPixels() {
  const kit::Application& app = kit::Application::shared();
  return {app.screenSize().width * app.screenScale(), app.screenSize().height * app.screenScale()};
}

// The picture the preview chain renders: at most the screen's pixel size (bound), which is all
// the view can show, so a settings change renders a fraction of a full-size photo. Saves start
// from the full-size photo, never from this one.
kit::ImagePtr previewSized(const kit::ImagePtr& image, kit::Size bound) {
  if (!image || image->scale() != 1 || image->orientation() != kit::ImageOrientation::Up) return image;
  const kit::Size full{double(image->width()), double(image->height())};
  const kit::Size fit = ImageHelper::fitSize(full, bound);
  if (fit.width >= full.width && fit.height >= full.height) return image;
  auto smaller = ImageHelper::imageFromImage(image, {{0, 0}, full}, fit, false);
  return smaller ? smaller : image;
}

// The outcome of a save's album writes; `original` is true when none was asked for.
struct AlbumWrites {
  bool edited = false;
  bool original = true;
};

void showSaveFailure() {
  kit::AlertView::show(kit::Bundle::localizedString("save_fail_tip"), "", kit::Bundle::localizedString("OK"));
}

// Writes the edited picture, then (when given, and only after it) the unedited photo, and
// calls `done` on the main thread. `pending` learns the edited picture's outcome. An unedited
// photo that is not written clears `originalSaved`, so the screen's next save writes it.
void writeToAlbum(kit::ImagePtr edited, kit::ImagePtr original, std::shared_ptr<std::atomic<bool>> originalSaved,
                  std::shared_ptr<ZRPendingSave> pending, const std::function<void(AlbumWrites)>& done) {
  kit::PhotoLibrary::shared().saveImage(std::move(edited), [=](const kit::PhotoLibrary::SaveResult& r) {
    if (!r.ok()) KLOG_ERROR("save: the album write failed: %s", r.error.c_str());
    pending->report(r.ok(), r.error);
    if (!r.ok() || !original) {
      if (original) originalSaved->store(false);
      done({r.ok(), !original});
      return;
    }
    kit::PhotoLibrary::shared().saveImage(original, [=](const kit::PhotoLibrary::SaveResult& o) {
      if (!o.ok()) {
        KLOG_ERROR("save: the unedited photo could not be written: %s", o.error.c_str());
        originalSaved->store(false);
      }
      done({true, o.ok()});
    });
  });
}

}  // namespace

ZRPhotoEditBaseViewController::ZRPhotoEditBaseViewController() = default;

ZRPhotoEditBaseViewController::~ZRPhotoEditBaseViewController() {
  if (processQueue_) processQueue_->cancelAllOperations();
}

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

void ZRPhotoEditBaseViewController::viewDidLoad() {
  ZREditBaseViewController::viewDidLoad();
  processQueue_ = std::make_shared<kit::OperationQueue>("zorvi.photo-edit.preview", 1);
  createImageView();
  auto iv = imageView();
  iv->setBackgroundColor(kit::Color{0, 0, 0, 0});
  iv->setClearColor(kit::Color{0, 0, 0, 0});
  view()->addSubview(iv);
  iv->setFillMode(1);  // aspect fit: the whole picture, letter-boxed
  iv->setLabelWhenShown("edited-picture");
  // The engine follows its own copy of the settings, told of changes by updateResult only. Its
  // picture comes through the queue like every later one, so a screen that replaces it at once
  // (the beautified photo) never scales and uploads the unedited one.
  engine_ = ZRImageEditEngine::engineWithImage(nullptr, param()->copy(), iv->gpuView());
  setEngineSourceImage(sourceImage());
  observeChanges();
}

void ZRPhotoEditBaseViewController::createImageView() {
  const kit::Size screen = kit::Application::shared().screenSize();
  auto iv = std::make_shared<ZRStillPictureView>();
  iv->setFrame({0, 0, screen.width, screen.height});
  imageView_.store(iv);
}

// ---------------------------------------------------------------------------------------------
// Observation

void ZRPhotoEditBaseViewController::observeChanges() {
  observe_ = std::make_shared<kit::Observer>(weak_from_this());
  std::weak_ptr<ZRPhotoEditBaseViewController> weakSelf =
      std::static_pointer_cast<ZRPhotoEditBaseViewController>(selfPtr());
  auto p = param();
  observe_->observe(p, std::vector<std::string>{"blur", "vignette", "brightness", "filterIntensity"}, kit::ObserveNew,
                    [weakSelf](const kit::Change&) {
                      if (auto self = weakSelf.lock()) self->updateResult();
                    });
  observe_->observe(p, "filter", kit::ObserveNew, [weakSelf](const kit::Change& c) {
    auto self = weakSelf.lock();
    if (!self) return;
    self->updateResult();
    if (auto slider = self->intensitySlider()) {
      auto f = c.get<ZRFilterPtr>();
      slider->setHidden(!(f && f->adjustable()));
      slider->setValue(self->param()->filterIntensity());
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Preview updates

void ZRPhotoEditBaseViewController::updateResult() {
  auto p = param();
  if (!engine_ || !p || !processQueue_) return;
  slot_->put(p->copy());
  for (auto& weakOp : pendingUpdates_)
    if (auto op = weakOp.lock(); op && !op->isExecuting()) op->cancel();
  pendingUpdates_.clear();
  auto engine = engine_;
  auto slot = slot_;
  auto count = renderCount_;
  auto op = processQueue_->addOperation([engine, slot, count] {
    if (ZREditParamPtr settings = slot->take()) {
      engine->updateToParam(settings);
      ++*count;
    }
  });
  pendingUpdates_.push_back(op);
}

void ZRPhotoEditBaseViewController::setEngineSourceImage(const kit::ImagePtr& image) {
  if (!engine_ || !processQueue_) return;
  auto engine = engine_;
  auto latest = latestSwap_;
  const int swap = ++*latest;
  // A swap that a newer one already follows on the queue is skipped (its picture would be
  // scaled and uploaded for nothing); the newer swap's own update comes after it.
  // Until the first render shows, the view shows the picture the render starts from.
  std::weak_ptr<ZRStillPictureView> weakView = std::dynamic_pointer_cast<ZRStillPictureView>(imageView());
  processQueue_->addOperation([engine, image, latest, swap, weakView, bound = screenPixels()] {
    if (swap != latest->load()) return;
    kit::ImagePtr sized = previewSized(image, bound);
    kit::onMain([weakView, sized] {
      if (auto view = weakView.lock()) view->setPlaceholder(sized);
    });
    engine->setSourceImage(sized);
  });
}

void ZRPhotoEditBaseViewController::waitForPreviewUpdates() {
  if (processQueue_) processQueue_->waitUntilAllOperationsAreFinished();
}

// ---------------------------------------------------------------------------------------------
// The save road

void ZRPhotoEditBaseViewController::completeEdit(bool share) {
  if (saving_) return;  // a plain save is in flight; the screen leaves or stays when it ends
  share_ = share;
  auto p = param();
  const kit::ImagePtr source = sourceImage();
  if (!engine_ || !p || !source) {
    KLOG_ERROR("save: no picture on this screen");
    return;
  }
  // The saved picture is the preview's: the same warp and smoothing (the preview's own
  // full-size picture when it is at hand), then the chain on the settings.
  kit::ImagePtr result = engine_->savedImageFrom(p, source);
  if (!result) result = engine_->savedImageFrom(p, source);
  if (!result) {
    KLOG_ERROR("save: the edited picture could not be made");
    showSaveFailure();
    return;
  }

  ZRCameraSetting& settings = ZRCameraSetting::sharedInstance();
  if (settings.addWatermark() && stampsWatermark()) result = mergedImageOnMainImage(result, kit::imageNamed("水印"));

  // The unedited photo follows the first edited picture of the screen, once. The decision is
  // taken now and the writes hold the photo itself, so it is written even when the screen is
  // gone by the time the album answers.
  const bool writeOriginal = settings.autoSaveOriginal() && !originalSaved_->exchange(true);
  auto pending = ZRPendingSave::create();
  if (share) {
    // The share screen tells how the edited picture fared; an alert tells of the unedited one.
    writeToAlbum(result, writeOriginal ? source : nullptr, originalSaved_, pending, [](AlbumWrites w) {
      if (w.edited && !w.original) showSaveFailure();
    });
  } else {
    // A plain save keeps the screen, under the busy indicator, until the album has answered:
    // the camera on success, else an alert and the photo still here to save or share again.
    saving_ = true;
    NolvaProgressIndicator::start();
    std::weak_ptr<ZRPhotoEditBaseViewController> weakSelf =
        std::static_pointer_cast<ZRPhotoEditBaseViewController>(selfPtr());
    writeToAlbum(result, writeOriginal ? source : nullptr, originalSaved_, pending, [weakSelf](AlbumWrites w) {
      NolvaProgressIndicator::stop();
      auto self = weakSelf.lock();
      if (self) self->saving_ = false;
      if (!w.edited || !w.original) {
        showSaveFailure();
        return;
      }
      // Back to the camera, unless something else was opened over the screen meanwhile.
      auto* nav = self ? self->navigationController() : nullptr;
      auto* shell = self ? ZRShellOf(*self) : nullptr;
      if (nav && nav->topViewController() == self && shell) shell->startOver();
    });
  }

  char strength[32];
  std::snprintf(strength, sizeof strength, "%.2f", p->filterIntensity());
  DataTracking::logEvent(
      "preview_click_save",
      DataTracking::Parameters{{"beauty_strength", DataTracking::valueFroBeautyLevel(p->beautyLevel())},
                               {"blur", p->blur() ? "1.0" : "0.0"},
                               {"vignette", p->vignette() ? "1.0" : "0.0"},
                               {"filter_name", p->filter() ? p->filter()->dtTitle() : std::string()},
                               {"filter_strength", strength},
                               {"save_origin", settings.autoSaveOriginal() ? "true" : "false"}});

  if (share) shareImage(result, pending);
}
