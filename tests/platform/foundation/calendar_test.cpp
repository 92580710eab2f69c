// Zones, start of day, day arithmetic and roll-over of the platform calendar in real zones.
#include "platform/foundation/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

using platform::Calendar;
using platform::Date;
using platform::TimeZone;
namespace chr = std::chrono;

// Feeds UTC instants to the calendar, the zones and the clocks and compares what comes back, often
// as ISO 8601 text in the zone's own offset, so that a wrong offset shows up as well as a wrong
// instant. Small helpers build the instants, zones and calendars, and turn an answer that may be
// missing into a string, so that tables can list "absent" beside real dates. The expected values
// come from real zone history, so they depend on the zone database in use. The tests on the
// device's zone change the process-wide TZ variable, which their fixture saves and puts back.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The two ends of the range serve as date components and day counts, where plain arithmetic would
// overflow before any range check on the result.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An instant given in UTC.
Date utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
  // The month must be 1 to 12 and the year one that chrono::year holds, or the conversion to
  // sys_days gives an unspecified day.
  return Date{chr::sys_days{chr::year{y} / chr::month{m} / chr::day{d}}} + chr::hours{h} +
         chr::minutes{min} + chr::seconds{s};
}

// An unknown name is reported here and UTC stands in, so the caller still gets a usable zone.
// EXPECT is needed because the ASSERT macros work only in functions returning void.
TimeZone zone(const char* name) {
  auto z = TimeZone::named(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z.value_or(TimeZone::utc());
}

Calendar calendarIn(const char* name) { return Calendar::gregorian(zone(name), 2); }

// The name must be that of the calendar's zone. Another zone would print the same instant with a
// different wall time and offset, and the comparison would fail.
std::string iso(std::optional<Date> at, const char* name) {
  return at ? platform::formatISO8601(*at, zone(name)) : std::string("absent");
}

TEST(TimeZone, NamedKnowsOnlyDatabaseZones) {
  EXPECT_EQ(zone("Asia/Ho_Chi_Minh").name(), "Asia/Ho_Chi_Minh");
  EXPECT_EQ(zone("Asia/Ho_Chi_Minh").offset(utc(2025, 3, 5)), chr::hours{7});
  EXPECT_EQ(TimeZone::utc().name(), "UTC");
  EXPECT_EQ(TimeZone::utc().offset(utc(2025, 3, 5)), chr::seconds{0});
  // A name has to match exactly: wrong case, a trailing space, a relative path or a bare POSIX
  // rule gives no zone instead of a near match.
  for (const char* bad : {"", "Mars/Olympus_Mons", "asia/ho_chi_minh", "../etc/passwd",
                          "Asia/Ho_Chi_Minh ", "UTC0"}) {
    EXPECT_FALSE(TimeZone::named(bad).has_value()) << bad;
  }
}

// TZ is read by the zone itself; the library would ignore it.
class DeviceZone : public ::testing::Test {
 protected:
  // The value is copied into a string because a later setenv may invalidate the pointer that
  // getenv returned.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    // An unset TZ and an empty one are different states, so a variable that was unset is removed
    // again, not set to "". This also runs after a failed assertion.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(DeviceZone, ReadsTzWithOrWithoutColon) {
  struct Case {
    const char* tz;
    const char* expected;
  };
  const Case cases[] = {
      {"Asia/Tokyo", "Asia/Tokyo"},
      {":America/Santiago", "America/Santiago"},
      {":/usr/share/zoneinfo/Europe/Paris", "Europe/Paris"},
  };
  // The zone is asked for again after each change of TZ, so an answer cached from the first row
  // would fail the second. The leading colon and the zoneinfo folder must both be gone from the
  // name.
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(TimeZone::device().name(), c.expected) << c.tz;
  }
}

TEST_F(DeviceZone, UnknownTzFallsBackToTheSystemZone) {
  // The reference zone has to be read while TZ is unset, before the loop sets values that cannot
  // be used.
  unsetenv("TZ");
  const TimeZone system = TimeZone::device();
  for (const char* tz : {"Nowhere/City", "", ":", "EST5EDT,M3.2.0,M11.1.0x"}) {
    setenv("TZ", tz, 1);
    EXPECT_EQ(TimeZone::device(), system) << tz;
  }
}

