// Fuzzes the layout of every widget: a fuzzed snapshot document, or a fuzzed text of any length
// put in every text a widget shows, laid out at every family with the fixed-advance measurer.
//
// Input: the first byte picks the mode, the appearance, the family and the number of rows; the
// rest is the document or the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_common.h"
#include "platform/foundation/text_file.h"
#include "platform/views/fixed_text_measurer.h"
#include "platform/views/widget_host.h"
#include "shell/widget_bundle.h"
#include "snapshot/decode.h"

namespace {

// A snapshot whose every shown text is `text`, with `rows` rows in each plan section.
tazu::WidgetSnapshot everywhere(const std::string& text, std::size_t rows) {
  tazu::WidgetSnapshot s;
  s.theme = text;
  s.generatedAt = text;
  s.overdueCount = 3;
  std::map<std::string, tazu::WidgetDayInfo> days{{"2025-03-05", {text, 1}}};
  days.emplace(text, tazu::WidgetDayInfo{text, 2});
  s.days = tazu::DayMap(days);
  s.nearest = tazu::WidgetNearest{text, 0, "2025-03-05"};
  s.upcoming.emplace();
  for (std::size_t i = 0; i < rows; ++i)
    s.upcoming->push_back(
        {text, text, static_cast<std::int64_t>(i) - 2, i % 2 ? text : "2025-03-06", text});
  tazu::PlanData plans;
  plans.week.emplace();
  plans.month.emplace();
  plans.sudden.emplace();
  plans.week->periodLabel = plans.month->periodLabel = plans.sudden->periodLabel = text;
  plans.week->emptyText = plans.month->emptyText = plans.sudden->emptyText = text;
  for (std::size_t i = 0; i < rows; ++i) {
    const bool done = i % 2 == 0;
    plans.week->rows.push_back({text, text, done, text});
    plans.month->rows.push_back({text, text, done, static_cast<std::int64_t>(i) * 10, text});
    plans.sudden->rows.push_back({text, text, text, done});
  }
  plans.week->overflow = plans.month->overflow = plans.sudden->overflow = 2;
  s.plans = std::move(plans);
  return s;
}

bool finite(const platform::Size& size) {
  return std::isfinite(size.width) && std::isfinite(size.height);
}

void renderAll(const tazu::TazuEntry& entry, std::uint8_t look) {
  static const platform::FixedTextMeasurer measurer;
  static const tazu::StaticConfiguration configurations[] = {
      tazu::TazuCalendarWidget{}.body(),
      tazu::TazuPlanWeekWidget{}.body(),
      tazu::TazuPlanMonthWidget{}.body(),
      tazu::TazuPlanSuddenWidget{}.body(),
  };
  platform::RenderRequest request;
  request.timeZone = fuzzing::hoChiMinh();
  request.colorScheme = look & 2 ? platform::ColorScheme::dark : platform::ColorScheme::light;
  request.systemVersion =
      look & 4 ? platform::SystemVersion{16, 4} : platform::SystemVersion{18, 0};
  // Each widget at one of its families, so that an input costs four layouts, not nine.
  for (const auto& configuration : configurations) {
    const auto& families = configuration.configuration().supportedFamilies;
    request.family = families[static_cast<std::size_t>(look >> 4) % families.size()];
    auto result = platform::render(configuration.configuration(), entry, request, measurer);
    auto* widget = std::get_if<platform::RenderedWidget>(&result);
    if (widget == nullptr) __builtin_trap();  // every offered family renders
    if (!finite(widget->size) || (widget->overflow && !finite(*widget->overflow))) __builtin_trap();
    if (look & 8) (void)platform::treeJson(*widget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t look = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (look & 1) {
    // Texts reach the views only from the decoder, which takes UTF-8 alone.
    if (!platform::isValidUtf8(rest)) return 0;
    const std::string text(rest);
    renderAll({fuzzing::fixedNow(), everywhere(text, (look >> 4) + 1), std::nullopt}, look);
    renderAll({fuzzing::fixedNow(), std::nullopt, text}, look);
  } else {
    auto decoded = tazu::decodeSnapshot(rest);
    if (auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&decoded))
      renderAll({fuzzing::fixedNow(), std::move(*snapshot), std::nullopt}, look);
  }
  return 0;
}
