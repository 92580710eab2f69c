// Date keys, key parsing, live day counts and month grids of the widget calendar.
#include "calendar/date_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using platform::Date;
using tazu::DateModel;
namespace chr = std::chrono;

// Takes the clock time in UTC, so the tables below can name an exact instant on either side of a
// local midnight. The time is simply added to the start of the day.
Date utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
  return Date{chr::sys_days{chr::year{y} / chr::month{m} / chr::day{d}}} + chr::hours{h} +
         chr::minutes{min} + chr::seconds{s};
}

// An unknown zone name records a failure and falls back to UTC, so the remaining cases still run.
platform::TimeZone zone(const char* name) {
  auto z = platform::TimeZone::named(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z.value_or(platform::TimeZone::utc());
}

DateModel modelAt(const char* zoneName, Date today) { return DateModel{today, zone(zoneName)}; }

struct KeyCase {
  const char* zone;
  // Serves both as the model's today and as the instant whose key is asked for.
  Date at;
  const char* key;
};

TEST(DateKey, NamesTheLocalDay) {
  // Ho Chi Minh City is seven hours ahead of UTC, so its day turns at 17:00 UTC; New York is five
  // hours behind in early March, so 03:00 UTC is still 22:00 on the 4th. Years are padded to at
  // least four digits and a longer year is kept whole.
  const KeyCase cases[] = {
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 4, 17, 0), "2025-03-05"},       // 00:00 local
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 16, 59, 59), "2025-03-05"},  // 23:59:59 local
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 17, 0), "2025-03-06"},
      {"America/New_York", utc(2025, 3, 5, 3, 0), "2025-03-04"},
      {"UTC", utc(999, 12, 31, 12), "0999-12-31"},
      {"UTC", utc(5, 1, 9), "0005-01-09"},
      {"UTC", utc(0, 2, 29), "0000-02-29"},
      {"UTC", utc(12345, 6, 7), "12345-06-07"},
      {"UTC", Date::max(), "0000-00-00"},  // beyond the calendar
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modelAt(c.zone, c.at).key(c.at), c.key) << c.key;
  }
}

struct ParseCase {
  const char* text;
  const char* key;  // the key of the parsed day, or nullptr when the text is not a key
};

TEST(ParseISOKey, AcceptsLenientKeysAndRollsOver) {
  // Dashes only separate: repeated, leading and trailing ones are skipped, so "-2025-03-05" is the
  // year 2025 and not a negative year. Overflow is carried on: 2025 has 365 days, so day 400
  // counted from 1 January is the 35th day of 2026, 4 February.
  const ParseCase cases[] = {
      {"2025-03-05", "2025-03-05"},
      {"2025-3-5", "2025-03-05"},
      {"+2025-+03-+05", "2025-03-05"},
      {"+2025-+3-+5", "2025-03-05"},
      {"2025--03-05", "2025-03-05"},
      {"-2025-03-05", "2025-03-05"},
      {"2025-03-05-", "2025-03-05"},
      {"--2025---03--05--", "2025-03-05"},
      {"002025-0003-0005", "2025-03-05"},
      {"999-1-2", "0999-01-02"},
      {"0-1-1", "0000-01-01"},
      {"0-1-0", "-001-12-31"},  // the year before year 0, as "%04d" writes it
      // Out-of-range months and days roll over.
      {"2025-13-01", "2026-01-01"},
      {"2025-00-10", "2024-12-10"},
      {"2025-03-00", "2025-02-28"},
      {"2024-03-00", "2024-02-29"},
      {"2025-04-31", "2025-05-01"},
      {"2025-02-29", "2025-03-01"},
      {"2025-01-400", "2026-02-04"},
      {"32767-12-31", "32767-12-31"},
  };
  for (const auto& c : cases) {
    const DateModel model = modelAt("Asia/Ho_Chi_Minh", utc(2025, 3, 5, 3));
    const auto day = model.parseISOKey(c.text);
    // Fatal on failure, because the lines below dereference the optional.
    ASSERT_TRUE(day.has_value()) << c.text;
    EXPECT_EQ(model.key(*day), c.key) << c.text;
    // The parsed value must already be the start of its day, so taking the start again changes
    // nothing.
    EXPECT_EQ(model.calendar().startOfDay(*day), day) << c.text;
  }
}

