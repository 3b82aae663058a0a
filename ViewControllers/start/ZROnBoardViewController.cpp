/*
 * Builds the start screen's two white halves, the logo and the wordmark with constraints, then
 * drives the access flow. firstDecision runs once after the view loads and requests whatever
 * access has not been asked yet. nextStep decides again on every answer, on leaving the privacy
 * page and on each return to the foreground. Both paths end in replaceStackWithCamera, and the
 * replaced_ flag and the top-of-stack check let that take effect only once. rotate and split are
 * the transition's two pieces: the first starts the spin, and the second sets the end state that
 * the transition animates towards.
 */
#include "start/ZROnBoardViewController.h"

#include <cmath>

#include <kit/Bundle.h>
#include <kit/Collections.h>
#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/NotificationCenter.h>
#include <kit/UI.h>
#include <kit/services/Consent.h>
#include <kit/services/URLOpener.h>

#include "Services/ZRApplication.h"

namespace {

// Denied and restricted both count as blocked because only the user can change them, so these are
// the states that show the button. A not-asked state is still pending and does not count.
bool blocked(ZRAccessState s) { return s == ZRAccessDenied || s == ZRAccessRestricted; }

}  // namespace

kit::ViewControllerPtr ZROnBoardViewController::makeCameraScreen(ZRShell* shell) {
  // Without a shell the flow still moves on, with a plain screen in the camera's place, so the
  // start screen can still leave.
  if (shell) return shell->cameraScreen();
  KLOG_WARN("start screen: no camera screen in this build; a plain screen takes its place");
  return std::make_shared<ZRViewController>();
}

ZROnBoardViewController::~ZROnBoardViewController() = default;

std::weak_ptr<ZROnBoardViewController> ZROnBoardViewController::weakSelf() {
  // Lets closures hold this screen weakly, because the screen may be gone by the time an access
  // answer or a notification arrives.
  return std::static_pointer_cast<ZROnBoardViewController>(selfPtr());
}

// -- construction and view set-up

void ZROnBoardViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  const kit::ViewPtr& root = view();
  // The root is transparent and only the halves are white, so once split() moves them apart the
  // camera view beneath shows through.
  root->setBackgroundColor(kit::Color{0, 0, 0, 0});

  top_ = kit::createWithBlock<kit::View>([](kit::View& v) { v.setBackgroundColor(kit::Color{1, 1, 1, 1}); });
  root->addSubview(top_);
  top_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().top().right().equalTo(root);
    // The top half takes 0.35 of the root's height (0.5 × 0.7), the same share as kSeamRatio,
    // which split() uses to move each half past its edge.
    make.height().equalTo(root->height()).multipliedBy(0.5 * 0.7);
  });

  bottom_ = kit::createWithBlock<kit::View>([](kit::View& v) { v.setBackgroundColor(kit::Color{1, 1, 1, 1}); });
  root->addSubview(bottom_);
  bottom_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(top_->bottom());
    make.left().right().bottom().equalTo(root);
  });

  // The logo sits on the seam between the halves.
  logoView_ = kit::ImageView::create(kit::imageNamed("logo"));
  root->addSubview(logoView_);
  logoView_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.width().equalTo(root->width()).multipliedBy(kLogoWidthRatio);
    make.height().equalTo(logoView_->width());
    make.centerX().equalTo(root->centerX());
    // A centreY of 0.7 × the root's centre lands at 0.35 of the height, on the seam, so the logo
    // straddles both halves. The logo is square and 0.3125 of the width, which is 100 pt on a 320
    // pt screen.
    make.centerY().equalTo(root->centerY()).multipliedBy(0.7);
  });

  auto wordmark = kit::ImageView::create(kit::imageNamed("zi"));
  bottom_->addSubview(wordmark);
  const double screenWidth = kit::Application::shared().screenSize().width;
  wordmark->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(bottom_->centerX());
    // The gap below the seam scales with the screen width: 50/320 of it plus 20. For example, a
    // 320 pt screen gives 70 pt.
    make.top().equalTo(bottom_->top()).offset(screenWidth * 50 / 320 + 20);
    make.width().equalTo(bottom_->width()).multipliedBy(0.36);
    // Height is 7/27 of the width. For example, 0.36 of a 320 pt width is 115.2 pt wide and about
    // 29.9 pt tall.
    make.height().equalTo(wordmark->width()).multipliedBy(7.0 / 27.0);
  });

  permissionBtn_ = kit::Button::create();
  permissionBtn_->setTitle(kit::Bundle::localizedString("Permission"), kit::StateNormal);
  permissionBtn_->setTitleColor(kit::Color{0, 0, 0, 1}, kit::StateNormal);
  // Zero lines lets a long localized title wrap. With the width capped at the root's width less
  // 40, the title stays at least 20 pt inside each edge.
  permissionBtn_->titleLabel()->setNumberOfLines(0);
  permissionBtn_->titleLabel()->setTextAlignment(kit::TextAlignment::Center);
  permissionBtn_->accessibilityIdentifier = "permission";
  root->addSubview(permissionBtn_);
  permissionBtn_->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(root->centerX());
    make.bottom().equalTo(root->bottom()).offset(-20);
    make.width().lessThanOrEqualTo(root->width()).offset(-40);
  });
  auto weak = weakSelf();
  permissionBtn_->touchUpInside([weak] {
    if (auto self = weak.lock()) self->askForPermission();
  });

  // Back from the privacy page (or from the system, on the phone's road): decide again.
  auto again = [weak](const kit::Notification&) {
    if (auto self = weak.lock()) self->nextStep();
  };
  // Both notifications lead to nextStep, which does nothing once the stack has been replaced or
  // before the view exists.
  observations_.push_back(
      kit::NotificationCenter::defaultCenter().addObserver(kit::PrivacyPage::kDidDismissNotification, again));
  observations_.push_back(
      kit::NotificationCenter::defaultCenter().addObserver(kit::Application::DidBecomeActiveNotification, again));

  firstDecision();
}