TEST(TimeZone, LocalTimesThatDoNotExistOrRepeat) {
  const TimeZone ny = zone("America/New_York");
  // Builds a wall clock reading with no zone attached, which only becomes an instant through
  // toInstant.
  auto local = [](int y, unsigned m, unsigned d, int h, int min) {
    return chr::local_days{chr::year{y} / chr::month{m} / chr::day{d}} + chr::hours{h} +
           chr::minutes{min};
  };
  // 02:30 is skipped on 9 March 2025: the transition, 03:00 EDT.
  EXPECT_EQ(ny.toInstant(local(2025, 3, 9, 2, 30)), utc(2025, 3, 9, 7));
  // 01:30 happens twice on 2 November 2025: the first, in EDT.
  EXPECT_EQ(ny.toInstant(local(2025, 11, 2, 1, 30)), utc(2025, 11, 2, 5, 30));
  // Away from a transition the two conversions undo each other: noon at UTC-4 is 16:00 UTC, and
  // back.
  EXPECT_EQ(ny.toInstant(local(2025, 7, 1, 12, 0)), utc(2025, 7, 1, 16));
  EXPECT_EQ(ny.toLocal(utc(2025, 7, 1, 16)), local(2025, 7, 1, 12, 0));
}

struct StartOfDayCase {
  const char* zone;
  Date at;
  const char* expected;  // in the zone's own offset
};

TEST(Calendar, StartOfDayIsTheFirstInstantOfTheLocalDate) {
  // The first two rows stand on either side of local midnight: at +07:00, 16:59 UTC is 23:59 on 5
  // March and 17:00 UTC is 00:00 on the 6th. In Havana's second row 05:30 UTC is 00:30 after the
  // clocks went back, yet the answer must be the earlier midnight at -04:00.
  const StartOfDayCase cases[] = {
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 16, 59), "2025-03-05T00:00:00+07:00"},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 17, 0), "2025-03-06T00:00:00+07:00"},
      // Midnight skipped: the day begins at the transition.
      {"America/Sao_Paulo", utc(2018, 11, 4, 15), "2018-11-04T01:00:00-02:00"},
      {"Asia/Beirut", utc(2026, 3, 29, 9), "2026-03-29T01:00:00+03:00"},
      {"America/Havana", utc(2025, 3, 9, 12), "2025-03-09T01:00:00-04:00"},
      // Midnight repeated (Havana falls back from 01:00 to 00:00): the first of the two.
      {"America/Havana", utc(2025, 11, 2, 12), "2025-11-02T00:00:00-04:00"},
      {"America/Havana", utc(2025, 11, 2, 5, 30), "2025-11-02T00:00:00-04:00"},
      // Santiago repeats 23:00-24:00 of 4 April: that day has 25 hours.
      {"America/Santiago", utc(2026, 4, 5, 3, 30), "2026-04-04T00:00:00-03:00"},
      {"America/Santiago", utc(2026, 4, 5, 4, 0), "2026-04-05T00:00:00-04:00"},
      // Far from today.
      {"Asia/Tokyo", utc(30000, 6, 1, 20), "+30000-06-02T00:00:00+09:00"},
      {"Europe/Paris", utc(-30000, 6, 1, 12), "-30000-06-01T00:00:00+00:09:21"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso(calendarIn(c.zone).startOfDay(c.at), c.zone), c.expected)
        << c.zone << " " << platform::formatISO8601(c.at, TimeZone::utc());
  }
}

