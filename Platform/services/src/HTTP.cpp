/*
 * Runs HTTP GET requests through libcurl, either blocking with get() or on a concurrent queue with
 * getAsync(). perform() sets up one easy handle per request and shares a Transfer with three
 * callbacks. onBody() collects the body up to maxBodyBytes, onHeader() keeps the headers of the
 * last response and onProgress() aborts once the cancel flag is set. Every result goes into a
 * process-wide journal under its own mutex, and failures other than cancellation are logged with a
 * URL trimmed by loggableURL().
 */
#include "kit/services/HTTP.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "kit/Log.h"
#include "kit/Router.h"

namespace kit {

namespace {

std::mutex journalMutex;
std::vector<HTTP::JournalEntry>& journalEntries() {
  static auto* entries = new std::vector<HTTP::JournalEntry>();
  return *entries;
}

void ensureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::shared_ptr<DispatchQueue> httpQueue() {
  static auto queue = DispatchQueue::create("kit.http", DispatchQueue::Kind::Concurrent);
  return queue;
}

// scheme://host/path without query, fragment or user information: what the log may show.
std::string loggableURL(const std::string& url) {
  std::string s = url.substr(0, url.find_first_of("?#"));
  auto start = s.find("://");
  if (start != std::string::npos) {
    auto at = s.find('@', start + 3);
    auto slash = s.find('/', start + 3);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) s.erase(start + 3, at - start - 2);
  }
  return s;
}

struct Transfer {
  const HTTPRequest* request = nullptr;
  HTTPResponse* response = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->response->body.size() + n > t->request->maxBodyBytes) {
    t->tooLarge = true;
    // tooLarge lets perform() report the size limit instead of a generic write error. The count is
    // of decoded bytes, since curl decompresses before this callback.
    return 0;  // makes curl stop with a write error
  }
  t->response->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    t->response->headers.clear();  // a new answer (after a redirect or 100-continue)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    t->response->headers.emplace_back(line.substr(0, colon), value);
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A nonzero return makes curl_easy_perform() stop with CURLE_ABORTED_BY_CALLBACK; get() passes
  // no flag, so its transfers are never aborted here.
  return t->cancelled && t->cancelled->load() ? 1 : 0;
}

HTTPResponse perform(const HTTPRequest& request, const std::atomic<bool>* cancelled) {
  ensureCurl();
  HTTPResponse response;
  Transfer transfer{&request, &response, cancelled};
  const std::string url = request.fullURL();

  CURL* curl = curl_easy_init();
  if (!curl) {
    response.error = "could not start a transfer";
  } else {
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      std::string line = name;
      line.append(": ").append(value);
      headers = curl_slist_append(headers, line.c_str());
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from installing handlers or raising signals, as needed when transfers run on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.maxRedirects);
    // Curl treats a zero timeout as no limit, so the value is held to at least 1 ms: 0 becomes 1
    // ms and 2.5 s becomes 2500 ms.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0.001, request.timeoutSeconds) * 1000));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    // Checked in this order so a cancelled transfer reads as cancelled even if it also hit a
    // limit. The status is that of the last response, or 0 if none arrived.
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      response.cancelled = true;
      response.error = "cancelled";
    } else if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
      response.error = "body larger than " + std::to_string(request.maxBodyBytes) + " bytes";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      response.error = "timed out";
    } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
      response.error = "too many redirects";
    } else if (rc != CURLE_OK) {
      response.error = errorText[0] ? errorText : curl_easy_strerror(rc);
    }
    // A failed response never carries a partial body.
    if (!response.error.empty()) response.body.clear();
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }

  if (!response.error.empty() && !response.cancelled)
    KLOG_INFO("http: GET %s failed: %s", loggableURL(url).c_str(), response.error.c_str());
  {
    std::lock_guard lock(journalMutex);
    journalEntries().push_back({url, response.status, response.error});
  }
  return response;
}

class AsyncHandle : public Cancellable {
 public:
  void cancel() override { cancelled.store(true); }
  bool isCancelled() const override { return cancelled.load(); }
  std::atomic<bool> cancelled{false};
};

}  // namespace

std::string HTTPRequest::fullURL() const {
  if (query.empty()) return url;
  std::string out = url;
  std::string fragment;
  if (auto hash = out.find('#'); hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  char sep = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : query) {
    out += sep;
    out += Router::percentEncode(name) + "=" + Router::percentEncode(value);
    sep = '&';
  }
  return out + fragment;
}

// Compares names case-insensitively and returns the first match; a missing header and an empty one
// both give "".
std::string HTTPResponse::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return v;
  }
  return "";
}

HTTPResponse HTTP::get(const HTTPRequest& request) { return perform(request, nullptr); }

std::shared_ptr<Cancellable> HTTP::getAsync(const HTTPRequest& request, std::shared_ptr<DispatchQueue> deliverOn,
                                            std::function<void(const HTTPResponse&)> completion) {
  auto handle = std::make_shared<AsyncHandle>();
  // The request is copied into the task, and the handle is shared with it so cancel() from the
  // caller still reaches the running transfer.
  httpQueue()->async([request, handle, deliverOn, completion = std::move(completion)]() mutable {
    // Cancellation is checked before the transfer, during it through onProgress, after it, and
    // again just before completion runs.
    if (handle->isCancelled()) return;
    HTTPResponse response = perform(request, &handle->cancelled);
    if (handle->isCancelled() || !completion) return;
    auto deliver = [handle, completion = std::move(completion), response = std::move(response)] {
      if (!handle->isCancelled()) completion(response);
    };
    // With no deliverOn, completion runs on the worker thread that performed the transfer.
    if (deliverOn)
      deliverOn->async(std::move(deliver));
    else
      deliver();
  });
  return handle;
}

std::vector<HTTP::JournalEntry> HTTP::journal() {
  std::lock_guard lock(journalMutex);
  // Returns a copy taken under the lock.
  return journalEntries();
}

void HTTP::clearJournal() {
  std::lock_guard lock(journalMutex);
  journalEntries().clear();
}

}  // namespace kit
