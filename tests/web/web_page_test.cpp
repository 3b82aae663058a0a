// The web page view: drawing HTML with the Cairo/Pango container, addresses, charsets, and
// loads against a loopback server (progress on the main thread, links, failures, cancel).
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include <kit/Dispatch.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "LoopbackServer.h"
#include "UiTestSupport.h"
#include "WebPageDocument.h"
#include "WebPageLoader.h"
#include "ZRWebView.h"

namespace {

struct Surface {
  cairo_surface_t* s;
  Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
  ~Surface() { cairo_surface_destroy(s); }
  // (r, g, b) of a pixel.
  std::array<int, 3> at(int x, int y) {
    cairo_surface_flush(s);
    auto* p = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    std::uint32_t v = p[x];
    return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
  }
  // Pixels in a rectangle that are clearly darker than white.
  int inked(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        auto c = at(x, y);
        if (c[0] + c[1] + c[2] < 384) ++n;
      }
    return n;
  }
};

void drawPage(zr::WebPageDocument& doc, Surface& surface, int w, int h) {
  cairo_t* cr = cairo_create(surface.s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  doc.layout(w, h);
  doc.draw(cr, 0, 0, w, h);
  cairo_destroy(cr);
}

TEST(WebPageDocument, DrawsBoxesLatinAndChineseTextAndFindsLinks) {
  const std::string html = R"HTML(<html><head><title>T</title><style>
      body { margin: 0; }
      .box { width: 100px; height: 40px; background: #ff0000; border: 4px solid #0000ff; }
      p { margin: 0; font-size: 24px; }
    </style><script>document.write('x')</script></head><body>
    <div class="box"></div>
    <p id="latin">Hello page</p>
    <p id="cjk">模型搜索</p>
    <a href="next.html?q=1" style="display:block;height:30px">Next</a>
    <a href="javascript:alert(1)" style="display:block;height:30px">Script</a>
    <a href="ftp://example.org/file" style="display:block;height:30px">Ftp</a>
    </body></html>)HTML";
  zr::WebPageDocument doc(html, "http://127.0.0.1:9/dir/index.html");
  Surface surface(300, 300);
  drawPage(doc, surface, 300, 300);
  EXPECT_EQ(doc.title(), "T");

  // Box: blue border on the outside, red inside.
  EXPECT_EQ(surface.at(2, 20), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(surface.at(50, 20), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(surface.at(150, 20), (std::array<int, 3>{255, 255, 255}));
  // Both lines of text leave ink below the box (48 px tall), the Chinese one through the CJK face.
  double lineHeight = 24 * 1.2;
  EXPECT_GT(surface.inked(0, 48, 200, int(48 + lineHeight)), 40);
  EXPECT_GT(surface.inked(0, int(48 + lineHeight), 200, int(48 + 2 * lineHeight)), 40);
  // The script never ran: no stray "x" text before the box.
  EXPECT_EQ(surface.at(1, 1), (std::array<int, 3>{0, 0, 255}));

  double linksTop = 48 + 2 * lineHeight;
  EXPECT_EQ(doc.linkAt(10, linksTop + 15), "http://127.0.0.1:9/dir/next.html?q=1");
  EXPECT_EQ(doc.linkAt(10, linksTop + 45), "") << "javascript: is never followed";
  EXPECT_EQ(doc.linkAt(10, linksTop + 75), "") << "only http and https are followed";
  EXPECT_EQ(doc.linkAt(250, 20), "");
}

TEST(WebPageDocument, ResolvesOnlyWebAddresses) {
  struct Case { const char* base; const char* ref; const char* want; };
  const Case cases[] = {
      {"http://h.example/a/b.html", "c.html", "http://h.example/a/c.html"},
      {"http://h.example/a/b.html", "/root", "http://h.example/root"},
      {"http://h.example/a/b.html", "//other.example/x", "http://other.example/x"},
      {"http://h.example/a/b.html", "https://s.example/", "https://s.example/"},
      {"http://h.example/a/b.html", "  HTTPS://s.example/  ", "HTTPS://s.example/"},
      {"http://h.example/a/b.html", "file:///etc/passwd", ""},
      {"http://h.example/a/b.html", "mailto:a@b.example", ""},
      {"http://h.example/a/b.html", "javascript:void(0)", ""},
      {"http://h.example/a/b.html", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::WebPageDocument::resolveWebURL(c.base, c.ref), c.want) << c.ref;
}

TEST(WebPageLoader, ConvertsTheNamedCharsetToUTF8) {
  const std::string gbk = "\xc4\xa3\xd0\xcd";  // 模型 in GBK
  const std::string utf8 = "模型";
  struct Case { std::string body, type, want; };
  const Case cases[] = {
      {gbk, "text/html; charset=GBK", utf8},
      {"<meta charset=\"gb2312\">" + gbk, "text/html", "<meta charset=\"gb2312\">" + utf8},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + gbk, "",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + utf8},
      {utf8, "text/html", utf8},
      {"a\xff" "b", "text/html; charset=utf-8", "ab"},   // a stray byte is dropped
      {"caf\xe9", "text/html; charset=iso-8859-1", "caf\xc3\xa9"},
      {utf8, "text/html; charset=no-such-set", utf8},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::WebPageLoader::toUTF8(c.body, c.type), c.want) << c.type;
}

// Loads against the loopback server, with the view in a window as a person sees it.
class WebViewLoad : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    web = std::make_shared<ZRWebView>();
    web->setFrame({0, 64, 375, 603});
    window->addSubview(web);
    observer = std::make_unique<kit::Observer>();
    observer->observe(std::static_pointer_cast<kit::Observable>(web), ZRWebView::kEstimatedProgressKey,
                      kit::ObserveNew, [this](const kit::Change& c) {
                        deliveries.push_back(c.get<double>(-1));
                        if (!kit::isMainThread()) offMain = true;
                      });
  }
  void TearDown() override {
    observer.reset();
    web.reset();
    uitest::UiTest::TearDown();
  }
  // Runs the main queue until done() holds; transfers run on real threads, so real time bounds it.
  bool runUntil(const std::function<bool()>& done, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      kit::RunLoop::main().runOnce(0.05);
    }
    kit::Automation::pump();
    return true;
  }
  bool loaded() { return !web->isLoading(); }

  kit::test::TempDataDir data;
  kit::test::LoopbackServer server;
  std::shared_ptr<ZRWebView> web;
  std::unique_ptr<kit::Observer> observer;
  std::vector<double> deliveries;
  bool offMain = false;
};

