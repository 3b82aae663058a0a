/*
 * Tests Router, whose patterns are a scheme, a host and path segments, where a segment starting
 * with ":" binds a parameter. open calls the handler of the matching pattern with the path
 * parameters and query items, and returns whether any pattern matched. canOpen gives the same
 * answer without calling anything.
 */
#include <gtest/gtest.h>

#include "kit/Router.h"

using namespace kit;

namespace {

TEST(Router, TableOfCases) {
  Router router;
  std::vector<std::string> calls;
  Router::Params got;
  auto handler = [&](const char* name) {
    // The inner lambda copies name because handler's parameter ends when handler returns, while
    // calls and got are test locals that outlive every handler.
    return [&, name](const Router::Params& p) {
      calls.push_back(name);
      got = p;
    };
  };
  ASSERT_TRUE(router.registerPattern("zararuzuro://shop", handler("shop")));
  ASSERT_TRUE(router.registerPattern("zararuzuro://camera/:setting", handler("camera")));
  ASSERT_TRUE(router.registerPattern("zararuzuro://webview", handler("web")));
  ASSERT_TRUE(router.registerPattern("zararuzuro://camera/reset", handler("reset")));

  struct Case {
    const char* url;
    const char* route;  // nullptr: nothing is called
    Router::Params params;
  };
  // The cases fix these rules. Scheme and host match regardless of case, while a bound segment
  // keeps its case. A trailing slash is ignored, and a key without = gets an empty value. A
  // repeated key keeps its last value. A path parameter wins over a query key of the same name.
  // The fragment is dropped. For camera/reset the literal route is taken over camera/:setting.
  const Case cases[] = {
      {"zararuzuro://shop", "shop", {}},
      {"zararuzuro://shop?category=1", "shop", {{"category", "1"}}},
      {"zararuzuro://shop/?category=0&x", "shop", {{"category", "0"}, {"x", ""}}},
      {"ZaraRuzuro://SHOP?category=1", "shop", {{"category", "1"}}},
      {"zararuzuro://camera/filter?id=f12", "camera", {{"setting", "filter"}, {"id", "f12"}}},
      {"zararuzuro://camera/collage?id=1_1_2_2 _emoji", "camera", {{"setting", "collage"}, {"id", "1_1_2_2 _emoji"}}},
      {"zararuzuro://camera/collage?id=a%20b%2Fc&id=last", "camera", {{"setting", "collage"}, {"id", "last"}}},
      {"zararuzuro://camera/fil%74er?id=a%20b", "camera", {{"setting", "filter"}, {"id", "a b"}}},
      {"zararuzuro://camera/filter?setting=collage", "camera", {{"setting", "filter"}}},
      {"zararuzuro://camera/reset", "reset", {}},
      {"zararuzuro://camera/Filter#frag", "camera", {{"setting", "Filter"}}},
      {"zararuzuro://webview", "web", {}},
      // No match: other host, other scheme, wrong number of segments, not a URL.
      {"zararuzuro://nothing", nullptr, {}},
      {"https://shop", nullptr, {}},
      {"zararuzuro://camera", nullptr, {}},
      {"zararuzuro://camera/filter/extra", nullptr, {}},
      {"zararuzuro:shop", nullptr, {}},
      {"", nullptr, {}},
      // Malformed escapes are refused, not guessed.
      {"zararuzuro://camera/filter?id=%zz", nullptr, {}},
      {"zararuzuro://camera/filter?id=%4", nullptr, {}},
      {"zararuzuro://camera/filter?id=50%", nullptr, {}},
      {"zararuzuro://camera/fi%g1ter", nullptr, {}},
      {"zararuzuro://camera/filter?id=a%00b", nullptr, {}},
  };
  for (const auto& c : cases) {
    calls.clear();
    // Cleared on each pass so that a handler called for an earlier URL cannot satisfy this case's
    // checks.
    got.clear();
    bool opened = router.open(c.url);
    if (c.route) {
      EXPECT_TRUE(opened) << c.url;
      EXPECT_EQ(calls, std::vector<std::string>{c.route}) << c.url;
      EXPECT_EQ(got, c.params) << c.url;
    } else {
      EXPECT_FALSE(opened) << c.url;
      EXPECT_TRUE(calls.empty()) << c.url;
    }
    EXPECT_EQ(router.canOpen(c.url), c.route != nullptr) << c.url;
  }
}

TEST(Router, ReRegisteringReplacesHandlerAndHandlersMayRegister) {
  Router router;
  int first = 0, second = 0;
  router.registerPattern("zararuzuro://camera/:setting", [&](const Router::Params&) { ++first; });
  // Registering from inside a running handler is allowed, and the new route can be opened at once.
  router.registerPattern("zararuzuro://camera/:setting", [&](const Router::Params&) {
    ++second;
    router.registerPattern("zararuzuro://shop", [](const Router::Params&) {});
  });
  EXPECT_TRUE(router.open("zararuzuro://camera/filter?id=1"));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(router.canOpen("zararuzuro://shop"));
  router.deregisterPattern("zararuzuro://camera/:setting");
  EXPECT_FALSE(router.open("zararuzuro://camera/filter"));
  EXPECT_FALSE(router.registerPattern("not a pattern", [](const Router::Params&) {}));
}

TEST(Router, PercentDecode) {
  EXPECT_EQ(Router::percentDecode("a%20b%2f"), "a b/");
  EXPECT_EQ(Router::percentDecode("%E4%BF%9D"), "保");
  EXPECT_EQ(Router::percentDecode("100%"), std::nullopt);
  // A % that is not followed by two hex digits makes the whole decode fail.
  EXPECT_EQ(Router::percentDecode("%%41"), std::nullopt);
}

}  // namespace
