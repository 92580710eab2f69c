// The snapshot document the host app publishes: its records, as plain immutable values.
//
// Every top-level field is optional; every field of a nested record always has a value. Text
// fields are `SharedString`s: immutable, and cheap to copy (see "snapshot/shared_string.h").
// Lists are `RecordVector`s, std::vectors whose memory a decode takes from the blocks that hold
// its strings (see "snapshot/record_memory.h").
// Fields are declared in document order. The lenient rules by which each field is read are
// listed in "snapshot/decode.h".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "snapshot/flat_map.h"
#include "snapshot/record_memory.h"
#include "snapshot/shared_string.h"

namespace tazu {

// A value of the `days` map: the marker of one calendar day.
struct WidgetDayInfo {
  // "overdue", "urgent", "normal", "plan" or any other word
  SharedString severity = SharedString::fromStatic("normal");
  std::int64_t count = 0;  // records due that day
};

// The `days` map: date key -> marker, in key order. A sorted vector rather than a tree: the
// decoder builds it whole and the widgets only look keys up (see "snapshot/flat_map.h").
using DayMap = FlatMap<WidgetDayInfo>;

// The nearest deadline as the host app saw it.
struct WidgetNearest {
  SharedString code;
  std::int64_t daysLeft = 0;
  SharedString date;  // a date key, "2025-03-05"
};

// One upcoming deadline.
struct WidgetUpcoming {
  SharedString code;
  SharedString title;
  std::int64_t daysLeft = 0;
  SharedString date;  // a date key
  SharedString severity = SharedString::fromStatic("normal");

  // The computed identity: code + "|" + date + "|" + title.
  std::string id() const;
};

// A row of the weekly plan.
struct PlanRow {
  SharedString id;
  SharedString title;
  bool done = false;
  std::optional<SharedString> sub;
};

// A row of the monthly plan.
struct PlanMonthRow {
  SharedString id;
  SharedString title;
  bool done = false;
  std::optional<std::int64_t> progress;  // percent, shown as stored
  std::optional<SharedString> sub;
};

// A row of the ad-hoc plan.
struct PlanSuddenRow {
  SharedString id;
  SharedString title;
  std::optional<SharedString> time;  // as the host app writes it
  bool done = false;
};

// The seven fields shared by the three plan sections; they differ in row type and the
// default of `emptyText`.
template <typename Row>
struct PlanSection {
  SharedString periodLabel;
  RecordVector<Row> rows;
  std::int64_t overflow = 0;  // rows the host app left out of `rows`
  std::int64_t doneCount = 0;
  std::int64_t total = 0;
  std::int64_t pct = 0;  // not bounded to [0, 100]
  SharedString emptyText;
};

struct PlanWeek : PlanSection<PlanRow> {
  static constexpr const char* defaultEmptyText = "Không có kế hoạch tuần";
  PlanWeek() { emptyText = SharedString::fromStatic(defaultEmptyText); }
};
struct PlanMonth : PlanSection<PlanMonthRow> {
  static constexpr const char* defaultEmptyText = "Không có kế hoạch tháng";
  PlanMonth() { emptyText = SharedString::fromStatic(defaultEmptyText); }
};
struct PlanSudden : PlanSection<PlanSuddenRow> {
  static constexpr const char* defaultEmptyText = "Không có việc đột xuất";
  PlanSudden() { emptyText = SharedString::fromStatic(defaultEmptyText); }
};

// The `plans` object.
struct PlanData {
  std::optional<PlanWeek> week;
  std::optional<PlanMonth> month;
  std::optional<PlanSudden> sudden;
};

// The top-level object. An empty document `{}` is a snapshot with every field absent.
struct WidgetSnapshot {
  std::optional<SharedString> generatedAt;
  std::optional<SharedString> theme;
  // Member names are date keys but are not validated here. Ordered by key; the document's
  // member order carries no meaning.
  std::optional<DayMap> days;
  std::optional<std::int64_t> overdueCount;
  std::optional<WidgetNearest> nearest;
  std::optional<RecordVector<WidgetUpcoming>> upcoming;
  std::optional<PlanData> plans;
};

}  // namespace tazu
