// The web page screen through its route, against a loopback server: the page address from the
// settings, the progress bar (shown from the first delivery, never moving back, fading once a
// load completes, staying when one never does), a followed link, a failed load and back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <kit/Router.h>
#include <kit/services/Settings.h>

#include "Driving.h"
#include "LoopbackServer.h"
#include "ScreensTestSupport.h"
#include "Services/ZRRouterHelper.h"
#include "WaitFor.h"
#include "web/ZRWebView.h"
#include "web/ZRWebViewController.h"

namespace {

class Host : public ZRViewController {};

class WebScreen : public sstest::ScreenTest, protected uitest::Driving {
 protected:
  void SetUp() override {
    sstest::ScreenTest::SetUp();
    server.route(
        "/model_search/cn/index2.html",
        {200,
         "<html><body><a href='next.html' style='display:block;height:80px'>Next</a><p>Page one</p></body></html>",
         {{"Content-Type", "text/html"}}});
    server.route("/model_search/cn/next.html", {200, "<html><body><p>Page two</p></body></html>"});
    server.route("/missing.html", {404, "<html><body>not here</body></html>"});
    server.route("/slow.html", {200, std::string(4000, 'x'), {}, kit::test::LoopbackServer::Reply::Hold::kHalfBody});
  }
  void TearDown() override {
    screen.reset();
    sstest::ScreenTest::TearDown();
    kit::ServiceSettings::shared().reloadForTesting();
  }

  // Sets the page address to `path` on the loopback server.
  void setPageAddress(const std::string& path) {
    std::ofstream(data.path() / "settings.json")
        << kit::Value({{ZRWebViewController::kPageSettingKey, server.url(path)}}).dump();
    kit::ServiceSettings::shared().reloadForTesting();
  }
  // Opens the route with the page address set to `path` on the loopback server.
  void openPage(const std::string& path) {
    setPageAddress(path);
    launch(std::make_shared<Host>());
    ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::webViewURL()));
    screen = std::dynamic_pointer_cast<ZRWebViewController>(
        AppDelegate::appDelegate()->rootViewController()->topViewController());
    ASSERT_TRUE(screen);
    screen->view();
  }
  // Runs the clock in small steps until `done` (real time passes for the loader threads);
  // meanwhile the bar's progress must never move back.
  ::testing::AssertionResult runUntil(const std::function<bool()>& done) {
    return advanceUntil([&] {
      checkBar();
      return done();
    });
  }
  void step() {
    clock.advance(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    checkBar();
  }
  void checkBar() {
    double p = screen->progressView()->progress();
    EXPECT_GE(p, highest) << "the bar moved back";
    highest = std::max(highest, p);
  }
  // Lets the push transition end and lays the window out.
  void settle() {
    runFor(0.6);
    kit::Automation::window()->layoutIfNeeded();
  }
  void runFor(double seconds) {
    for (int i = 0; i < int(seconds / 0.02); ++i) step();
  }

  kit::test::LoopbackServer server;
  std::shared_ptr<ZRWebViewController> screen;
  double highest = 0;
};

TEST_F(WebScreen, PageAddressIsThePlainHttpSetting) {
  kit::ServiceSettings::shared().reloadForTesting();
  std::string url = ZRWebViewController::fixedPageURL();
  EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
  EXPECT_TRUE(url.ends_with("/model_search/cn/index2.html#")) << url;
  // As shipped, the host is a placeholder under the reserved ".example" domain, which never
  // resolves: the page shows only once <data>/settings.json names a real one.
  const std::string host = url.substr(7, url.find('/', 7) - 7);
  EXPECT_TRUE(host.ends_with(".example")) << host;
  EXPECT_EQ(url, ZRWebViewController::kDefaultPageURL) << "the shipped settings keep the placeholder";
}

