// Cold start of the program: a fresh process over the resources on disk, access granted
// before, measured from the spawn to the exit of a headless run that renders one frame and
// writes it; the counter "to_frame_ms" is the median time from the spawn to the frame's file
// being written (the exit's teardown left out). Two roads: an ordinary launch (the start screen's first frame) and a launch
// through a camera URL (camera screen first, no transition, a short run for the first live
// frame). Each iteration uses a fresh data folder.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = -1;       // spawn to exit; negative when the run failed
  double toFrameSeconds = -1;  // spawn to the frame's file written
};

// Runs the program with args in a fresh data folder.
Run runOnce(const std::vector<std::string>& args) {
  std::string tmpl = (fs::temp_directory_path() / "zorvi-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return {};
  std::vector<std::string> env{"ZORVI_HOME=" + tmpl, std::string("ZORVI_RESOURCES=") + ZORVI_RESOURCES_DIR,
                               "ZORVI_HEADLESS=1", "ZORVI_LOG=error"};
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("ZORVI_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0) env.push_back(entry);
  }
  std::vector<std::string> argv{ZORVI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--screenshot");
  argv.push_back(tmpl + "/frame.png");
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const auto startWall = fs::file_time_type::clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()) != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  Run run;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code ec;
  const auto written = fs::last_write_time(tmpl + "/frame.png", ec);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !ec) {
    run.seconds = seconds;
    run.toFrameSeconds = std::chrono::duration<double>(written - startWall).count();
  }
  fs::remove_all(tmpl);
  return run;
}

void run(benchmark::State& state, const std::vector<std::string>& args) {
  std::vector<double> toFrame;
  for (auto _ : state) {
    const Run r = runOnce(args);
    if (r.seconds < 0) {
      state.SkipWithError("the program did not render its frame");
      break;
    }
    state.SetIterationTime(r.seconds);
    toFrame.push_back(r.toFrameSeconds);
  }
  if (toFrame.empty()) return;
  std::sort(toFrame.begin(), toFrame.end());
  state.counters["to_frame_ms"] = toFrame[toFrame.size() / 2] * 1000;
}

void BM_ColdStartToStartScreen(benchmark::State& state) {
  run(state, {"--grant-camera", "--grant-photos", "--after", "0"});
}
BENCHMARK(BM_ColdStartToStartScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColdStartThroughCameraURL(benchmark::State& state) {
  run(state, {"--grant-camera", "--grant-photos", "--url", "zararuzuro://camera/filter?id=none", "--after", "0.1"});
}
BENCHMARK(BM_ColdStartThroughCameraURL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
