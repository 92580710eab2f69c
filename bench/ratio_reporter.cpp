// The summary table of the benchmarks (see ratio_reporter.h).
#include "bench/ratio_reporter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>
#include <utility>

namespace bench {
namespace {

std::vector<Comparison>& comparisons() {
  static std::vector<Comparison> all;
  return all;
}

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

namespace detail {
std::vector<std::string>& registeredNames() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace detail

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
  ConsoleReporter::ReportRuns(reports);
  for (const Run& run : reports) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    if (median && !sawAggregates_) {
      // From here on only medians count; single runs seen so far were repetitions.
      sawAggregates_ = true;
      figures_.clear();
    }
    if (sawAggregates_ && !median) continue;

    const std::string& name = run.run_name.function_name;  // "<group>/<variant>/<input>"
    const auto first = name.find('/');
    const auto second = first == std::string::npos ? first : name.find('/', first + 1);
    if (second == std::string::npos) continue;
    Figure figure{name.substr(0, first), name.substr(first + 1, second - first - 1),
                  name.substr(second + 1)};
    figure.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
      figure.bytesPerSecond = it->second.value;
    }
    if (auto it = run.counters.find("paired_floor"); it != run.counters.end()) {
      figure.pairedFloor = it->second.value;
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
  const auto find = [this](const std::string& group, const std::string& variant,
                           const std::string& input) -> const Figure* {
    if (variant.empty()) return nullptr;
    for (const Figure& f : figures_) {
      if (f.group == group && f.variant == variant && f.input == input) return &f;
    }
    return nullptr;
  };

  struct Row {
    std::string figure, ours, floor, ratio, alternative, altRatio;
  };
  std::vector<Row> rows{{"figure", "ours", "floor", "ours/floor", "alternative", "alt/ours"}};
  std::vector<std::string> legend;
  bool paired = false;  // some floor was measured beside ours
  for (const Comparison& c : comparisons()) {
    std::vector<std::string> inputs;  // in the order they were registered, when they ran
    const std::string prefix = c.group + "/" + c.ours + "/";
    for (const std::string& name : detail::registeredNames()) {
      if (!name.starts_with(prefix)) continue;
      std::string input = name.substr(prefix.size());
      if (find(c.group, c.ours, input) != nullptr &&
          std::find(inputs.begin(), inputs.end(), input) == inputs.end()) {
        inputs.push_back(std::move(input));
      }
    }
    if (inputs.empty()) continue;
    if (!c.note.empty()) legend.push_back(c.group + ": " + c.note);
    for (const std::string& input : inputs) {
      const Figure* ours = find(c.group, c.ours, input);
      const Figure* floor = find(c.group, c.floor, input);
      const Figure* alternative = find(c.group, c.alternative, input);
      Row row{c.group + " " + input, formatFigure(ours->seconds, ours->bytesPerSecond), "-", "-",
              "-", "-"};
      if (ours->pairedFloor > 0) {
        // The floor as measured beside ours; its rate from the bytes the floor's own run took.
        const double bytes = floor != nullptr ? floor->bytesPerSecond * floor->seconds : 0;
        row.floor = formatFigure(ours->pairedFloor, bytes / ours->pairedFloor) + " *";
        row.ratio = formatRatio(ours->seconds / ours->pairedFloor);
        paired = true;
      } else if (floor != nullptr) {
        row.floor = formatFigure(floor->seconds, floor->bytesPerSecond);
        row.ratio = formatRatio(ours->seconds / floor->seconds);
      }
      if (alternative != nullptr) {
        row.alternative = formatFigure(alternative->seconds, alternative->bytesPerSecond);
        row.altRatio = formatRatio(alternative->seconds / ours->seconds);
      }
      rows.push_back(std::move(row));
    }
  }
  if (rows.size() == 1) return;

  std::array<std::size_t, 6> width{};
  for (const Row& row : rows) {
    const std::array<const std::string*, 6> cells{&row.figure, &row.ours,        &row.floor,
                                                  &row.ratio,  &row.alternative, &row.altRatio};
    for (std::size_t i = 0; i < cells.size(); ++i) width[i] = std::max(width[i], cells[i]->size());
  }
  out << "\n" << (sawAggregates_ ? "Medians" : "Single runs") << ", one run; ratios are of times.\n";
  for (const std::string& line : legend) out << "  " << line << "\n";
  if (paired) {
    out << "  * the floor measured beside ours: once after each iteration of ours, timed apart\n";
  }
  for (const Row& row : rows) {
    const std::array<const std::string*, 6> cells{&row.figure, &row.ours,        &row.floor,
                                                  &row.ratio,  &row.alternative, &row.altRatio};
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const bool numeric = i == 3 || i == 5;  // ratios align right
      const std::size_t pad = width[i] - cells[i]->size();
      if (numeric) out << std::string(pad, ' ');
      out << *cells[i];
      if (!numeric) out << std::string(pad, ' ');
      out << (i + 1 < cells.size() ? "  " : "\n");
    }
  }
}

}  // namespace bench
