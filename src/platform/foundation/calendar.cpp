// Dates, zones and the Gregorian calendar over date/tz (system tz database) and <chrono>.
#include "platform/foundation/calendar.h"

#include <date/tz.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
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

// Civil year, month and day of any day count (rule years and printed instants run
// past <chrono>'s year range).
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

// Days since 1970-01-01 of a civil date, for any year.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);                 // [0, 399]
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr bool isLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr unsigned monthLength(std::int64_t y, unsigned m) {
  constexpr unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kLengths[m - 1];
}

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// --- Rule strings -----------------------------------------------------------------------------
//
// A TZif file of version 2 or later ends with "\n<rule>\n", a POSIX TZ string with the RFC 8536
// extensions ("EST5EDT,M3.2.0,M11.1.0", "<-04>4<-03>,M9.1.6/24,M4.1.6/24"). It governs every
// instant after the file's last listed transition. date 3.0.1 ignores it, so past 2037 clocks
// would stop changing; the rule is applied here instead, read field by field:
//   - names: three or more letters, or anything but ">" between "<" and ">";
//   - offsets: [+-]hh[:mm[:ss]], hours [0, 24], positive west of Greenwich;
//   - daylight offset: optional, one hour ahead of standard time by default;
//   - dates: "Jn" (n in [1, 365], 29 February never counted), "n" ([0, 365], counted) or
//     "Mm.w.d" (month [1, 12], week [1, 5] with 5 the last, weekday [0, 6] from Sunday);
//   - times: "/[+-]hh[:mm[:ss]]", hours [-167, 167], local time; 02:00 by default.
// A rule without daylight time changes nothing and is dropped; one that does not read is
// ignored, leaving the database's answers.

struct PosixRule {
  struct When {
    enum Kind { julian1, julian0, monthWeek } kind = monthWeek;
    unsigned month = 1, week = 1, weekday = 0, day = 0;
    std::int64_t time = 7200;  // seconds after local midnight
  };
  std::int64_t stdOffset = 0;  // seconds east of Greenwich
  std::int64_t dstOffset = 0;
  When start, end;
  Date from{};  // the first instant the rule governs

  // The local day a change falls on in year y, as a day count.
  static std::int64_t dayOf(const When& w, std::int64_t y) {
    const std::int64_t jan1 = daysFromCivil(y, 1, 1);
    switch (w.kind) {
      case When::julian1:
        return jan1 + w.day - 1 + (isLeap(y) && w.day >= 60 ? 1 : 0);
      case When::julian0:
        return jan1 + w.day;
      case When::monthWeek:
        break;
    }
    const std::int64_t first = daysFromCivil(y, w.month, 1);
    const std::int64_t weekdayOfFirst = floorDiv(first + 4, 7) * -7 + first + 4;  // 0 Sunday
    std::int64_t day = first + (static_cast<std::int64_t>(w.weekday) - weekdayOfFirst + 7) % 7 +
                       7 * (static_cast<std::int64_t>(w.week) - 1);
    while (day >= first + monthLength(y, w.month)) day -= 7;
    return day;
  }

  static std::int64_t yearOf(std::int64_t t) { return civilFromDays(floorDiv(t, 86400)).year; }

  // UTC seconds at which daylight time starts and ends in year y.
  std::int64_t startOf(std::int64_t y) const {
    return dayOf(start, y) * 86400 + start.time - stdOffset;
  }
  std::int64_t endOf(std::int64_t y) const { return dayOf(end, y) * 86400 + end.time - dstOffset; }

  // The offset at an instant: the last change at or before it decides. Ends are taken before
  // starts at the same instant, so daylight time lasting all year stays daylight time.
  std::int64_t offsetAt(std::int64_t t) const {
    const std::int64_t y = yearOf(t);
    bool found = false;
    std::int64_t last = 0;
    std::int64_t offset = stdOffset;
    for (std::int64_t year = y - 1; year <= y + 1; ++year) {
      const std::int64_t e = endOf(year);
      const std::int64_t s = startOf(year);
      if (e <= t && (!found || e >= last)) {
        last = e;
        offset = stdOffset;
        found = true;
      }
      if (s <= t && (!found || s >= last)) {
        last = s;
        offset = dstOffset;
        found = true;
      }
    }
    return offset;
  }

