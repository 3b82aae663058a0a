// The web page view: drawing HTML with the Cairo/Pango container, addresses, charsets, nesting
// and NUL bytes, and loads against a loopback server (progress on the main thread, links,
// failures, cancel, the parse and the pictures off the main thread, oversized pictures).
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <kit/Dispatch.h>
#include <kit/UI.h>
#include <kit/testing/TempDataDir.h>

#include "LoopbackServer.h"
#include "UiTestSupport.h"
#include "web/WebPageDocument.h"
#include "web/WebPageLoader.h"
#include "web/ZRWebView.h"

namespace {

// An ARGB32 image surface, created with the object and destroyed with it.
struct Surface {
  cairo_surface_t* s;
  Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
  ~Surface() { cairo_surface_destroy(s); }
  // (r, g, b) of a pixel.
  std::array<int, 3> at(int x, int y) {
    // Flushing first makes any pending drawing visible in the raw data; each pixel is one native
    // 32-bit word with red in bits 16–23, green in 8–15 and blue in 0–7.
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
        // A pixel counts as ink when its channels sum to less than 384, an average below 128;
        // (200, 200, 0) sums to 400 and does not count.
        if (c[0] + c[1] + c[2] < 384) ++n;
      }
    return n;
  }
};

// Paints the whole surface white first, so every pixel the page leaves undrawn reads as white,
// then lays the page out at w by h and draws it from the origin.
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
  // Relative links resolve against the base address's directory, /dir/.
  zr::WebPageDocument doc(html, "http://127.0.0.1:9/dir/index.html");
  Surface surface(300, 300);
  drawPage(doc, surface, 300, 300);
  EXPECT_EQ(doc.title(), "T");

  // Box: blue border on the outside, red inside.
  EXPECT_EQ(surface.at(2, 20), (std::array<int, 3>{0, 0, 255}));
  // The box is 100 + 2 * 4 = 108 px wide and 40 + 2 * 4 = 48 px tall, so x = 2 lies in the border,
  // x = 50 in the red fill and x = 150 past the box.
  EXPECT_EQ(surface.at(50, 20), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(surface.at(150, 20), (std::array<int, 3>{255, 255, 255}));
  // Both lines of text leave ink below the box (48 px tall), the Chinese one through the CJK face.
  double lineHeight = 24 * 1.2;
  // The line height is 24 * 1.2 = 28.8, so the Latin line covers rows 48 to 76 and the Chinese
  // line rows 76 to 105; each must leave more than 40 dark pixels.
  EXPECT_GT(surface.inked(0, 48, 200, int(48 + lineHeight)), 40);
  EXPECT_GT(surface.inked(0, int(48 + lineHeight), 200, int(48 + 2 * lineHeight)), 40);
  // The script never ran: no stray "x" text before the box.
  EXPECT_EQ(surface.at(1, 1), (std::array<int, 3>{0, 0, 255}));

  // The three 30 px links start at 48 + 57.6 = 105.6; offsets +15, +45 and +75 fall in the middle
  // of the first, second and third link.
  double linksTop = 48 + 2 * lineHeight;
  EXPECT_EQ(doc.linkAt(10, linksTop + 15), "http://127.0.0.1:9/dir/next.html?q=1");
  EXPECT_EQ(doc.linkAt(10, linksTop + 45), "") << "javascript: is never followed";
  EXPECT_EQ(doc.linkAt(10, linksTop + 75), "") << "only http and https are followed";
  // A point beside the box, outside every link, gives an empty address.
  EXPECT_EQ(doc.linkAt(250, 20), "");
}

TEST(WebPageDocument, ResolvesOnlyWebAddresses) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  };
  // Relative, rooted and scheme-relative references resolve against the base; surrounding spaces
  // are trimmed and the scheme's case is kept. file, mailto, javascript and empty references give
  // an empty string.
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

