// The summary table of the benchmarks (see ratio_reporter.h).
#include "bench/ratio_reporter.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>
#include <utility>

namespace bench {
namespace {

// The function-local static is built on first call, so addComparison also works from the static
// initialisers of another source file. The order of the list is the order of the groups in the
// table.
std::vector<Comparison>& comparisons() {
  static std::vector<Comparison> all;
  return all;
}

// Picks the unit by comparing the unscaled value, then scales it: 0.0025 is below 1 but not below
// 1e-3, so it prints as "2.50 ms". Nanoseconds get one decimal, the other units two.
std::string formatTime(double seconds) {
  char buffer[32];
  if (seconds >= 1) {
    std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(buffer, sizeof buffer, "%.2f ms", seconds * 1e3);
  } else if (seconds >= 1e-6) {
    std::snprintf(buffer, sizeof buffer, "%.2f us", seconds * 1e6);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f ns", seconds * 1e9);
  }
  return buffer;
}

// A rate of 0 means no bytes were counted, and the parenthesis is left out. MB is 10^6 bytes:
// 2.5e8 bytes per second prints as "(250 MB/s)".
std::string formatFigure(double seconds, double bytesPerSecond) {
  std::string text = formatTime(seconds);
  if (bytesPerSecond > 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " (%.0f MB/s)", bytesPerSecond / 1e6);
    text += buffer;
  }
  return text;
}

std::string formatRatio(double ratio) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", ratio);
  return buffer;
}

}  // namespace

void addComparison(Comparison comparison) { comparisons().push_back(std::move(comparison)); }

