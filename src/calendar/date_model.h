// The deadline calendar's date model: date keys, their parsing, live day counts, the month grid.
//
// Everything here works on the widget calendar: Gregorian whatever the device is set to,
// Monday as first weekday, in the device's time zone, and anchored at *today*, the day of the
// timeline entry's `date` (never the clock at the moment of drawing).
//
// Date key. A day is named "%04d-%02d-%02d": year zero-padded to at least four digits, month
// and day to two, joined by "-" (5 March 2025 is "2025-03-05", the year 999 is "0999"). Keys
// of the snapshot's `days` map and the `date` fields of deadlines have this form.
//
// Parsing a key (`parseISOKey`) is more lenient than writing one, field by field:
//   - separators: the text is split at every "-" and empty pieces are dropped, so a doubled,
//     leading or trailing "-" is ignored ("-2025--03-05-" is 5 March 2025);
//   - pieces: exactly three (year, month, day); two or four pieces are not a key;
//   - each piece: an optional "+" and one or more ASCII digits, within the signed 64-bit
//     range; spaces, letters, "/", a time part ("T10:00") or anything else fail it;
//   - values: not range-checked but rolled over as the calendar does (month 13 is January of
//     the next year, month 0 December of the year before, day 0 the last day of the previous
//     month, day 31 of a 30-day month the 1st of the next); a text naming a day whose year
//     the calendar cannot hold ([-32767, 32767]) is not a key.
//
// Day counts are differences of local calendar dates: a 23- or 25-hour day counts as one day,
// so the day after a skipped midnight is 1 day away. Nothing here fails or throws; what
// cannot be computed is absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/calendar.h"

namespace tazu {

// One slot of the month grid: the first moment of a day of the month, or empty.
using GridSlot = std::optional<platform::Date>;
// One row of the grid; columns run Monday to Sunday.
using GridRow = std::array<GridSlot, 7>;
// Rows of the month grid: 4, 5 or 6, or none when the calendar cannot construct the month.
using MonthGrid = std::vector<GridRow>;

// The widget calendar anchored at today. A plain value; every answer is a pure function of
// `today`, the zone and the argument.
//
//   tazu::DateModel model{entry.date, platform::TimeZone::device()};
//   model.key(entry.date);                   // "2025-03-05"
//   model.liveDaysLeft("2025-03-06");        // 1
//   for (const auto& row : model.weeks()) {  // Monday-first rows of seven
//     ...
//   }
class DateModel {
 public:
  DateModel(platform::Date today, platform::TimeZone zone);

  platform::Date today() const { return today_; }
  // Gregorian, first weekday Monday, in the model's zone.
  const platform::Calendar& calendar() const { return calendar_; }

  // The date key of the day containing `at`; "0000-00-00" beyond the calendar's years.
  std::string key(platform::Date at) const;

  // The first moment of the day a key names; absent when the text is not a key (see top).
  std::optional<platform::Date> parseISOKey(std::string_view text) const;

  // Whole calendar days from today to the day a key names: -1 yesterday, 0 today, 1
  // tomorrow. Absent when the text is not a key.
  std::optional<std::int64_t> liveDaysLeft(std::string_view isoDate) const;

  // The month grid of today's month: leading empty slots up to the weekday of the 1st, one
  // slot per day holding its first moment, trailing empty slots to fill the last row.
  MonthGrid weeks() const;

  // Today's month [1, 12] and year, 0 when the calendar cannot give them.
  std::int64_t month() const;
  std::int64_t year() const;

  // The day of the month [1, 31] of a moment, 0 beyond the calendar's years.
  std::int64_t dayOfMonth(platform::Date at) const;

  // Whether a moment falls on today.
  bool isToday(platform::Date at) const { return calendar_.isSameDay(at, today_); }

 private:
  platform::Date today_;
  platform::Calendar calendar_;
};

namespace detail {
// One piece of a key: an optional "+" then ASCII digits, within the 64-bit range.
std::optional<std::int64_t> parseKeyPiece(std::string_view piece);
}  // namespace detail

}  // namespace tazu
