// "share": a screen holding the sample portrait whose `share` button saves it and opens the
// share screen, as the photo screen's save road does; `check-mail`, back on it, reads the
// newest .eml of the mail outbox and says whether its attachment decodes to that picture.
//
// The flows of this host get a desktop of their own inside the data folder, set up before
// main (GIO reads the XDG folders once): no applications, no mail program, and the Pictures
// folder <data>/Pictures, so nothing reaches the person's own desktop.
#include <gmime/gmime.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <kit/Bundle.h>
#include <kit/Image.h>
#include <kit/UI.h>

#include "MailReader.h"
#include "Services/AppTheme.h"
#include "Services/ZRTopBarButton.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"

namespace fs = std::filesystem;

namespace {

// True when this process was started for one of the sharing host screens.
bool startedForSharing() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--screen" && (args[i + 1] == "share" || args[i + 1] == "share-web")) return true;
  return false;
}

const bool kPrivateDesktop = [] {
  if (!startedForSharing()) return false;
  const char* home = std::getenv("ZORVI_HOME");
  fs::path root;
  if (home && *home) {
    root = fs::path(home) / "desktop";
  } else {
    std::string tmpl = (fs::temp_directory_path() / "zorvi-share-desktop-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return false;
    root = tmpl;
  }
  fs::path pictures = root.parent_path() / "Pictures";
  if (!home || !*home) pictures = root / "Pictures";
  std::error_code ec;
  fs::create_directories(root / "data/applications", ec);
  fs::create_directories(root / "config", ec);
  std::ofstream(root / "config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (root / "no-system-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (root / "no-system-config").c_str(), 1);
  return true;
}();

// The decoded bytes of the first attachment of a .eml, empty when there is none.
std::vector<std::uint8_t> firstAttachment(const fs::path& eml, std::string* fileName) {
  g_mime_init();
  const zrtest::ParsedMail mail = zrtest::readMail(eml);
  if (mail.attachments.empty()) return {};
  *fileName = mail.attachments.front().fileName;
  return mail.attachments.front().bytes;
}

bool samePixels(const kit::ImagePtr& a, const kit::ImagePtr& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
  for (int y = 0; y < a->height(); ++y)
    for (int x = 0; x < a->width(); ++x)
      for (int k = 0; k < 4; ++k)
        if (a->pixel(x, y)[k] != b->pixel(x, y)[k]) return false;
  return true;
}

class ShareHostScreen : public ZRViewController {
 public:
  std::string className() const override { return "ShareHostScreen"; }

  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto root = view();
    picture_ = kit::Image::imageNamedNoCache("astronaut.png");
    std::weak_ptr<ShareHostScreen> weak = std::static_pointer_cast<ShareHostScreen>(shared_from_this());

    auto item = ZRAddTopBar(root, "Photo");
    auto share = ZRTopBarButton::shareBtn();
    share->accessibilityIdentifier = "share";
    share->touchUpInside([weak] {
      if (auto s = weak.lock()) s->saveAndShareImage(s->picture_);
    });
    ZR_setRightBarButtonItem(*item, kit::BarButtonItem::withCustomView(share));

    auto photo = std::make_shared<kit::ImageView>();
    photo->setImage(picture_);
    photo->setContentMode(kit::ContentMode::ScaleAspectFit);
    root->addSubview(photo);
    photo->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().equalTo(root);
      make.top().equalTo(root->top()).offset(60);
      make.height().equalTo(root->width());
    });

    auto check = kit::Button::create();
    check->accessibilityIdentifier = "check-mail";
    check->setTitle("check mail");
    check->setTitleColor(AppTheme::appColor());
    root->addSubview(check);
    check->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerX().equalTo(root);
      make.bottom().equalTo(root->bottom()).offset(-60);
      make.size().equalTo(kit::Size{200, 40});
    });
    status_ = kit::Label::create(kPrivateDesktop ? "private desktop" : "");
    status_->accessibilityIdentifier = "status";
    status_->setTextAlignment(kit::TextAlignment::Center);
    status_->setTextColor(AppTheme::subTitleColor());
    root->addSubview(status_);
    auto label = status_;
    label->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().equalTo(root);
      make.bottom().equalTo(check->top()).offset(-10);
      make.height().equalTo(30);
    });
    check->touchUpInside([weak] {
      if (auto s = weak.lock()) s->status_->setText(s->checkMail());
    });
  }

 private:
  std::string checkMail() const {
    fs::path newest;
    std::error_code ec;
    int count = 0;
    for (auto& e : fs::directory_iterator(kit::Paths::dataDir() / "Outbox/mail", ec))
      if (e.path().extension() == ".eml") {
        ++count;
        if (newest.empty() || e.path() > newest) newest = e.path();
      }
    if (count == 0) return "no mail";
    std::string name;
    auto bytes = firstAttachment(newest, &name);
    auto decoded = kit::Image::decodeData(bytes);
    bool same = samePixels(decoded, picture_);
    return std::to_string(count) + " mail, " + name + (same ? " matches" : " differs");
  }

  kit::ImagePtr picture_;
  std::shared_ptr<kit::Label> status_;
};

}  // namespace

ZR_REGISTER_TEST_SCREEN("share", [] { return std::make_shared<ShareHostScreen>(); });
