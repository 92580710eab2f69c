// Reading --dates and placing the widgets' moment on each of its days.
#include "app/date_range.h"

#include <cstdio>

#include "app/command.h"

namespace app {
namespace {

using namespace std::chrono;

// YYYY-MM-DD, a real date.
std::optional<year_month_day> parseDay(std::string_view text) {
  // The length is tested first, which makes every fixed index below valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int fields[3] = {};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = 0; i < lengths[f]; ++i) {
      const char c = text[starts[f] + i];
      // Only digits pass, so signs and spaces are refused.
      if (c < '0' || c > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (c - '0');
    }
  }
  const year_month_day day{year{fields[0]}, month{static_cast<unsigned>(fields[1])},
                           std::chrono::day{static_cast<unsigned>(fields[2])}};
  // Catches dates with the right shape that do not exist, such as 2025-02-30.
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace

std::optional<DayRange> parseDayRange(std::string_view text) {
  const auto dots = text.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  const auto from = parseDay(text.substr(0, dots));
  const auto to = parseDay(text.substr(dots + 2));
  // Equal dates pass and make a range of one day. Refusing a reversed range here keeps
  // DayRange::size() at 1 or more; its cast to an unsigned type would turn a negative count into a
  // huge one.
  if (!from || !to || sys_days{*to} < sys_days{*from}) return std::nullopt;
  return DayRange{*from, *to};
}

DayRange dayRangeOption(std::string_view text, std::size_t maxDays) {
  const auto range = parseDayRange(text);
  if (!range) {
    throw Failure(exitUsage, "not a range of dates: " + std::string(text) +
                                 " (FROM..TO, for example 2025-03-01..2025-03-31)");
  }
  // Both ends count: 2025-03-01..2025-03-31 is 30 + 1 = 31 days and passes a limit of 31, while
  // ending on 2025-04-01 makes 32 and fails.
  if (range->size() > maxDays) {
    throw Failure(exitUsage, "too many days: " + std::string(text) + " spans " +
                                 std::to_string(range->size()) + " days, at most " +
                                 std::to_string(maxDays) + " are drawn at once");
  }
  return *range;
}

std::vector<DayMoment> dayMoments(const DayRange& range, platform::Date now,
                                  const platform::TimeZone& zone) {
  const local_seconds local = zone.toLocal(now);
  // floor rounds towards the past, so the result is not negative even before 1970. 14:05 gives
  // 50700.
  const seconds timeOfDay = local - floor<days>(local);  // [0, 86400)
  std::vector<DayMoment> moments;
  moments.reserve(range.size());
  for (sys_days d{range.from}; d <= sys_days{range.to}; d += days{1}) {
    // The same day number is reread as a local date, and toInstant then converts each day
    // separately. Adding 24 hours to one instant instead would drift by the change of offset
    // across a daylight-saving switch.
    const local_days localDay{d.time_since_epoch()};
    moments.push_back({year_month_day{d}, zone.toInstant(localDay + timeOfDay)});
  }
  return moments;
}

std::string dayText(year_month_day day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace app
