// The calendar's live figures on large snapshots: upcoming list, summary, month grid severities.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "appearance/theme.h"
#include "bench/benchmarks.h"
#include "bench/example_device.h"
#include "bench/ratio_reporter.h"
#include "bench/snapshot_generator.h"
#include "calendar/date_model.h"
#include "calendar/summary.h"
#include "snapshot/decode.h"

namespace bench {
namespace {

constexpr std::size_t kUpcoming = 20000;
constexpr std::size_t kDays = 20000;  // about 68 years of markers, a few days in four left out

// An entry at the example moment holding a generated snapshot of `shape`.
tazu::TazuEntry entryWith(const SnapshotShape& shape) {
  tazu::TazuEntry entry{.date = exampleClock().now(), .snapshot = {}, .statusMessage = {}};
  auto decoded = tazu::decodeSnapshot(generateSnapshot(shape));
  if (auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&decoded)) {
    entry.snapshot = std::move(*snapshot);
  }
  return entry;
}

const tazu::TazuEntry& upcomingEntry() {
  static const tazu::TazuEntry entry = entryWith({.days = 90, .upcoming = kUpcoming});
  return entry;
}

const tazu::TazuEntry& daysEntry() {
  static const tazu::TazuEntry entry = entryWith({.days = kDays, .upcoming = 20});
  return entry;
}

tazu::DateModel modelFor(const tazu::TazuEntry& entry) {
  return tazu::DateModel{entry.date, exampleZone()};
}

// The least a live list must do: an owned copy of every record.
void copyUpcomingOnce(const tazu::TazuEntry& entry) {
  tazu::RecordVector<tazu::WidgetUpcoming> copy = *entry.snapshot->upcoming;
  benchmark::DoNotOptimize(copy);
}

// The least a live summary must do: the live days left of every deadline, once.
void daysLeftPassOnce(const tazu::TazuEntry& entry, const tazu::DateModel& model) {
  std::int64_t nearest = INT64_MAX;
  for (const auto& item : *entry.snapshot->upcoming) {
    if (const auto left = model.liveDaysLeft(item.date); left && *left < nearest) nearest = *left;
  }
  benchmark::DoNotOptimize(nearest);
}

// The month's day keys, made beforehand for the floor of the month grid.
std::vector<std::string> monthKeys(const tazu::DateModel& model) {
  std::vector<std::string> keys;
  for (const auto& row : model.weeks()) {
    for (const auto& slot : row) {
      if (slot) keys.push_back(model.key(*slot));
    }
  }
  return keys;
}

// The floor of the month grid: looking the month's day keys up in the map.
void monthLookupsOnce(const tazu::TazuEntry& entry, const std::vector<std::string>& keys) {
  std::size_t found = 0;
  for (const auto& key : keys) found += entry.snapshot->days->count(key);
  benchmark::DoNotOptimize(found);
}

// Each of ours below runs its floor beside every iteration; the floors also run on their own.
void liveUpcoming(benchmark::State& state) {
  const auto& entry = upcomingEntry();
  const auto model = modelFor(entry);
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          auto items = tazu::liveUpcomingItems(*entry.snapshot, model);
          benchmark::DoNotOptimize(items);
        },
        [&] { copyUpcomingOnce(entry); });
  }
  floor.report();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUpcoming));
}

void copyUpcoming(benchmark::State& state) {
  const auto& entry = upcomingEntry();
  for (auto _ : state) copyUpcomingOnce(entry);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUpcoming));
}

void summaryLine(benchmark::State& state) {
  const auto& entry = upcomingEntry();
  const auto model = modelFor(entry);
  const auto theme = tazu::Theme::resolve(entry, platform::ColorScheme::light);
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          auto line = tazu::summary(entry, model, theme);
          benchmark::DoNotOptimize(line);
        },
        [&] { daysLeftPassOnce(entry, model); });
  }
  floor.report();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUpcoming));
}

void daysLeftPass(benchmark::State& state) {
  const auto& entry = upcomingEntry();
  const auto model = modelFor(entry);
  for (auto _ : state) daysLeftPassOnce(entry, model);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUpcoming));
}

// The month grid and the live severity of each of its days, as the calendar view finds them.
void monthGrid(benchmark::State& state) {
  const auto& entry = daysEntry();
  const auto model = modelFor(entry);
  const auto keys = monthKeys(model);
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          std::size_t dots = 0;
          for (const auto& row : model.weeks()) {
            for (const auto& slot : row) {
              if (!slot) continue;
              const std::string key = model.key(*slot);
              if (auto found = entry.snapshot->days->find(key);
                  found != entry.snapshot->days->end()) {
                dots += tazu::liveDaySeverity(key, found->second, model).size();
              }
            }
          }
          benchmark::DoNotOptimize(dots);
        },
        [&] { monthLookupsOnce(entry, keys); });
  }
  floor.report();
}

void monthLookups(benchmark::State& state) {
  const auto& entry = daysEntry();
  const auto keys = monthKeys(modelFor(entry));
  for (auto _ : state) monthLookupsOnce(entry, keys);
}

}  // namespace

void registerCalendarBenchmarks() {
  addComparison({.group = "live_upcoming",
                 .ours = "tazu",
                 .floor = "copy",
                 .secondFloor = {},
                 .alternative = {},
                 .note = "floor = copying the records alone"});
  addComparison({.group = "summary",
                 .ours = "tazu",
                 .floor = "days_left",
                 .secondFloor = {},
                 .alternative = {},
                 .note = "floor = one pass of live days left over the deadlines"});
  addComparison({.group = "month_grid",
                 .ours = "tazu",
                 .floor = "lookups",
                 .secondFloor = {},
                 .alternative = {},
                 .note = "grid and live day severities; floor = the month's map lookups alone"});
  const std::string upcoming = std::to_string(kUpcoming) + "_upcoming";
  const std::string days = std::to_string(kDays) + "_days";
  registerBenchmark("live_upcoming/tazu/" + upcoming, liveUpcoming);
  registerBenchmark("live_upcoming/copy/" + upcoming, copyUpcoming);
  registerBenchmark("summary/tazu/" + upcoming, summaryLine);
  registerBenchmark("summary/days_left/" + upcoming, daysLeftPass);
  registerBenchmark("month_grid/tazu/" + days, monthGrid);
  registerBenchmark("month_grid/lookups/" + days, monthLookups);
}

}  // namespace bench
