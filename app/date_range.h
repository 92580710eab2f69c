// `--dates FROM..TO` of `render`, `verify` and `gallery`: a run of local days, and the moment on
// each at which the widgets are drawn.
//
// Rules, field by field:
//   FROM, TO   dates, YYYY-MM-DD, both included; FROM no later than TO:
//              "2025-03-01..2025-03-31". One day is "2025-03-05..2025-03-05".
//   the moment each day: that date at the local time of day of the session's clock (--now, else
//              the system clock) in the device zone, by --now's rule: a local time that a
//              daylight-saving change skips that day moves to the transition, one it repeats
//              takes its first instant. So `--now 2018-11-03T00:30` in America/Sao_Paulo draws
//              4 November 2018 at 01:00 (-02:00), the first moment of that day.
// A bad value throws app::Failure(exitUsage, "<one line naming it>").
//
//   const auto range = app::dayRangeOption("2025-03-01..2025-03-31", app::maxRenderedDays);
//   for (const auto& day : app::dayMoments(range, session.clock().now(), session.timeZone()))
//     std::puts(app::dayText(day.day).c_str());  // 2025-03-01 … 2025-03-31
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/calendar.h"

namespace app {

// The most days one `render --dates` or `verify --dates` draws: a year, a leap day included.
inline constexpr std::size_t maxRenderedDays = 366;
// The most days one `gallery --dates` sheet holds: a month. A longer sheet of large widgets would
// be a bitmap of hundreds of megabytes.
inline constexpr std::size_t maxSheetDays = 31;

struct DayRange {
  std::chrono::year_month_day from;
  std::chrono::year_month_day to;

  // Days from `from` to `to`, both included.
  std::size_t size() const {
    return static_cast<std::size_t>(
        (std::chrono::sys_days{to} - std::chrono::sys_days{from}).count() + 1);
  }
};

// FROM..TO by the rules above; absent when it does not parse or FROM is after TO.
std::optional<DayRange> parseDayRange(std::string_view text);

// The range of a --dates value, at most `maxDays` long; throws app::Failure(exitUsage, …).
DayRange dayRangeOption(std::string_view text, std::size_t maxDays);

// One day of a range and the moment the widgets are drawn on it.
struct DayMoment {
  std::chrono::year_month_day day;
  platform::Date at;
};

// Every day of `range`, in order, at the local time of day of `now` in `zone`.
std::vector<DayMoment> dayMoments(const DayRange& range, platform::Date now,
                                  const platform::TimeZone& zone);

// "2025-03-05".
std::string dayText(std::chrono::year_month_day day);

}  // namespace app
