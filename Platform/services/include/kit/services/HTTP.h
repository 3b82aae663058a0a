// HTTP GET over libcurl. Only http and https, also across redirects; nothing is cached.
// get() works on the calling thread; getAsync() works on the HTTP queue and hands the answer
// to the given queue. Every request is journalled (tests read the journal); the log names only
// scheme, host and path, never the query or the headers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/Dispatch.h"

namespace kit {

struct HTTPRequest {
  std::string url;
  // Appended to url percent-encoded, in order, after any query url already has.
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  double timeoutSeconds = 60;           // whole exchange
  long maxRedirects = 5;                // 0: a redirect answer is returned as it is
  std::size_t maxBodyBytes = 8u << 20;  // a longer body fails the request

  // url with the query items appended.
  std::string fullURL() const;
};

struct HTTPResponse {
  long status = 0;                                           // 0 when no answer arrived
  std::vector<std::pair<std::string, std::string>> headers;  // of the last answer, in order
  std::string body;
  std::string error;  // empty when the exchange completed (whatever the status)
  bool cancelled = false;

  // The exchange completed with a 2xx status.
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
  // First header of that name, compared without case; empty when absent.
  std::string header(const std::string& name) const;
};

class HTTP {
 public:
  // Blocks the calling thread until the answer, an error or the time-out.
  static HTTPResponse get(const HTTPRequest& request);

  // Starts the request on the HTTP queue; completion runs on deliverOn (the HTTP queue when
  // null) with the answer. Cancelling the handle stops the transfer; after cancel() returns on
  // deliverOn's thread, or once the transfer has stopped, the completion is not called.
  static std::shared_ptr<Cancellable> getAsync(const HTTPRequest& request, std::shared_ptr<DispatchQueue> deliverOn,
                                               std::function<void(const HTTPResponse&)> completion);

  struct JournalEntry {
    std::string url;  // full URL as requested
    long status = 0;
    std::string error;
  };
  static std::vector<JournalEntry> journal();
  static void clearJournal();
};

}  // namespace kit
