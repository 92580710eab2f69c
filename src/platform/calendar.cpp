// Dates, zones and the Gregorian calendar over date/tz (system tz database) and <chrono>.
#include "platform/calendar.h"

#include <date/tz.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

namespace platform {
namespace detail {

namespace chr = std::chrono;

constexpr int kMinYear = -32767;
constexpr int kMaxYear = 32767;

// The local days the calendar can hold: [-32767-01-01, 32767-12-31].
constexpr chr::sys_days kFirstDay{chr::year{kMinYear} / chr::January / 1};
constexpr chr::sys_days kLastDay{chr::year{kMaxYear} / chr::December / 31};

// Instants whose zone offset is looked up. Offsets stay well within a day, so every instant
// whose local date can be held lies inside; beyond it the offset of the nearest end is used.
constexpr Date kFirstInstant{kFirstDay - chr::days{2}};
constexpr Date kLastInstant{kLastDay + chr::days{3}};

constexpr bool holds(chr::sys_days day) { return day >= kFirstDay && day <= kLastDay; }

constexpr Date clampInstant(Date at) {
  return at < kFirstInstant ? kFirstInstant : (at > kLastInstant ? kLastInstant : at);
}

// a + b, held at the ends of the 64-bit range.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// The offset of `zone` at an instant; UTC (null zone) and any failure of the database give 0.
chr::seconds offsetAt(const date::time_zone* zone, Date at) noexcept {
  if (zone == nullptr) return chr::seconds{0};
  try {
    return zone->get_info(clampInstant(at)).offset;
  } catch (...) {
    return chr::seconds{0};
  }
}

// Local wall-clock seconds of an instant, as a count since the local epoch.
std::int64_t localCount(const date::time_zone* zone, Date at) noexcept {
  return saturatingAdd(at.time_since_epoch().count(), offsetAt(zone, at).count());
}

// The instant of a local wall-clock time: skipped times map to the transition, repeated ones
// to the earlier instant.
Date instantOf(const date::time_zone* zone, std::int64_t local) noexcept {
  const date::local_seconds wall{chr::seconds{local}};
  const date::local_seconds first{kFirstInstant.time_since_epoch()};
  const date::local_seconds last{kLastInstant.time_since_epoch()};
  if (zone == nullptr || wall < first || wall > last) {
    return Date{chr::seconds{local}};
  }
  try {
    const date::local_info info = zone->get_info(wall);
    switch (info.result) {
      case date::local_info::nonexistent:
        return info.second.begin;
      case date::local_info::unique:
      case date::local_info::ambiguous:
      default:
        return Date{wall.time_since_epoch() - info.first.offset};
    }
  } catch (...) {
    return Date{chr::seconds{local}};
  }
}

// Days and time of day of a local second count (floor division, so times before 1970 work).
struct LocalTime {
  chr::sys_days day;      // the local date, on the civil day count
  chr::seconds timeOfDay; // [0, 86400)
};

constexpr LocalTime split(std::int64_t local) {
  std::int64_t days = local / 86400;
  std::int64_t rest = local % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  return {chr::sys_days{chr::days{days}}, chr::seconds{rest}};
}

// The local date of an instant, when the calendar can hold it.
std::optional<chr::sys_days> localDay(const date::time_zone* zone, Date at) noexcept {
  if (at < kFirstInstant || at > kLastInstant) return std::nullopt;
  const chr::sys_days day = split(localCount(zone, at)).day;
  if (!holds(day)) return std::nullopt;
  return day;
}

// Civil year, month and day of any day count (used only to print instants beyond the calendar).
struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);              // [0, 146096]
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // [0, 365]
  const unsigned mp = (5 * doy + 2) / 153;                               // [0, 11]
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;                       // [1, 31]
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;                          // [1, 12]
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m, d};
}

