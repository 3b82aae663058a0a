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
  bool ok = false;  // a 2xx answer, read whole within the limits
  long status = 0;
  std::string finalURL;  // after redirects
  std::string contentType;
  std::string body;   // as received
  std::string error;  // why it failed, for the log
};

// What a BodyCheck says of the body received so far.
enum class BodyVerdict { kNeedMore, kAccept, kRefuse };

class WebPageLoader {
 public:
  using Progress = std::function<void(double fraction)>;  // 0..1 of the body, when known
  using Completion = std::function<void(const WebPageResult&)>;
  // Called on the transfer thread with the body so far, after every piece of it, until it
  // accepts or refuses; `complete` on the last call, when the whole body is in. A refusal
  // ends the transfer at once and fails the load.
  using BodyCheck = std::function<BodyVerdict(const std::string& body, bool complete)>;

  static std::shared_ptr<WebPageLoader> start(const std::string& url, const WebPageLimits& limits, Progress progress,
                                              Completion completion, BodyCheck check = nullptr);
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