TEST(ParseISOKey, RejectsWhatIsNotAKey) {
  // Three numbers are required, made of ASCII digits with at most one plus sign each. The range is
  // checked after the roll-over too: "32767-12-32" would land in year 32768, although its year
  // alone is accepted.
  const char* rejected[] = {
      "2025-03",           // year and month only
      "2025-03-05-01",     // a fourth number
      "2025/03/05",        // slashes
      "2025-03-05T10:00",  // a time part
      "2025-03-05T10:00:00Z",
      " 2025-03-05",  // a leading space
      "2025-03-05 ",
      "2025-03-ab",  // letters for the day
      "",
      "-",
      "-----",
      "2025-+-05",  // a sign without digits
      "++2025-03-05",
      "2025-0x3-05",
      "2025-3.0-05",
      "2025-٠٣-05",                 // digits outside ASCII
      "2025−03−05",                 // U+2212 instead of "-"
      "9223372036854775808-01-01",  // beyond 64 bits
      "2025-99999999999999999999-01",
      "32768-01-01",  // years the calendar cannot hold
      "9223372036854775807-01-01",
      "32767-12-32",
  };
  const DateModel model = modelAt("Asia/Ho_Chi_Minh", utc(2025, 3, 5, 3));
  for (const char* text : rejected) {
    EXPECT_FALSE(model.parseISOKey(text).has_value()) << text;
    // A text that cannot be parsed must give no day count either, rather than zero, which would
    // read as due today.
    EXPECT_FALSE(model.liveDaysLeft(text).has_value()) << text;
  }
}

TEST(ParseISOKey, GivesTheFirstMomentOfTheDayInTheZone) {
  struct Case {
    const char* zone;
    const char* text;
    const char* start;
  };
  // Where midnight is skipped the day starts at 01:00. Where it comes twice the first pass counts,
  // which the offset shows: Havana is still at -04:00 and not yet at -05:00.
  const Case cases[] = {
      {"Asia/Ho_Chi_Minh", "2025-03-05", "2025-03-05T00:00:00+07:00"},
      {"America/Sao_Paulo", "2018-11-04", "2018-11-04T01:00:00-02:00"},  // midnight skipped
      {"America/Havana", "2025-11-02", "2025-11-02T00:00:00-04:00"},     // midnight repeated
  };
  for (const auto& c : cases) {
    // Today plays no part in parsing, so any date does; only the zone matters.
    const DateModel model = modelAt(c.zone, utc(2025, 1, 1));
    const auto day = model.parseISOKey(c.text);
    ASSERT_TRUE(day.has_value()) << c.text;
    EXPECT_EQ(platform::formatISO8601(*day, zone(c.zone)), c.start) << c.zone;
  }
}

struct DaysLeftCase {
  const char* zone;
  Date today;
  const char* key;
  // Negative for past days, and none when either the key or today cannot be placed in the
  // calendar.
  std::optional<std::int64_t> days;
};