  // The instant of a local time: the earlier of two, or the change itself in a gap.
  std::int64_t instantOf(std::int64_t local) const {
    const std::int64_t a = local - stdOffset;
    const std::int64_t b = local - dstOffset;
    const bool aHolds = offsetAt(a) == stdOffset;
    const bool bHolds = offsetAt(b) == dstOffset;
    if (aHolds && bHolds) return a < b ? a : b;
    if (aHolds) return a;
    if (bHolds) return b;
    const std::int64_t lo = a < b ? a : b;
    const std::int64_t hi = a < b ? b : a;
    const std::int64_t y = yearOf(lo);
    for (std::int64_t year = y - 1; year <= y + 1; ++year) {
      for (const std::int64_t change : {startOf(year), endOf(year)}) {
        if (change >= lo && change <= hi) return change;
      }
    }
    return lo;
  }
};

// Reads a rule string; absent when it does not read or has no daylight time.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : s_(text) {}

  std::optional<PosixRule> read() {
    PosixRule rule;
    std::int64_t west = 0;
    if (!name() || !clock(west, 24)) return std::nullopt;
    rule.stdOffset = -west;
    if (done()) return std::nullopt;  // standard time only
    if (!name()) return std::nullopt;
    rule.dstOffset = rule.stdOffset + 3600;
    if (!done() && peek() != ',') {
      if (!clock(west, 24)) return std::nullopt;
      rule.dstOffset = -west;
    }
    if (done()) return std::nullopt;  // no rule: nothing to apply
    if (!eat(',') || !when(rule.start) || !eat(',') || !when(rule.end) || !done()) {
      return std::nullopt;
    }
    return rule;
  }

 private:
  bool done() const { return i_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[i_]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool name() {
    if (eat('<')) {
      const std::size_t close = s_.find('>', i_);
      if (close == std::string_view::npos || close == i_) return false;
      i_ = close + 1;
      return true;
    }
    const std::size_t begin = i_;
    while (isAlpha(peek())) ++i_;
    return i_ - begin >= 3;
  }

  bool number(std::int64_t& out, std::int64_t max, std::size_t maxDigits) {
    const std::size_t begin = i_;
    out = 0;
    while (isDigit(peek()) && i_ - begin < maxDigits) out = out * 10 + (s_[i_++] - '0');
    return i_ > begin && out <= max;
  }

  // [+-]hh[:mm[:ss]] in seconds.
  bool clock(std::int64_t& out, std::int64_t maxHours) {
    const bool negative = eat('-');
    if (!negative) eat('+');
    std::int64_t h = 0, m = 0, sec = 0;
    if (!number(h, maxHours, 3)) return false;
    if (eat(':')) {
      if (!number(m, 59, 2)) return false;
      if (eat(':') && !number(sec, 59, 2)) return false;
    }
    out = (h * 3600 + m * 60 + sec) * (negative ? -1 : 1);
    return true;
  }

  bool when(PosixRule::When& w) {
    std::int64_t n = 0;
    if (eat('J')) {
      if (!number(n, 365, 3) || n < 1) return false;
      w.kind = PosixRule::When::julian1;
      w.day = static_cast<unsigned>(n);
    } else if (eat('M')) {
      std::int64_t week = 0, weekday = 0;
      if (!number(n, 12, 2) || n < 1 || !eat('.') || !number(week, 5, 1) || week < 1 ||
          !eat('.') || !number(weekday, 6, 1)) {
        return false;
      }
      w.kind = PosixRule::When::monthWeek;
      w.month = static_cast<unsigned>(n);
      w.week = static_cast<unsigned>(week);
      w.weekday = static_cast<unsigned>(weekday);
    } else {
      if (!number(n, 365, 3)) return false;
      w.kind = PosixRule::When::julian0;
      w.day = static_cast<unsigned>(n);
    }
    w.time = 7200;
    if (eat('/') && !clock(w.time, 167)) return false;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The rule at the end of a zone's database file, and the instant from which it governs.
std::unique_ptr<const PosixRule> readRule(const date::time_zone* zone) noexcept {
  if (zone == nullptr) return nullptr;
  try {
    const std::string path = "/usr/share/zoneinfo/" + zone->name();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    std::string bytes;
    char buffer[8192];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() < (1u << 20)) {
      bytes.append(buffer, n);
    }
    std::fclose(file);
    if (bytes.size() < 5 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2') return nullptr;
    if (bytes.back() != '\n') return nullptr;
    const std::size_t open = bytes.rfind('\n', bytes.size() - 2);
    if (open == std::string::npos) return nullptr;
    auto rule = RuleReader{std::string_view{bytes}.substr(open + 1, bytes.size() - open - 2)}.read();
    if (!rule) return nullptr;
    // The file's last listed period runs to the end of time; the rule takes over at its start.
    const date::sys_info last = zone->get_info(kLastInstant);
    rule->from = last.begin;
    return std::make_unique<const PosixRule>(*rule);
  } catch (...) {
    return nullptr;
  }
}

// The rule of a zone, read from its file once per process and kept, like the zone database
// itself, until the process ends; null when the zone has none.
const PosixRule* loadRule(const date::time_zone* zone) noexcept {
  if (zone == nullptr) return nullptr;
  static std::mutex mutex;
  static std::map<const date::time_zone*, std::unique_ptr<const PosixRule>> rules;
  const std::lock_guard lock(mutex);
  try {
    auto [at, added] = rules.try_emplace(zone);
    if (added) at->second = readRule(zone);
    return at->second.get();
  } catch (...) {  // no memory to keep it: the zone goes by its listed transitions alone
    return nullptr;
  }
}

// --- Zone arithmetic --------------------------------------------------------------------------

// The offset of a zone at an instant; UTC (null zone) and any failure of the database give 0.
chr::seconds offsetAt(ZoneRef zone, Date at) noexcept {
  if (zone.zone == nullptr) return chr::seconds{0};
  at = clampInstant(at);
  if (zone.rule != nullptr && at >= zone.rule->from) {
    return chr::seconds{zone.rule->offsetAt(at.time_since_epoch().count())};
  }
  try {
    return zone.zone->get_info(at).offset;
  } catch (...) {
    return chr::seconds{0};
  }
}

// Local wall-clock seconds of an instant, as a count since the local epoch.
std::int64_t localCount(ZoneRef zone, Date at) noexcept {
  return saturatingAdd(at.time_since_epoch().count(), offsetAt(zone, at).count());
}

// The instant of a local wall-clock time: skipped times map to the transition, repeated ones
// to the earlier instant.
Date instantOf(ZoneRef zone, std::int64_t local) noexcept {
  const date::local_seconds wall{chr::seconds{local}};
  const date::local_seconds first{kFirstInstant.time_since_epoch()};
  const date::local_seconds last{kLastInstant.time_since_epoch()};
  if (zone.zone == nullptr || wall < first || wall > last) {
    return Date{chr::seconds{local}};
  }
  // Two days' margin covers any offset, so the rule answers only where it governs.
  if (zone.rule != nullptr && local - 2 * 86400 >= zone.rule->from.time_since_epoch().count()) {
    return Date{chr::seconds{zone.rule->instantOf(local)}};
  }
  try {
    const date::local_info info = zone.zone->get_info(wall);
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
std::optional<chr::sys_days> localDay(ZoneRef zone, Date at) noexcept {
  if (at < kFirstInstant || at > kLastInstant) return std::nullopt;
  const chr::sys_days day = split(localCount(zone, at)).day;
  if (!holds(day)) return std::nullopt;
  return day;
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
  return make(zone);
}

TimeZone TimeZone::utc() { return make(detail::locate("UTC")); }

TimeZone TimeZone::make(const date::time_zone* zone) {
  TimeZone out;
  out.zone_ = zone;
  out.rule_ = detail::loadRule(zone);
  return out;
}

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
      return make(zone);
    }
  } catch (...) {
  }
  return utc();
}

std::string_view TimeZone::name() const {
  if (zone_ == nullptr) return "UTC";
  return zone_->name();
}

std::chrono::seconds TimeZone::offset(Date at) const { return detail::offsetAt(ref(), at); }

std::chrono::local_seconds TimeZone::toLocal(Date at) const {
  return std::chrono::local_seconds{std::chrono::seconds{detail::localCount(ref(), at)}};
}

Date TimeZone::toInstant(std::chrono::local_seconds local) const {
  return detail::instantOf(ref(), local.time_since_epoch().count());
}

// --- Calendar ---------------------------------------------------------------------------------

Calendar Calendar::gregorian(TimeZone zone, int firstWeekday) {
  return Calendar{zone, firstWeekday >= 1 && firstWeekday <= 7 ? firstWeekday : 1};
}

std::optional<std::chrono::year_month_day> Calendar::localDate(Date at) const {
  const auto day = detail::localDay(zone_.ref(), at);
  if (!day) return std::nullopt;
  return std::chrono::year_month_day{*day};
}

std::optional<DateComponents> Calendar::components(Date at) const {
  if (at < detail::kFirstInstant || at > detail::kLastInstant) return std::nullopt;
  const auto local = detail::split(detail::localCount(zone_.ref(), at));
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
  return detail::instantOf(zone_.ref(), days * 86400);
}

std::optional<Date> Calendar::startOfDay(Date at) const {
  const auto day = detail::localDay(zone_.ref(), at);
  if (!day) return std::nullopt;
  return detail::instantOf(zone_.ref(), std::chrono::seconds{day->time_since_epoch()}.count());
}

std::optional<std::int64_t> Calendar::daysBetween(Date from, Date to) const {
  const auto a = detail::localDay(zone_.ref(), from);
  const auto b = detail::localDay(zone_.ref(), to);
  if (!a || !b) return std::nullopt;
  return (*b - *a).count();
}

std::optional<Date> Calendar::addingDays(std::int64_t days, Date to) const {
  if (to < detail::kFirstInstant || to > detail::kLastInstant) return std::nullopt;
  const auto local = detail::split(detail::localCount(zone_.ref(), to));
  if (!detail::holds(local.day)) return std::nullopt;
  // Beyond this many days every result leaves the calendar; it also keeps the sum in range.
  constexpr std::int64_t kSpan = 2 * 366 * (detail::kMaxYear + 1);
  if (days > kSpan || days < -kSpan) return std::nullopt;
  const std::chrono::sys_days target = local.day + std::chrono::days{days};
  if (!detail::holds(target)) return std::nullopt;
  const auto wall = std::chrono::seconds{target.time_since_epoch()} + local.timeOfDay;
  return detail::instantOf(zone_.ref(), wall.count());
}

std::optional<int> Calendar::daysInMonth(Date at) const {
  const auto ymd = localDate(at);
  if (!ymd) return std::nullopt;
  const std::chrono::year_month_day_last last{ymd->year(),
                                              std::chrono::month_day_last{ymd->month()}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool Calendar::isSameDay(Date a, Date b) const {
  const auto x = detail::localDay(zone_.ref(), a);
  const auto y = detail::localDay(zone_.ref(), b);
  return x && y && *x == *y;
}

// --- Formatting -------------------------------------------------------------------------------

std::string formatISO8601(Date at, const TimeZone& zone) {
  const std::int64_t offset = zone.offset(at).count();
  const auto local = detail::split(detail::saturatingAdd(at.time_since_epoch().count(), offset));
  const detail::Civil civil = detail::civilFromDays(local.day.time_since_epoch().count());
  const std::int64_t tod = local.timeOfDay.count();

  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  // ISO 8601's expanded years: a sign before years outside 0000-9999, four digits at least.
  const long long year = civil.year;
  char buffer[96];
  int n = year < 0      ? std::snprintf(buffer, sizeof buffer, "-%04lld", -year)
          : year > 9999 ? std::snprintf(buffer, sizeof buffer, "+%lld", year)
                        : std::snprintf(buffer, sizeof buffer, "%04lld", year);
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  n = std::snprintf(buffer, sizeof buffer, "-%02u-%02uT%02lld:%02lld:%02lld%c%02lld:%02lld", civil.month,
                    civil.day, static_cast<long long>(tod / 3600), static_cast<long long>(tod / 60 % 60),
                    static_cast<long long>(tod % 60), offset < 0 ? '-' : '+',
                    static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude / 60 % 60));
  text.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (magnitude % 60 != 0) {  // local mean time offsets carry seconds
    n = std::snprintf(buffer, sizeof buffer, ":%02lld", static_cast<long long>(magnitude % 60));
    text.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return text;
}

}  // namespace platform
