// The web page screen: the maker's page inside the application, under its own top bar with
// `back`, with a thin progress bar along the page's top edge that fills while a page loads,
// never moves back, and fades out once a load completes. Reached only through the route
// "zararuzuro://webview". Main thread only.
#pragma once

#include <memory>
#include <string>

#include <kit/Observable.h>
#include <kit/ui/Controls.h>

#include "Services/ZRViewController.h"

class ZRWebView;

class ZRWebViewController : public ZRViewController {
 public:
  // The settings key of the page's address, and the address when the settings lack it.
  static constexpr const char* kPageSettingKey = "webPageURL";
  static constexpr const char* kDefaultPageURL = "http://zorvi.example/model_search/cn/index2.html#";
  static constexpr double kFadeDelay = 0.3;
  static constexpr double kFadeDuration = 0.3;

  // The fixed page the route opens.
  static std::string fixedPageURL();
  // The route "zararuzuro://webview" (the shell registers it): the fixed page. A web page screen
  // on top of the root navigation stack shows it (openPage); otherwise a new screen for it is
  // pushed, animated. The route's parameters are ignored.
  static void webViewRouteHandler(kit::NavigationController* root, const std::map<std::string, std::string>& params);

  // The page to load; set before the screen is shown.
  void setUrl(const std::string& url) { url_ = url; }
  const std::string& url() const { return url_; }
  // setUrl, and on a loaded screen the page loads unless the view shows that address already (a
  // repeated route does not start the load over; a failed one is tried again).
  void openPage(const std::string& url);

  // Shows the bar and moves it forward to p (never back); at 1 it fades out.
  void updateProgress(double p);

  const std::shared_ptr<ZRWebView>& webView() const { return webView_; }
  const std::shared_ptr<kit::ProgressView>& progressView() const { return progressView_; }

  void viewDidLoad() override;
  std::string className() const override { return "ZRWebViewController"; }

 private:
  std::string url_;
  std::shared_ptr<ZRWebView> webView_;
  std::unique_ptr<kit::Observer> progressObserver_;
  std::shared_ptr<kit::ProgressView> progressView_;
};
