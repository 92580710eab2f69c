// Dates, zones and the Gregorian calendar over <chrono> and the system tz database's files.
#include "platform/foundation/calendar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  const auto doe = static_cast<unsigned>(z - era * 146097);                    // [0, 146096]
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const unsigned mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;                             // [1, 31]
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;                                // [1, 12]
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
// instant after the file's last listed transition (past 2037, clocks would otherwise stop
// changing), read field by field:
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
      case When::julian1: return jan1 + w.day - 1 + (isLeap(y) && w.day >= 60 ? 1 : 0);
      case When::julian0: return jan1 + w.day;
      case When::monthWeek: break;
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
      if (!number(n, 12, 2) || n < 1 || !eat('.') || !number(week, 5, 1) || week < 1 || !eat('.') ||
          !number(weekday, 6, 1)) {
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

// --- Zone files -------------------------------------------------------------------------------
//
// A zone is read from its TZif file (RFC 8536), field by field:
//   - header: "TZif", a version byte ('\0', '2', '3' or '4'), 15 unused bytes, then six 32-bit
//     big-endian counts: UT/local indicators, standard/wall indicators, leap seconds,
//     transitions, local time types, designation bytes;
//   - from version 2 the file holds the data twice, first with 32-bit times, then (after a second
//     header) with 64-bit times: the second is read, the first skipped; a version 1 file's
//     32-bit data is read;
//   - transitions: their times, ascending, then the local time type each starts;
//   - local time types: a 32-bit offset east of UT, a daylight flag, a designation index;
//   - the rest (designations, leap seconds, indicators) is skipped; leap seconds are not applied;
//   - from version 2, the rule string between the last two newlines (see Rule strings).
// Before the first transition the first local time type that is not daylight time holds (the
// first type when every one is). A file that does not read so, or is larger than 1 MiB, is no
// zone.

constexpr const char* kDatabase = "/usr/share/zoneinfo/";
constexpr std::size_t kMaxZoneFile = std::size_t{1} << 20;

struct ZoneData {
  std::string name;
  std::vector<std::int64_t> times;        // the transitions, UT seconds, ascending
  std::vector<std::int32_t> offsets;      // the offset each transition starts
  std::int32_t initial = 0;               // the offset before the first
  std::shared_ptr<const PosixRule> rule;  // null: the last offset holds after the last transition

  // The offset of period p: -1 before the first transition, else from transition p on.
  std::int64_t offsetOf(std::ptrdiff_t p) const {
    return p < 0 ? initial : offsets[static_cast<std::size_t>(p)];
  }
  // The period an instant falls in.
  std::ptrdiff_t periodOf(std::int64_t t) const {
    return std::upper_bound(times.begin(), times.end(), t) - times.begin() - 1;
  }
};

// Big-endian reads within a file's bytes, failing once past its end.
class ZoneFileReader {
 public:
  explicit ZoneFileReader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  void skip(std::uint64_t n) {
    if (n > bytes_.size() - at_) ok_ = false;
    at_ = ok_ ? at_ + static_cast<std::size_t>(n) : bytes_.size();
  }
  std::uint64_t unsignedOf(std::size_t width) {
    if (width > bytes_.size() - at_) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
      v = v << 8 | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += width;
    return v;
  }
  std::int64_t signedOf(std::size_t width) {
    const std::uint64_t v = unsignedOf(width);
    if (width == 8) return static_cast<std::int64_t>(v);
    const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
    return static_cast<std::int64_t>(v ^ sign) - static_cast<std::int64_t>(sign);
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct ZoneCounts {
  std::uint64_t isut, isstd, leap, time, type, chars;
};

// One header, at the reader's place: false when it is not a TZif header.
bool readHeader(ZoneFileReader& in, std::string_view bytes, char& version, ZoneCounts& counts) {
  if (bytes.size() - in.at() < 44 || bytes.compare(in.at(), 4, "TZif") != 0) return false;
  version = bytes[in.at() + 4];
  in.skip(20);
  counts = {in.unsignedOf(4), in.unsignedOf(4), in.unsignedOf(4),
            in.unsignedOf(4), in.unsignedOf(4), in.unsignedOf(4)};
  return in.ok() && counts.type >= 1 && counts.type <= 256;
}

std::optional<ZoneData> readZoneFile(std::string name, std::string_view bytes) {
  ZoneFileReader in{bytes};
  char version = 0;
  ZoneCounts counts{};
  if (!readHeader(in, bytes, version, counts)) return std::nullopt;
  std::size_t width = 4;
  if (version >= '2') {
    // The 32-bit block, skipped whole.
    in.skip(counts.time * 5 + counts.type * 6 + counts.chars + counts.leap * 8 + counts.isstd +
            counts.isut);
    if (!in.ok() || !readHeader(in, bytes, version, counts)) return std::nullopt;
    width = 8;
  }
  ZoneData zone;
  zone.name = std::move(name);
  if (counts.time > (bytes.size() - in.at()) / (width + 1)) return std::nullopt;
  zone.times.resize(static_cast<std::size_t>(counts.time));
  for (auto& t : zone.times) t = in.signedOf(width);
  std::vector<std::uint8_t> typeOf(static_cast<std::size_t>(counts.time));
  for (auto& type : typeOf) type = static_cast<std::uint8_t>(in.unsignedOf(1));
  struct Type {
    std::int32_t offset;
    bool daylight;
  };
  std::vector<Type> types(static_cast<std::size_t>(counts.type));
  for (auto& type : types) {
    const std::int64_t offset = in.signedOf(4);
    type.daylight = in.unsignedOf(1) != 0;
    in.skip(1);
    // Offsets beyond a day are not offsets RFC 8536 allows.
    if (offset <= -86400 || offset >= 86400) return std::nullopt;
    type.offset = static_cast<std::int32_t>(offset);
  }
  in.skip(counts.chars + counts.leap * (width + 4) + counts.isstd + counts.isut);
  if (!in.ok() || !std::is_sorted(zone.times.begin(), zone.times.end())) return std::nullopt;
  zone.offsets.reserve(typeOf.size());
  for (const auto type : typeOf) {
    if (type >= types.size()) return std::nullopt;
    zone.offsets.push_back(types[type].offset);
  }
  const auto standard =
      std::find_if(types.begin(), types.end(), [](const Type& t) { return !t.daylight; });
  zone.initial = standard != types.end() ? standard->offset : types.front().offset;
  // The rule string, between the newlines that close the file.
  if (version >= '2') {
    const std::string_view footer = bytes.substr(in.at());
    if (footer.size() >= 2 && footer.front() == '\n' && footer.back() == '\n') {
      auto rule = RuleReader{footer.substr(1, footer.size() - 2)}.read();
      if (rule) {
        rule->from = Date{chr::seconds{zone.times.empty() ? kFirstInstant.time_since_epoch().count()
                                                          : zone.times.back()}};
        zone.rule = std::make_shared<const PosixRule>(*rule);
      }
    }
  }
  return zone;
}

// Whether `name` can be a zone's name (see calendar.h); nothing outside the database is ever
// named.
bool isZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
      const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+';
      if (!allowed) return false;
    }
    start = end + 1;
  }
  return true;
}

