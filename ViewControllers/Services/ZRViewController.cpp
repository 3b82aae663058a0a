/*
 * Holds the services shared by the app's screens: saving a picture to the album, pushing the share
 * screen and the app-wall advertisement icon. ZRPendingSave links the two halves of
 * saveAndShareImage: the album write reports its outcome into it, and the share screen, which gets
 * it when pushed, hears of a failure through whenFailed, whether that failure came before or after
 * it asked. Other screens of other families come from the shell found through ZRShellOf; without a
 * shell these services log and do nothing.
 */
#include "Services/ZRViewController.h"

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/PhotoLibrary.h>
#include <kit/services/Ads.h>
#include <kit/ui/Controls.h>
#include <kit/ui/Gesture.h>
#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/AppSetting.h"
#include "Services/AppTheme.h"
#include "Services/ZRShell.h"
#include "ZRCameraHelper.h"

namespace {
constexpr double kAdIconSide = 40;
constexpr double kAdIconTop = 2;
constexpr double kAdIconRight = 10;

// The animated advertisement picture (3.2 s) of the catalogue's frames.
std::shared_ptr<kit::ImageView> makeAdAnimatedImageView() {
  auto view = std::make_shared<kit::ImageView>();
  // Frames whose picture cannot be loaded are skipped, so the animation may have fewer frames than
  // the catalogue lists.
  for (const auto& name : ZRCameraHelper::adAnimationFrameNames())
    if (auto frame = kit::imageNamed(name)) view->animationImages.push_back(frame);
  view->animationDuration = ZRCameraHelper::kAdAnimationDuration;
  // With no frames the view stays empty and is not animated.
  if (!view->animationImages.empty()) {
    view->setImage(view->animationImages.front());
    view->startAnimating();
  }
  return view;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// The pending album write

void ZRPendingSave::whenFailed(std::function<void(const std::string&)> fn) {
  // A failed write calls fn at once with its error, a pending one queues fn, and a saved one drops
  // it.
  if (!fn) return;
  if (state_ == State::Failed)
    fn(error_);
  else if (state_ == State::Pending)
    failed_.push_back(std::move(fn));
}

void ZRPendingSave::report(bool ok, const std::string& error) {
  // Only the first report counts; later ones are ignored.
  if (state_ != State::Pending) return;
  state_ = ok ? State::Saved : State::Failed;
  error_ = ok ? "" : error;
  // The queue is moved out and cleared before the calls, and the state is already final, so a
  // callback that calls whenFailed runs at once instead of queuing again.
  auto waiting = std::move(failed_);
  failed_.clear();
  if (!ok)
    for (auto& fn : waiting) fn(error_);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void ZRViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  view()->setBackgroundColor(AppTheme::backgroundColor());
}

// ---------------------------------------------------------------------------------------------
// Services

void ZRViewController::shareImage(kit::ImagePtr image, std::shared_ptr<ZRPendingSave> save) {
  // Without a shell nothing is pushed, and the pending save, if any, goes unwatched.
  auto* shell = ZRShellOf(*this);
  if (!shell) {
    KLOG_INFO("shareImage: no share screen yet; nothing pushed");
    return;
  }
  auto share = shell->shareScreen(std::move(image), std::move(save));
  auto* nav = navigationController();
  if (!share || !nav) {
    KLOG_WARN("shareImage: no share screen or no navigation controller");
    return;
  }
  nav->pushViewController(share, true);
}

void ZRViewController::saveImage(kit::ImagePtr image, SaveCompletion completion) {
  if (!image) {
    KLOG_ERROR("saveImage: no picture to save");
    // A missing picture still answers the completion, as a failure with the text "no picture".
    if (completion) kit::onMain([completion = std::move(completion)] { completion(false, "no picture"); });
    return;
  }
  kit::PhotoLibrary::shared().saveImage(std::move(image),
                                        [completion = std::move(completion)](const kit::PhotoLibrary::SaveResult& r) {
                                          if (!r.ok())
                                            KLOG_ERROR("saveImage: the album write failed: %s", r.error.c_str());
                                          if (completion) completion(r.ok(), r.error);
                                        });
}

void ZRViewController::saveAndShareImage(kit::ImagePtr image) {
  // The album write starts first, and the share screen is handed the pending record it reports
  // into, so the screen hears of a failure that comes after the push.
  auto pending = ZRPendingSave::create();
  saveImage(image, [pending](bool ok, const std::string& error) { pending->report(ok, error); });
  shareImage(std::move(image), pending);
}

void ZRViewController::setupAppWallAdWithID(const std::string& unitId, double rightMargin) {
  kit::AdClient::shared().preloadAppWall(unitId);

  // A 40 x 40 box 2 points below the top of the view, 10 plus rightMargin points from its right
  // edge; for example rightMargin 50 puts its right edge 60 points in.
  adContainer_ = kit::View::create({0, 0, kAdIconSide, kAdIconSide});
  adContainer_->accessibilityIdentifier = "app-wall";
  view()->addSubview(adContainer_);
  auto root = view();
  adContainer_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(root->top()).offset(kAdIconTop);
    make.right().equalTo(root->right()).offset(-(kAdIconRight + rightMargin));
    make.size().equalTo(kit::Size{kAdIconSide, kAdIconSide});
  });

  auto icon = makeAdAnimatedImageView();
  // With the partner promotion on, the animated icon opens the partner pop-up and no wall manager
  // is made; otherwise the manager loads its icon into the box, with the icon's first frame as its
  // picture.
  if (AppSetting::shouldShowKestro()) {
    adContainer_->addSubview(icon);
    auto container = adContainer_;
    icon->makeConstraints([&](kit::ConstraintMaker& make) { make.edges().equalTo(container); });
    icon->setUserInteractionEnabled(true);
    // The tap holds the screen only weakly, so a tap after the screen is gone does nothing.
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    icon->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
      if (auto self = std::dynamic_pointer_cast<ZRViewController>(weak.lock())) self->showKesTro();
    }));
    return;
  }
  wallAdManager_ =
      kit::AppWallManager::create(unitId, std::static_pointer_cast<kit::ViewController>(shared_from_this()));
  wallAdManager_->loadIconTo(adContainer_, icon->image());
}

void ZRViewController::showKesTro() {
  auto* shell = ZRShellOf(*this);
  if (!shell) {
    KLOG_INFO("showKesTro: no partner pop-up yet; nothing presented");
    return;
  }
  auto popup = shell->kesTroScreen();
  if (!popup) return;
  // Presented without animation over the current screen, which stays visible beneath the pop-up.
  popup->modalPresentationStyle = kit::ModalPresentationStyle::OverCurrentContext;
  presentViewController(popup, false, [] {});
}