// The clock advances only while the calling thread runs, so only the difference between two calls
// on the same thread means anything. Time spent asleep or in a child process is not in it.
double threadCpuSeconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace detail {
// Filled by registerBenchmark and read by Finalize, which takes the row order from it.
std::vector<std::string>& registeredNames() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace detail

// Can be called many times in a run; figures_ gathers what each call brings until Finalize prints
// the table.
void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
  ConsoleReporter::ReportRuns(reports);
  for (const Run& run : reports) {
    // A failed run has no usable time, so its figure stays absent and the table shows "-" or drops
    // the row.
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    if (median && !sawAggregates_) {
      // From here on only medians count; single runs seen so far were repetitions.
      sawAggregates_ = true;
      figures_.clear();
    }
    // A plain run arriving after the first median is ignored, or the table would mix single runs
    // with medians.
    if (sawAggregates_ && !median) continue;

    // function_name leaves out the suffixes Google Benchmark appends for settings such as
    // repetitions or manual time, so the input part still equals the one in registeredNames.
    const std::string& name = run.run_name.function_name;  // "<group>/<variant>/<input>"
    // Splits at the first two slashes: in "decode/tazu/1MB" they are at 6 and 11. Further slashes
    // stay in the input, and a name with fewer than two is not tabulated.
    const auto first = name.find('/');
    const auto second = first == std::string::npos ? first : name.find('/', first + 1);
    if (second == std::string::npos) continue;
    Figure figure{name.substr(0, first), name.substr(first + 1, second - first - 1),
                  name.substr(second + 1)};
    // Manual time is what the benchmark measured itself (a child process's CPU time); else the
    // benchmark thread's CPU time.
    const bool manual = run.run_name.time_type == "manual_time";
    // The adjusted times are per iteration in the run's own unit; dividing by the units per second
    // gives seconds, so 2500 ns / 1e9 = 2.5e-6.
    figure.seconds = (manual ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                     benchmark::GetTimeUnitMultiplier(run.time_unit);
    if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
      figure.bytesPerSecond = it->second.value;
    }
    // These two counters come from PairedFloor::report. When absent, the figure keeps 0, which
    // floorCells reads as "not paired".
    if (auto it = run.counters.find("paired_floor"); it != run.counters.end()) {
      figure.pairedFloor = it->second.value;
    }
    if (auto it = run.counters.find("paired_second_floor"); it != run.counters.end()) {
      figure.pairedSecondFloor = it->second.value;
    }
    // A later report of the same figure (another repetition's median) replaces the earlier one.
    auto same = std::find_if(figures_.begin(), figures_.end(), [&](const Figure& f) {
      return std::tie(f.group, f.variant, f.input) ==
             std::tie(figure.group, figure.variant, figure.input);
    });
    if (same != figures_.end()) {
      *same = std::move(figure);
    } else {
      figures_.push_back(std::move(figure));
    }
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  // The pointer returned points into figures_, which must not change while the rows are built.
  const auto find = [this](const std::string& group, const std::string& variant,
                           const std::string& input) -> const Figure* {
    if (variant.empty()) return nullptr;
    for (const Figure& f : figures_) {
      if (f.group == group && f.variant == variant && f.input == input) return &f;
    }
    return nullptr;
  };

  // One cell pair per floor: the floor's time and ours over it.
  struct FloorCells {
    std::string time = "-", ratio = "-";
  };
  // A paired time wins over the floor's own run. With ours at 3 ms and a paired floor of 2 ms the
  // ratio cell is "1.50".
  const auto floorCells = [](const Figure& ours, double paired, const Figure* floor) {
    FloorCells cells;
    if (paired > 0) {
      // The floor as measured beside ours; its rate from the bytes the floor's own run took.
      const double bytes = floor != nullptr ? floor->bytesPerSecond * floor->seconds : 0;
      cells.time = formatFigure(paired, bytes / paired) + " *";
      cells.ratio = formatRatio(ours.seconds / paired);
    } else if (floor != nullptr) {
      cells.time = formatFigure(floor->seconds, floor->bytesPerSecond);
      cells.ratio = formatRatio(ours.seconds / floor->seconds);
    }
    return cells;
  };

  using Row = std::vector<std::string>;
  // One comparison with a second floor adds the two columns to the whole table, since the printing
  // loops index every row by the header's column count.
  const bool secondFloors = std::any_of(comparisons().begin(), comparisons().end(),
                                        [](const Comparison& c) { return !c.secondFloor.empty(); });
  std::vector<Row> rows;
  rows.push_back({"figure", "ours", "floor", "ours/floor"});
  if (secondFloors) rows.back().insert(rows.back().end(), {"second floor", "ours/2nd"});
  rows.back().insert(rows.back().end(), {"alternative", "alt/ours"});
  std::vector<std::string> legend;
  bool paired = false;  // some floor was measured beside ours
  for (const Comparison& c : comparisons()) {
    std::vector<std::string> inputs;  // in the order they were registered, when they ran
    // The trailing slash keeps a variant "tazu" from matching names of a variant such as
    // "tazu_fresh".
    const std::string prefix = c.group + "/" + c.ours + "/";
    for (const std::string& name : detail::registeredNames()) {
      if (!name.starts_with(prefix)) continue;
      std::string input = name.substr(prefix.size());
      // Registered benchmarks that were filtered out or failed have no figure and are passed over;
      // a name registered twice gives one row.
      if (find(c.group, c.ours, input) != nullptr &&
          std::find(inputs.begin(), inputs.end(), input) == inputs.end()) {
        inputs.push_back(std::move(input));
      }
    }
    if (inputs.empty()) continue;
    if (!c.note.empty()) legend.push_back(c.group + ": " + c.note);
    for (const std::string& input : inputs) {
      // Not null: inputs holds only those for which the same lookup succeeded.
      const Figure* ours = find(c.group, c.ours, input);
      Row row{c.group + " " + input, formatFigure(ours->seconds, ours->bytesPerSecond)};
      const FloorCells floor = floorCells(*ours, ours->pairedFloor, find(c.group, c.floor, input));
      paired = paired || ours->pairedFloor > 0 || ours->pairedSecondFloor > 0;
      row.insert(row.end(), {floor.time, floor.ratio});
      if (secondFloors) {
        const FloorCells second =
            floorCells(*ours, ours->pairedSecondFloor, find(c.group, c.secondFloor, input));
        row.insert(row.end(), {second.time, second.ratio});
      }
      // This ratio is the other way up from the floors': "4.00" means the alternative takes four
      // times as long as ours.
      const Figure* alternative = find(c.group, c.alternative, input);
      if (alternative != nullptr) {
        row.insert(row.end(), {formatFigure(alternative->seconds, alternative->bytesPerSecond),
                               formatRatio(alternative->seconds / ours->seconds)});
      } else {
        row.insert(row.end(), {"-", "-"});
      }
      rows.push_back(std::move(row));
    }
  }
  // Only the header is there, so no comparison had a figure of ours and no table is printed.
  if (rows.size() == 1) return;

  const std::size_t columns = rows.front().size();
  std::vector<std::size_t> width(columns);
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < columns; ++i) width[i] = std::max(width[i], row[i].size());
  }
  out << "\n"
      << (sawAggregates_ ? "Medians" : "Single runs")
      << ", one run; CPU times of the benchmark thread (of the child process for process\n"
         "figures); ratios are of those times.\n";
  for (const std::string& line : legend) out << "  " << line << "\n";
  if (paired) {
    out << "  * the floor measured beside ours: once next to each iteration of ours (before and "
           "after\n"
           "    it in turn), timed apart\n";
  }
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < columns; ++i) {
      // A slash in the header text is what marks a ratio column, so a new heading containing one
      // is right-aligned too.
      const bool numeric = rows.front()[i].find('/') != std::string::npos;
      const std::size_t pad = width[i] - row[i].size();
      if (numeric) out << std::string(pad, ' ');  // ratios align right
      out << row[i];
      if (!numeric && i + 1 < columns) out << std::string(pad, ' ');
      out << (i + 1 < columns ? "  " : "\n");
    }
  }
}

}  // namespace bench
