// Routes URLs of the application's own scheme to handlers.
//
// A pattern is "scheme://host/segment/...", where a segment written ":name" matches any one
// segment and hands it to the handler under "name". Opening a URL calls the handler of the
// matching pattern with one dictionary: the ":name" segments and every query item ("a=1&b"
// gives a -> "1", b -> ""; a repeated key keeps its last value; a query item never overrides
// a path segment). Scheme and host compare without regard to case, segments exactly; empty
// segments (doubled or trailing slashes) are ignored; a fragment is ignored. Segments and
// query items are percent-decoded; a URL with a malformed escape ("%" not followed by two
// hexadecimal digits) or an escaped NUL is refused and nothing is called. A URL that matches
// nothing does nothing. Literal segments win over ":name" segments; otherwise the earlier
// registration wins.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class Router {
 public:
  using Params = std::map<std::string, std::string>;
  using Handler = std::function<void(const Params&)>;

  static Router& shared();
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Registering a pattern again replaces its handler. False for a malformed pattern.
  bool registerPattern(const std::string& pattern, Handler handler);
  void deregisterPattern(const std::string& pattern);
  void removeAll();

  // Calls the matching handler on this thread; true when one was called.
  bool open(const std::string& url) const;
  bool canOpen(const std::string& url) const;
  // The parameters open() would hand over, or nullopt when nothing matches.
  std::optional<Params> match(const std::string& url) const;

  // Percent-decoding used for URLs; nullopt for a malformed escape or an escaped NUL.
  static std::optional<std::string> percentDecode(const std::string& text);
  // Every byte but letters, digits, "-._~" and those of alsoKept as %XX (upper-case hex).
  static std::string percentEncode(const std::string& text, std::string_view alsoKept = {});

 private:
  struct Route;
  std::optional<std::pair<Handler, Params>> find(const std::string& url) const;

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Route>> routes_;
};

}  // namespace kit