const date::time_zone* locate(std::string_view iana) noexcept {
  if (iana.empty()) return nullptr;
  try {
    return date::locate_zone(iana);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace detail

namespace {

class SystemClock final : public Clock {
 public:
  Date now() const override {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  }
};

}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

// --- TimeZone ---------------------------------------------------------------------------------

std::optional<TimeZone> TimeZone::named(std::string_view iana) {
  const date::time_zone* zone = detail::locate(iana);
  if (zone == nullptr) return std::nullopt;
  return TimeZone{zone};
}

TimeZone TimeZone::utc() { return TimeZone{detail::locate("UTC")}; }

TimeZone TimeZone::device() {
  // date 3.0.1 built on the system database ignores TZ, so it is read here. Accepted forms:
  // "Zone", ":Zone" and a path into the database directory (":/usr/share/zoneinfo/Zone").
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    std::string_view name{tz};
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    constexpr std::string_view kDatabase = "/usr/share/zoneinfo/";
    if (name.starts_with(kDatabase)) name.remove_prefix(kDatabase.size());
    if (auto zone = named(name)) return *zone;
  }
  try {
    if (const date::time_zone* zone = date::current_zone(); zone != nullptr) {
      return TimeZone{zone};
    }
  } catch (...) {
  }
  return utc();
}

std::string_view TimeZone::name() const {
  if (zone_ == nullptr) return "UTC";
  return zone_->name();
}

std::chrono::seconds TimeZone::offset(Date at) const { return detail::offsetAt(zone_, at); }

std::chrono::local_seconds TimeZone::toLocal(Date at) const {
  return std::chrono::local_seconds{std::chrono::seconds{detail::localCount(zone_, at)}};
}

Date TimeZone::toInstant(std::chrono::local_seconds local) const {
  return detail::instantOf(zone_, local.time_since_epoch().count());
}

// --- Calendar ---------------------------------------------------------------------------------

Calendar Calendar::gregorian(TimeZone zone, int firstWeekday) {
  return Calendar{zone, firstWeekday >= 1 && firstWeekday <= 7 ? firstWeekday : 1};
}

std::optional<std::chrono::year_month_day> Calendar::localDate(Date at) const {
  const auto day = detail::localDay(zone_.zone_, at);
  if (!day) return std::nullopt;
  return std::chrono::year_month_day{*day};
}

std::optional<DateComponents> Calendar::components(Date at) const {
  if (at < detail::kFirstInstant || at > detail::kLastInstant) return std::nullopt;
  const auto local = detail::split(detail::localCount(zone_.zone_, at));
  if (!detail::holds(local.day)) return std::nullopt;
  const std::chrono::year_month_day ymd{local.day};
  const std::chrono::hh_mm_ss<std::chrono::seconds> clock{local.timeOfDay};
  DateComponents out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<unsigned>(ymd.month());
  out.day = static_cast<unsigned>(ymd.day());
  out.hour = clock.hours().count();
  out.minute = clock.minutes().count();
  out.second = clock.seconds().count();
  out.weekday = static_cast<int>(std::chrono::weekday{local.day}.c_encoding()) + 1;
  return out;
}

std::optional<Date> Calendar::date(std::int64_t year, std::int64_t month, std::int64_t day) const {
  // Month and day roll over before the year is checked, so the sums are done wide.
  __extension__ using Wide = __int128;
  const Wide months = static_cast<Wide>(year) * 12 + (static_cast<Wide>(month) - 1);
  Wide y = months / 12;
  Wide m = months % 12;
  if (m < 0) {
    m += 12;
    y -= 1;
  }
  if (y < detail::kMinYear || y > detail::kMaxYear) return std::nullopt;
  const std::chrono::sys_days first{std::chrono::year{static_cast<int>(y)} /
                                    std::chrono::month{static_cast<unsigned>(m + 1)} / 1};
  const Wide target = static_cast<Wide>(first.time_since_epoch().count()) +
                      (static_cast<Wide>(day) - 1);
  if (target < detail::kFirstDay.time_since_epoch().count() ||
      target > detail::kLastDay.time_since_epoch().count()) {
    return std::nullopt;
  }
  const auto days = static_cast<std::int64_t>(target);
  return detail::instantOf(zone_.zone_, days * 86400);
}

std::optional<Date> Calendar::startOfDay(Date at) const {
  const auto day = detail::localDay(zone_.zone_, at);
  if (!day) return std::nullopt;
  return detail::instantOf(zone_.zone_, std::chrono::seconds{day->time_since_epoch()}.count());
}

std::optional<std::int64_t> Calendar::daysBetween(Date from, Date to) const {
  const auto a = detail::localDay(zone_.zone_, from);
  const auto b = detail::localDay(zone_.zone_, to);
  if (!a || !b) return std::nullopt;
  return (*b - *a).count();
}

std::optional<Date> Calendar::addingDays(std::int64_t days, Date to) const {
  if (to < detail::kFirstInstant || to > detail::kLastInstant) return std::nullopt;
  const auto local = detail::split(detail::localCount(zone_.zone_, to));
  if (!detail::holds(local.day)) return std::nullopt;
  // Beyond this many days every result leaves the calendar; it also keeps the sum in range.
  constexpr std::int64_t kSpan = 2 * 366 * (detail::kMaxYear + 1);
  if (days > kSpan || days < -kSpan) return std::nullopt;
  const std::chrono::sys_days target = local.day + std::chrono::days{days};
  if (!detail::holds(target)) return std::nullopt;
  const auto wall = std::chrono::seconds{target.time_since_epoch()} + local.timeOfDay;
  return detail::instantOf(zone_.zone_, wall.count());
}

std::optional<int> Calendar::daysInMonth(Date at) const {
  const auto ymd = localDate(at);
  if (!ymd) return std::nullopt;
  const std::chrono::year_month_day_last last{ymd->year(),
                                              std::chrono::month_day_last{ymd->month()}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool Calendar::isSameDay(Date a, Date b) const {
  const auto x = detail::localDay(zone_.zone_, a);
  const auto y = detail::localDay(zone_.zone_, b);
  return x && y && *x == *y;
}

// --- Formatting -------------------------------------------------------------------------------

std::string formatISO8601(Date at, const TimeZone& zone) {
  const std::int64_t offset = zone.offset(at).count();
  const auto local = detail::split(detail::saturatingAdd(at.time_since_epoch().count(), offset));
  const detail::Civil civil = detail::civilFromDays(local.day.time_since_epoch().count());
  const std::int64_t tod = local.timeOfDay.count();

  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  char buffer[96];
  int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%c%02lld:%02lld",
                        static_cast<long long>(civil.year), civil.month, civil.day,
                        static_cast<long long>(tod / 3600), static_cast<long long>(tod / 60 % 60),
                        static_cast<long long>(tod % 60), offset < 0 ? '-' : '+',
                        static_cast<long long>(magnitude / 3600),
                        static_cast<long long>(magnitude / 60 % 60));
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (magnitude % 60 != 0) {  // local mean time offsets carry seconds
    n = std::snprintf(buffer, sizeof buffer, ":%02lld", static_cast<long long>(magnitude % 60));
    text.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return text;
}

}  // namespace platform