// Zone files list transitions up to 2037; the rule string at their end carries on after it.
TEST(TimeZone, DaylightSavingContinuesPastTheListedTransitions) {
  struct OffsetCase {
    const char* zone;
    Date at;
    std::int64_t offset;  // seconds east
  };
  // The New York pairs lie one second apart, so each pins the exact moment of a change: 07:00 UTC
  // is 02:00 at UTC-5, when the offset becomes UTC-4. Lord Howe moves by only half an hour, which
  // fails code that assumes a whole one.
  const OffsetCase offsets[] = {
      {"America/New_York", utc(2040, 3, 11, 6, 59, 59), -5 * 3600},
      {"America/New_York", utc(2040, 3, 11, 7), -4 * 3600},
      {"America/New_York", utc(2040, 11, 4, 5, 59, 59), -4 * 3600},
      {"America/New_York", utc(2040, 11, 4, 6), -5 * 3600},
      {"America/New_York", utc(2399, 7, 1), -4 * 3600},
      {"America/Santiago", utc(2040, 4, 8, 3), -4 * 3600},  // "M4.1.6/24": a 24:00 change
      {"America/Santiago", utc(2040, 9, 2, 4), -3 * 3600},
      {"Europe/Dublin", utc(2040, 1, 15), 0},  // daylight time in winter
      {"Europe/Dublin", utc(2040, 7, 15), 3600},
      {"Australia/Lord_Howe", utc(2040, 7, 15), 10 * 3600 + 1800},
      {"Australia/Lord_Howe", utc(2040, 1, 15), 11 * 3600},
      {"Asia/Ho_Chi_Minh", utc(2040, 7, 15), 7 * 3600},
      {"America/New_York", utc(32767, 7, 1), -4 * 3600},
  };
  for (const auto& c : offsets) {
    EXPECT_EQ(zone(c.zone).offset(c.at).count(), c.offset)
        << c.zone << " " << platform::formatISO8601(c.at, TimeZone::utc());
  }
  const TimeZone ny = zone("America/New_York");
  auto local = [](int y, unsigned m, unsigned d, int h, int min) {
    return chr::local_days{chr::year{y} / chr::month{m} / chr::day{d}} + chr::hours{h} +
           chr::minutes{min};
  };
  // Skipped and repeated times follow the same choice as in 2025, now with transitions worked out
  // from the rule string.
  EXPECT_EQ(ny.toInstant(local(2040, 3, 11, 2, 30)), utc(2040, 3, 11, 7));      // skipped
  EXPECT_EQ(ny.toInstant(local(2040, 11, 4, 1, 30)), utc(2040, 11, 4, 5, 30));  // repeated
  EXPECT_EQ(ny.toInstant(local(2040, 7, 1, 12, 0)), utc(2040, 7, 1, 16));
  EXPECT_EQ(iso(calendarIn("Asia/Beirut").startOfDay(utc(2040, 3, 25, 12)), "Asia/Beirut"),
            "2040-03-25T01:00:00+03:00");
  EXPECT_EQ(iso(calendarIn("America/Santiago").startOfDay(utc(2040, 4, 8, 12)), "America/Santiago"),
            "2040-04-08T00:00:00-04:00");
  // These are local midnights of 24 and 26 March, the first at +02:00 and the second at +03:00.
  // Only 47 hours lie between them, so dividing by 24 would give 1.
  EXPECT_EQ(calendarIn("Asia/Beirut").daysBetween(utc(2040, 3, 23, 22), utc(2040, 3, 25, 21)), 2);
}

struct DaysBetweenCase {
  const char* zone;
  Date from;
  Date to;
  // Signed: negative when the local date of "to" is before that of "from".
  std::int64_t expected;
};