// A page answer with its content type (and more headers).
kit::test::LoopbackServer::Reply page(int status, const std::string& type, std::string body,
                                      std::vector<std::pair<std::string, std::string>> more = {}) {
  more.insert(more.begin(), {"Content-Type", type});
  return {status, std::move(body), std::move(more)};
}

std::string bigPage(const std::string& extra) {
  std::string filler;
  for (int i = 0; i < 3000; ++i) filler += "<span>filler text " + std::to_string(i) + "</span> ";
  return "<html><body style=\"margin:0\">" + extra + "<p>" + filler + "</p></body></html>";
}

TEST_F(WebViewLoad, ProgressRisesOnTheMainThreadToOneAndALinkTapLoadsTheNextPage) {
  server.route("/first", page(200, "text/html; charset=utf-8",
                              bigPage("<a href=\"/second\" style=\"display:block;height:200px;background:#00ff00\">Next</a>")));
  server.route("/second", page(200, "text/html", "<html><body><h1>Second</h1></body></html>"));

  web->loadURL(server.url("/first"));
  ASSERT_TRUE(runUntil([&] { return loaded(); }));
  EXPECT_FALSE(web->loadFailed());
  EXPECT_FALSE(offMain);
  ASSERT_GE(deliveries.size(), 3u);
  EXPECT_EQ(deliveries.front(), 0.0);
  EXPECT_EQ(deliveries.back(), 1.0);
  for (size_t i = 1; i < deliveries.size(); ++i) EXPECT_GE(deliveries[i], deliveries[i - 1]) << "delivery " << i;
  EXPECT_EQ(std::count(deliveries.begin(), deliveries.end(), 1.0), 1);
  EXPECT_GT(web->contentSize().height, 603) << "a long page scrolls";

  // The link is the green block at the top of the page, under the window point (100, 164).
  deliveries.clear();
  kit::Automation::tapAt({100, 164});
  ASSERT_TRUE(runUntil([&] { return loaded() && web->url() == server.url("/second"); }));
  EXPECT_FALSE(web->loadFailed());
  ASSERT_GE(deliveries.size(), 2u);
  EXPECT_EQ(deliveries.front(), 0.0) << "progress starts again for every load";
  EXPECT_EQ(deliveries.back(), 1.0);
  auto asked = server.requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/second"), 1);
}

TEST_F(WebViewLoad, FailuresNeverReachOneAndShowTheCannotLoadMessage) {
  server.route("/ftp", page(302, "text/html", "", {{"Location", "ftp://127.0.0.1:21/x"}}));
  std::string large(64 * 1024, 'a');
  server.route("/large", page(200, "text/html", large));
  zr::WebPageLimits limits;
  limits.maxBytes = 16 * 1024;
  web->setLimits(limits);

  for (const char* path : {"/missing", "/ftp", "/large"}) {
    deliveries.clear();
    web->loadURL(server.url(path));
    ASSERT_TRUE(runUntil([&] { return loaded(); })) << path;
    EXPECT_TRUE(web->loadFailed()) << path;
    EXPECT_LT(*std::max_element(deliveries.begin(), deliveries.end()), 1.0) << path;
    EXPECT_LT(web->estimatedProgress(), 1.0) << path;
    auto* message = kit::Automation::findByText(ZRWebView::kCannotLoadText);
    ASSERT_NE(message, nullptr) << path;
    EXPECT_TRUE(kit::Automation::isVisible(message)) << path;
  }
  deliveries.clear();
  web->loadURL("file:///etc/passwd");
  EXPECT_TRUE(web->loadFailed());
  EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewLoad, APageThatNeverCompletesStaysBelowOneAndLeavingCancelsTheTransfer) {
  auto hang = page(200, "text/html", std::string(200000, 'x'));
  hang.hold = kit::test::LoopbackServer::Reply::Hold::kHalfBody;
  server.route("/hang", hang);
  web->loadURL(server.url("/hang"));
  // Half the body arrives; the rest never does.
  ASSERT_TRUE(runUntil([&] { return web->estimatedProgress() > 0.4; }));
  EXPECT_TRUE(web->isLoading());
  EXPECT_LT(web->estimatedProgress(), 1.0);

  web->removeFromSuperview();
  web.reset();  // leaving the screen releases the view
  observer.reset();
  ASSERT_TRUE(runUntil([&] { return server.clientHangups.load() == 1; }));
}

}  // namespace