// The bytes of a regular file of at most `cap` bytes; none otherwise.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t cap) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) <= cap) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n > 0) {
        used += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    bytes.resize(used);
    out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

// The zone of a name, read from its file once per process and kept for the process's lifetime
// (never destroyed, so that zones held by other objects of static lifetime stay valid); later
// asks share it.
const ZoneData* loadZone(std::string_view name) {
  if (!isZoneName(name)) return nullptr;
  static std::mutex mutex;
  static auto& loaded = *new std::map<std::string, std::unique_ptr<const ZoneData>, std::less<>>;
  const std::lock_guard lock{mutex};
  if (const auto it = loaded.find(name); it != loaded.end()) return it->second.get();
  std::unique_ptr<const ZoneData> zone;
  const std::string path = kDatabase + std::string(name);
  if (const auto bytes = readSmallFile(path, kMaxZoneFile)) {
    if (auto data = readZoneFile(std::string(name), *bytes)) {
      zone = std::make_unique<const ZoneData>(std::move(*data));
    }
  }
  // A name that is no zone is remembered too.
  return loaded.emplace(std::string(name), std::move(zone)).first->second.get();
}

// --- Zone arithmetic --------------------------------------------------------------------------

// The offset of a zone at an instant; UTC (no zone data) gives 0.
chr::seconds offsetAt(const ZoneData* zone, Date at) noexcept {
  if (zone == nullptr) return chr::seconds{0};
  at = clampInstant(at);
  const std::int64_t t = at.time_since_epoch().count();
  if (zone->rule != nullptr && at >= zone->rule->from) {
    return chr::seconds{zone->rule->offsetAt(t)};
  }
  return chr::seconds{zone->offsetOf(zone->periodOf(t))};
}

