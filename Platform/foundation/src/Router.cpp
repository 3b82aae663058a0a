/*
 * Routes URLs to handlers by scheme, host and path segments. parse splits a URL into a lower-cased
 * scheme, segments with the host first, and a raw query. registerPattern stores patterns whose
 * ":name" segments capture a value. find decodes the URL and, among the routes with the same
 * scheme and segment count, picks the matching one with the most literal segments, then adds query
 * parameters whose names the path did not capture. open, canOpen and match all go through find;
 * open calls the handler after the router lock is released.
 */
#include "kit/Router.h"

#include <algorithm>
#include <cctype>

#include "kit/Log.h"

namespace kit {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps empty pieces: "a//b" gives "a", "", "b", and an empty string gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

struct ParsedURL {
  std::string scheme;                 // lower case
  std::vector<std::string> segments;  // host (lower case) first, then the path, raw
  std::string query;                  // raw, without "?"
};

std::optional<ParsedURL> parse(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  ParsedURL p;
  p.scheme = lower(url.substr(0, colon));
  if (!std::all_of(p.scheme.begin(), p.scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      }))
    return std::nullopt;
  std::string rest = url.substr(colon + 3);
  if (auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  if (auto q = rest.find('?'); q != std::string::npos) {
    p.query = rest.substr(q + 1);
    rest.resize(q);
  }
  for (auto& seg : split(rest, '/'))
    if (!seg.empty()) p.segments.push_back(std::move(seg));
  if (p.segments.empty()) return std::nullopt;
  p.segments[0] = lower(p.segments[0]);
  return p;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// `literals` counts the segments that are not ":name" captures; a lone ":" counts as literal.
struct Router::Route {
  std::string pattern;
  std::string scheme;
  std::vector<std::string> segments;
  int literals = 0;
  Handler handler;
};

Router& Router::shared() {
  static auto* router = new Router();  // never destroyed: routes are registered at start-up
  return *router;
}

Router::Router() = default;
Router::~Router() = default;

// Letters, digits, "-", ".", "_", "~" and anything in `alsoKept` pass through; every other byte
// becomes "%" and two upper-case hex digits, so a space becomes "%20".
std::string Router::percentEncode(const std::string& text, std::string_view alsoKept) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        alsoKept.find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// "a%2Fb" gives "a/b". A "%" without two hex digits after it, as in "%4", or an escape that
// decodes to a NUL byte refuses the whole text. "+" is not turned into a space.
std::optional<std::string> Router::percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexDigit(text[i + 1]);
    int lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

// Refuses an unparsable pattern, one with a query, or an empty handler. Pattern segments are
// compared as written against the URL's decoded segments.
bool Router::registerPattern(const std::string& pattern, Handler handler) {
  auto p = parse(pattern);
  if (!p || !p->query.empty() || !handler) {
    KLOG_WARN("router: refused pattern \"%s\"", pattern.c_str());
    return false;
  }
  auto route = std::make_shared<Route>();
  route->pattern = pattern;
  route->scheme = p->scheme;
  route->segments = p->segments;
  for (const auto& s : route->segments)
    if (s.size() < 2 || s[0] != ':') ++route->literals;
  route->handler = std::move(handler);
  std::lock_guard<std::mutex> lk(mu_);
  // A route with the same scheme and segments is replaced where it stands, keeping registration
  // order for tie-breaking.
  for (auto& r : routes_) {
    if (r->scheme == route->scheme && r->segments == route->segments) {
      r = route;  // same pattern: new handler, same place
      return true;
    }
  }
  routes_.push_back(route);
  return true;
}

// Matches by parsed scheme and segments, so the pattern's host case does not matter.
void Router::deregisterPattern(const std::string& pattern) {
  auto p = parse(pattern);
  if (!p) return;
  std::lock_guard<std::mutex> lk(mu_);
  routes_.erase(std::remove_if(routes_.begin(), routes_.end(),
                               [&](const auto& r) { return r->scheme == p->scheme && r->segments == p->segments; }),
                routes_.end());
}

void Router::removeAll() {
  std::lock_guard<std::mutex> lk(mu_);
  routes_.clear();
}

std::optional<std::pair<Router::Handler, Router::Params>> Router::find(const std::string& url) const {
  auto p = parse(url);
  if (!p) return std::nullopt;

  // Decode everything first: a malformed escape anywhere refuses the whole URL.
  std::vector<std::string> segments;
  for (size_t i = 0; i < p->segments.size(); ++i) {
    auto d = percentDecode(p->segments[i]);
    if (!d) {
      KLOG_WARN("router: refused a URL with a malformed escape");
      return std::nullopt;
    }
    // The host is lower-cased again after decoding, since an escape can decode to an upper-case
    // letter.
    segments.push_back(i == 0 ? lower(*d) : *d);
  }
  std::vector<std::pair<std::string, std::string>> query;
  if (!p->query.empty()) {
    // "a=1&&b" gives a="1" and b=""; items with an empty name are skipped, and a later item with
    // the same name wins.
    for (const auto& item : split(p->query, '&')) {
      if (item.empty()) continue;
      auto eq = item.find('=');
      auto k = percentDecode(item.substr(0, eq));
      auto v = percentDecode(eq == std::string::npos ? "" : item.substr(eq + 1));
      if (!k || !v) {
        KLOG_WARN("router: refused a URL with a malformed escape");
        return std::nullopt;
      }
      if (!k->empty()) query.emplace_back(std::move(*k), std::move(*v));
    }
  }

  std::shared_ptr<Route> best;
  Params bestParams;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& r : routes_) {
      if (r->scheme != p->scheme || r->segments.size() != segments.size()) continue;
      if (best && r->literals <= best->literals) continue;
      Params params;
      bool ok = true;
      for (size_t i = 0; i < segments.size() && ok; ++i) {
        const std::string& want = r->segments[i];
        if (want.size() >= 2 && want[0] == ':')
          params[want.substr(1)] = segments[i];
        else
          ok = want == segments[i];  // the host was lower-cased on both sides
      }
      if (ok) {
        best = r;
        bestParams = std::move(params);
      }
    }
  }
  if (!best) return std::nullopt;
  // Path captures win over query parameters of the same name.
  const Params fromPath = bestParams;
  for (auto& [k, v] : query)
    if (!fromPath.count(k)) bestParams[k] = std::move(v);
  return std::make_pair(best->handler, std::move(bestParams));
}

bool Router::open(const std::string& url) const {
  auto found = find(url);
  if (!found) return false;
  found->first(found->second);  // outside the lock: handlers may register routes
  return true;
}

bool Router::canOpen(const std::string& url) const { return find(url).has_value(); }

std::optional<Router::Params> Router::match(const std::string& url) const {
  auto found = find(url);
  if (!found) return std::nullopt;
  return found->second;
}

}  // namespace kit
