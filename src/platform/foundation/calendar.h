// Dates, time zones and the Gregorian calendar the extension computes with (Foundation's
// Date, TimeZone and Calendar, reduced to what the extension calls).
//
// A `Date` is an instant, whole seconds since 1970-01-01T00:00:00Z. A `Calendar` is Gregorian
// in one time zone; its answers are in local calendar terms. Nothing here throws: a result
// the calendar cannot give is absent.
//
// Start of a day: the first instant of that local date. Where local midnight is skipped by a
// daylight-saving change, it is the first moment that exists that day (the transition);
// where midnight repeats, the first of the two.
//
// Day differences are differences of local calendar dates, so a 23- or 25-hour day counts as
// one day.
//
// Years outside [-32767, 32767] cannot be held: operations reaching them give absent.
//
// Zones come from the system tz database, one file each: a zone reads the file of its name
// (/usr/share/zoneinfo/Asia/Ho_Chi_Minh), once per process, and no other.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Date = std::chrono::sys_seconds;

namespace detail {
// A zone's database file as the zone arithmetic reads it: its transitions, and the rule it gives
// for the years after the last of them.
struct ZoneData;
}  // namespace detail

// A clock is passed in wherever "now" is read, never read inside logic.
struct Clock {
  virtual ~Clock() = default;
  virtual Date now() const = 0;
};

// The system clock, truncated to whole seconds.
const Clock& systemClock();

// A clock that always answers the same moment (tests, `--now`).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Date at) : at_(at) {}
  Date now() const override { return at_; }

 private:
  Date at_;
};

// An IANA time zone from the system tz database. Beyond the transitions its file lists (2037
// for most zones), the rule string at the file's end continues the daylight-saving changes.
//
// Names, field by field: components separated by "/", each of letters, digits, ".", "_", "-"
// and "+", never "." or "..", matched exactly (case included) against the database's file names;
// the file must be a TZif file. "UTC" and `utc()` are the same zone.
class TimeZone {
 public:
  // "Asia/Ho_Chi_Minh", "UTC". Absent when the database has no such zone.
  static std::optional<TimeZone> named(std::string_view iana);
  static TimeZone utc() noexcept { return TimeZone{}; }
  // The device zone: the TZ variable when it names a zone (with or without a leading ':'),
  // else the system's configured zone (the zone file /etc/localtime links to, else the name in
  // /etc/timezone), else UTC.
  static TimeZone device();

  std::string_view name() const;
  // The zone's offset from UTC at an instant.
  std::chrono::seconds offset(Date at) const;
  // The local wall-clock time of an instant.
  std::chrono::local_seconds toLocal(Date at) const;
  // The instant of a local wall-clock time: a skipped time maps to the transition, a repeated
  // one to its earlier instant.
  Date toInstant(std::chrono::local_seconds local) const;

  friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.name() == b.name(); }

 private:
  friend class Calendar;
  TimeZone() = default;
  const detail::ZoneData* data() const { return data_; }

  // The process's reading of the zone's file, kept for the process's lifetime; null: UTC.
  const detail::ZoneData* data_ = nullptr;
};

// Local calendar components of a moment.
struct DateComponents {
  std::int64_t year = 0;
  std::int64_t month = 0;  // [1, 12]
  std::int64_t day = 0;    // [1, 31]
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  int weekday = 1;  // 1 Sunday, 2 Monday … 7 Saturday, whatever the first weekday
};

// A Gregorian calendar in one time zone.
//
//   auto cal = platform::Calendar::gregorian(platform::TimeZone::device(), /*firstWeekday=*/2);
//   auto first = cal.date(2025, 3, 1);      // start of 1 March 2025, local time
//   auto n = cal.daysBetween(*first, now);  // whole local days
class Calendar {
 public:
  static Calendar gregorian(TimeZone zone, int firstWeekday = 1);  // firstWeekday [1, 7]

  const TimeZone& timeZone() const { return zone_; }
  int firstWeekday() const { return firstWeekday_; }

  // Calendar.dateComponents(_:from:). Absent beyond the year range.
  std::optional<DateComponents> components(Date at) const;

  // The local calendar date of a moment, for arithmetic with <chrono>'s calendar types.
  // Absent beyond the year range.
  //
  //   auto ymd = cal.localDate(now);  // 2025y/March/5
  std::optional<std::chrono::year_month_day> localDate(Date at) const;

  // Calendar.date(from:) with year, month and day set: the start of that local day.
  // Out-of-range months and days roll over as the platform's calendar does: month 13 is
  // January of the next year, month 0 December of the year before, day 0 the last day of the
  // previous month, day 31 of a 30-day month the 1st of the next. Absent when the result's
  // year cannot be held.
  std::optional<Date> date(std::int64_t year, std::int64_t month, std::int64_t day) const;

  // Calendar.startOfDay(for:).
  std::optional<Date> startOfDay(Date at) const;

  // The day component of Calendar.dateComponents([.day], from:to:): local date of `to` minus
  // local date of `from`, in days.
  std::optional<std::int64_t> daysBetween(Date from, Date to) const;

  // Calendar.date(byAdding: .day, value:to:): the same local wall-clock time `days` local
  // days later (a skipped time moves forward to the transition). Absent beyond the range.
  std::optional<Date> addingDays(std::int64_t days, Date to) const;

  // Calendar.range(of: .day, in: .month, for:): the number of days of the moment's month.
  std::optional<int> daysInMonth(Date at) const;

  // Calendar.isDate(_:inSameDayAs:).
  bool isSameDay(Date a, Date b) const;

 private:
  Calendar(TimeZone zone, int firstWeekday) : zone_(zone), firstWeekday_(firstWeekday) {}
  TimeZone zone_;
  int firstWeekday_;
};

// ISO 8601 with seconds and the zone's offset at that moment: "2025-03-05T23:30:00+07:00".
// Years 0000-9999 take four digits; others take ISO 8601's expanded form, a sign and at least
// four digits: "-0001-12-31T19:03:58-04:56:02", "+10000-01-01T00:00:00+00:00".
std::string formatISO8601(Date at, const TimeZone& zone);

}  // namespace platform
