// Host screens for the photo screen and the album road until the camera screen opens them:
//   "photo-edit"           pushes the photo screen over the sample portrait (a 3:4 crop);
//   "photo-edit-original"  the same with "also save the unedited photo" switched on;
//   "album-road"           an album button that presents the album picker and, on a pick,
//                          loads the photo off the main thread and pushes the album edit
//                          screen (the sample portrait is put in the album first).
#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/PhotoLibrary.h>
#include <kit/UI.h>

#include "AppDelegate.h"
#include "ImageHelper.h"
#include "TestScreens.h"
#include "ZRAlbumEditViewController.h"
#include "ZRCameraSetting.h"
#include "ZRImageFromURL.h"
#include "ZRPhotoViewController.h"
#include "ZRViewController.h"

namespace {

// The sample portrait cropped to 3:4 around the face and scaled to `width` x 4/3 width.
kit::ImagePtr portrait(double width) {
  auto picture = kit::Image::decodeFile(kit::Bundle::resourceDir() / "astronaut.png");
  if (!picture) return nullptr;
  return ImageHelper::imageFromImage(picture, {64, 0, 384, 512}, {width, width * 4 / 3}, false);
}

class PhotoEditHostScreen : public ZRViewController {
 public:
  explicit PhotoEditHostScreen(bool saveOriginal) : saveOriginal_(saveOriginal) {}
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto label = kit::Label::create("host");
    label->setFrame({20, 300, 335, 40});
    view()->addSubview(label);
  }
  void viewDidAppear(bool animated) override {
    ZRViewController::viewDidAppear(animated);
    if (pushed_) return;
    pushed_ = true;
    ZRCameraSetting::sharedInstance().setAutoSaveOriginal(saveOriginal_);
    auto settings = ZREditParam::create();
    auto screen = ZRPhotoViewController::photoScreen(portrait(768), settings->copy());
    navigationController()->pushViewController(screen, false);
  }

 private:
  bool saveOriginal_;
  bool pushed_ = false;
};

class AlbumRoadHostScreen : public ZRViewController {
 public:
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    if (kit::PhotoLibrary::shared().fetchAssets().empty())
      kit::PhotoLibrary::shared().saveImageNow(portrait(1536));
    auto button = kit::Button::create(kit::Button::Type::System);
    button->setTitle("Album");
    button->accessibilityIdentifier = "album";
    button->setFrame({120, 300, 135, 44});
    std::weak_ptr<AlbumRoadHostScreen> weakSelf =
        std::static_pointer_cast<AlbumRoadHostScreen>(selfPtr());
    button->touchUpInside([weakSelf] {
      if (auto self = weakSelf.lock()) self->onAlbum();
    });
    view()->addSubview(button);
  }

  void onAlbum() {
    auto picker = kit::ViewController::make<NoStatusBarUIImagePickerController>();
    std::weak_ptr<AlbumRoadHostScreen> weakSelf =
        std::static_pointer_cast<AlbumRoadHostScreen>(selfPtr());
    picker->didFinishPicking = [weakSelf](kit::ImagePickerController& p, const kit::ImagePickerInfo& info) {
      p.view()->setUserInteractionEnabled(false);
      const std::string url = info.referenceURL;
      kit::DispatchQueue::global()->async([weakSelf, url] {
        kit::ImagePtr photo = ZRImageFromURL::imageWithURL(url, 2048);
        auto screen = ZRAlbumEditViewController::albumEditScreen(photo);
        kit::onMain([weakSelf, screen] {
          auto self = weakSelf.lock();
          if (!self) return;
          self->dismissViewController(true);
          if (screen)
            self->navigationController()->pushViewController(screen, true);
          else
            kit::AlertView::show("", "This photo cannot be loaded.", "OK");
        });
      });
    };
    presentViewController(picker, true);
  }
};

ZR_REGISTER_TEST_SCREEN("photo-edit", [] { return std::make_shared<PhotoEditHostScreen>(false); });
ZR_REGISTER_TEST_SCREEN("photo-edit-original", [] { return std::make_shared<PhotoEditHostScreen>(true); });
ZR_REGISTER_TEST_SCREEN("album-road", [] { return std::make_shared<AlbumRoadHostScreen>(); });

}  // namespace
