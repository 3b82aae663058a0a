// zorvi-testhost --screen NAME [run options] [--flow FILE [--flow-out DIR]]: the application
// shell (window, root navigation, theme) over one registered host screen. --list names them.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <kit/Log.h>
#include <kit/Permissions.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/services/RatingPrompt.h>

#include "AppDelegate.h"
#include "TestScreens.h"
#include "start/ZRUserHelper.h"

namespace {

// A function-local static is built on first use, so registrations run from other files' static
// initialisers find the map ready whatever order those files initialise in.
std::map<std::string, ZRTestScreens::Factory>& registry() {
  static std::map<std::string, ZRTestScreens::Factory> screens;
  return screens;
}

// Launches like the normal application delegate but makes the registered factory's screen the
// first one.
class TestHostDelegate : public AppDelegate {
 public:
  explicit TestHostDelegate(ZRTestScreens::Factory factory) : factory_(std::move(factory)) {}

 protected:
  // Ignores the launch options and calls the factory for a new screen each time.
  kit::ViewControllerPtr firstScreen(const std::map<std::string, std::string>&) override { return factory_(); }
  // Host screens are looked at alone: no rating prompt comes over them.
  bool didFinishLaunching(kit::Application& app, const std::map<std::string, std::string>& options) override {
    const bool ok = AppDelegate::didFinishLaunching(app, options);
    // Thresholds of 1 << 30 events and uses sit beyond anything one run reaches, so the prompt
    // never comes.
    kit::RatingPrompt::shared().setSignificantEventsUntilPrompt(1 << 30);
    kit::RatingPrompt::shared().setUsesUntilPrompt(1 << 30);
    return ok;
  }

 private:
  ZRTestScreens::Factory factory_;
};

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: zorvi-testhost --screen NAME [--size WxH] [--url URL] [--flow FILE [--flow-out DIR]]\n"
               "                      [--grant-camera|--deny-photos|...] | --list\n");
}

}  // namespace

// Rejects an empty factory or a name already taken, logging and returning false; the first
// registration of a name stays in place.
bool ZRTestScreens::add(const std::string& name, Factory factory) {
  if (!factory || registry().count(name)) {
    KLOG_ERROR("test screen %s registered twice or without a factory", name.c_str());
    return false;
  }
  registry()[name] = std::move(factory);
  return true;
}

ZRTestScreens::Factory ZRTestScreens::find(const std::string& name) {
  auto it = registry().find(name);
  // Returns a copy of the stored factory, or an empty one for an unknown name, which main checks
  // before use.
  return it == registry().end() ? nullptr : it->second;
}

std::vector<std::string> ZRTestScreens::names() {
  std::vector<std::string> out;
  // The std::map keeps keys ordered, so --list prints the names sorted.
  for (const auto& [name, factory] : registry()) out.push_back(name);
  return out;
}

int main(int argc, char** argv) {
  // Applied to the full argument list before the loop below filters it.
  kit::Permissions::applyCommandLine(argc, argv);
  std::string screen;
  // Keeps argv[0] and every argument main doesn't consume, in order, for parseRunOptions.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    // A trailing --screen with no value falls through to the last branch and is passed on in rest.
    if (!std::strcmp(argv[i], "--screen") && i + 1 < argc) {
      screen = argv[++i];
    } else if (!std::strcmp(argv[i], "--list")) {
      for (const auto& name : ZRTestScreens::names()) std::printf("%s\n", name.c_str());
      return 0;
    } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage(stdout);
      return 0;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // With no --screen the name stays empty, and an empty or unknown name ends the run with exit
  // code 2.
  auto factory = ZRTestScreens::find(screen);
  if (!factory) {
    std::fprintf(stderr, "zorvi-testhost: unknown screen \"%s\"; --list names them\n", screen.c_str());
    usage(stderr);
    return 2;
  }
  kit::RunOptions options;
  std::string error;
  if (!kit::parseRunOptions(static_cast<int>(rest.size()), rest.data(), options, &error)) {
    std::fprintf(stderr, "zorvi-testhost: %s\n", error.c_str());
    return 2;
  }
  // A host screen is looked at alone: the application's first-use hints count as seen
  // (flows/app_hint.flow plays them on the application).
  kit::UserDefaults::standardUserDefaults().setObject(UserHelper::kInfoKey, {{"ZRUserHelperCamera", true}});
  // The delegate built here owns a copy of the screen factory and calls it for the first screen.
  return kit::runApplication(options, [factory] { return std::make_shared<TestHostDelegate>(factory); });
}