TEST(LiveDaysLeft, CountsLocalCalendarDays) {
  // The count has to come from calendar days and not from elapsed hours: dividing the 23 hours
  // between two starts by 24 would give 0 instead of 1. Both Santiago instants read 23:30 locally,
  // first at -03:00 and then at -04:00, and 04:00 UTC is the real midnight. "2025-3-35" rolls over
  // to 4 April, 30 days after 5 March.
  const DaysLeftCase cases[] = {
      // 23:59 and 00:01 on 5 March 2025 in Ho Chi Minh City give the same counts.
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 16, 59), "2025-03-06", 1},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 16, 59), "2025-03-05", 0},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 16, 59), "2025-03-04", -1},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 4, 17, 1), "2025-03-06", 1},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 4, 17, 1), "2025-03-05", 0},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 4, 17, 1), "2025-03-04", -1},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 3), "2025-3-35", 30},
      {"Asia/Ho_Chi_Minh", utc(2025, 3, 5, 3), "2024-03-05", -365},
      // Sao Paulo skips midnight on 4 November 2018; that day has 23 hours, so the starts of
      // the 4th and the 5th are 23 hours apart and still one day.
      {"America/Sao_Paulo", utc(2018, 11, 3, 15), "2018-11-04", 1},
      {"America/Sao_Paulo", utc(2018, 11, 3, 15), "2018-11-05", 2},
      {"America/Sao_Paulo", utc(2018, 11, 4, 15), "2018-11-05", 1},
      {"America/Sao_Paulo", utc(2018, 11, 4, 3, 30), "2018-11-04", 0},  // 01:30, just after
      {"America/Sao_Paulo", utc(2018, 11, 4, 3, 30), "2018-11-03", -1},
      {"America/Sao_Paulo", utc(2018, 11, 5, 1, 59), "2018-11-04", 0},  // 23:59 of the 4th
      {"Asia/Beirut", utc(2026, 3, 28, 21, 30), "2026-03-29", 1},
      {"Asia/Beirut", utc(2026, 3, 28, 21, 30), "2026-03-30", 2},
      {"Asia/Beirut", utc(2026, 3, 29, 20, 59), "2026-03-30", 1},
      // Santiago repeats 23:00-24:00 on 4 April 2026: both passes are the 4th.
      {"America/Santiago", utc(2026, 4, 5, 2, 30), "2026-04-05", 1},
      {"America/Santiago", utc(2026, 4, 5, 3, 30), "2026-04-05", 1},
      {"America/Santiago", utc(2026, 4, 5, 4, 0), "2026-04-04", -1},
      // Havana repeats midnight on 2 November 2025: both are the 2nd.
      {"America/Havana", utc(2025, 11, 2, 4, 30), "2025-11-02", 0},
      {"America/Havana", utc(2025, 11, 2, 5, 30), "2025-11-02", 0},
      {"America/Havana", utc(2025, 11, 2, 5, 30), "2025-11-01", -1},
      // Far from today.
      {"UTC", utc(2025, 3, 5), "32767-12-31", 11228585},
      {"UTC", utc(2025, 3, 5), "0000-01-01", -739680},
      {"UTC", Date::max(), "2025-03-05", std::nullopt},  // today beyond the calendar
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modelAt(c.zone, c.today).liveDaysLeft(c.key), c.days)
        << c.zone << " " << c.key << " from " << platform::formatISO8601(c.today, zone(c.zone));
  }
}

// The grid drawn as text: one line per row, "." for an empty slot.
std::string picture(const tazu::MonthGrid& grid, const DateModel& model) {
  // Stays empty for a grid without rows, which is the expected picture when today is beyond the
  // calendar.
  std::string out;
  for (const auto& row : grid) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      char cell[8];
      if (row[i]) {
        // Width 2 keeps one-digit days aligned with the two-character mark of an empty slot. The
        // cast makes the argument match %lld whatever integer type dayOfMonth returns.
        std::snprintf(cell, sizeof cell, "%2lld",
                      static_cast<long long>(model.dayOfMonth(*row[i])));
      } else {
        std::snprintf(cell, sizeof cell, " .");
      }
      out += cell;
      // The separator goes between cells only, so the lines have no trailing space and can be
      // compared exactly.
      out += i + 1 < row.size() ? " " : "\n";
    }
  }
  return out;
}

struct GridCase {
  const char* name;
  const char* zone;
  Date today;
  const char* grid;
};