// Local wall-clock seconds of an instant, as a count since the local epoch.
std::int64_t localCount(const ZoneData* zone, Date at) noexcept {
  return saturatingAdd(at.time_since_epoch().count(), offsetAt(zone, at).count());
}

// The instant of a local wall-clock time: skipped times map to the transition, repeated ones
// to the earlier instant.
Date instantOf(const ZoneData* zone, std::int64_t local) noexcept {
  if (zone == nullptr || local < kFirstInstant.time_since_epoch().count() ||
      local > kLastInstant.time_since_epoch().count()) {
    return Date{chr::seconds{local}};
  }
  // Two days' margin covers any offset, so the rule answers only where it governs.
  if (zone->rule != nullptr && local - 2 * 86400 >= zone->rule->from.time_since_epoch().count()) {
    return Date{chr::seconds{zone->rule->instantOf(local)}};
  }
  // The periods near the one the local time falls in read as an instant: offsets are less
  // than a day, so the instants it can be lie within a few periods of there.
  const auto count = static_cast<std::ptrdiff_t>(zone->times.size());
  const std::ptrdiff_t near = zone->periodOf(local);
  const auto startOf = [&](std::ptrdiff_t p) {
    return p < 0 ? std::numeric_limits<std::int64_t>::min()
                 : zone->times[static_cast<std::size_t>(p)];
  };
  const auto endOf = [&](std::ptrdiff_t p) {
    return p + 1 >= count ? std::numeric_limits<std::int64_t>::max()
                          : zone->times[static_cast<std::size_t>(p + 1)];
  };
  std::optional<std::int64_t> earliest;
  for (std::ptrdiff_t p = std::max<std::ptrdiff_t>(near - 3, -1);
       p <= std::min(near + 3, count - 1); ++p) {
    const std::int64_t t = local - zone->offsetOf(p);
    if (t >= startOf(p) && t < endOf(p) && (!earliest || t < *earliest)) earliest = t;
  }
  if (earliest) return Date{chr::seconds{*earliest}};
  // Skipped: the transition whose jump forward passes over it.
  for (std::ptrdiff_t p = std::max<std::ptrdiff_t>(near - 3, 0); p <= std::min(near + 3, count - 1);
       ++p) {
    const std::int64_t at = zone->times[static_cast<std::size_t>(p)];
    if (local >= at + zone->offsetOf(p - 1) && local < at + zone->offsetOf(p)) {
      return Date{chr::seconds{at}};
    }
  }
  return Date{chr::seconds{local - zone->offsetOf(near)}};
}

// Days and time of day of a local second count (floor division, so times before 1970 work).
struct LocalTime {
  chr::sys_days day;       // the local date, on the civil day count
  chr::seconds timeOfDay;  // [0, 86400)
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
std::optional<chr::sys_days> localDay(const ZoneData* zone, Date at) noexcept {
  if (at < kFirstInstant || at > kLastInstant) return std::nullopt;
  const chr::sys_days day = split(localCount(zone, at)).day;
  if (!holds(day)) return std::nullopt;
  return day;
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
  TimeZone zone;
  try {
    zone.data_ = detail::loadZone(iana);
  } catch (...) {  // std::bad_alloc: no zone
    return std::nullopt;
  }
  if (zone.data_ == nullptr) return std::nullopt;
  return zone;
}

TimeZone TimeZone::device() {
  // Accepted forms of TZ: "Zone", ":Zone" and a path into the database directory
  // (":/usr/share/zoneinfo/Zone").
  const std::string_view database{detail::kDatabase};
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    std::string_view name{tz};
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    if (name.starts_with(database)) name.remove_prefix(database.size());
    if (auto zone = named(name)) return *zone;
  }
  // The system's zone: the database file /etc/localtime links to, else /etc/timezone's name.
  char target[PATH_MAX];
  const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    const std::string_view path{target, static_cast<std::size_t>(n)};
    constexpr std::string_view marker = "zoneinfo/";
    if (const auto at = path.rfind(marker); at != std::string_view::npos) {
      if (auto zone = named(path.substr(at + marker.size()))) return *zone;
    }
  }
  try {
    if (auto text = detail::readSmallFile("/etc/timezone", 4096)) {
      std::string_view name{*text};
      name = name.substr(0, name.find_first_of(" \t\r\n"));
      if (auto zone = named(name)) return *zone;
    }
  } catch (...) {
  }
  return utc();
}

