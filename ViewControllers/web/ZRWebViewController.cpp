/*
 * Implements the web page screen. The route handler either reuses a web page screen already on top
 * of the root stack or pushes a new one. viewDidLoad builds the top bar, the web view below it and
 * the progress bar over the web view's top edge, then starts the load. Progress reaches the bar
 * through an observer on the view's estimatedProgress, and updateProgress only ever moves the bar
 * forward and fades it out at 1.
 */
#include "web/ZRWebViewController.h"

#include <kit/Log.h>
#include <kit/Router.h>
#include <kit/services/Settings.h>
#include <kit/ui/Layout.h>

#include "Services/AppTheme.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRTopBarButton.h"
#include "web/ZRWebView.h"

// ---------------------------------------------------------------------------------------------
// The route

std::string ZRWebViewController::fixedPageURL() {
  // Reads the settings on each call, so a changed setting applies to the next route.
  return kit::ServiceSettings::shared().string(kPageSettingKey, kDefaultPageURL);
}

void ZRWebViewController::webViewRouteHandler(kit::NavigationController* root,
                                              const std::map<std::string, std::string>&) {
  if (!root) {
    KLOG_WARN("webview route: no root navigation");
    return;
  }
  // dynamic_pointer_cast yields null when any other screen is on top, and that case falls through
  // to the push.
  if (auto shown = std::dynamic_pointer_cast<ZRWebViewController>(root->topViewController())) {
    shown->openPage(fixedPageURL());
    return;
  }
  auto screen = std::make_shared<ZRWebViewController>();
  screen->setUrl(fixedPageURL());
  root->pushViewController(screen, true);
}

void ZRWebViewController::openPage(const std::string& url) {
  setUrl(url);
  // Before viewDidLoad there is no web view, and the stored url_ is loaded there instead. An
  // unchanged address is loaded again only after a failed load.
  if (!webView_ || (webView_->url() == url && !webView_->loadFailed())) return;
  webView_->loadURL(url);
}

// ---------------------------------------------------------------------------------------------
// View set-up

void ZRWebViewController::viewDidLoad() {
  ZRViewController::viewDidLoad();
  auto root = view();
  // The observer's handler holds only this weak reference, so the observation cannot keep the
  // screen alive.
  std::weak_ptr<ZRWebViewController> weak = std::static_pointer_cast<ZRWebViewController>(shared_from_this());

  std::shared_ptr<kit::NavigationBar> bar;
  auto item = ZRAddTopBar(root, "", &bar);
  ZRSetBackButton(*item, *this);

  webView_ = std::make_shared<ZRWebView>();
  webView_->setFrame(root->bounds());
  root->addSubview(webView_);
  auto web = webView_;
  web->makeConstraints([&](kit::ConstraintMaker& make) {
    make.top().equalTo(bar->bottom());
    make.left().right().bottom().equalTo(root);
  });
  webView_->loadURL(url_);

  // Progress: the initial value too; each delivery reads the view's current value.
  progressObserver_ = std::make_unique<kit::Observer>(weak);
  progressObserver_->observe(webView_, ZRWebView::kEstimatedProgressKey, kit::ObserveNew | kit::ObserveInitial,
                             [weak](const kit::Change&) {
                               auto s = weak.lock();
                               if (!s || !s->webView_) return;
                               double p = s->webView_->estimatedProgress();
                               KLOG_DEBUG("progress:%g", p);
                               s->updateProgress(p);
                             });

  progressView_ = std::make_shared<kit::ProgressView>();
  progressView_->accessibilityIdentifier = "web-progress";
  progressView_->progressTintColor = AppTheme::appColor();
  root->addSubview(progressView_);
  auto progress = progressView_;
  progress->makeConstraints([&](kit::ConstraintMaker& make) { make.left().right().top().equalTo(web); });
  // Deliveries so far, including the initial one, were dropped while progressView_ was null; this
  // shows the current value.
  updateProgress(webView_->estimatedProgress());
}

// ---------------------------------------------------------------------------------------------
// Progress

void ZRWebViewController::updateProgress(double p) {
  if (!progressView_) return;  // deliveries before the bar exists are shown when it is made
  progressView_->setAlpha(1);
  // Only a larger value moves the bar: 0.6 followed by 0.4 leaves it at 0.6.
  if (p > progressView_->progress()) progressView_->setProgress(p, true);
  // At 1 the bar fades after kFadeDelay over kFadeDuration (0.3 s each). Any later delivery first
  // makes it visible again.
  if (p >= 1) {
    auto bar = progressView_;
    kit::AnimationOptions fade;
    fade.duration = kFadeDuration;
    fade.delay = kFadeDelay;
    fade.curve = kit::TimingFunction::easeOut();
    kit::View::animate(
        fade, [bar] { bar->setAlpha(0); }, [](bool) {});
  }
}
