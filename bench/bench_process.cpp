// Whole processes: `tazu-widgets timeline` and `render` on the example device, each against a
// floor process of its own, started and timed the same way.
//
// A process's figure is its CPU time, user and system, of all its threads, as the kernel counts
// it for a child that has ended (wait4): start-up, loading libraries, page faults and exit
// included. Each iteration starts ours and the floor one after the other, the floor first in
// every other iteration, so that both meet the same moments of a shared machine and each as
// often follows the other; both write their output to /dev/null or to a scratch folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/example_device.h"
#include "bench/ratio_reporter.h"

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

const fs::path binaryDir{TAZU_BINARY_DIR};

// The CPU seconds a child process took, or none when it could not run or did not exit with 0.
std::optional<double> runProcess(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::vector<std::string> store = args;
  for (auto& arg : store) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ProcessCase {
  std::string group;  // "timeline_process" or "render_process"
  std::string floor;  // the floor's variant name
  std::string input;
  std::vector<std::string> ours;
  std::vector<std::string> floorArgs;
  // The second floor, run alone as "GROUP/draw_texts/INPUT"; none when empty.
  std::vector<std::string> secondFloorArgs;
};

void runPair(benchmark::State& state, const ProcessCase& c) {
  PairedFloor floor(state);
  bool floorFirst = false;
  for (auto _ : state) {
    // In turn before and after ours: whichever runs second finds the libraries the other loaded
    // still in the caches.
    floorFirst = !floorFirst;
    std::optional<double> alone;
    if (floorFirst) alone = runProcess(c.floorArgs);
    const auto ours = runProcess(c.ours);
    if (!floorFirst) alone = runProcess(c.floorArgs);
    if (!ours || !alone) {
      state.SkipWithError("a process failed");
      break;
    }
    state.SetIterationTime(*ours);
    floor.add(*alone);
  }
  floor.report();
}

// A floor timed on its own.
void runAlone(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const auto seconds = runProcess(args);
    if (!seconds) {
      state.SkipWithError("a process failed");
      break;
    }
    state.SetIterationTime(*seconds);
  }
}

// The snapshot file of the example device's app group container.
fs::path deviceSnapshot(const fs::path& device) {
  std::error_code error;
  for (fs::directory_iterator it{device / "Containers" / "Shared" / "AppGroup", error}, end;
       !error && it != end; it.increment(error)) {
    const auto file = it->path() / "tazu-widget-snapshot.json";
    if (fs::is_regular_file(file, error)) return file;
  }
  return {};
}

}  // namespace

void registerProcessBenchmarks() {
  const fs::path device = exampleDevicePath();
  const fs::path cli = binaryDir / "app" / "tazu-widgets";
  const fs::path readParsePrint = binaryDir / "bench" / "tazu_floor_timeline";
  const fs::path encodeOnly = binaryDir / "bench" / "tazu_floor_encode";
  const fs::path drawTexts = binaryDir / "bench" / "tazu_floor_text";
  std::error_code error;
  for (const auto& program : {cli, readParsePrint, encodeOnly, drawTexts}) {
    if (!fs::is_regular_file(program, error)) return;
  }
  const fs::path snapshot = deviceSnapshot(device);
  if (device.empty() || snapshot.empty()) return;

  addComparison({.group = "timeline_process",
                 .ours = "tazu",
                 .floor = "read_parse_print",
                 .secondFloor = {},
                 .alternative = {},
                 .note = "a whole `tazu-widgets timeline` on the example device; floor = a "
                         "process that reads, parses and prints its snapshot file "
                         "(bench/floor_timeline.cpp)"});
  addComparison({.group = "render_process",
                 .ours = "tazu",
                 .floor = "encode_only",
                 .secondFloor = "draw_texts",
                 .alternative = {},
                 .note = "a whole `tazu-widgets render` of one image, or of all nine; floor = a "
                         "process that PNG-encodes the same pixels (bench/floor_encode.cpp); "
                         "second floor = the same after starting Cairo and HarfBuzz with "
                         "Inter's faces and shaping and drawing the image's texts "
                         "(tazu_floor_text)"});

  static std::vector<ProcessCase> cases;
  const std::vector<std::string> global = {cli.string(),      "--device",         device.string(),
                                           "--now",           "2025-03-05T09:41", "--time-zone",
                                           "Asia/Ho_Chi_Minh"};
  const auto with = [&](std::vector<std::string> args) {
    std::vector<std::string> all = global;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  cases.push_back({"timeline_process",
                   "read_parse_print",
                   "example",
                   with({"timeline"}),
                   {readParsePrint.string(), snapshot.string()},
                   {}});

  const fs::path pixels = temporaryFolder("pixels");
  const std::string oursOut = temporaryFolder("render-ours").string();
  const std::string floorOut = temporaryFolder("render-floor").string();
  const auto images = writeWidgetPixels(pixels);
  std::vector<std::string> allFloor = {encodeOnly.string(), floorOut};
  for (const auto& [name, path] : images) {
    const auto dash = name.find('-');
    cases.push_back({"render_process",
                     "encode_only",
                     name,
                     with({"render", "--widget", name.substr(0, dash), "--family",
                           name.substr(dash + 1), "--out", oursOut}),
                     {encodeOnly.string(), floorOut, path.string()},
                     {drawTexts.string(), floorOut, path.string()}});
    allFloor.push_back(path.string());
  }
  if (!images.empty()) {
    // The largest image first: the floor then takes its memory once, at that size, as the
    // renderer reserves its bitmap memory for the largest image of a run before the first.
    std::stable_sort(allFloor.begin() + 2, allFloor.end(),
                     [](const std::string& a, const std::string& b) {
                       std::error_code ignored;
                       return fs::file_size(a, ignored) > fs::file_size(b, ignored);
                     });
    std::vector<std::string> allText = allFloor;
    allText.front() = drawTexts.string();
    cases.push_back({"render_process", "encode_only", "all_images",
                     with({"render", "--out", oursOut}), allFloor, allText});
  }
  for (const ProcessCase& c : cases) {
    registerBenchmark(c.group + "/tazu/" + c.input,
                      [&c](benchmark::State& state) { runPair(state, c); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (c.secondFloorArgs.empty()) continue;
    registerBenchmark(c.group + "/draw_texts/" + c.input,
                      [&c](benchmark::State& state) { runAlone(state, c.secondFloorArgs); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace bench
