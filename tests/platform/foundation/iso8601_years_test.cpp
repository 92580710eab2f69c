// ISO 8601 dates of every year the calendar can reach: four digits within 0000-9999, the
// expanded form (a sign, at least four digits) before and after.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/foundation/calendar.h"

namespace {

using platform::Date;
namespace chr = std::chrono;

Date utc(int y, unsigned m, unsigned d, int h = 0) {
  return Date{chr::sys_days{chr::year{y} / chr::month{m} / chr::day{d}}} + chr::hours{h};
}

TEST(FormatISO8601, ExpandedYearsOutsideZeroToNineThousandNineHundredNinetyNine) {
  struct Row {
    Date at;
    const char* zone;
    const char* expected;
  };
  const Row rows[] = {
      {utc(-1, 12, 31, 23), "UTC", "-0001-12-31T23:00:00+00:00"},
      {utc(0, 1, 1), "America/New_York", "-0001-12-31T19:03:58-04:56:02"},  // year 0 in UTC
      {utc(-999, 6, 1), "UTC", "-0999-06-01T00:00:00+00:00"},
      {utc(-32767, 1, 1), "UTC", "-32767-01-01T00:00:00+00:00"},
      {utc(0, 1, 1), "UTC", "0000-01-01T00:00:00+00:00"},
      {utc(1, 1, 1), "UTC", "0001-01-01T00:00:00+00:00"},
      {utc(9999, 12, 31, 23), "UTC", "9999-12-31T23:00:00+00:00"},
      {utc(9999, 12, 31, 12), "Pacific/Kiritimati", "+10000-01-01T02:00:00+14:00"},
      {utc(10000, 1, 1), "UTC", "+10000-01-01T00:00:00+00:00"},
  };
  for (const auto& row : rows) {
    const auto zone = platform::TimeZone::named(row.zone);
    ASSERT_TRUE(zone) << row.zone;
    EXPECT_EQ(platform::formatISO8601(row.at, *zone), row.expected);
  }
}

}  // namespace