// -- actions

void ZROnBoardViewController::firstDecision() {
  const ZRAccessState photos = ZRApplication::hasAccessToPhotos();
  const ZRAccessState camera = ZRApplication::hasAccessToCamera();
  // The button shows only when an access is already blocked. A not-asked state leaves it hidden
  // while that request is pending.
  permissionBtn_->setHidden(!blocked(photos) && !blocked(camera));
  if (photos == ZRAccessGranted && camera == ZRAccessGranted) {
    auto weak = weakSelf();
    // Deferred to a later turn of the main queue, so the top-of-stack check in
    // replaceStackWithCamera runs after viewDidLoad has returned instead of during it.
    kit::onMain([weak] {
      if (auto self = weak.lock()) self->replaceStackWithCamera();
    });
    return;
  }
  // Either answer decides again on the main queue: a grant may complete the pair, a denial
  // shows the button at once.
  auto weak = weakSelf();
  auto decide = [weak](const char* answer) {
    return [weak, answer] {
      // The answer is only logged. nextStep reads fresh states, so "ok" and "fail" lead to the
      // same new decision.
      KLOG_INFO("%s", answer);
      kit::onMain([weak] {
        if (auto self = weak.lock()) self->nextStep();
      });
    };
  };
  // Both requests may go out in one pass. Each answer triggers its own nextStep, and the camera
  // screen comes once the second grant has landed.
  if (camera == ZRAccessNotAsked) ZRApplication::requestAccessToCameraWithSuccess(decide("ok"), decide("fail"));
  if (photos == ZRAccessNotAsked) ZRApplication::requestAccessToPhotosWithSuccess(decide("ok"), decide("fail"));
}

void ZROnBoardViewController::nextStep() {
  if (!isViewLoaded() || replaced_) return;
  const ZRAccessState photos = ZRApplication::hasAccessToPhotos();
  const ZRAccessState camera = ZRApplication::hasAccessToCamera();
  if (photos == ZRAccessGranted && camera == ZRAccessGranted) {
    replaceStackWithCamera();
  } else if (blocked(photos) || blocked(camera)) {
    permissionBtn_->setHidden(false);
  }
}

void ZROnBoardViewController::askForPermission() { kit::URLOpener::openURL(kit::URLOpener::kSettingsURL); }

void ZROnBoardViewController::replaceStackWithCamera() {
  auto* nav = navigationController();
  // Replaces only once, and only while this screen is the stack's top, so a late notification
  // cannot replace a stack that has already moved on.
  if (replaced_ || !nav || nav->topViewController().get() != this) return;
  replaced_ = true;
  permissionBtn_->setHidden(true);
  // The camera screen becomes the only controller, so navigating back cannot return to this
  // screen.
  nav->setViewControllers({makeCameraScreen(ZRShellOf(*this))}, true);
}

// -- the transition's steps

void ZROnBoardViewController::rotate() {
  auto spin = kit::Animation::basic("transform.rotation.z");
  // 20 full turns (40π radians) per 3 s cycle. Because the spin is cumulative and repeats
  // endlessly, each cycle continues from where the last one stopped, and the ease-in makes each
  // cycle start slowly.
  spin->toValue = static_cast<double>(static_cast<float>(M_PI * 2.0 * 20));
  spin->duration = 3;
  spin->cumulative = true;
  spin->repeatCount = INFINITY;
  spin->timing = kit::TimingFunction::easeIn();
  logoView_->layer().addAnimation(spin, "rotationAnimation");
}

void ZROnBoardViewController::split() {
  const double height = kit::Application::shared().screenSize().height;
  logoView_->setAlpha(0.01);
  // Inside the transition's animation block these transforms are animated. The top half rises by
  // its own height (0.35 of the screen) and the bottom half drops by the other 0.65, so each
  // leaves by its own edge. On a 568 pt screen the moves are −198.8 and +369.2.
  top_->setTransform(kit::AffineTransform::translation(0, -kSeamRatio * height));
  bottom_->setTransform(kit::AffineTransform::translation(0, height - kSeamRatio * height));
}
