/*
 * Builds the banner: a full-screen, aspect-fill picture that takes taps. A tap logs the event with
 * eventsKey and passes actionUrl to the router.
 */
#include "settings/ZRBannerViewController.h"

#include <kit/Router.h>
#include <kit/ui/Gesture.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/DataTracking.h"

void ZRBannerViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  auto root = view();
  imageView_ = std::make_shared<kit::ImageView>();
  // imagePath is read only here, so it must be set before the view loads.
  imageView_->setImage(kit::imageNamed(imagePath));
  imageView_->setUserInteractionEnabled(true);
  imageView_->setBackgroundColor(kit::Color{0, 1, 0, 1});
  imageView_->setClipsToBounds(true);
  imageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
  imageView_->accessibilityIdentifier = "banner";
  root->addSubview(imageView_);
  imageView_->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(root); });

  // The recognizer holds the screen weakly and casts it back to the banner type, so a tap after
  // the screen is gone does nothing.
  std::weak_ptr<kit::Responder> weak = weak_from_this();
  imageView_->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
    if (auto self = std::static_pointer_cast<ZRBannerViewController>(weak.lock())) self->onTap();
  }));
}

void ZRBannerViewController::onTap() {
  DataTracking::logEvent("shop_banner", DataTracking::Parameters{{"click", eventsKey}});
  kit::Router::shared().open(actionUrl);
}
