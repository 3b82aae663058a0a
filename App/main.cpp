// Program entry: options, then the main run loop until SIGINT/SIGTERM (or --run-for).
#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kit/Bundle.h"
#include "kit/Dispatch.h"
#include "kit/Log.h"
#include "kit/Version.h"

namespace {

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: zorvi [--version] [--headless] [--run-for SECONDS]\n"
               "  --version          print the version and exit\n"
               "  --headless         run without a window\n"
               "  --run-for SECONDS  leave the main loop after SECONDS\n");
}

// Signals are taken by one thread with sigwait, never by a handler, so the run loop can be
// stopped with ordinary calls.
void watchSignals(const sigset_t& set) {
  std::thread([set] {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) {
      KLOG_INFO("signal %d: leaving the main loop", sig);
      kit::RunLoop::main().stop();
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  double runFor = -1;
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
    } else {
      std::fprintf(stderr, "zorvi: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    }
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

  KLOG_INFO("zorvi %s starting%s; data folder %s", kit::versionString(),
            headless ? " headless" : "", kit::Paths::dataDir().c_str());
  if (runFor >= 0) kit::afterOnMain(runFor, [] { kit::RunLoop::main().stop(); });
  kit::RunLoop::main().run();
  KLOG_INFO("zorvi stopped");
  return 0;
}
