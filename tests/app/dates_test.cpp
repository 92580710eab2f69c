// `render --dates` and `gallery --dates`: one image per day with the day in its name, the
// calendar's contact sheet, the moment on a day that skips the asked time, and the ranges refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::lines;
using support::readFile;
using support::TempDir;

// Runs render and gallery over --dates ranges and checks the exit code, the printed paths and the
// files written. Every command goes through runCli, whose environment entry keeps LeakSanitizer,
// where it is built in, from printing its matched suppressions into the output. The runs that
// succeed set --now and --time-zone, so the machine's clock and zone do not change the result.
// Images are compared as raw bytes, and the HTML sheet by its captions and row titles.
support::Run runCli(const std::vector<std::string>& args) {
  return support::run(args, {.environment = {"LSAN_OPTIONS=print_suppressions=0"}});
}

TEST(RenderDates, OneImagePerDayNamedAfterIt) {
  const TempDir out;
  const auto r =
      runCli({"--now", "2025-02-27T09:00", "--time-zone", "Asia/Ho_Chi_Minh", "render", "--dates",
              "2025-02-28..2025-03-02", "--widget", "TazuCalendarWidget", "--family", "small",
              "--color-scheme", "both", "--scale", "1", "--out", out.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected;
  for (const char* day : {"2025-02-28", "2025-03-01", "2025-03-02"}) {
    // The schemes vary fastest, in the printed list as well as here, and the name carries
    // systemSmall although the argument was small.
    for (const char* scheme : {"light", "dark"}) {
      expected.push_back(
          (out / ("TazuCalendarWidget-systemSmall-" + std::string(scheme) + "-" + day + ".png"))
              .string());
    }
  }
  EXPECT_EQ(lines(r.out), expected);
  // Each day is its own entry: February's last day, then March's grid with its first day marked.
  const std::string february = readFile(expected[0]);
  EXPECT_NE(february, readFile(expected[2]));
  EXPECT_NE(readFile(expected[2]), readFile(expected[4]));
}

// The captions of an HTML sheet, in order.
std::vector<std::string> captions(const std::string& html) {
  std::vector<std::string> out;
  // A caption ends at the first tag, and its text is taken as written in the HTML, with entities
  // left undecoded.
  const std::regex caption("<figcaption>([^<]*)</figcaption>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), caption);
       it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

TEST(GalleryDates, TheCalendarOnEachDayCaptionedWithItsDate) {
  const TempDir out;
  // Sao Paulo skipped 00:00–00:59 on 4 November 2018: that day is drawn at 01:00, as --now
  // would place 00:30.
  const auto sheet = out / "sheet.html";
  const auto r =
      runCli({"--now", "2018-11-01T00:30", "--time-zone", "America/Sao_Paulo", "gallery", "--dates",
              "2018-11-01..2018-11-09", "--color-scheme", "both", "--out", sheet.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, sheet.string() + "\n");
  const std::vector<std::string> days = {
      "Thu 2018-11-01",       "Fri 2018-11-02", "Sat 2018-11-03",
      "Sun 2018-11-04 01:00", "Mon 2018-11-05", "Tue 2018-11-06",
      "Wed 2018-11-07",       "Thu 2018-11-08", "Fri 2018-11-09"};
  // With both schemes the nine days appear twice, one whole run after the other, which makes 18
  // captions.
  std::vector<std::string> both = days;
  both.insert(both.end(), days.begin(), days.end());
  const std::string html = readFile(sheet);
  EXPECT_EQ(captions(html), both);
  // Seven days to a row.
  EXPECT_NE(html.find("2018-11-01 – 2018-11-07"), std::string::npos);
  EXPECT_NE(html.find("2018-11-08 – 2018-11-09"), std::string::npos);
  EXPECT_NE(html.find("each day at 00:30 America/Sao_Paulo"), std::string::npos);

  // The same command writes a PNG for this name; rfind() from position 0 matches only at the
  // start, so the check is for the eight-byte PNG signature.
  const auto png = out / "sheet.png";
  const auto large =
      runCli({"--now", "2025-03-05T09:00", "--time-zone", "Asia/Ho_Chi_Minh", "gallery", "--dates",
              "2025-03-01..2025-03-03", "--family", "large", "--out", png.string()});
  ASSERT_EQ(large.exitCode, 0) << large.err;
  EXPECT_EQ(readFile(png).rfind("\x89PNG\r\n\x1a\n", 0), 0u);
}

TEST(Dates, BadRangesAreUsageErrors) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  // Both ends of a range count. 2024 is a leap year with 366 days, so running on to 1 January 2025
  // makes 367; 1 March to 1 April is 31 + 1 = 32 days, one more than a sheet takes. 29 February
  // does not exist in 2025.
  const std::vector<Row> rows = {
      {"no dots", {"render", "--dates", "2025-03-01"}, "2025-03-01"},
      {"reversed", {"render", "--dates", "2025-03-02..2025-03-01"}, "2025-03-02..2025-03-01"},
      {"not a day", {"render", "--dates", "2025-02-29..2025-03-01"}, "2025-02-29..2025-03-01"},
      {"short year", {"render", "--dates", "25-03-01..25-03-02"}, "25-03-01..25-03-02"},
      {"a year and a day", {"render", "--dates", "2024-01-01..2025-01-01"}, "367 days"},
      {"a sheet over a month", {"gallery", "--dates", "2025-03-01..2025-04-01"}, "at most 31"},
      {"a sheet of a family not offered",
       {"gallery", "--dates", "2025-03-01..2025-03-02", "--family", "huge"},
       "huge"},
      {"sheet options without dates", {"gallery", "--family", "large"}, "--dates"},
  };
  const TempDir out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    // A sheet is one file and render's images go into a folder, so the first argument picks the
    // kind of path.
    args.insert(args.end(),
                {"--out", (out / (args[0] == "gallery" ? "sheet.png" : "images")).string()});
    const auto r = runCli(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
  // All rows share one directory, so a file or folder left by any refused command shows up here.
  EXPECT_TRUE(fs::is_empty(out.path()));
}

}  // namespace