TEST(Weeks, MondayFirstGridOfTodaysMonth) {
  // Between them the cases cover four, five and six rows, and a 1st that falls on the first and on
  // the last column.
  const GridCase cases[] = {
      {"March 2025, starts on a Saturday", "Asia/Ho_Chi_Minh", utc(2025, 3, 5, 3),
       " .  .  .  .  .  1  2\n"
       " 3  4  5  6  7  8  9\n"
       "10 11 12 13 14 15 16\n"
       "17 18 19 20 21 22 23\n"
       "24 25 26 27 28 29 30\n"
       "31  .  .  .  .  .  .\n"},
      {"February 2021, starts on a Monday", "Asia/Ho_Chi_Minh", utc(2021, 2, 14, 3),
       " 1  2  3  4  5  6  7\n"
       " 8  9 10 11 12 13 14\n"
       "15 16 17 18 19 20 21\n"
       "22 23 24 25 26 27 28\n"},
      {"June 2025, starts on a Sunday", "Asia/Ho_Chi_Minh", utc(2025, 6, 1, 3),
       " .  .  .  .  .  .  1\n"
       " 2  3  4  5  6  7  8\n"
       " 9 10 11 12 13 14 15\n"
       "16 17 18 19 20 21 22\n"
       "23 24 25 26 27 28 29\n"
       "30  .  .  .  .  .  .\n"},
      {"September 2025, starts on a Monday", "Asia/Ho_Chi_Minh", utc(2025, 9, 30, 16, 59),
       " 1  2  3  4  5  6  7\n"
       " 8  9 10 11 12 13 14\n"
       "15 16 17 18 19 20 21\n"
       "22 23 24 25 26 27 28\n"
       "29 30  .  .  .  .  .\n"},
      {"leap February 2024, starts on a Thursday", "Asia/Ho_Chi_Minh", utc(2024, 2, 29, 3),
       " .  .  .  1  2  3  4\n"
       " 5  6  7  8  9 10 11\n"
       "12 13 14 15 16 17 18\n"
       "19 20 21 22 23 24 25\n"
       "26 27 28 29  .  .  .\n"},
      // 23:30 on 31 March in Ho Chi Minh City is already April in UTC: the entry's zone decides.
      {"the entry's month, late on its last day", "Asia/Ho_Chi_Minh", utc(2025, 3, 31, 16, 30),
       " .  .  .  .  .  1  2\n"
       " 3  4  5  6  7  8  9\n"
       "10 11 12 13 14 15 16\n"
       "17 18 19 20 21 22 23\n"
       "24 25 26 27 28 29 30\n"
       "31  .  .  .  .  .  .\n"},
      {"November 2018 in Sao Paulo, midnight of the 4th skipped", "America/Sao_Paulo",
       utc(2018, 11, 20, 12),
       " .  .  .  1  2  3  4\n"
       " 5  6  7  8  9 10 11\n"
       "12 13 14 15 16 17 18\n"
       "19 20 21 22 23 24 25\n"
       "26 27 28 29 30  .  .\n"},
      {"today beyond the calendar", "UTC", Date::max(), ""},
  };
  for (const auto& c : cases) {
    const DateModel model = modelAt(c.zone, c.today);
    const tazu::MonthGrid grid = model.weeks();
    EXPECT_EQ(picture(grid, model), c.grid) << c.name;
    // Every slot is the first moment of its day.
    for (const auto& row : grid) {
      for (const auto& slot : row) {
        if (slot) {
          // Comparing the instant matters because the picture shows day numbers only, and a slot
          // at noon would look the same.
          EXPECT_EQ(model.calendar().startOfDay(*slot), slot) << c.name;
        }
      }
    }
  }
}

TEST(Weeks, SlotOfASkippedMidnightIsTheTransition) {
  const DateModel model = modelAt("America/Sao_Paulo", utc(2018, 11, 20, 12));
  const auto grid = model.weeks();
  // Fatal on a mismatch, because the fixed indexes below need these rows.
  ASSERT_EQ(grid.size(), 5u);
  // 1 November 2018 is a Thursday, so three blanks come first and Sunday the 4th closes the first
  // row.
  ASSERT_TRUE(grid[0][6].has_value());
  EXPECT_EQ(platform::formatISO8601(*grid[0][6], zone("America/Sao_Paulo")),
            "2018-11-04T01:00:00-02:00");
  // Row 3 starts with Monday the 19th, so its second slot is the 20th, the model's today. The slot
  // is the start of the day while today is 10:00 local, so isToday has to compare days and not
  // instants.
  EXPECT_TRUE(model.isToday(*grid[3][1]));
  EXPECT_FALSE(model.isToday(*grid[3][0]));
}

TEST(DateModel, MonthAndYearOfToday) {
  const DateModel model = modelAt("Asia/Ho_Chi_Minh", utc(2025, 2, 28, 17, 30));  // 1 March local
  EXPECT_EQ(model.month(), 3);
  EXPECT_EQ(model.year(), 2025);
  // With today before the calendar's range both values are 0, and 0 is not a real month, so a
  // caller can tell this case apart by the month.
  const DateModel beyond = modelAt("UTC", Date::min());
  EXPECT_EQ(beyond.month(), 0);
  EXPECT_EQ(beyond.year(), 0);
}

}  // namespace
