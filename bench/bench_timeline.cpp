// A timeline request end to end, against reading and parsing the snapshot file alone.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "bench/benchmarks.h"
#include "bench/documents.h"
#include "bench/example_device.h"
#include "bench/ratio_reporter.h"
#include "shell/provider.h"

namespace bench {
namespace {

// The snapshot file the example device's container holds.
std::filesystem::path deviceSnapshotFile(const std::filesystem::path& device) {
  std::error_code error;
  const auto groups = device / "Containers" / "Shared" / "AppGroup";
  for (std::filesystem::directory_iterator it{groups, error}, end; !error && it != end;
       it.increment(error)) {
    const auto file = it->path() / "tazu-widget-snapshot.json";
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return {};
}

// One input: the file the request reads, and the process options that make it read it.
struct TimelineInput {
  std::string name;
  std::filesystem::path file;     // what the loader ends up reading
  std::filesystem::path standIn;  // empty: the device's own container
  std::size_t bytes = 0;
};

bool answersWithSnapshot(const platform::ExtensionProcess& process) {
  const auto timeline = tazu::TazuProvider{}.timeline({.process = process});
  return timeline.entries.size() == 1 && timeline.entries.front().snapshot.has_value();
}

// The floor: the file read into a padded buffer and parsed by a parser kept from the last parse
// (see `parseReused`).
bool readAndParseOnce(const TimelineInput& input) {
  auto text = simdjson::padded_string::load(input.file.string());
  return text.error() == simdjson::SUCCESS && parseReused(text.value_unsafe());
}

// Each request of a process whose app group is already resolved, the floor beside it.
void timelineRequest(benchmark::State& state, const TimelineInput& input) {
  const auto process = exampleProcess(input.standIn);
  if (!answersWithSnapshot(*process)) state.SkipWithError("the timeline carries no snapshot");
  const tazu::TazuProvider provider;
  const platform::TimelineContext context{.process = *process,
                                          .family = platform::WidgetFamily::systemLarge};
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          auto timeline = provider.timeline(context);
          benchmark::DoNotOptimize(timeline);
        },
        [&] {
          bool parsed = readAndParseOnce(input);
          benchmark::DoNotOptimize(parsed);
        });
  }
  floor.report();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.bytes));
}

// A new process's first request: reading the bundle and entitlements, resolving the app group,
// then the request; the floor beside it.
void firstTimelineRequest(benchmark::State& state, const TimelineInput& input) {
  const tazu::TazuProvider provider;
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          const auto process = exampleProcess(input.standIn);
          auto timeline = provider.timeline(
              {.process = *process, .family = platform::WidgetFamily::systemLarge});
          benchmark::DoNotOptimize(timeline);
        },
        [&] {
          bool parsed = readAndParseOnce(input);
          benchmark::DoNotOptimize(parsed);
        });
  }
  floor.report();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.bytes));
}

// The floor in a run of its own.
void readAndParse(benchmark::State& state, const TimelineInput& input) {
  if (!readAndParseOnce(input)) state.SkipWithError("the file could not be read");
  for (auto _ : state) {
    bool parsed = readAndParseOnce(input);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.bytes));
}

}  // namespace

void registerTimelineBenchmarks() {
  const auto device = exampleDevicePath();
  if (device.empty()) return;
  static std::vector<TimelineInput> inputs;
  if (const auto file = deviceSnapshotFile(device); !file.empty()) {
    std::error_code error;
    inputs.push_back({"example", file, {}, std::filesystem::file_size(file, error)});
  }
  for (const Document& document : snapshotDocuments()) {
    if (document.name == "example") continue;
    const auto file = temporaryFile(document.name + ".json", document.bytes);
    inputs.push_back({document.name, file, file, document.bytes.size()});
  }

  const char* floorNote = "floor = reading the snapshot file and parsing it (simdjson) alone";
  addComparison({.group = "timeline",
                 .ours = "tazu",
                 .floor = "read_parse",
                 .secondFloor = {},
                 .alternative = {},
                 .note = std::string{"each request once the app group is resolved; "} + floorNote});
  addComparison({.group = "first_timeline",
                 .ours = "tazu",
                 .floor = "read_parse",
                 .secondFloor = {},
                 .alternative = {},
                 .note = "a new process: bundle, entitlements, app group resolution, request"});
  for (const TimelineInput& input : inputs) {
    registerBenchmark("timeline/tazu/" + input.name,
                      [&input](benchmark::State& s) { timelineRequest(s, input); });
    registerBenchmark("timeline/read_parse/" + input.name,
                      [&input](benchmark::State& s) { readAndParse(s, input); });
    if (input.name != "example") continue;
    registerBenchmark("first_timeline/tazu/" + input.name,
                      [&input](benchmark::State& s) { firstTimelineRequest(s, input); });
    registerBenchmark("first_timeline/read_parse/" + input.name,
                      [&input](benchmark::State& s) { readAndParse(s, input); });
  }
}

}  // namespace bench
