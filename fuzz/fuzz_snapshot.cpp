// Fuzzes the snapshot decoder, then the calendar, summary and plan logic on what it decodes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "appearance/theme.h"
#include "calendar/date_model.h"
#include "calendar/summary.h"
#include "fuzz/fuzz_common.h"
#include "plans/plan_display.h"
#include "snapshot/decode.h"
#include "snapshot/diagnostics.h"

namespace {

// Results are discarded: the calls are made only so that a crash or sanitizer report inside them
// surfaces, so logic not called here goes unexercised by this target.
void runLogic(const tazu::WidgetSnapshot& snapshot, const platform::TimeZone& zone) {
  const tazu::TazuEntry entry{fuzzing::fixedNow(), snapshot, std::nullopt};
  const tazu::DateModel model(entry.date, zone);
  const tazu::Theme theme = tazu::Theme::resolve(entry, platform::ColorScheme::light);
  (void)model.weeks();
  for (const auto& item : tazu::liveUpcomingItems(snapshot, model)) {
    (void)tazu::upcomingDaysText(item.daysLeft);
    (void)tazu::upcomingDaysColor(item.daysLeft, theme);
    (void)tazu::dotColor(item.severity);
    (void)tazu::upcomingLabel(item.item);
  }
  // A decoded document may have no `days`, and dereferencing the empty optional would be undefined
  // behaviour.
  if (snapshot.days) {
    for (const auto& [key, info] : *snapshot.days) (void)tazu::liveDaySeverity(key, info, model);
  }
  (void)tazu::overdueTotal(snapshot, model);
  (void)tazu::summary(entry, model, theme);
  for (auto kind : {tazu::PlanKind::week, tazu::PlanKind::month, tazu::PlanKind::sudden})
    (void)tazu::display(kind, entry.snapshot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  auto plain = tazu::decodeSnapshot(json);
  // The findings sink must never change what decodes.
  tazu::DecodeDiagnostics findings;
  auto observed = tazu::decodeSnapshot(json, &findings);
  // Both must hold the same alternative; this also keeps the std::get below from throwing.
  if (plain.index() != observed.index()) __builtin_trap();
  // `days` is built by a different walk with a sink than without one.
  if (auto* a = std::get_if<tazu::WidgetSnapshot>(&plain)) {
    const auto& b = std::get<tazu::WidgetSnapshot>(observed);
    if (a->days.has_value() != b.days.has_value()) __builtin_trap();
    // The four-iterator form also compares lengths, so a missing or extra day traps, as does the
    // same set of days in another order.
    if (a->days && !std::equal(a->days->begin(), a->days->end(), b.days->begin(), b.days->end(),
                               [](const auto& x, const auto& y) {
                                 return x.first == y.first &&
                                        x.second.severity == y.second.severity &&
                                        x.second.count == y.second.count;
                               })) {
      __builtin_trap();
    }
  }

  if (auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&plain)) {
    // The fixed instant is 02:00 UTC, so today is 5 March in Ho Chi Minh City but still 4 March
    // (21:00) in New York: the key 2025-03-05 is zero days away in one run and one day away in the
    // other.
    runLogic(*snapshot, fuzzing::hoChiMinh());
    runLogic(*snapshot, fuzzing::newYork());
  }
  // Undecodable input returns 0 too, so libFuzzer may still keep it in the corpus.
  return 0;
}
