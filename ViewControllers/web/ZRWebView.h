// A scrollable view that loads a web page over HTTP and draws it (WebPageDocument). Loads run
// off the main thread; `estimatedProgress` (observable, double 0..1) starts at 0 for every
// load, never moves back within one and reaches 1 only when the page loaded and was laid out.
// A failed load keeps its highest progress and shows a plain "cannot load" message. A tap on a
// link loads the linked page (http and https only) in this view. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <kit/UI.h>

#include "WebPageDocument.h"
#include "WebPageLoader.h"

class ZRWebView : public kit::ScrollView, public kit::Observable {
 public:
  static constexpr const char* kEstimatedProgressKey = "estimatedProgress";
  // Text of the page area after a failed load.
  static constexpr const char* kCannotLoadText = "Cannot load this page.";

  ZRWebView();
  ~ZRWebView() override;

  // Stops any load and starts this one; an address that is not http or https fails at once.
  void loadURL(const std::string& url);
  // Stops the transfer of the page and its pictures; nothing more is delivered.
  void stopLoading();

  double estimatedProgress() const { return estimatedProgress_; }
  bool isLoading() const { return loader_ != nullptr; }
  bool loadFailed() const { return failed_; }
  const std::string& url() const { return url_; }
  std::shared_ptr<zr::WebPageDocument> document() const { return document_; }
  void setLimits(const zr::WebPageLimits& limits) { limits_ = limits; }

  std::any valueForKey(const std::string& key) const override;
  void layoutSubviews() override;
  std::string className() const override { return "ZRWebView"; }

 private:
  class PageView;
  void setEstimatedProgress(double p);
  void finish(const zr::WebPageResult& result, std::uint64_t generation);
  void fail(const std::string& why);
  void loadImages();
  void relayout(bool force);
  void tapped(kit::Point pagePoint);

  std::shared_ptr<PageView> page_;
  std::shared_ptr<kit::Label> message_;
  std::shared_ptr<zr::WebPageDocument> document_;
  std::shared_ptr<zr::WebPageLoader> loader_;
  std::vector<std::shared_ptr<zr::WebPageLoader>> imageLoaders_;
  zr::WebPageLimits limits_;
  std::string url_;
  double estimatedProgress_ = 0;
  double laidOutWidth_ = -1;
  bool failed_ = false;
  std::uint64_t generation_ = 0;
};
