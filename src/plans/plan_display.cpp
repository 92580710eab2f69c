// Mapping of the weekly, monthly and ad-hoc plan sections to the one displayable form.
#include "plans/plan_display.h"

#include <algorithm>
#include <limits>

namespace tazu {
namespace detail {

// Progress is tested for presence, not value, so a stored 0 still prints "0%". With progress 75, a
// `sub` of "Đang làm" gives "Đang làm · 75%", while an absent or empty `sub` gives just "75%".
SharedString monthRowSub(const PlanMonthRow& row) {
  if (!row.progress) return row.sub.value_or(SharedString{});
  std::string text{row.sub.value_or(SharedString{})};
  if (!text.empty()) text += " · ";
  text += std::to_string(*row.progress);  // plain digits, "-" when negative
  text += '%';
  return text;
}

}  // namespace detail

namespace {

PlanDisplay::Row rowOf(const PlanRow& row) {
  return {row.id, row.title, row.done, row.sub.value_or(SharedString{})};
}

PlanDisplay::Row rowOf(const PlanMonthRow& row) {
  return {row.id, row.title, row.done, detail::monthRowSub(row)};
}

PlanDisplay::Row rowOf(const PlanSuddenRow& row) {
  return {row.id, row.title, row.done, row.time.value_or(SharedString{})};
}

// The row type picks the `rowOf` overload, which is the only place the kinds differ; a further
// kind of section needs its own overload.
template <typename Row>
PlanDisplay displayOf(const PlanSection<Row>& section, std::size_t maxRows) {
  PlanDisplay out;
  out.periodLabel = section.periodLabel;
  // The cap must come before `reserve`, because the call without a limit passes the largest
  // `size_t`. With 12 stored rows, a limit of 4 gives 4.
  const std::size_t count = std::min(maxRows, section.rows.size());
  out.rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.rows.push_back(rowOf(section.rows[i]));
  out.overflow = section.overflow;
  out.doneCount = section.doneCount;
  out.total = section.total;
  out.pct = section.pct;
  out.emptyText = section.emptyText;
  return out;
}

}  // namespace

std::optional<PlanDisplay> display(PlanKind kind, const std::optional<WidgetSnapshot>& snapshot) {
  return display(kind, snapshot, std::numeric_limits<std::size_t>::max());
}

std::optional<PlanDisplay> display(PlanKind kind, const std::optional<WidgetSnapshot>& snapshot,
                                   std::size_t maxRows) {
  // The order matters: `plans` may be read only once the snapshot is known to be present.
  if (!snapshot || !snapshot->plans) return std::nullopt;
  const PlanData& plans = *snapshot->plans;
  switch (kind) {
    case PlanKind::week:
      if (plans.week) return displayOf(*plans.week, maxRows);
      return std::nullopt;
    case PlanKind::month:
      if (plans.month) return displayOf(*plans.month, maxRows);
      return std::nullopt;
    case PlanKind::sudden:
      if (plans.sudden) return displayOf(*plans.sudden, maxRows);
      return std::nullopt;
  }
  // Reached only by a `kind` outside the three enumerators, for instance one cast from an integer.
  return std::nullopt;
}

}  // namespace tazu
