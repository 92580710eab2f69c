// The benchmarks' summary table: each figure of ours beside its floor and its usual alternative.
//
// Benchmarks are named "<group>/<variant>/<input>", e.g. "decode/tazu/1MB". A `Comparison`
// says which variant of a group is ours, which is the floor (the least any implementation must
// pay: the parse alone with everything reusable reused, the encoding alone), which is a second
// floor worth showing beside it (the same parse with a fresh parser), and which is the
// alternative most code would use. After the usual console output the reporter prints one row
// per group and input, from the same run: the median of each variant when the benchmarks ran
// with repetitions (the plain figure when they ran once), ours over each floor and the
// alternative over ours, all as ratios of times.
//
// Times are the benchmark thread's CPU time (Google Benchmark's "CPU" column), which other
// work on a shared machine disturbs far less than wall time; a benchmark that times a child
// process reports that process's CPU time as manual time, which the reporter then takes.
//
//   bench::addComparison({.group = "decode", .ours = "tazu", .floor = "simdjson_dom",
//                         .secondFloor = "simdjson_fresh", .alternative = "nlohmann"});
//   bench::RatioReporter reporter;
//   benchmark::RunSpecifiedBenchmarks(&reporter);
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Comparison {
  std::string group;        // the first part of the benchmark names
  std::string ours;         // the variant measured for the goals
  std::string floor;        // the variant ours is divided by; may be empty
  std::string secondFloor;  // another variant ours is divided by, in columns of its own; may
                            // be empty
  std::string alternative;  // the variant divided by ours; may be empty
  std::string note;         // what the floor and the alternative are, for the table's legend
};

void addComparison(Comparison comparison);

// The calling thread's CPU time, in seconds.
double threadCpuSeconds() noexcept;

// The floor measured beside ours, iteration by iteration: next to each iteration of ours, the
// floor runs once on the same input, timed apart from ours by the thread's CPU clock, before
// ours in every other iteration and after it in the rest, so that neither always finds the
// caches as the other left them. Both then meet the same moments of a shared machine, which two
// benchmarks run one after the other do not, and the table divides ours by this paired floor
// (the counter "paired_floor", or "paired_second_floor" for the second floor) rather than by
// the floor's own run.
//
//   bench::PairedFloor floor(state);
//   for (auto _ : state) {
//     floor.pair([&] { decode(bytes); }, [&] { parse(bytes); });
//   }
//   floor.report();
class PairedFloor {
 public:
  enum Which { first, second };
  explicit PairedFloor(benchmark::State& state, Which which = first)
      : state_(state), which_(which) {}

  // Runs `ours` (timed by the benchmark) and `floor` (timed apart), in alternating order;
  // `setUpFloor`, timed by neither, before each run of the floor: what ours undoes before each of
  // its iterations with the timer stopped (forgetting what it learnt) must be undone for the
  // floor too, or the floor would find it done.
  template <class Ours, class Floor, class SetUp = void (*)()>
  void pair(Ours&& ours, Floor&& floor, SetUp&& setUpFloor = [] {}) {
    floorFirst_ = !floorFirst_;
    if (floorFirst_) measure(floor, setUpFloor);
    std::forward<Ours>(ours)();
    if (!floorFirst_) measure(floor, setUpFloor);
  }

  // Runs and times `floor` alone, the benchmark's timer paused, after `setUp` untimed.
  template <class Floor, class SetUp = void (*)()>
  void measure(Floor&& floor, SetUp&& setUp = [] {}) {
    state_.PauseTiming();
    std::forward<SetUp>(setUp)();
    const double start = threadCpuSeconds();
    std::forward<Floor>(floor)();
    seconds_ += threadCpuSeconds() - start;
    state_.ResumeTiming();
  }

  // Adds `seconds` measured elsewhere (a child process's CPU time) as one iteration's floor.
  void add(double seconds) noexcept { seconds_ += seconds; }

  // The mean seconds of the floor per iteration, as the counter.
  void report() {
    if (state_.iterations() == 0) return;
    state_.counters[which_ == first ? "paired_floor" : "paired_second_floor"] =
        seconds_ / static_cast<double>(state_.iterations());
  }

 private:
  benchmark::State& state_;
  Which which_;
  double seconds_ = 0;
  bool floorFirst_ = false;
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
benchmark::internal::Benchmark* registerBenchmark(const std::string& name, Run&& run) {
  detail::registeredNames().push_back(name);
  return benchmark::RegisterBenchmark(name.c_str(), std::forward<Run>(run));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using benchmark::ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& reports) override;
  void Finalize() override;

 private:
  struct Figure {
    std::string group, variant, input;
    double seconds = 0;         // per iteration: CPU time, or the manual time it reported
    double bytesPerSecond = 0;  // 0 when the benchmark processes no bytes
    double pairedFloor = 0;     // seconds of its floor measured beside it; 0 when none was
    double pairedSecondFloor = 0;
  };
  std::vector<Figure> figures_;
  bool sawAggregates_ = false;
};

}  // namespace bench
