// `tazu-widgets timeline --until`: the host following the reload dates across skipped and
// repeated midnights and whole days of 23, 24 and 25 hours, the count of each day, and its bounds.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/names.h"
#include "support/process.h"

namespace {

struct Day {
  std::string date;
  double hours;
  int reloads;
  bool partial;
};

struct Simulated {
  std::vector<std::string> dates;     // each entry's date
  std::vector<std::string> reloads;   // each entry's reload date
  std::vector<std::string> messages;  // each entry's status message, "" for none
  std::vector<Day> days;
};

// Runs `timeline --until` for `zone` and parses its JSON.
Simulated simulate(const std::string& zone, const std::string& now, const std::string& until,
                   const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--now", now, "--time-zone", zone};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"timeline", "--until", until});
  const auto r = support::run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Nothing on stderr but the warning of a --snapshot file that does not exist.
  EXPECT_TRUE(r.err.empty() || r.err.rfind("tazu-widgets: warning: --snapshot ", 0) == 0) << r.err;
  Simulated s;
  simdjson::dom::parser parser;
  simdjson::dom::element json;
  if (parser.parse(r.out).get(json) != simdjson::SUCCESS) {
    ADD_FAILURE() << "not JSON: " << r.out;
    return s;
  }
  EXPECT_EQ(std::string_view(json["request"]), "timeline");
  EXPECT_EQ(int64_t(json["budget"]["low"]), 40);
  EXPECT_EQ(int64_t(json["budget"]["high"]), 70);
  for (simdjson::dom::element entry : json["entries"].get_array()) {
    s.dates.emplace_back(std::string_view(entry["date"]));
    s.reloads.emplace_back(std::string_view(entry["reloadDate"]));
    std::string_view message;
    s.messages.emplace_back(entry["statusMessage"].get(message) == simdjson::SUCCESS ? message
                                                                                     : "");
  }
  for (simdjson::dom::element day : json["days"].get_array()) {
    bool partial = false;
    if (day["partial"].get(partial) == simdjson::SUCCESS) {
      EXPECT_TRUE(partial) << "only ever true";
    }
    s.days.push_back({std::string(std::string_view(day["date"])), double(day["hours"]),
                      int(int64_t(day["reloads"])), partial});
    EXPECT_EQ(std::string_view(day["budget"]), "within");
  }
  return s;
}

TEST(TimelineUntil, FollowsTheReloadDatesAcrossSkippedAndRepeatedMidnights) {
  struct Row {
    const char* name;
    const char* zone;
    const char* now;
    const char* until;
    std::vector<std::string> dates;  // the entries; each reloads at the next (the last at `reload`)
    const char* reload;
  };
  const std::vector<Row> rows = {
      // Havana skips 00:00–00:59 on 9 March 2025: the next day starts at 01:00, which is also
      // the hour after 23:00.
      {"havana-skipped",
       "America/Havana",
       "2025-03-08T22:30",
       "2025-03-09T03:00",
       {"2025-03-08T22:30:00-05:00", "2025-03-08T23:30:00-05:00", "2025-03-09T01:00:00-04:00",
        "2025-03-09T02:00:00-04:00"},
       "2025-03-09T03:00:00-04:00"},
      // Havana repeats 00:00–00:59 on 2 November 2025: the day starts at the first midnight, and
      // the hour after it is the second one.
      {"havana-repeated",
       "America/Havana",
       "2025-11-01T23:30",
       "2025-11-02T02:00",
       {"2025-11-01T23:30:00-04:00", "2025-11-02T00:00:00-04:00", "2025-11-02T00:00:00-05:00",
        "2025-11-02T01:00:00-05:00"},
       "2025-11-02T02:00:00-05:00"},
      // Sao Paulo skipped midnight itself on 4 November 2018.
      {"sao-paulo-skipped",
       "America/Sao_Paulo",
       "2018-11-03T23:10",
       "2018-11-04T02:30",
       {"2018-11-03T23:10:00-03:00", "2018-11-04T01:00:00-02:00", "2018-11-04T02:00:00-02:00"},
       "2018-11-04T03:00:00-02:00"},
      // Santiago repeats 23:00–23:59 on 4 April 2026: an hour later than 23:30 is 23:30 again.
      {"santiago-repeated-hour",
       "America/Santiago",
       "2026-04-04T22:30",
       "2026-04-05T00:30",
       {"2026-04-04T22:30:00-03:00", "2026-04-04T23:30:00-03:00", "2026-04-04T23:30:00-04:00",
        "2026-04-05T00:00:00-04:00"},
       "2026-04-05T01:00:00-04:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Simulated s = simulate(row.zone, row.now, row.until);
    EXPECT_EQ(s.dates, row.dates);
    std::vector<std::string> reloads(row.dates.begin() + 1, row.dates.end());
    reloads.push_back(row.reload);
    EXPECT_EQ(s.reloads, reloads);
  }
}

TEST(TimelineUntil, AWholeDayGivesAnEntryForEveryHourItHas) {
  struct Row {
    const char* name;
    const char* zone;
    const char* day;  // from its midnight to the next
    const char* next;
    double hours;
    const char* first;  // the first two entries and the last
    const char* second;
    const char* last;
  };
  const std::vector<Row> rows = {
      {"ho-chi-minh", "Asia/Ho_Chi_Minh", "2025-03-05", "2025-03-06", 24,
       "2025-03-05T00:00:00+07:00", "2025-03-05T01:00:00+07:00", "2025-03-05T23:00:00+07:00"},
      // --now at a skipped midnight moves to the transition, the day's first moment.
      {"havana-23h", "America/Havana", "2025-03-09", "2025-03-10", 23, "2025-03-09T01:00:00-04:00",
       "2025-03-09T02:00:00-04:00", "2025-03-09T23:00:00-04:00"},
      {"havana-25h", "America/Havana", "2025-11-02", "2025-11-03", 25, "2025-11-02T00:00:00-04:00",
       "2025-11-02T00:00:00-05:00", "2025-11-02T23:00:00-05:00"},
      {"berlin-23h", "Europe/Berlin", "2025-03-30", "2025-03-31", 23, "2025-03-30T00:00:00+01:00",
       "2025-03-30T01:00:00+01:00", "2025-03-30T23:00:00+02:00"},
      {"berlin-25h", "Europe/Berlin", "2025-10-26", "2025-10-27", 25, "2025-10-26T00:00:00+02:00",
       "2025-10-26T01:00:00+02:00", "2025-10-26T23:00:00+01:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Simulated s =
        simulate(row.zone, std::string(row.day) + "T00:00", std::string(row.next) + "T00:00");
    ASSERT_EQ(s.dates.size(), static_cast<std::size_t>(row.hours));
    EXPECT_EQ(s.dates[0], row.first);
    EXPECT_EQ(s.dates[1], row.second);
    EXPECT_EQ(s.dates.back(), row.last);
    ASSERT_EQ(s.days.size(), 1u);
    EXPECT_EQ(s.days[0].date, row.day);
    EXPECT_EQ(s.days[0].hours, row.hours);
    EXPECT_EQ(s.days[0].reloads, static_cast<int>(row.hours));
    EXPECT_FALSE(s.days[0].partial);
  }
}

TEST(TimelineUntil, CountsTheReloadsOfEachDay) {
  // From 09:41: every hour at :41, and once at midnight.
  const Simulated s = simulate("Asia/Ho_Chi_Minh", "2025-03-05T09:41", "2025-03-07T12:00");
  ASSERT_EQ(s.days.size(), 3u);
  EXPECT_EQ(s.days[0].date, "2025-03-05");
  EXPECT_EQ(s.days[0].reloads, 15);  // 09:41 … 23:41
  EXPECT_TRUE(s.days[0].partial);
  EXPECT_EQ(s.days[1].reloads, 24);  // 00:00, 01:00 …: midnight puts them back on the hour
  EXPECT_FALSE(s.days[1].partial);
  EXPECT_EQ(s.days[2].reloads, 12);
  EXPECT_TRUE(s.days[2].partial);
  EXPECT_EQ(s.dates.size(), 15u + 24u + 12u);
  EXPECT_EQ(s.messages[0], "") << "the example's snapshot loads";
}

TEST(TimelineUntil, EveryEntryCarriesItsStatusMessage) {
  const Simulated s = simulate("Asia/Ho_Chi_Minh", "2025-03-05T22:00", "2025-03-06T01:00",
                               {"--snapshot", "/nonexistent/snapshot.json"});
  EXPECT_EQ(s.messages, (std::vector<std::string>(3, support::noData)));
}

TEST(TimelineUntil, AYearStaysBoundedAndALongerRangeIsRefused) {
  const auto year = support::run({"--now", "2025-01-01T00:00", "--time-zone", "Europe/Berlin",
                                  "timeline", "--until", "2026-01-02T00:00"});
  ASSERT_EQ(year.exitCode, 0) << year.err;
  std::size_t entries = 0;
  for (auto at = year.out.find("\"reloadDate\""); at != std::string::npos;
       at = year.out.find("\"reloadDate\"", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 366u * 24u);
  EXPECT_LT(year.out.size(), 1u << 20);

  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Row> rows = {
      {"a day too long",
       {"--now", "2025-01-01T00:00", "timeline", "--until", "2026-01-02T00:00:01"},
       "366 days"},
      {"before now",
       {"--now", "2025-01-01T00:00", "timeline", "--until", "2024-12-31T23:00"},
       "not after now"},
      {"now itself",
       {"--now", "2025-01-01T00:00", "timeline", "--until", "2025-01-01T00:00"},
       "not after now"},
      {"not a time", {"--now", "2025-01-01T00:00", "timeline", "--until", "tomorrow"}, "tomorrow"},
      {"no reload dates",
       {"--now", "2025-01-01T00:00", "timeline", "--request", "snapshot", "--until",
        "2025-01-02T00:00"},
       "--request timeline"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = support::run(row.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
}

}  // namespace
