// "share-web": the maker's page served on the loopback interface (the page-address setting
// points there), and `open-web`, which opens the web page screen through its route.
#include <fstream>
#include <memory>
#include <string>

#include <kit/Bundle.h>
#include <kit/Router.h>
#include <kit/UI.h>
#include <kit/services/Settings.h>

#include "LoopbackServer.h"
#include "Services/AppTheme.h"
#include "Services/ZRRouterHelper.h"
#include "Services/ZRTopBarButton.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"
#include "web/ZRWebViewController.h"

namespace {

// The first page opens with an 80-point link block right under the bar (the flow taps it).
constexpr const char* kFirstPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Models</title>
<style>body{margin:0;font-family:sans-serif;color:#333}
a.next{display:block;height:80px;line-height:80px;background:#f66481;color:#fff;text-align:center;font-size:22px;text-decoration:none}
.card{margin:16px;padding:12px;border:2px solid #e3e3e3;border-radius:10px;background:#fff}
h1{font-size:24px;margin:0 0 8px 0}</style></head><body>
<a class="next" href="page2.html">Next page</a>
<div class="card"><h1>Model search</h1><p>Portraits by our models, with the looks they used.</p>
<p>人像模特 — 柔和的肤色与自然的光线。</p><img src="/pic.png" width="120" height="120"></div>
<ul><li>Soft skin</li><li>Bright eyes</li></ul></body></html>)";

// Served at /model_search/cn/page2.html, where the first page's relative link "page2.html" leads
// when it is followed from index2.html.
constexpr const char* kSecondPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;font-family:sans-serif"><div style="background:#5c5c5c;color:#fff;padding:24px;font-size:22px">Second page</div>
<p style="margin:16px">Followed from the first page in the same view.</p></body></html>)";

// A function-local static, so one loopback server is created on the first call and every later
// call in the process gets that same server.
kit::test::LoopbackServer& server() {
  static kit::test::LoopbackServer s;
  return s;
}

class ShareWebHostScreen : public ZRViewController {
 public:
  std::string className() const override { return "ShareWebHostScreen"; }

  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto& s = server();
    // The routes are added each time the view loads, before the settings below name this server's
    // address.
    s.route("/model_search/cn/index2.html", {200, kFirstPage, {{"Content-Type", "text/html; charset=utf-8"}}});
    s.route("/model_search/cn/page2.html", {200, kSecondPage, {{"Content-Type", "text/html"}}});
    auto png = kit::Image::imageNamedNoCache("astronaut.png");
    // When the picture cannot be loaded, /pic.png is still routed, with an empty body.
    auto bytes = png ? png->encodePNG() : std::vector<std::uint8_t>{};
    s.route("/pic.png", {200, std::string(bytes.begin(), bytes.end()), {{"Content-Type", "image/png"}}});
    // Overwrites settings.json in the data folder with only the page setting, which points at the
    // first page on this server.
    std::ofstream(kit::Paths::dataDir() / "settings.json")
        << kit::Value({{ZRWebViewController::kPageSettingKey, s.url("/model_search/cn/index2.html#")}}).dump();
    // The file is reloaded right after it is written, so the web page screen reads the loopback
    // address rather than settings loaded earlier.
    kit::ServiceSettings::shared().reloadForTesting();

    auto root = view();
    ZRAddTopBar(root, "Settings");
    auto open = kit::Button::create();
    open->accessibilityIdentifier = "open-web";
    open->setTitle("open web page");
    open->setTitleColor(AppTheme::appColor());
    root->addSubview(open);
    open->makeConstraints([&](kit::ConstraintMaker& make) {
      make.center().equalTo(root);
      make.size().equalTo(kit::Size{200, 44});
    });
    // Nothing is captured; the web page screen is reached only through the shared router's web
    // view route.
    open->touchUpInside([] { kit::Router::shared().open(ZRRouterHelper::webViewURL()); });
  }
};

}  // namespace

// "share-web" is one of the two names that startedForSharing checks, so this screen's process also
// gets the private desktop.
ZR_REGISTER_TEST_SCREEN("share-web", [] { return std::make_shared<ShareWebHostScreen>(); });
