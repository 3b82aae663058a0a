/*
 * Runs each start() call as one libcurl transfer on a detached thread. The write and progress
 * callbacks share a Transfer with that thread: they collect the body, enforce the size cap and
 * watch the cancelled flag. When the transfer ends, the thread ranks the causes of failure into a
 * WebPageResult and posts it to the main queue. Each main-queue post holds only a weak pointer and
 * checks cancelled again, so a cancel also silences anything already queued. toUTF8 is
 * independent: it takes a charset from the content type or an early meta tag and converts with
 * iconv.
 */
#include "web/WebPageLoader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include <curl/curl.h>
#include <iconv.h>

#include <kit/Dispatch.h>
#include <kit/Log.h>

namespace zr {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The charset=... value inside text, empty when none.
std::string charsetIn(const std::string& text) {
  // Lowercasing makes "Charset=" match and also returns the name in lower case, which toUTF8's
  // comparisons with "utf-8" rely on.
  std::string l = lower(text);
  auto at = l.find("charset");
  if (at == std::string::npos) return {};
  // Only the first "charset" counts; this skips its 7 letters and then any spaces, '=' or quotes,
  // so `text/html; Charset="ISO-8859-1"` yields "iso-8859-1".
  at += 7;
  while (at < l.size() &&
         (std::isspace(static_cast<unsigned char>(l[at])) || l[at] == '=' || l[at] == '"' || l[at] == '\''))
    ++at;
  // The name ends at the first character other than a letter, digit, '-' or '_'; nothing usable
  // after "charset" gives an empty result.
  std::size_t end = at;
  while (end < l.size() && (std::isalnum(static_cast<unsigned char>(l[end])) || l[end] == '-' || l[end] == '_')) ++end;
  return l.substr(at, end - at);
}

// Shared by onData and onProgress through the WRITEDATA and XFERINFODATA pointers; it lives on the
// transfer thread's stack for as long as curl_easy_perform runs, and owner keeps the loader alive
// meanwhile.
struct Transfer {
  std::shared_ptr<WebPageLoader> owner;
  WebPageLimits limits;
  std::string body;
  bool tooLarge = false;
  // Starts below 0 so that the first fraction reported, even 0, gets posted.
  double lastFraction = -1;
  WebPageLoader::Progress progress;
  WebPageLoader::BodyCheck check;
  // Stays kNeedMore until the check decides; after that the check is not called again.
  BodyVerdict verdict = BodyVerdict::kNeedMore;
};

// Returning anything other than n makes libcurl abort with a write error; that is used for cancel,
// the size cap and a refusal, and tooLarge tells the cap apart. With ACCEPT_ENCODING set, these
// are decoded bytes, so the cap applies after decompression.
size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->owner->cancelled()) return 0;
  if (t->body.size() + n > t->limits.maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  t->body.append(data, n);
  if (t->check && t->verdict == BodyVerdict::kNeedMore) {
    t->verdict = t->check(t->body, false);
    if (t->verdict == BodyVerdict::kRefuse) return 0;
  }
  return n;
}

// A nonzero return aborts the transfer. total is 0 while the length is unknown, so only a declared
// length can fail the load here before the body arrives.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->owner->cancelled()) return 1;
  if (total > 0 && static_cast<std::size_t>(total) > t->limits.maxBytes) {
    t->tooLarge = true;
    return 1;
  }
  if (total > 0 && now >= 0) {
    // For example, 1 MB received of a declared 4 MB gives 0.25; the clamp keeps the value in 0..1.
    double f = std::clamp(double(now) / double(total), 0.0, 1.0);
    // libcurl calls this often with unchanged numbers, so only a rising fraction is posted.
    if (f > t->lastFraction && t->progress) {
      t->lastFraction = f;
      std::weak_ptr<WebPageLoader> weak = t->owner;
      auto progress = t->progress;
      kit::onMain([weak, progress, f] {
        auto owner = weak.lock();
        if (owner && !owner->cancelled()) progress(f);
      });
    }
  }
  return 0;
}

}  // namespace

