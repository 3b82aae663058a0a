// A scrollable view that loads a web page over HTTP and draws it (WebPageDocument). Loads,
// the page's parse and first layout, and the decoding of its pictures run off the main thread;
// `estimatedProgress` (observable, double 0..1) starts at 0 for every load, never moves back
// within one and reaches 1 only when the page loaded and was laid out. A failed or refused load
// keeps its highest progress and shows a plain "cannot load" message. A tap on a link loads the
// linked page (http and https only) in this view.
// Pictures are fetched a few at a time; each is refused from its header, before its body
// arrives, when it has more than kMaxPicturePixels, and so is any that would take the page's
// pictures past kMaxPagePicturePixels. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include <kit/Dispatch.h>
#include <kit/UI.h>

#include "web/WebPageDocument.h"
#include "web/WebPageLoader.h"

class ZRWebView : public kit::ScrollView, public kit::Observable {
 public:
  static constexpr const char* kEstimatedProgressKey = "estimatedProgress";
  // Text of the page area after a failed load.
  static constexpr const char* kCannotLoadText = "Cannot load this page.";
  static constexpr long kMaxPicturePixels = 4096L * 4096L;
  static constexpr long kMaxPagePicturePixels = 4 * kMaxPicturePixels;
  static constexpr std::size_t kMaxPictureFetches = 4;

  ZRWebView();
  ~ZRWebView() override;

  // Stops any load and starts this one; an address that is not http or https fails at once.
  void loadURL(const std::string& url);
  // Stops the transfer of the page and its pictures; nothing more is delivered.
  void stopLoading();

  double estimatedProgress() const { return estimatedProgress_; }
  // True from loadURL until the page shows or fails (its pictures may still be loading).
  bool isLoading() const { return loader_ != nullptr || parsing_; }
  bool loadFailed() const { return failed_; }
  const std::string& url() const { return url_; }
  std::shared_ptr<zr::WebPageDocument> document() const { return document_; }
  void setLimits(const zr::WebPageLimits& limits) { limits_ = limits; }
  // Where pages are parsed and pictures decoded; a background queue unless set.
  void setWorkQueue(std::shared_ptr<kit::DispatchQueue> queue) { workQueue_ = std::move(queue); }

  std::any valueForKey(const std::string& key) const override;
  void layoutSubviews() override;
  std::string className() const override { return "ZRWebView"; }

 private:
  class PageView;
  void setEstimatedProgress(double p);
  void finish(const zr::WebPageResult& result, std::uint64_t generation);
  void show(const std::shared_ptr<zr::WebPageDocument>& page, double laidOutWidth, std::uint64_t generation);
  void fail(const std::string& why);
  void loadImages();
  void startPictureFetches();
  void fetchPicture(const std::string& src);
  void setNeedsPageLayout();
  void relayout(bool force);
  void placePage(double height);
  void tapped(kit::Point pagePoint);
  std::shared_ptr<kit::DispatchQueue> workQueue() const;

  std::shared_ptr<PageView> page_;
  std::shared_ptr<kit::Label> message_;
  std::shared_ptr<zr::WebPageDocument> document_;
  std::shared_ptr<zr::WebPageLoader> loader_;
  std::shared_ptr<kit::DispatchQueue> workQueue_;
  std::deque<std::string> pendingPictures_;
  std::map<std::uint64_t, std::shared_ptr<zr::WebPageLoader>> pictureFetches_;
  std::uint64_t lastPictureFetch_ = 0;
  std::shared_ptr<std::atomic<long>> pictureBudget_;  // pixels the page's pictures may still take
  zr::WebPageLimits limits_;
  std::string url_;
  double estimatedProgress_ = 0;
  double laidOutWidth_ = -1;
  bool failed_ = false;
  bool parsing_ = false;
  bool pageLayoutPosted_ = false;
  std::uint64_t generation_ = 0;
};
