// Host screens for the photo screen and the album road until the camera screen opens them:
//   "photo-edit"           pushes the photo screen over the sample portrait (a 3:4 crop), with
//                          the watermark setting on;
//   "photo-edit-original"  the same with "also save the unedited photo" switched on;
//   "album-road"           an album button on the album road: the album picker, then the
//                          album edit screen (the sample portrait is put in the album first, as
//                          "portrait.jpg");
//   "edit-base"            the edit base alone, given a bottom bar with a filter and a beauty
//                          button by the host (the part every edit screen shares);
//   "photo-edit-base"      the photo edit base alone over the portrait (picture and preview).
#include <filesystem>
#include <functional>

#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/PhotoLibrary.h>
#include <kit/UI.h>

#include "AppDelegate.h"
#include "ImageHelper.h"
#include "Services/ZRCameraSetting.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"
#include "edit/ZRAlbumEditViewController.h"
#include "edit/ZRPhotoViewController.h"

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
    ZRCameraSetting::sharedInstance().setAddWatermark(true);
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
    // The photo to pick, under a name of its own: the album's own writes are "IMG_*.jpg".
    const auto album = kit::PhotoLibrary::shared().albumDir();
    std::filesystem::create_directories(album);
    if (kit::PhotoLibrary::shared().fetchAssets().empty())
      if (auto photo = portrait(1536)) photo->writeJPEG(album / "portrait.jpg", 0.9);
    auto button = kit::Button::create(kit::Button::Type::System);
    button->setTitle("Album");
    button->accessibilityIdentifier = "album";
    button->setFrame({120, 300, 135, 44});
    std::weak_ptr<AlbumRoadHostScreen> weakSelf = std::static_pointer_cast<AlbumRoadHostScreen>(selfPtr());
    button->touchUpInside([weakSelf] {
      if (auto self = weakSelf.lock()) self->onAlbum();
    });
    view()->addSubview(button);
  }

  void onAlbum() { ZRAlbumEditViewController::presentAlbumPicker(selfPtr()); }
};

// Pushes `screen` once, when the host first appears.
class PushingHostScreen : public ZRViewController {
 public:
  explicit PushingHostScreen(std::function<kit::ViewControllerPtr()> make) : make_(std::move(make)) {}
  void viewDidAppear(bool animated) override {
    ZRViewController::viewDidAppear(animated);
    if (pushed_) return;
    pushed_ = true;
    navigationController()->pushViewController(make_(), false);
  }

 private:
  std::function<kit::ViewControllerPtr()> make_;
  bool pushed_ = false;
};

// The edit base with a white 100-point bottom bar holding "filters" and "beauty".
kit::ViewControllerPtr bareEditBase() {
  auto screen = kit::ViewController::make<ZREditBaseViewController>();
  auto v = screen->view();  // loads it: settings, bars, tips, shuffle
  auto bar = std::make_shared<kit::View>();
  bar->setBackgroundColor(kit::Color{1, 1, 1, 1});
  v->addSubview(bar);
  bar->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().right().bottom().equalTo(v);
    make.height().equalTo(100);
  });
  std::weak_ptr<ZREditBaseViewController> weak = screen;
  auto button = [&](const std::string& id, const char* image, ZREditStatus status, double x) {
    auto b = kit::Button::create();
    b->accessibilityIdentifier = id;
    b->setImage(kit::imageNamed(image), kit::StateNormal);
    b->setFrame({x, 30, 40, 40});
    b->touchUpInside([weak, status] {
      auto self = weak.lock();
      if (!self) return;
      self->enterEditStatus(self->editStatus() == status ? ZREditStatus::None : status);
    });
    bar->addSubview(b);
    return b;
  };
  screen->setFilterBtn(button("filters", "filter-normal", ZREditStatus::Filter, 280));
  screen->setBeautyBtn(button("beauty", "qiangdu－3", ZREditStatus::Beauty, 55));
  screen->setBottomBarView(bar);
  auto shuffle = screen->randomBtn();
  shuffle->makeConstraints([&](kit::ConstraintMaker& make) {
    make.width().height().equalTo(40);
    make.bottom().equalTo(bar->top()).offset(-15);
    make.right().equalTo(v->right()).offset(-15);
  });
  return screen;
}

kit::ViewControllerPtr barePhotoEditBase() {
  auto screen = kit::ViewController::make<ZRPhotoEditBaseViewController>();
  screen->setSourceImage(portrait(768));
  screen->view();
  screen->updateResult();
  return screen;
}

ZR_REGISTER_TEST_SCREEN("edit-base", [] { return std::make_shared<PushingHostScreen>(bareEditBase); });
ZR_REGISTER_TEST_SCREEN("photo-edit-base", [] { return std::make_shared<PushingHostScreen>(barePhotoEditBase); });
ZR_REGISTER_TEST_SCREEN("photo-edit", [] { return std::make_shared<PhotoEditHostScreen>(false); });
ZR_REGISTER_TEST_SCREEN("photo-edit-original", [] { return std::make_shared<PhotoEditHostScreen>(true); });
ZR_REGISTER_TEST_SCREEN("album-road", [] { return std::make_shared<AlbumRoadHostScreen>(); });

}  // namespace