std::string_view TimeZone::name() const {
  if (data_ == nullptr) return "UTC";
  return data_->name;
}

std::chrono::seconds TimeZone::offset(Date at) const { return detail::offsetAt(data(), at); }

std::chrono::local_seconds TimeZone::toLocal(Date at) const {
  return std::chrono::local_seconds{std::chrono::seconds{detail::localCount(data(), at)}};
}

Date TimeZone::toInstant(std::chrono::local_seconds local) const {
  return detail::instantOf(data(), local.time_since_epoch().count());
}

// --- Calendar ---------------------------------------------------------------------------------

Calendar Calendar::gregorian(TimeZone zone, int firstWeekday) {
  return Calendar{zone, firstWeekday >= 1 && firstWeekday <= 7 ? firstWeekday : 1};
}

std::optional<std::chrono::year_month_day> Calendar::localDate(Date at) const {
  const auto day = detail::localDay(zone_.data(), at);
  if (!day) return std::nullopt;
  return std::chrono::year_month_day{*day};
}

std::optional<DateComponents> Calendar::components(Date at) const {
  if (at < detail::kFirstInstant || at > detail::kLastInstant) return std::nullopt;
  const auto local = detail::split(detail::localCount(zone_.data(), at));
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
  const Wide target =
      static_cast<Wide>(first.time_since_epoch().count()) + (static_cast<Wide>(day) - 1);
  if (target < detail::kFirstDay.time_since_epoch().count() ||
      target > detail::kLastDay.time_since_epoch().count()) {
    return std::nullopt;
  }
  const auto days = static_cast<std::int64_t>(target);
  return detail::instantOf(zone_.data(), days * 86400);
}

std::optional<Date> Calendar::startOfDay(Date at) const {
  const auto day = detail::localDay(zone_.data(), at);
  if (!day) return std::nullopt;
  return detail::instantOf(zone_.data(), std::chrono::seconds{day->time_since_epoch()}.count());
}

std::optional<std::int64_t> Calendar::daysBetween(Date from, Date to) const {
  const auto a = detail::localDay(zone_.data(), from);
  const auto b = detail::localDay(zone_.data(), to);
  if (!a || !b) return std::nullopt;
  return (*b - *a).count();
}

std::optional<Date> Calendar::addingDays(std::int64_t days, Date to) const {
  if (to < detail::kFirstInstant || to > detail::kLastInstant) return std::nullopt;
  const auto local = detail::split(detail::localCount(zone_.data(), to));
  if (!detail::holds(local.day)) return std::nullopt;
  // Beyond this many days every result leaves the calendar; it also keeps the sum in range.
  constexpr std::int64_t kSpan = 2 * 366 * (detail::kMaxYear + 1);
  if (days > kSpan || days < -kSpan) return std::nullopt;
  const std::chrono::sys_days target = local.day + std::chrono::days{days};
  if (!detail::holds(target)) return std::nullopt;
  const auto wall = std::chrono::seconds{target.time_since_epoch()} + local.timeOfDay;
  return detail::instantOf(zone_.data(), wall.count());
}

std::optional<int> Calendar::daysInMonth(Date at) const {
  const auto ymd = localDate(at);
  if (!ymd) return std::nullopt;
  const std::chrono::year_month_day_last last{ymd->year(),
                                              std::chrono::month_day_last{ymd->month()}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool Calendar::isSameDay(Date a, Date b) const {
  const auto x = detail::localDay(zone_.data(), a);
  const auto y = detail::localDay(zone_.data(), b);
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
  n = std::snprintf(buffer, sizeof buffer, "-%02u-%02uT%02lld:%02lld:%02lld%c%02lld:%02lld",
                    civil.month, civil.day, static_cast<long long>(tod / 3600),
                    static_cast<long long>(tod / 60 % 60), static_cast<long long>(tod % 60),
                    offset < 0 ? '-' : '+', static_cast<long long>(magnitude / 3600),
                    static_cast<long long>(magnitude / 60 % 60));
  text.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (magnitude % 60 != 0) {  // local mean time offsets carry seconds
    n = std::snprintf(buffer, sizeof buffer, ":%02lld", static_cast<long long>(magnitude % 60));
    text.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return text;
}

}  // namespace platform
