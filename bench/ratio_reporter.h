// The benchmarks' summary table: each figure of ours beside its floor and its usual alternative.
//
// Benchmarks are named "<group>/<variant>/<input>", e.g. "decode/tazu/1MB". A `Comparison`
// says which variant of a group is ours, which is the floor (the least any implementation must
// pay: the parse alone, the encoding alone) and which is the alternative most code would use.
// After the usual console output the reporter prints one row per group and input, from the same
// run: the median of each variant when the benchmarks ran with repetitions (the plain figure
// when they ran once), ours over the floor and the alternative over ours, both as time ratios.
//
//   bench::addComparison({.group = "decode", .ours = "tazu", .floor = "simdjson_dom",
//                         .alternative = "nlohmann"});
//   bench::RatioReporter reporter;
//   benchmark::RunSpecifiedBenchmarks(&reporter);
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Comparison {
  std::string group;        // the first part of the benchmark names
  std::string ours;         // the variant measured for the goals
  std::string floor;        // the variant ours is divided by; may be empty
  std::string alternative;  // the variant divided by ours; may be empty
  std::string note;         // what the floor and the alternative are, for the table's legend
};

void addComparison(Comparison comparison);

// The floor measured beside ours, iteration by iteration: after each iteration of ours, the
// floor runs once on the same input, timed apart from ours. Both then meet the same moments of
// a shared machine, which two benchmarks run one after the other do not, and the table divides
// ours by this paired floor (the "paired_floor" counter) rather than by the floor's own run.
//
//   bench::PairedFloor floor(state);
//   for (auto _ : state) {
//     decode(bytes);
//     floor.measure([&] { parse(bytes); });
//   }
//   floor.report();
class PairedFloor {
 public:
  explicit PairedFloor(benchmark::State& state) : state_(state) {}

  template <class Floor>
  void measure(Floor&& floor) {
    state_.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    std::forward<Floor>(floor)();
    elapsed_ += std::chrono::steady_clock::now() - start;
    state_.ResumeTiming();
  }

  // The mean seconds of the floor per iteration, as the counter "paired_floor".
  void report() {
    if (state_.iterations() == 0) return;
    state_.counters["paired_floor"] = std::chrono::duration<double>(elapsed_).count() /
                                      static_cast<double>(state_.iterations());
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::duration elapsed_{};
};

namespace detail {
// The names `registerBenchmark` has registered, in order.
std::vector<std::string>& registeredNames();
}  // namespace detail

// Registers a benchmark named "<group>/<variant>/<input>" with Google Benchmark and notes its
// place: the table lists a group's inputs in the order they were registered, whatever order
// the repetitions ran in (they are interleaved at random).
//
//   bench::registerBenchmark("decode/tazu/1MB", [](benchmark::State& s) { … });
template <class Run>
void registerBenchmark(const std::string& name, Run&& run) {
  detail::registeredNames().push_back(name);
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Run>(run));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using benchmark::ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& reports) override;
  void Finalize() override;

 private:
  struct Figure {
    std::string group, variant, input;
    double seconds = 0;         // per iteration, real time
    double bytesPerSecond = 0;  // 0 when the benchmark processes no bytes
    double pairedFloor = 0;     // seconds of its floor measured beside it; 0 when none was
  };
  std::vector<Figure> figures_;
  bool sawAggregates_ = false;
};

}  // namespace bench