TEST(Calendar, DayDifferencesAreDifferencesOfLocalDates) {
  // Elapsed time misleads both ways. In Sao Paulo, 3 November 03:00 UTC to 5 November 02:00 UTC is
  // 47 hours but two dates. In Santiago, 4 April 03:00 UTC to 5 April 03:59 UTC is 24 hours 59
  // minutes, still within one date.
  const DaysBetweenCase cases[] = {
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 16, 59), utc(2025, 3, 5, 17, 1), 1},  // 23:59 -> 00:01
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 17, 1), utc(2025, 3, 5, 16, 59), -1},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 4, 17, 0), utc(2025, 3, 5, 16, 59), 0},
      // The day after a skipped midnight is one day away, though only 23 hours separate the
      // starts of the two days.
      {"America/Sao_Paulo", utc(2018, 11, 3, 3), utc(2018, 11, 4, 3), 1},
      {"America/Sao_Paulo", utc(2018, 11, 3, 3), utc(2018, 11, 5, 2), 2},
      {"Asia/Beirut", utc(2026, 3, 27, 22), utc(2026, 3, 28, 22), 1},
      {"Asia/Beirut", utc(2026, 3, 27, 22), utc(2026, 3, 29, 21), 2},
      // Across the 25-hour day in Santiago.
      {"America/Santiago", utc(2026, 4, 4, 3), utc(2026, 4, 5, 4), 1},
      {"America/Santiago", utc(2026, 4, 4, 3), utc(2026, 4, 5, 3, 59), 0},
      {"UTC", utc(1970, 1, 1), utc(2025, 3, 5), 20152},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calendarIn(c.zone).daysBetween(c.from, c.to), c.expected) << c.zone;
  }
}

struct DateCase {
  // Wide enough to carry kMin and kMax, so that the extremes reach date() unchanged.
  std::int64_t year, month, day;
  const char* expected;  // in UTC
};

