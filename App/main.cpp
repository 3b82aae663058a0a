// Program entry: options, then the application on the main run loop until the window closes,
// SIGINT/SIGTERM, or --run-for/--exit-after.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kit/Bundle.h"
#include "kit/Color.h"
#include "kit/Dispatch.h"
#include "kit/GPU.h"
#include "kit/Log.h"
#include "kit/Permissions.h"
#include "kit/PhotoLibrary.h"
#include "kit/UI.h"
#include "kit/UserDefaults.h"
#include "kit/Version.h"
#include "kit/services/Consent.h"

#include "AppDelegate.h"
#include "ZRURLSocket.h"

namespace {

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: zorvi [URL] [--version] [--headless] [--run-for SECONDS] [--screenshot FILE "
               "[--after SECONDS]]\n"
               "             [--size WxH] [--url URL] [--flow FILE [--flow-out DIR]]\n"
               "             [--grant-camera|--deny-camera|...]\n"
               "  URL                  hand URL to the running instance, else launch with it\n"
               "  --version            print the version and exit\n"
               "  --headless           run without a window\n"
               "  --run-for SECONDS    leave the main loop after SECONDS\n"
               "  --screenshot FILE    headless: write the screen after --after (virtual) seconds\n"
               "  --size WxH           screen size in points (default 375x667)\n"
               "  --url URL            launch through a URL of the application's scheme\n"
               "  --flow FILE          headless: play the steps of FILE on the test clock; exit 0\n"
               "                       when all pass, else print the failing line and exit 1\n"
               "  --flow-out DIR       folder for the flow's screenshots (default: current)\n"
               "  --grant-camera, --deny-camera, --restrict-camera, --reset-camera and the same\n"
               "  with -photos         set the stored access state\n");
}

// Signals are taken by one thread with sigwait, never by a handler, so the loops can be
// stopped with ordinary calls. A second signal ends the process at once, whatever the main
// thread is doing.
void watchSignals(const sigset_t& set) {
  std::thread([set] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    KLOG_INFO("signal %d: leaving the main loop", sig);
    kit::stopApplication();
    kit::RunLoop::main().stop();
    while (sigwait(&set, &sig) != 0) {
    }
    std::fprintf(stderr, "zorvi: signal %d again; stopping now\n", sig);
    std::_Exit(128 + sig);
  }).detach();
}

// At most this long (real time) is waited at exit for background work, such as a collage
// being composed or a photo being saved, to end before the program's shared state is torn down.
constexpr double kExitWaitSeconds = 30;

// Waits for the process-wide queues and the album's saves to fall idle, running what their
// tasks hand to the main queue meanwhile (a task may wait for an answer from it; a save's
// completion may start the next save). False when the time ran out.
bool finishBackgroundWork(double seconds) {
  const double step = 0.05;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto idle = [](double wait) {
    // In this order: a global task may hand a save to the album; a save posts to the main queue only.
    return kit::DispatchQueue::waitForGlobalQueues(wait) && kit::PhotoLibrary::waitForSaves(wait);
  };
  for (;;) {
    const bool wasIdle = idle(step);
    kit::RunLoop::main().pumpUntilIdle();
    if (wasIdle && idle(0)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return idle(0);
  }
}

bool asksOnlyForInformation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
      return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The camera, GPU and save threads each pass full-size pictures through malloc: the policy
  // holds for every thread only when set before the first one starts.
  kit::Application::useAllocatorPolicy();
  // Without its data folder the program can keep nothing: say so and stop.
  if (!asksOnlyForInformation(argc, argv)) {
    std::string problem;
    if (!kit::Paths::prepareDataDir(&problem)) {
      std::fprintf(stderr,
                   "zorvi: cannot use the data folder %s\n"
                   "zorvi: set ZORVI_HOME or XDG_DATA_HOME to a folder that can be created and written\n",
                   problem.c_str());
      return 1;
    }
  }
  kit::Permissions::applyCommandLine(argc, argv);

  // Our own options first; the rest go to the view layer's run options.
  std::vector<char*> rest{argv[0]};
  double runFor = -1;
  std::string handedURL;
  bool headless = std::getenv("ZORVI_HEADLESS") != nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--version") {
      std::printf("zorvi %s\n", kit::versionString());
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--headless") {
      headless = true;
    } else if (arg == "--run-for" && i + 1 < argc) {
      char* end = nullptr;
      runFor = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !std::isfinite(runFor) || runFor < 0) {
        std::fprintf(stderr, "zorvi: --run-for needs a number of seconds\n");
        return 2;
      }
    } else if (arg.rfind("--", 0) != 0 && handedURL.empty() && zr::URLSocket::acceptableURL(arg)) {
      handedURL = arg;
    } else {
      rest.push_back(argv[i]);
      // An option's value is never taken for the URL.
      if (arg.rfind("--", 0) == 0 && i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) rest.push_back(argv[++i]);
    }
  }

  kit::RunOptions options;
  std::string error;
  if (!kit::parseRunOptions(static_cast<int>(rest.size()), rest.data(), options, &error)) {
    std::fprintf(stderr, "zorvi: %s\n", error.c_str());
    return 2;
  }
  // parseRunOptions leaves unknown options alone: refuse them here.
  for (size_t i = 1; i < rest.size(); ++i) {
    const std::string arg = rest[i];
    static const char* withValue[] = {"--screenshot", "--after", "--size",    "--url",
                                      "--exit-after", "--flow",  "--flow-out"};
    bool known = false;
    for (const char* k : withValue) {
      if (arg == k) {
        known = true;
        ++i;
      }
    }
    if (!known) {
      std::fprintf(stderr, "zorvi: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    }
  }
  options.headless = options.headless || headless;
  if (runFor >= 0) options.exitAfter = runFor;

  // `zorvi URL`: a running instance takes the URL; otherwise this one launches with it.
  const bool scripted = !options.flow.empty() || !options.screenshot.empty();
  const std::filesystem::path socketPath = scripted ? std::filesystem::path() : zr::URLSocket::defaultPath();
  if (!handedURL.empty()) {
    std::string why;
    if (!socketPath.empty() && zr::URLSocket::sendURL(socketPath, handedURL, &why)) return 0;
    options.urls.insert(options.urls.begin(), handedURL);
  }

  // Block the stop signals in every thread (threads inherit this mask) before any starts.
  // A shell starts background jobs with SIGINT ignored; this program always stops on it.
  std::signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watchSignals(set);

  KLOG_INFO("zorvi %s starting%s; data folder %s", kit::versionString(), options.headless ? " headless" : "",
            kit::Paths::dataDir().c_str());
  kit::PhotoLibrary::shared().finishInterruptedSaves();
  // First access requests ask the person; the settings URL opens the privacy page.
  kit::ConsentPrompt::install();
  zr::URLSocket urlSocket;
  if (!socketPath.empty())
    urlSocket.listen(socketPath, [](const std::string& url) { kit::Application::shared().deliverURL(url, ""); });
  const int status = kit::runApplication(options, [] { return std::make_shared<AppDelegate>(); });
  urlSocket.stop();
  if (!finishBackgroundWork(kExitWaitSeconds)) {
    // Tearing down under work in progress could crash: keep what is stored and leave as is.
    KLOG_ERROR("background work did not end within %g s; leaving without teardown", kExitWaitSeconds);
    kit::UserDefaults::standardUserDefaults().synchronize();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // GL work ends before any static is torn down.
  kit::GPUContext::closeShared(kExitWaitSeconds);
  KLOG_INFO("zorvi stopped");
  return status;
}
