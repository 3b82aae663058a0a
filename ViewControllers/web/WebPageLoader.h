// Fetches one web page (or a picture on it) over HTTP with libcurl on a thread of its own.
// Only http and https, also across redirects; a size cap, a redirect cap and time-outs.
// Progress and the result are delivered on the main queue; after cancel() (on the main
// thread) nothing more is delivered and the transfer stops within a moment.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zr {

struct WebPageLimits {
  std::size_t maxBytes = 4u << 20;
  long maxRedirects = 5;
  long connectTimeoutSeconds = 15;
  long totalTimeoutSeconds = 60;
  long stallSeconds = 20;  // no byte at all for this long fails the load
};

struct WebPageResult {
  bool ok = false;          // a 2xx answer, read whole within the limits
  long status = 0;
  std::string finalURL;     // after redirects
  std::string contentType;
  std::string body;         // as received
  std::string error;        // why it failed, for the log
};

class WebPageLoader {
 public:
  using Progress = std::function<void(double fraction)>;  // 0..1 of the body, when known
  using Completion = std::function<void(const WebPageResult&)>;

  static std::shared_ptr<WebPageLoader> start(const std::string& url, const WebPageLimits& limits,
                                              Progress progress, Completion completion);
  void cancel();
  bool cancelled() const { return cancelled_; }

  // The body converted to UTF-8 from the charset the answer's type or the page's <meta> names
  // (UTF-8 when none); bytes the charset does not define are dropped.
  static std::string toUTF8(const std::string& body, const std::string& contentType);

 private:
  struct Private;
  std::atomic<bool> cancelled_{false};
};

}  // namespace zr