TEST(Calendar, DateRollsOverOutOfRangeComponents) {
  // Month 0 is December of the year before, so month -11 of 2025 is January 2024 and -12 is
  // December 2023. Day 0 is the last day of the previous month. The limit on years applies to the
  // result: 12 * 1002025 + 1 months from year -1000000 lands on January 2025, while 32767 with
  // month 13 is absent.
  const DateCase cases[] = {
      {2025, 3, 5, "2025-03-05T00:00:00+00:00"},
      {2025, 13, 1, "2026-01-01T00:00:00+00:00"},
      {2025, 0, 1, "2024-12-01T00:00:00+00:00"},
      {2025, -11, 1, "2024-01-01T00:00:00+00:00"},
      {2025, -12, 1, "2023-12-01T00:00:00+00:00"},
      {2025, 3, 0, "2025-02-28T00:00:00+00:00"},
      {2024, 3, 0, "2024-02-29T00:00:00+00:00"},
      {2025, 4, 31, "2025-05-01T00:00:00+00:00"},
      {2025, 2, 29, "2025-03-01T00:00:00+00:00"},
      {2025, 1, 366, "2026-01-01T00:00:00+00:00"},
      {2025, 1, -30, "2024-12-01T00:00:00+00:00"},
      {0, 1, 1, "0000-01-01T00:00:00+00:00"},
      {999, 12, 31, "0999-12-31T00:00:00+00:00"},
      {32767, 12, 31, "+32767-12-31T00:00:00+00:00"},
      {-32767, 1, 1, "-32767-01-01T00:00:00+00:00"},
      {32766, 13, 1, "+32767-01-01T00:00:00+00:00"},
      // Years the calendar cannot hold.
      {32768, 1, 1, "absent"},
      {32767, 12, 32, "absent"},
      {32767, 13, 1, "absent"},
      {-32767, 1, 0, "absent"},
      {-32768, 12, 31, "absent"},
      {kMax, kMax, kMax, "absent"},
      {kMin, kMin, kMin, "absent"},
      {kMax, 1, 1, "absent"},
      {2025, kMax, 1, "absent"},
      {2025, 1, kMin, "absent"},
      // Far out of range components that roll back into the calendar.
      {-1000000, 12 * 1002025 + 1, 1, "2025-01-01T00:00:00+00:00"},
  };
  // UTC has no transitions, so each date that exists is expected at exactly midnight and only the
  // roll-over is tested.
  const Calendar cal = Calendar::gregorian(TimeZone::utc(), 2);
  for (const auto& c : cases) {
    EXPECT_EQ(iso(cal.date(c.year, c.month, c.day), "UTC"), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(Calendar, DateIsTheStartOfTheLocalDay) {
  // date() has to agree with startOfDay: 01:00 where midnight is skipped, and the first midnight
  // where it repeats.
  EXPECT_EQ(iso(calendarIn("America/Sao_Paulo").date(2018, 11, 4), "America/Sao_Paulo"),
            "2018-11-04T01:00:00-02:00");
  EXPECT_EQ(iso(calendarIn("America/Havana").date(2025, 11, 2), "America/Havana"),
            "2025-11-02T00:00:00-04:00");
  EXPECT_EQ(iso(calendarIn("Asia/Ho_Chi_Minh").date(2025, 3, 5), "Asia/Ho_Chi_Minh"),
            "2025-03-05T00:00:00+07:00");
}

TEST(Calendar, AddingDaysKeepsTheWallClockTime) {
  const Calendar sp = calendarIn("America/Sao_Paulo");
  // 00:30 on 4 November 2018 does not exist: the transition.
  EXPECT_EQ(iso(sp.addingDays(1, utc(2018, 11, 3, 3, 30)), "America/Sao_Paulo"),
            "2018-11-04T01:00:00-02:00");
  // 15:00 UTC is noon at -03:00, and noon the next day at -02:00 is 14:00 UTC, so this day added
  // is only 23 hours. The next check goes back over the same change.
  EXPECT_EQ(iso(sp.addingDays(1, utc(2018, 11, 3, 15)), "America/Sao_Paulo"),
            "2018-11-04T12:00:00-02:00");
  EXPECT_EQ(iso(sp.addingDays(-1, utc(2018, 11, 4, 14)), "America/Sao_Paulo"),
            "2018-11-03T12:00:00-03:00");
  // The next day's start, as the reload date is formed.
  struct Case {
    const char* zone;
    Date now;
    const char* expected;
  };
  // The first row is 23:59 on 3 November in Sao Paulo. Adding a day gives 23:59 on the 4th, and
  // only startOfDay then takes it to 01:00, the start of that day.
  const Case cases[] = {
      {"America/Sao_Paulo", utc(2018, 11, 4, 2, 59), "2018-11-04T01:00:00-02:00"},
      {"Asia/Beirut", utc(2026, 3, 28, 21, 30), "2026-03-29T01:00:00+03:00"},
      {"America/Santiago", utc(2026, 4, 5, 3, 30), "2026-04-05T00:00:00-04:00"},
      {"America/Havana", utc(2025, 11, 2, 3, 30), "2025-11-02T00:00:00-04:00"},
  };
  for (const auto& c : cases) {
    const Calendar cal = calendarIn(c.zone);
    const auto tomorrow = cal.addingDays(1, c.now);
    ASSERT_TRUE(tomorrow.has_value()) << c.zone;
    EXPECT_EQ(iso(cal.startOfDay(*tomorrow), c.zone), c.expected) << c.zone;
  }
  const Calendar u = Calendar::gregorian(TimeZone::utc());
  EXPECT_FALSE(u.addingDays(1, utc(32767, 12, 31, 12)).has_value());
  // The extreme counts must come back as absent, not wrap round to some valid date.
  EXPECT_FALSE(u.addingDays(kMax, utc(2025, 3, 5)).has_value());
  EXPECT_FALSE(u.addingDays(kMin, utc(2025, 3, 5)).has_value());
}

TEST(Calendar, ComponentsAndMonthLengths) {
  const Calendar cal = calendarIn("Asia/Ho_Chi_Minh");
  const auto c = cal.components(utc(2025, 3, 5, 16, 30, 15));  // 23:30:15 on a Wednesday
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->year, 2025);
  EXPECT_EQ(c->month, 3);
  EXPECT_EQ(c->day, 5);
  EXPECT_EQ(c->hour, 23);
  EXPECT_EQ(c->minute, 30);
  EXPECT_EQ(c->second, 15);
  // Weekdays count from 1 for Sunday, so Wednesday is 4.
  EXPECT_EQ(c->weekday, 4);
  EXPECT_EQ(cal.components(utc(2025, 3, 9))->weekday, 1);  // Sunday, whatever the first weekday

  struct Case {
    int year;
    unsigned month;
    int days;
  };
  // 1900 divides by 100 but not by 400, so its February has 28 days; 2000 and year 0 divide by 400
  // and have 29.
  const Case months[] = {{2025, 2, 28}, {2024, 2, 29},  {2000, 2, 29}, {1900, 2, 28},
                         {2025, 4, 30}, {2025, 12, 31}, {0, 2, 29}};
  for (const auto& m : months) {
    // The 10th is far enough from either end of the month that the zone's offset cannot move the
    // instant into another month.
    EXPECT_EQ(cal.daysInMonth(utc(m.year, m.month, 10)), m.days) << m.year << "-" << m.month;
  }
  // The first pair has two UTC dates but one local date; the second has one UTC date but falls on
  // both sides of local midnight, which is 17:00 UTC.
  EXPECT_TRUE(cal.isSameDay(utc(2025, 3, 4, 17), utc(2025, 3, 5, 16, 59)));
  EXPECT_FALSE(cal.isSameDay(utc(2025, 3, 4, 16, 59), utc(2025, 3, 4, 17)));
}

TEST(Calendar, InstantsBeyondTheCalendarAreAbsentWithoutFault) {
  const Calendar tokyo = calendarIn("Asia/Tokyo");
  const Date ends[] = {Date::max(), Date::min(), Date{chr::seconds{kMax}},
                       utc(32767, 12, 31, 20)};  // already 32768 in Tokyo
  for (const Date at : ends) {
    EXPECT_FALSE(tokyo.components(at).has_value());
    EXPECT_FALSE(tokyo.localDate(at).has_value());
    EXPECT_FALSE(tokyo.startOfDay(at).has_value());
    // One end outside the range is enough to leave the difference absent, even though the other is
    // an ordinary date.
    EXPECT_FALSE(tokyo.daysBetween(utc(2025, 1, 1), at).has_value());
    EXPECT_FALSE(tokyo.daysInMonth(at).has_value());
    EXPECT_FALSE(tokyo.addingDays(0, at).has_value());
    // With no local date to compare, even an instant and itself do not count as the same day.
    EXPECT_FALSE(tokyo.isSameDay(at, at));
    // The text is not pinned, only that there is some. The result of toLocal below is dropped,
    // since the call merely has to return.
    EXPECT_FALSE(platform::formatISO8601(at, tokyo.timeZone()).empty());
    (void)tokyo.timeZone().toLocal(at);
  }
  // The span covers 65535 years with 15891 leap days, 23936166 days in all, so the first and last
  // dates are one less apart. Noon UTC keeps both ends inside the range once Tokyo's offset is
  // added.
  EXPECT_EQ(tokyo.daysBetween(utc(-32767, 1, 1, 12), utc(32767, 12, 31, 12)), 23936165);
}

TEST(FormatISO8601, OffsetOfTheMoment) {
  struct Case {
    Date at;
    const char* zone;
    const char* expected;
  };
  // The two New York rows show that the offset is looked up for the instant, not once for the
  // zone.
  const Case cases[] = {
      {utc(2025, 3, 5, 16, 30), "Asia/Ho_Chi_Minh", "2025-03-05T23:30:00+07:00"},
      {utc(2025, 7, 1, 16), "America/New_York", "2025-07-01T12:00:00-04:00"},
      {utc(2025, 1, 1, 17), "America/New_York", "2025-01-01T12:00:00-05:00"},
      {utc(2025, 1, 1, 0, 0, 59), "Asia/Kolkata", "2025-01-01T05:30:59+05:30"},
      {utc(1969, 12, 31, 23, 59, 59), "UTC", "1969-12-31T23:59:59+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::formatISO8601(c.at, zone(c.zone)), c.expected);
  }
}

TEST(Clock, FixedClockAnswersItsMoment) {
  const platform::FixedClock clock{utc(2025, 3, 5, 16, 30)};
  EXPECT_EQ(clock.now(), utc(2025, 3, 5, 16, 30));
  const Date now = platform::systemClock().now();
  // The real clock can only be held to a lower bound, so this fails on a machine whose clock is
  // set before 2024.
  EXPECT_GT(now, utc(2024, 1, 1));
}

}  // namespace