std::shared_ptr<WebPageLoader> WebPageLoader::start(const std::string& url, const WebPageLimits& limits,
                                                    Progress progress, Completion completion, BodyCheck check) {
  static std::once_flag curlInit;
  // curl_global_init must run once, before any easy handle exists.
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto loader = std::shared_ptr<WebPageLoader>(new WebPageLoader);
  // The thread holds the loader strongly, so the loader outlives the caller's pointer until the
  // transfer ends.
  std::thread([loader, url, limits, progress = std::move(progress), completion = std::move(completion),
               check = std::move(check)] {
    Transfer t{loader, limits, {}, false, -1, progress, check};
    WebPageResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
      result.error = "no transfer handle";
    } else {
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      // Both the first request and every redirect are restricted to http and https.
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
      // Less than 1 byte per second for stallSeconds aborts the transfer.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
      // Keeps libcurl from using signals for its time-outs, which a multithreaded process
      // requires.
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      // An empty string advertises every encoding libcurl supports and has it decode them.
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zorvi");
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
      // Loopback pages in tests never go through a proxy.
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
      CURLcode code = curl_easy_perform(curl);
      // Read even on failure; it stays 0 when no response arrived.
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
      char* effective = nullptr;
      if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.finalURL = effective;
      char* type = nullptr;
      if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = type;
      // The final call with complete set happens only after a successful transfer with an
      // undecided check.
      if (code == CURLE_OK && t.check && t.verdict == BodyVerdict::kNeedMore) t.verdict = t.check(t.body, true);
      // NOLINTNEXTLINE(bugprone-branch-clone): a refusal ranks above a transfer error, a bad status above the body
      if (t.tooLarge)
        result.error = "page larger than the limit";
      else if (t.check && t.verdict == BodyVerdict::kRefuse)
        result.error = "the body was refused";
      else if (code != CURLE_OK)
        result.error = curl_easy_strerror(code);
      else if (result.status < 200 || result.status >= 300)
        result.error = "status " + std::to_string(result.status);
      else if (t.check && t.verdict != BodyVerdict::kAccept)
        result.error = "the body was refused";
      // A failed result carries no body.
      result.ok = result.error.empty();
      if (result.ok) result.body = std::move(t.body);
      // The effective URL and content type belong to the handle, so they are copied into strings
      // before cleanup.
      curl_easy_cleanup(curl);
    }
    // A cancelled load posts no completion at all.
    if (loader->cancelled()) return;
    std::weak_ptr<WebPageLoader> weak = loader;
    kit::onMain([weak, completion, result = std::move(result)] {
      auto owner = weak.lock();
      if (owner && !owner->cancelled() && completion) completion(result);
    });
  }).detach();
  return loader;
}

// Only sets the flag; the transfer stops at its next write or progress callback.
void WebPageLoader::cancel() { cancelled_ = true; }

std::string WebPageLoader::toUTF8(const std::string& body, const std::string& contentType) {
  std::string charset = charsetIn(contentType);
  if (charset.empty()) {
    // A <meta charset> or http-equiv Content-Type near the top of the page.
    std::string head = body.substr(0, 2048);
    std::string l = lower(head);
    auto meta = l.find("<meta");
    while (meta != std::string::npos && charset.empty()) {
      auto end = l.find('>', meta);
      // Each `<meta ...>` up to its '>' is searched in turn, and the first one naming a charset
      // wins; this also covers http-equiv content="text/html; charset=...".
      charset = charsetIn(l.substr(meta, end == std::string::npos ? std::string::npos : end - meta));
      meta = l.find("<meta", meta + 5);
    }
  }
  // "utf8" is normalised to the name iconv is opened with.
  if (charset.empty() || charset == "utf-8" || charset == "utf8") charset = "utf-8";
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's error value
    KLOG_WARN("web page: unknown charset, read as UTF-8");
    // Even this fallback drops the bytes that are not valid UTF-8.
    cd = iconv_open("UTF-8", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return body;  // NOLINT(performance-no-int-to-ptr)
  }
  std::string out;
  out.reserve(body.size() + body.size() / 2);
  // iconv's POSIX signature takes a non-const char**; the input is only read.
  char* in = const_cast<char*>(body.data());
  size_t inLeft = body.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, o - buffer);
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means the buffer is full; what was converted is already appended, so the loop
      // continues with an empty buffer.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: drop one byte and go on.
      ++in;
      --inLeft;
      // Resets the shift state after skipping the byte, so the next sequence is read fresh.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace zr