// Returns times copies of text, reserving the total length up front.
std::string repeat(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * times);
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The layout engine recurses once per level: a deeper page would run the stack out.
TEST(WebPageDocument, PagesNestedPastTheBoundAreRefusedAndOthersLayOut) {
  // The cases are built from the document's own bounds, so they follow any change to those
  // constants.
  const int bound = zr::WebPageDocument::kMaxNesting;
  const int tables = zr::WebPageDocument::kMaxTableNesting;
  const std::string link = "<a href='/in' style='display:block;height:20px'>in</a>";
  struct Case {
    const char* shape;
    std::string html;
    bool refused;
  };
  const Case cases[] = {
      {"30,000 nested divs (180 KB)", repeat("<div>", 30000) + "deep" + repeat("</div>", 30000), true},
      {"divs nested just inside the bound", repeat("<div>", bound - 8) + link + repeat("</div>", bound - 8), false},
      {"divs never closed", repeat("<div>x", 3000), true},
      {"tables nested in cells", repeat("<table><tr><td>", 100) + "x", true},
      {"tables nested past their own bound", repeat("<table><tr><td>", tables + 1) + "x", true},
      {"pictures before tables nested past the bound",
       "<div style='background:url(bg.png)'>a</div><img src='i.png'>" + repeat("<table><tr><td>", tables + 1) + "x",
       true},
      {"tables nested to their bound", repeat("<table><tr><td>", tables) + "x", false},
      {"CSS tables nested past the bound", repeat("<div style='display:table'>", tables + 1) + "x", true},
      {"CSS table cells nested past the bound", repeat("<div style='display:table-cell'>", tables + 1) + "x", true},
      {"misnested bold around blocks, rebuilt by the parser", repeat("<b><div></b>x", 2000), true},
      {"block end tags out of a cell's scope", repeat("<div><table><td></div>", 1000), true},
      {"bold closed by its paragraph, reopened at the next text", repeat("<p><b x=1>a</p><div>", 2000), true},
      {"paragraphs never closed", repeat("<p>paragraph", 5000) + "<div>" + link, false},
      {"list items never closed", "<ul>" + repeat("<li>item", 5000) + "</ul>" + link, false},
      {"table cells and rows never closed", "<table>" + repeat("<tr><td>a<td>b", 2000) + "</table>" + link, false},
      {"options never closed", "<select>" + repeat("<option>o", 2000) + "</select>" + link, false},
      {"an svg of self-closed paths", "<svg>" + repeat("<path d='M0 0'/>", 3000) + "</svg>" + link, false},
      {"a script full of comparisons", "<script>" + repeat("if(a<b){c=d<e}", 3000) + "</script>" + link, false},
      {"tag-like text inside comments and attributes",
       repeat("<!-- <div> --><span title='<div>'>x</span>", 3000) + link, false},
  };
  // Every case is drawn, refused or not. A refused page must draw with nothing laid out, report
  // height 0 and list no pictures to fetch, even when its pictures come before its too-deep
  // tables.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    zr::WebPageDocument doc("<body style='margin:0'>" + c.html, "http://127.0.0.1:9/page.html");
    EXPECT_EQ(!doc.refusal().empty(), c.refused) << doc.refusal();
    Surface surface(200, 200);
    drawPage(doc, surface, 200, 200);  // on the main thread, as the view draws it
    if (c.refused) {
      EXPECT_EQ(doc.height(), 0);
      EXPECT_TRUE(doc.imageURLs().empty()) << "a refused page fetches nothing";
    } else {
      EXPECT_GT(doc.height(), 0);
      // When the page ends with the 20 px link block, a point 10 px above the page's bottom lies
      // inside it, which shows the whole page was laid out.
      if (c.html.ends_with(link)) {
        EXPECT_EQ(doc.linkAt(5, doc.height() - 10), "http://127.0.0.1:9/in");
      }
    }
  }
}

TEST(WebPageDocument, TextAfterANulByteIsKept) {
  // A one-character string holding NUL, spliced into the title, a paragraph and a link.
  const std::string nul(1, '\0');
  const std::string html = "<html><head><title>one" + nul + "two</title></head><body style='margin:0'>" +
                           "<p style='margin:0'>before" + nul +
                           "</p><a href='/after' style='display:block;height:40px'>" + nul + "after</a></body></html>";
  zr::WebPageDocument doc(html, "http://127.0.0.1:9/page.html");
  doc.layout(300, 300);
  // The NUL is dropped and the text on both sides is kept, so one and two join as onetwo.
  EXPECT_EQ(doc.title(), "onetwo");
  // The paragraph plus the 40 px link block make the page taller than 40, and the link is found 10
  // px above the bottom.
  EXPECT_GT(doc.height(), 40);
  EXPECT_EQ(doc.linkAt(10, doc.height() - 10), "http://127.0.0.1:9/after");
}