TEST_F(WebScreen, LoadsThePageAndFadesTheBarThenAgainForAFollowedLink) {
  openPage("/model_search/cn/index2.html#");
  EXPECT_EQ(screen->url(), server.url("/model_search/cn/index2.html#"));
  auto bar = screen->progressView();
  // The first delivery shows the bar, empty, right under the top bar along the page's top edge.
  EXPECT_DOUBLE_EQ(bar->alpha(), 1);
  EXPECT_LT(bar->progress(), 0.2);
  settle();
  EXPECT_EQ(bar->frame().y(), screen->webView()->frame().y());
  EXPECT_EQ(bar->frame().width(), screen->webView()->frame().width());
  EXPECT_EQ(screen->webView()->frame().y(), 44);

  ASSERT_TRUE(runUntil([&] { return screen->webView()->estimatedProgress() >= 1; }));
  EXPECT_DOUBLE_EQ(bar->progress(), 1);
  runFor(0.8);
  EXPECT_LT(bar->alpha(), 0.01);

  // A link: the bar shows again at full length (it never moves back) and fades again.
  screen->webView()->loadURL(server.url("/model_search/cn/next.html"));
  step();
  EXPECT_DOUBLE_EQ(bar->alpha(), 1);
  EXPECT_DOUBLE_EQ(bar->progress(), 1);
  ASSERT_TRUE(runUntil([&] { return screen->webView()->estimatedProgress() >= 1; }));
  runFor(0.8);
  EXPECT_LT(bar->alpha(), 0.01);
  EXPECT_EQ(screen->webView()->url(), server.url("/model_search/cn/next.html"));
}

// A web page screen already on top takes the route's address instead of a copy of itself piling
// up; over any other screen the route pushes a new one.
TEST_F(WebScreen, TheRouteOverAWebPageShowsItsAddressThereAndOverAnotherScreenPushes) {
  openPage("/model_search/cn/index2.html#");
  ASSERT_TRUE(runUntil([&] { return screen->webView()->estimatedProgress() >= 1; }));
  settle();
  auto root = AppDelegate::appDelegate()->rootViewController();
  const std::size_t depth = root->viewControllers().size();

  setPageAddress("/model_search/cn/next.html");
  ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::webViewURL()));
  EXPECT_EQ(root->topViewController().get(), screen.get());
  EXPECT_EQ(root->viewControllers().size(), depth);
  EXPECT_EQ(screen->url(), server.url("/model_search/cn/next.html"));
  ASSERT_TRUE(runUntil([&] { return screen->webView()->estimatedProgress() >= 1; }));
  EXPECT_EQ(screen->webView()->url(), server.url("/model_search/cn/next.html"));

  // The address shown already: the load does not start over.
  ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::webViewURL()));
  EXPECT_EQ(root->topViewController().get(), screen.get());
  EXPECT_FALSE(screen->webView()->isLoading());
  EXPECT_DOUBLE_EQ(screen->webView()->estimatedProgress(), 1);

  root->pushViewController(std::make_shared<Host>(), false);
  ASSERT_TRUE(kit::Router::shared().open(ZRRouterHelper::webViewURL()));
  settle();
  auto second = std::dynamic_pointer_cast<ZRWebViewController>(root->topViewController());
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), screen.get());
  EXPECT_EQ(root->viewControllers().size(), depth + 2);
  EXPECT_EQ(second->url(), server.url("/model_search/cn/next.html"));
}

// A load that fails or never completes keeps the bar visible at its highest progress.
TEST_F(WebScreen, FailedAndEndlessLoadsKeepTheBar) {
  struct Case {
    const char* path;
    bool failed;
  } cases[] = {{"/missing.html", true}, {"/slow.html", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    highest = 0;
    openPage(c.path);
    if (c.failed)
      ASSERT_TRUE(runUntil([&] { return screen->webView()->loadFailed(); }));
    else
      ASSERT_TRUE(runUntil([&] { return screen->webView()->estimatedProgress() > 0.1; }));
    runFor(1.5);
    EXPECT_DOUBLE_EQ(screen->progressView()->alpha(), 1);
    EXPECT_LT(screen->progressView()->progress(), 1);
    EXPECT_DOUBLE_EQ(screen->progressView()->progress(), highest);
    EXPECT_EQ(screen->webView()->loadFailed(), c.failed);
    TearDown();
    SetUp();
  }
}

// Back pops the screen; releasing it ends the transfer of a page still loading.
TEST_F(WebScreen, BackLeavesAndCancelsTheTransfer) {
  openPage("/slow.html");
  ASSERT_TRUE(runUntil([&] { return screen->webView()->estimatedProgress() > 0.1; }));
  settle();
  ASSERT_TRUE(tapId("back"));
  clock.advance(1);
  EXPECT_NE(AppDelegate::appDelegate()->rootViewController()->topViewController(), screen);
  std::weak_ptr<ZRWebViewController> weak = screen;
  screen.reset();
  clock.advance(0.1);
  EXPECT_TRUE(weak.expired());
  kit::test::waitFor([&] { return server.clientHangups > 0; }, 5);
  EXPECT_GE(server.clientHangups.load(), 1);
}

}  // namespace
