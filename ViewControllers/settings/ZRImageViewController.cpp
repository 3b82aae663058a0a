/*
 * Builds the promotion pop-up in viewDidLoad. A rounded white card holds the picture, the badge
 * and the install button, and a caption tab sits above it. The card's height comes from its
 * content: it runs from 10 points above the picture to 10 points below the button. A tap on the
 * root view closes the pop-up. The picture is decoded on a global queue and set on the main queue,
 * and only while its view still exists.
 */
#include "settings/ZRImageViewController.h"

#include <kit/Bundle.h>
#include <kit/Collections.h>
#include <kit/Dispatch.h>
#include <kit/Image.h>
#include <kit/Log.h>
#include <kit/services/URLOpener.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/AppSetting.h"
#include "Services/AppTheme.h"

namespace {
constexpr double kInset = 10;
constexpr double kCornerRadius = 10;
// For example, a 375-point screen gives a 355-point card and a 335-point picture that is about 176
// points high.
constexpr double kPictureRatio = 10.0 / 19.0;  // height / width
constexpr double kBadgeLeft = 20;
constexpr double kButtonHeight = 40;
constexpr double kButtonFontSize = 17;
constexpr double kTabWidth = 130;
constexpr double kTabHeight = 40;

// The badge is a 2x interface picture; read without the picture cache.
kit::ImagePtr loadBadge() {
  // The file name is kBadgeName plus the 2x suffix. If the resource is missing, the badge gets no
  // image.
  auto path = kit::Bundle::pathForResource(std::string(ZRImageViewController::kBadgeName) + "@2x.png");
  return path ? kit::Image::scale2ImageAtPath(path->string()) : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and view set-up

void ZRImageViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(kit::Color{0.7, 0.7, 0.7, 0.5});

  card_ = kit::createWithBlock<kit::View>([](kit::View& v) {
    v.setBackgroundColor(kit::Color::white());
    v.layer().setCornerRadius(kCornerRadius);
    // The card clips its contents, so the picture's corners follow the card's rounding.
    v.setClipsToBounds(true);
  });
  card_->accessibilityIdentifier = "kestro-card";
  root->addSubview(card_);

  picture_ = kit::createWithBlock<kit::ImageView>([](kit::ImageView& v) {
    v.setContentMode(kit::ContentMode::ScaleAspectFill);
    v.setClipsToBounds(true);
  });
  picture_->accessibilityIdentifier = "kestro-picture";
  card_->addSubview(picture_);

  badge_ = kit::createWithBlock<kit::ImageView>([](kit::ImageView& v) { v.setImage(loadBadge()); });
  badge_->accessibilityIdentifier = "kestro-badge";
  card_->addSubview(badge_);

  install_ = kit::createWithBlock<kit::Button>([](kit::Button& b) {
    b.setBackgroundColor(AppTheme::appColor());
    b.setTitle(kInstallTitle);
    b.titleLabel()->setFont(kit::Font::boldSystemFont(kButtonFontSize));
    b.layer().setCornerRadius(kCornerRadius);
    b.setClipsToBounds(true);
  });
  install_->accessibilityIdentifier = "kestro-install";
  // The button captures nothing, so the link opens the same way however long the pop-up lives.
  install_->touchUpInside([] { kit::URLOpener::openURL(AppSetting::kestroURL()); });
  card_->addSubview(install_);

  tab_ = kit::createWithBlock<kit::Button>([](kit::Button& b) {
    // The tab only shows a caption and does not take touches itself.
    b.setUserInteractionEnabled(false);
    b.setBackgroundColor(AppTheme::appColor().withAlpha(0.9));
    b.layer().setCornerRadius(kCornerRadius);
    b.setClipsToBounds(true);
    b.setTitle(kTabCaption);
    b.titleLabel()->setFont(kit::Font::boldSystemFont(14));
  });
  tab_->accessibilityIdentifier = "kestro-tab";
  root->addSubview(tab_);

  auto card = card_;
  auto picture = picture_;
  auto install = install_;
  // Worked height for a 375-point screen: 10 + 176 (picture) + 10 + 40 (button) + 10 gives a card
  // about 246 points high, centred on the screen.
  card_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.center().equalTo(root);
    make.width().equalTo(root).offset(-2 * kInset);
    make.top().equalTo(picture->top()).offset(-kInset);
    make.bottom().equalTo(install->bottom()).offset(kInset);
  });
  picture_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().top().equalTo(card).offset(kInset);
    make.right().equalTo(card).offset(-kInset);
    make.height().equalTo(picture->width()).multipliedBy(kPictureRatio);
  });
  badge_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().equalTo(card).offset(kBadgeLeft);
    make.top().equalTo(card);
  });
  install_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(picture->bottom()).offset(kInset);
    make.left().equalTo(card).offset(kInset);
    make.right().equalTo(card).offset(-kInset);
    make.height().equalTo(kButtonHeight);
  });
  // The tab sits just outside the card's top-left edge. It is a subview of the root because the
  // card clips its own subviews.
  tab_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().equalTo(card->left());
    make.bottom().equalTo(card->top());
    make.size().equalTo(kit::Size{kTabWidth, kTabHeight});
  });

  std::weak_ptr<ZRImageViewController> weakSelf = std::static_pointer_cast<ZRImageViewController>(selfPtr());
  // Any tap on the root view closes the pop-up, including taps on the card. The install button
  // handles its own taps.
  root->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weakSelf](kit::GestureRecognizer& g) {
    if (auto self = weakSelf.lock()) self->onClose(g);
  }));

  // The picture is decoded off the main thread and set on it, if the pop-up is still there.
  std::weak_ptr<kit::ImageView> weakPicture = picture_;
  kit::DispatchQueue::global()->async([weakPicture] {
    // A missing picture logs a warning, and an empty image is still set.
    auto image = kit::Image::imageNamedNoCache(kPictureName);
    if (!image) KLOG_WARN("partner picture missing; the card shows without it");
    kit::DispatchQueue::main()->async([weakPicture, image] {
      // The weak reference means a pop-up closed before decoding finishes is left alone.
      if (auto view = weakPicture.lock()) view->setImage(image);
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Actions

void ZRImageViewController::onClose(kit::GestureRecognizer&) {
  // Closes without animation, with an empty completion.
  dismissViewController(false, [] {});
}
