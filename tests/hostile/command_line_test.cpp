// Hostile command lines: times far outside the calendar, unknown zones, absurd screens and
// scales, an output folder that cannot be written. Each ends in its exit code and one clear line
// on stderr, in bounded time; the edges the calendar can hold still draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "support/cli.h"
#include "support/names.h"

namespace {

using support::with;

struct CommandCase {
  std::string name;
  std::vector<std::string> args;
  int exitCode;
  std::string errStart;  // how the one line on stderr begins, after the program's name
};

class HostileCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(HostileCommandLine, ExitsWithOneClearLine) {
  const auto& c = GetParam();
  const auto run = hostile::runBounded(c.args);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.err.rfind("tazu-widgets: " + c.errStart, 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
}

const std::vector<std::string> calendarSmall = {"--widget", "TazuCalendarWidget", "--family",
                                                "small"};

INSTANTIATE_TEST_SUITE_P(
    Options, HostileCommandLine,
    ::testing::Values(
        CommandCase{"NowYear32767",
                    {"timeline", "--now", "32767-12-31T23:59"},
                    2,
                    "not an ISO 8601 date and time"},
        CommandCase{"NowYear99999",
                    {"timeline", "--now", "99999-01-01T00:00"},
                    2,
                    "not an ISO 8601 date and time"},
        CommandCase{"NowBeforeYearZero",
                    {"timeline", "--now", "-5000-01-01T00:00"},
                    2,
                    "not an ISO 8601 date and time"},
        CommandCase{"NowOutOfRangeFields",
                    {"timeline", "--now", "2025-13-45T99:99"},
                    2,
                    "not an ISO 8601 date and time"},
        CommandCase{"NowOffsetBeyondADay",
                    {"timeline", "--now", "2025-03-05T09:00+99:00"},
                    2,
                    "not an ISO 8601 date and time"},
        CommandCase{"UnknownZone",
                    {"timeline", "--time-zone", "Mars/Olympus"},
                    2,
                    "unknown time zone: Mars/Olympus"},
        CommandCase{"EmptyZone", {"timeline", "--time-zone", ""}, 2, "unknown time zone"},
        CommandCase{"ZoneThatIsAPath",
                    {"timeline", "--time-zone", "../../../../etc/passwd"},
                    2,
                    "unknown time zone"},
        CommandCase{"ScreenZero", with({"tree", "--screen", "0x0"}, calendarSmall), 2,
                    "unknown screen: 0x0"},
        CommandCase{"ScreenNegative", with({"tree", "--screen", "-1x-1"}, calendarSmall), 2,
                    "unknown screen"},
        CommandCase{"ScreenHuge", with({"tree", "--screen", "100000x100000"}, calendarSmall), 2,
                    "unknown screen"},
        CommandCase{"ScaleZero", with({"render", "--scale", "0", "--out", "/tmp"}, calendarSmall),
                    2, "scale must be"},
        CommandCase{"ScaleNegative",
                    with({"render", "--scale", "-1", "--out", "/tmp"}, calendarSmall), 2,
                    "scale must be"},
        CommandCase{"ScaleHuge",
                    with({"render", "--scale", "100000", "--out", "/tmp"}, calendarSmall), 2,
                    "scale must be"},
        CommandCase{"ScaleNotANumber",
                    with({"render", "--scale", "nan", "--out", "/tmp"}, calendarSmall), 2,
                    "scale must be"},
        // Permission bits do not stop root, so the unwritable folders are ones nobody can write:
        // a path through a regular file, and the kernel's /proc.
        CommandCase{"OutThroughAFile", with({"render", "--out", "README.md/images"}, calendarSmall),
                    1, "cannot write"},
        CommandCase{"OutInProc", with({"render", "--out", "/proc"}, calendarSmall), 1,
                    "cannot write"}),
    support::caseName);

// The first and last moments the command line accepts lie within the calendar: every widget
// still lays out there, the grid of January of year 0 and of December 9999 included.
TEST(HostileCommandLine, EdgesOfTheCalendarStillDraw) {
  for (const std::string now :
       {"0000-01-01T00:00Z", "9999-12-31T23:59:59-12:00", "9999-12-31T23:59:59+14:00"}) {
    const auto timeline = hostile::runBounded({"timeline", "--now", now});
    EXPECT_EQ(timeline.exitCode, 0) << now << ": " << timeline.err;
    for (const std::string widget : {"TazuCalendarWidget", "TazuPlanWeekWidget"}) {
      const auto tree =
          hostile::runBounded({"tree", "--now", now, "--widget", widget, "--family", "large"});
      EXPECT_FALSE(tree.timedOut);
      EXPECT_EQ(tree.exitCode, 0) << now << " " << widget << ": " << tree.err;
      EXPECT_NE(tree.out.find("\"root\""), std::string::npos) << now;
    }
  }
}

}  // namespace
