// One displayable form for the three plan sections, so one layout serves all plan widgets.
//
// `display(kind, snapshot)` reads the section of its kind (`plans.week`, `plans.month` or
// `plans.sudden`) and maps it field by field:
//   - absent snapshot, absent `plans` or absent section: no display;
//   - rows: one display row per stored row, in stored order, none dropped or merged (the
//     per-size row limit belongs to the layout); `id`, `title` and `done` copied unchanged;
//   - `sub` by kind: week, the row's `sub`; sudden, the row's `time` exactly as stored;
//     month, the row's `sub` and its `progress` written as decimal digits and "%" ("75%",
//     "-5%", "150%"), empty parts dropped (a part of spaces is not empty) and the rest joined
//     by " · "; an absent text becomes the empty string;
//   - `periodLabel`, `overflow`, `doneCount`, `total`, `pct`, `emptyText`: copied from the
//     section, never recomputed from the rows or checked against them.
//
// A display owns copies of all its texts; nothing refers back into the snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/snapshot.h"

namespace tazu {

// Which plan section a plan widget shows.
enum class PlanKind { week, month, sudden };

struct PlanDisplay {
  struct Row {
    SharedString id;
    SharedString title;
    bool done = false;
    SharedString sub;  // empty when there is nothing to show
    friend bool operator==(const Row&, const Row&) = default;
  };

  SharedString periodLabel;
  std::vector<Row> rows;
  std::int64_t overflow = 0;
  std::int64_t doneCount = 0;
  std::int64_t total = 0;
  std::int64_t pct = 0;
  SharedString emptyText;
  friend bool operator==(const PlanDisplay&, const PlanDisplay&) = default;
};

// The display of one kind's section; absent at any missing level. Deterministic.
//
//   if (auto plan = tazu::display(tazu::PlanKind::month, entry.snapshot)) {
//     for (const auto& row : plan->rows) ...   // row.sub == "Đang làm · 75%"
//   }
std::optional<PlanDisplay> display(PlanKind kind, const std::optional<WidgetSnapshot>& snapshot);

// The same with only the first `maxRows` rows (what a widget can show of them), so that a
// section of any length costs no more than that; every other field as above.
std::optional<PlanDisplay> display(PlanKind kind, const std::optional<WidgetSnapshot>& snapshot,
                                   std::size_t maxRows);

// "week", "month", "sudden".
constexpr std::string_view name(PlanKind kind) {
  switch (kind) {
    case PlanKind::week: return "week";
    case PlanKind::month: return "month";
    case PlanKind::sudden: return "sudden";
  }
  return "week";
}

namespace detail {
// A monthly row's sub text: its `sub` and "N%" joined by " · ", empty parts dropped.
SharedString monthRowSub(const PlanMonthRow& row);
}  // namespace detail

}  // namespace tazu
