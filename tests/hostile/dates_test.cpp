// Dates at the edges of what `--now` accepts: every date the command line prints is ISO 8601,
// with the expanded year form (sign, at least four digits) where the moment falls outside
// 0000-9999 in the device zone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "support/names.h"

namespace {

struct DateCase {
  std::string name;
  std::vector<std::string> args;
  std::string printed;  // what the output must hold
  int exitCode = 0;
};

void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

class HostileDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(HostileDates, ArePrintedInIso8601) {
  const auto& c = GetParam();
  const auto run = hostile::runBounded(c.args);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out.substr(0, 200);
  if (!support::underSanitizer) {
    EXPECT_LE(run.peakKilobytes, hostile::memoryBudgetKilobytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, HostileDates,
    ::testing::Values(
        DateCase{"YearBeforeOne",
                 {"--now", "0000-01-01T00:00Z", "--time-zone", "America/New_York", "timeline",
                  "--request", "placeholder"},
                 R"("date":"-0001-12-31T19:03:58-04:56:02")"},
        DateCase{"YearZero",
                 {"--now", "0000-01-01T00:00Z", "--time-zone", "UTC", "timeline"},
                 R"("date":"0000-01-01T00:00:00+00:00","reloadDate":"0000-01-01T01:00:00+00:00")"},
        DateCase{
            "ReloadInYearTenThousand",
            {"--now", "9999-12-31T23:30", "--time-zone", "UTC", "timeline"},
            R"("date":"9999-12-31T23:30:00+00:00","reloadDate":"+10000-01-01T00:00:00+00:00")"},
        DateCase{"YearTenThousandInTheDeviceZone",
                 {"--now", "9999-12-31T23:59:59-12:00", "--time-zone", "Pacific/Kiritimati",
                  "timeline", "--request", "placeholder"},
                 R"("date":"+10000-01-02T01:59:59+14:00")"},
        DateCase{"CheckSaysWhen",
                 {"--now", "0000-01-01T00:00Z", "--time-zone", "America/New_York", "check"},
                 "Checked for -0001-12-31T19:03:58-04:56:02",
                 1}),  // 1: the example has findings
    support::caseName);

}  // namespace
