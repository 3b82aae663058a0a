// Cold start of the program: a fresh process over the resources on disk, access granted
// before, measured from the spawn to the exit of a headless run that renders one frame and
// writes it; the counter "to_frame_ms" is the median time from the spawn to the frame's file
// being written (the exit's teardown left out). Two roads: an ordinary launch (the start screen's first frame) and a launch
// through a camera URL (camera screen first, no transition, a short run for the first live
// frame). Each iteration uses a fresh data folder.
// BM_PeakMemoryOverShots plays ten shots (shutter, photo screen, save, camera) in one headless
// run and reports the process's peak resident memory ("peak_rss_mb").
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = -1;         // spawn to exit; negative when the run failed
  double toFrameSeconds = -1;  // spawn to the frame's file written
  double peakMiB = -1;         // the process's peak resident memory
};

// Runs the program with args in a fresh data folder: to write one frame, or to play flowText.
Run runOnce(const std::vector<std::string>& args, const std::string& flowText = "") {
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
  if (flowText.empty()) {
    argv.push_back("--screenshot");
    argv.push_back(tmpl + "/frame.png");
  } else {
    std::ofstream(tmpl + "/run.flow") << flowText;
    argv.insert(argv.end(), {"--flow", tmpl + "/run.flow", "--flow-out", tmpl});
  }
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
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (exited && !flowText.empty()) {
    run.seconds = seconds;
    run.peakMiB = usage.ru_maxrss / 1024.0;
  } else if (exited) {
    std::error_code ec;
    const auto written = fs::last_write_time(tmpl + "/frame.png", ec);
    if (!ec) {
      run.seconds = seconds;
      run.toFrameSeconds = std::chrono::duration<double>(written - startWall).count();
    }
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

void BM_PeakMemoryOverShots(benchmark::State& state) {
  std::string flow = "wait-for live-picture 60\nwait-for helper 5\ntap-at 187 333\ntap-at 187 333\n";
  for (int shot = 0; shot < 10; ++shot)
    flow +=
        "tap shutter\nwait-for save 120\nwait-for edited-picture 120\n"
        "tap save\nwait-for shutter 120\nwait 1\nexpect-screen ZRCameraViewController\n";
  for (auto _ : state) {
    const Run r = runOnce({"--grant-camera", "--grant-photos"}, flow);
    if (r.seconds < 0) {
      state.SkipWithError("the shots' flow failed");
      break;
    }
    state.SetIterationTime(r.seconds);
    state.counters["peak_rss_mb"] = r.peakMiB;
  }
}
BENCHMARK(BM_PeakMemoryOverShots)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
