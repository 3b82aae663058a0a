// Opens the application window for a moment, draws frames and exits (run under Xvfb).
#include <kit/Log.h>
#include <kit/UI.h>

#include <cstdio>

namespace {
class Delegate : public kit::ApplicationDelegate {
 public:
  // Builds a window the size of the screen, adds one centred label on a plain controller and shows
  // the window before returning true.
  bool didFinishLaunching(kit::Application& app, const std::map<std::string, std::string>&) override {
    window = kit::Window::create({{0, 0}, app.screenSize()});
    auto vc = std::make_shared<kit::ViewController>();
    auto label = kit::Label::create("Zorvi");
    label->setFrame({0, 300, 375, 40});
    label->setTextAlignment(kit::TextAlignment::Center);
    vc->view()->addSubview(label);
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    return true;
  }
};
}  // namespace

int main() {
  kit::RunOptions o;
  // The run ends by itself after 0.5, so the smoke test needs no input; a zero result is printed
  // as ok.
  o.exitAfter = 0.5;
  int rc = kit::runApplication(o, [] { return std::make_shared<Delegate>(); });
  std::printf("window smoke: %s\n", rc == 0 ? "ok" : "failed");
  return rc;
}
