// The deadline calendar's live figures: upcoming list, day severities, summary line and texts.
//
// The snapshot's day counts and severity words age while it sits in storage, so every figure
// here is recomputed against today (the `DateModel`'s anchor, the entry's day). Severity words
// are compared exactly (case-sensitive, no trimming); the words acted on are "overdue",
// "urgent", "normal" and "plan", and any other word is carried through unchanged.
//
// Live severity of an upcoming deadline with live days left d and stored word s:
//   d < 0 gives "overdue"; 0 <= d <= 7 with s "normal" gives "urgent"; otherwise s.
// Live severity of a grid day with key k and stored word s:
//   s "plan" stays "plan"; an unparsable k keeps s; d < 0 gives "overdue"; 0 <= d <= 7 with s
//   "normal" gives "urgent"; otherwise s.
// A severity only ever moves towards more urgency.
//
// Every function is pure: the entry, the date model and the theme come in as arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appearance/theme.h"
#include "calendar/date_model.h"
#include "platform/views/color.h"
#include "snapshot/entry.h"
#include "snapshot/snapshot.h"

namespace tazu {

// An upcoming deadline brought up to date.
struct LiveUpcoming {
  WidgetUpcoming item;    // the record as decoded
  std::int64_t daysLeft;  // live days left, or the stored count when `date` is not a key
  std::string severity;   // live severity word
};

// The snapshot's `upcoming` list (absent counts as empty), each record with live days left and
// severity, sorted by days left with a stable sort: equal counts keep the snapshot's order.
// Nothing is dropped; past-due records come first.
//
//   for (const auto& row : tazu::liveUpcomingItems(*entry.snapshot, model)) ...
std::vector<LiveUpcoming> liveUpcomingItems(const WidgetSnapshot& snapshot, const DateModel& model);

// The first `limit` of those (what a widget shows), found without copying the rest: memory for
// `limit` records, whatever the list's length.
std::vector<LiveUpcoming> liveUpcomingItems(const WidgetSnapshot& snapshot, const DateModel& model,
                                            std::size_t limit);

// The live severity of an upcoming deadline d days away with stored word `stored`.
std::string liveUpcomingSeverity(std::int64_t daysLeft, std::string_view stored);

// The live severity of a grid day stored under `key` in the snapshot's `days` map.
//
//   tazu::liveDaySeverity("2025-03-06", info, model);  // "urgent" for a stored "normal"
SharedString liveDaySeverity(std::string_view key, const WidgetDayInfo& info,
                             const DateModel& model);

// Records overdue as of today: with `days` present (even empty), the sum of `count` over
// members not stored as "plan" whose key names a day before today; otherwise `overdueCount`,
// or 0. The sum saturates at the ends of the 64-bit range instead of overflowing.
std::int64_t overdueTotal(const WidgetSnapshot& snapshot, const DateModel& model);

// The summary line under the grid and the colour of its circle.
struct Summary {
  std::string text;
  platform::Color color;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// Without a snapshot: the entry's status message (or "Mở app Tazu để cập nhật dữ liệu") in the
// muted colour. With one: "N hồ sơ quá hạn" (and " · " and the nearest phrase) in
// `tazuOverdue` when N >= 1; else the nearest phrase ("Gần nhất: CODE · còn 3 ngày") in
// `tazuUrgent` up to 7 days away and `tazuNormal` beyond; else "Không có hồ sơ sắp đến hạn" in
// `tazuNormal`. `model` must be anchored at `entry.date`.
//
//   auto line = tazu::summary(entry, model, theme);  // {"2 hồ sơ quá hạn · …", tazuOverdue()}
Summary summary(const TazuEntry& entry, const DateModel& model, const Theme& theme);

// The dot colour of a severity word: "overdue" `tazuOverdue`, "urgent" `tazuUrgent`, "plan"
// `tazuPlan`, any other word (including "normal") `tazuNormal`.
platform::Color dotColor(std::string_view severity);

// The days text of an upcoming row: "quá 2 ngày", "hôm nay", "còn 1 ngày" (no word for
// tomorrow here). The most negative count, which cannot be negated, shows the largest one.
std::string upcomingDaysText(std::int64_t daysLeft);

// The colour of that text: `tazuOverdue` when past due, else the muted colour.
platform::Color upcomingDaysColor(std::int64_t daysLeft, const Theme& theme);

// The header title: "Tháng 3/2025".
std::string monthTitle(std::int64_t month, std::int64_t year);

// The upcoming row's label: the record's code, or its title when the code is empty.
const SharedString& upcomingLabel(const WidgetUpcoming& item);

// The weekday labels of the grid's columns, Monday first.
inline constexpr std::string_view kWeekdayLabels[7] = {"T2", "T3", "T4", "T5", "T6", "T7", "CN"};

}  // namespace tazu