TEST(WebPageLoader, ConvertsTheNamedCharsetToUTF8) {
  const std::string gbk = "\xc4\xa3\xd0\xcd";  // 模型 in GBK
  const std::string utf8 = "模型";
  struct Case {
    std::string body, type, want;
  };
  // The charset comes from the Content-Type, else from a meta charset, else from an http-equiv
  // meta when the type is empty, and the meta text itself is kept. An unknown charset leaves the
  // bytes unchanged, and a single Latin-1 byte becomes two UTF-8 bytes.
  const Case cases[] = {
      {gbk, "text/html; charset=GBK", utf8},
      {"<meta charset=\"gb2312\">" + gbk, "text/html", "<meta charset=\"gb2312\">" + utf8},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + gbk, "",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + utf8},
      {utf8, "text/html", utf8},
      {"a\xff"
       "b",
       "text/html; charset=utf-8", "ab"},  // a stray byte is dropped
      {"caf\xe9", "text/html; charset=iso-8859-1", "caf\xc3\xa9"},
      {utf8, "text/html; charset=no-such-set", utf8},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::WebPageLoader::toUTF8(c.body, c.type), c.want) << c.type;
}

// Loads against the loopback server, with the view in a window as a person sees it.
class WebViewLoad : public uitest::UiTest, protected uitest::Driving {
 protected:
  // The view sits 64 points below the window's top, so window point (100, 164) is page point (100,
  // 100).
  void SetUp() override {
    uitest::UiTest::SetUp();
    web = std::make_shared<ZRWebView>();
    web->setFrame({0, 64, 375, 603});
    window->addSubview(web);
    observer = std::make_unique<kit::Observer>();
    // Every change of estimated progress is recorded, with -1 standing for a change that carries
    // no value, and any delivery off the main thread sets offMain.
    observer->observe(std::static_pointer_cast<kit::Observable>(web), ZRWebView::kEstimatedProgressKey, kit::ObserveNew,
                      [this](const kit::Change& c) {
                        deliveries.push_back(c.get<double>(-1));
                        if (!kit::isMainThread()) offMain = true;
                      });
  }
  void TearDown() override {
    // The observer, whose callback writes into this fixture, is released before the view it
    // watches.
    observer.reset();
    web.reset();
    uitest::UiTest::TearDown();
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
  // The content type goes first among the headers; the reply holds the status, the body and the
  // headers, in that order.
  more.insert(more.begin(), {"Content-Type", type});
  return {status, std::move(body), std::move(more)};
}

// 3000 spans of filler make the page far taller than the 603-point view.
std::string bigPage(const std::string& extra) {
  std::string filler;
  for (int i = 0; i < 3000; ++i) filler += "<span>filler text " + std::to_string(i) + "</span> ";
  return "<html><body style=\"margin:0\">" + extra + "<p>" + filler + "</p></body></html>";
}

TEST_F(WebViewLoad, ProgressRisesOnTheMainThreadToOneAndALinkTapLoadsTheNextPage) {
  server.route("/first",
               page(200, "text/html; charset=utf-8",
                    bigPage("<a href=\"/second\" style=\"display:block;height:200px;background:#00ff00\">Next</a>")));
  server.route("/second", page(200, "text/html", "<html><body><h1>Second</h1></body></html>"));

  // The load must end without failure, with every progress delivery on the main thread, starting
  // at 0, never falling and reaching 1 exactly once, at the end.
  web->loadURL(server.url("/first"));
  ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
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
  // The green link is 200 px tall at the top of the page, so tapping window point (100, 164) hits
  // it at page point (100, 100).
  kit::Automation::tapAt({100, 164});
  ASSERT_TRUE(pumpUntil([&] { return loaded() && web->url() == server.url("/second"); }));
  EXPECT_FALSE(web->loadFailed());
  ASSERT_GE(deliveries.size(), 2u);
  EXPECT_EQ(deliveries.front(), 0.0) << "progress starts again for every load";
  EXPECT_EQ(deliveries.back(), 1.0);
  auto asked = server.requests();
  // A single tap fetches the second page exactly once.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/second"), 1);
}

TEST_F(WebViewLoad, FailuresNeverReachOneAndShowTheCannotLoadMessage) {
  // /missing has no route, /ftp redirects to an ftp address, and /large is 64 KiB against a 16 KiB
  // limit; each must fail before progress reaches 1.
  server.route("/ftp", page(302, "text/html", "", {{"Location", "ftp://127.0.0.1:21/x"}}));
  std::string large(64 * 1024, 'a');
  server.route("/large", page(200, "text/html", large));
  zr::WebPageLimits limits;
  limits.maxBytes = 16 * 1024;
  web->setLimits(limits);

  for (const char* path : {"/missing", "/ftp", "/large"}) {
    deliveries.clear();
    web->loadURL(server.url(path));
    ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << path;
    EXPECT_TRUE(web->loadFailed()) << path;
    EXPECT_LT(*std::max_element(deliveries.begin(), deliveries.end()), 1.0) << path;
    EXPECT_LT(web->estimatedProgress(), 1.0) << path;
    auto* message = kit::Automation::findByText(ZRWebView::kCannotLoadText);
    ASSERT_NE(message, nullptr) << path;
    EXPECT_TRUE(kit::Automation::isVisible(message)) << path;
  }
  deliveries.clear();
  // A file address is refused at once, with no pumping: right after the call the view reports a
  // failure and is not loading.
  web->loadURL("file:///etc/passwd");
  EXPECT_TRUE(web->loadFailed());
  EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewLoad, APageThatNeverCompletesStaysBelowOneAndLeavingCancelsTheTransfer) {
  // The body is 200000 bytes, of which the server sends half and then holds the connection;
  // progress past 0.4 shows that the half has arrived.
  auto hang = page(200, "text/html", std::string(200000, 'x'));
  hang.hold = kit::test::LoopbackServer::Reply::Hold::kHalfBody;
  server.route("/hang", hang);
  web->loadURL(server.url("/hang"));
  // Half the body arrives; the rest never does.
  ASSERT_TRUE(pumpUntil([&] { return web->estimatedProgress() > 0.4; }));
  EXPECT_TRUE(web->isLoading());
  EXPECT_LT(web->estimatedProgress(), 1.0);

  // Taking the view off the window and dropping the last references must close the held
  // connection, which the server counts as a client hangup.
  web->removeFromSuperview();
  web.reset();  // leaving the screen releases the view
  observer.reset();
  ASSERT_TRUE(pumpUntil([&] { return server.clientHangups.load() == 1; }));
}

// A work queue that holds its tasks until the test runs them, on a thread of its own.
class HeldQueue : public kit::DispatchQueue {
 public:
  // Tasks wait in order until the test runs them; nothing runs on its own.
  void async(kit::Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void sync(const kit::Task& task) override { task(); }
  // A delayed task is neither stored nor run, and the caller gets a null handle.
  std::shared_ptr<kit::Cancellable> after(double, kit::Task) override { return nullptr; }
  // Idle means nothing is held; the call never waits.
  bool waitUntilIdle(double) override { return held() == 0; }
  // Reports false on every thread, the test's own thread included.
  bool isCurrent() const override { return false; }
  const std::string& label() const override { return label_; }
  Kind kind() const override { return Kind::Serial; }

  std::size_t held() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Runs the tasks held now on another thread and waits for them.
  void runOnAnotherThread() {
    // Tasks are taken out under the lock and run without it, so a task may queue more work, and
    // that work waits for the next call.
    std::deque<kit::Task> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    // The thread is joined before returning, so the reference capture of tasks stays valid and the
    // test resumes only after every task has run.
    std::thread([&] {
      for (auto& task : tasks) task();
    }).join();
  }

 private:
  std::mutex mutex_;
  std::deque<kit::Task> tasks_;
  std::string label_ = "held";
};

// A picture file of one colour.
std::string picture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Encodes a width by height PNG of one colour and returns its bytes as a string for a reply
  // body.
  auto png = kit::Image::filled(width, height, r, g, b)->encodePNG();
  return std::string(png.begin(), png.end());
}

// On Linux, each thread of the process has one entry under /proc/self/task.
int threadsOfThisProcess() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Whether the page, drawn at the view's width, shows red at a page point.
bool redAt(zr::WebPageDocument& doc, int x, int y) {
  // 375 px matches the view's width, so the page lays out as the view shows it.
  Surface surface(375, 100);
  drawPage(doc, surface, 375, 100);
  return surface.at(x, y) == std::array<int, 3>{255, 0, 0};
}

TEST_F(WebViewLoad, ThePageIsParsedAndItsPicturesDecodedOffTheMainThread) {
  auto work = std::make_shared<HeldQueue>();
  web->setWorkQueue(work);
  server.route("/red.png", page(200, "image/png", picture(40, 20, 255, 0, 0)));
  server.route("/page", page(200, "text/html", "<body style='margin:0'><img src='/red.png'><p>text</p></body>"));
  web->loadURL(server.url("/page"));

  // The page has arrived; its parse waits on the work queue while the main loop goes on.
  ASSERT_TRUE(pumpUntil([&] { return work->held() == 1; }));
  bool timerFired = false;
  kit::afterOnMain(0.1, [&] { timerFired = true; });
  kit::Clock::advance(0.2);
  EXPECT_TRUE(timerFired);
  EXPECT_TRUE(web->isLoading());
  EXPECT_FALSE(web->document());
  EXPECT_LT(web->estimatedProgress(), 1.0);

  // The parse runs on a thread other than the main one, yet the load must still finish with every
  // progress delivery on the main thread.
  work->runOnAnotherThread();
  ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
  ASSERT_TRUE(web->document());
  EXPECT_FALSE(web->loadFailed());
  EXPECT_EQ(web->estimatedProgress(), 1.0);
  EXPECT_FALSE(offMain);

  // The picture has arrived; its decode waits on the work queue too.
  ASSERT_TRUE(pumpUntil([&] { return work->held() == 1; }));
  // Before its decode runs, the picture's place at (5, 5) is not red.
  EXPECT_FALSE(redAt(*web->document(), 5, 5));
  work->runOnAnotherThread();
  EXPECT_TRUE(pumpUntil([&] { return redAt(*web->document(), 5, 5); }));
}

TEST_F(WebViewLoad, ADeeplyNestedPageShowsTheCannotLoadMessage) {
  // The same 30000-deep page that the document refuses; the view reports it as a failed load and
  // shows the message.
  server.route("/deep", page(200, "text/html", repeat("<div>", 30000) + "deep" + repeat("</div>", 30000)));
  web->loadURL(server.url("/deep"));
  ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
  EXPECT_TRUE(web->loadFailed());
  EXPECT_LT(web->estimatedProgress(), 1.0);
  auto* message = kit::Automation::findByText(ZRWebView::kCannotLoadText);
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(kit::Automation::isVisible(message));
}

// Pictures that claim more pixels than a phone page needs are dropped after their header: the
// server holds the rest of each body until the client hangs up.
TEST_F(WebViewLoad, OversizedPicturesAreRefusedFromTheirHeader) {
  // Big-endian and little-endian 32-bit byte strings for building picture headers.
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // The PNG signature, then an IHDR chunk of length 13 carrying the width and then the height,
  // both big-endian.
  auto png = [&](std::uint32_t w, std::uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
           std::string("\x08\x06\0\0\0", 5);
  };
  // JPEG bytes that carry the height before the width, each as two bytes, high byte first.
  auto jpeg = [](int w, int h) {
    return std::string("\xff\xd8\xff\xc0\x00\x11\x08", 7) + char(h >> 8) + char(h) + char(w >> 8) + char(w) + "\x03";
  };
  // BM, twelve zero bytes, then three little-endian words, the last two being the width and the
  // height.
  auto bmp = [&](std::uint32_t w, std::uint32_t h) {
    return "BM" + std::string(12, '\0') + le32(40) + le32(w) + le32(h);
  };
  struct Case {
    const char* path;
    std::string header;
  };
  // Four headers claim far more pixels than a page needs, one of them only one pixel wider than
  // 4096 by 4096, and the fifth is HTML served as a PNG.
  const Case cases[] = {
      {"/png-16000.png", png(16000, 16000)},
      {"/png-just-over.png", png(4097, 4096)},
      {"/jpeg-20000.jpg", jpeg(20000, 20000)},
      {"/bmp-9000.bmp", bmp(9000, 9000)},
      {"/not-a-picture.png", "<html><body>" + std::string(100, 'x')},
  };
  std::string html = "<body style='margin:0'><img src='/small.png'>";
  for (const auto& c : cases) {
    // Each body is its header plus 400 KiB of filler; the server sends only half and then holds
    // the connection, so the connection ends only when the client gives up.
    auto reply = page(200, "image/png", c.header + std::string(400 * 1024, '\x55'));
    reply.hold = kit::test::LoopbackServer::Reply::Hold::kHalfBody;
    server.route(c.path, reply);
    html += std::string("<img src='") + c.path + "'>";
  }
  server.route("/small.png", page(200, "image/png", picture(30, 30, 255, 0, 0)));
  server.route("/page", page(200, "text/html", html));
  web->loadURL(server.url("/page"));
  ASSERT_TRUE(pumpUntil([&] { return loaded() && web->document(); }));
  // Each of the five refused fetches must end with the client closing its connection.
  EXPECT_TRUE(pumpUntil([&] { return server.clientHangups.load() == int(std::size(cases)); }));
  EXPECT_TRUE(pumpUntil([&] { return redAt(*web->document(), 5, 5); })) << "a small picture still shows";
}

TEST_F(WebViewLoad, ManyPicturesAreFetchedAFewAtATime) {
  auto work = std::make_shared<HeldQueue>();
  web->setWorkQueue(work);
  // Each picture's server answer never comes: every fetch stays open.
  server.route("/held.png", {200, "", {}, kit::test::LoopbackServer::Reply::Hold::kSilent});
  std::string html;
  // 60 pictures, each address made distinct by its query.
  for (int i = 0; i < 60; ++i) html += "<img src='/held.png?" + std::to_string(i) + "'>";
  server.route("/page", page(200, "text/html", html));
  web->loadURL(server.url("/page"));
  // The parse is held so the thread count can be taken before any picture fetch starts.
  ASSERT_TRUE(pumpUntil([&] { return work->held() == 1; }));
  const int before = threadsOfThisProcess();
  work->runOnAnotherThread();
  ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
  // The page's request and one picture fetch have reached the server, so fetching has begun and
  // the held fetches stay open.
  ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 2; }));
  // Threads that are ending (the page's own transfer) may still be counted for a moment;
  // held fetches never end, so a pool over its bound would stay over it.
  EXPECT_TRUE(pumpUntil([&] { return threadsOfThisProcess() <= before + int(ZRWebView::kMaxPictureFetches); }))
      << threadsOfThisProcess() << " threads, " << before << " before the pictures";

  // Quick pictures: the pool takes the next as each ends, until all have come.
  server.route("/quick.png", page(200, "image/png", picture(4, 4, 0, 0, 255)));
  html.clear();
  for (int i = 0; i < 30; ++i) html += "<img src='/quick.png?" + std::to_string(i) + "'>";
  server.route("/page2", page(200, "text/html", html));
  // The held queue is removed, so this time nothing waits for the test to run it.
  web->setWorkQueue(nullptr);
  web->loadURL(server.url("/page2"));
  auto quick = [&] {
    auto asked = server.requests();
    return std::count_if(asked.begin(), asked.end(), [](const std::string& r) { return r.starts_with("/quick.png"); });
  };
  // All 30 must be requested in the end, the pool taking a new fetch as each quick one finishes.
  EXPECT_TRUE(pumpUntil([&] { return quick() == 30; }));
}

}  // namespace
