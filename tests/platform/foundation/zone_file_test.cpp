// Zones read from their database files: which names name a zone, links, the time before a zone's
// first transition, and zones read again or on many threads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/calendar.h"

namespace {

using platform::Date;
using platform::TimeZone;
namespace chr = std::chrono;

Date utc(int y, unsigned m, unsigned d, int h = 0) {
  return Date{chr::sys_days{chr::year{y} / chr::month{m} / chr::day{d}}} + chr::hours{h};
}

struct NameCase {
  const char* name;
  bool zone;
};

TEST(ZoneFile, OnlyTzifFilesOfTheDatabaseAreZones) {
  const NameCase cases[] = {
      {"Europe/Paris", true},
      {"Etc/GMT+5", true},  // "+" is part of the name
      {"America/Port-au-Prince", true},
      {"zone.tab", false},  // a file of the database, but not a zone
      {"tzdata.zi", false},
      {"Asia", false},  // a folder
      {"Asia//Tokyo", false},
      {"Asia/./Tokyo", false},
      {"./UTC", false},
      {"/usr/share/zoneinfo/UTC", false},
      {"Asia/Tokyo/", false},
      {"Asia/Tokyo\n", false},
      {"Asia\\Tokyo", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeZone::named(c.name).has_value(), c.zone) << c.name;
  }
}

TEST(ZoneFile, ALinkIsAZoneOfItsOwnName) {
  const auto saigon = TimeZone::named("Asia/Saigon");
  const auto hcm = TimeZone::named("Asia/Ho_Chi_Minh");
  ASSERT_TRUE(saigon && hcm);
  EXPECT_EQ(saigon->name(), "Asia/Saigon");
  for (const Date at : {utc(1960, 1, 1), utc(1975, 6, 1), utc(2025, 3, 5), utc(2100, 1, 1)}) {
    EXPECT_EQ(saigon->offset(at), hcm->offset(at));
  }
  EXPECT_EQ(*TimeZone::named("UTC"), TimeZone::utc());
}

TEST(ZoneFile, BeforeTheFirstTransitionTheFirstStandardTimeHolds) {
  // New York kept local mean time, -4:56:02, until 1883.
  const auto ny = TimeZone::named("America/New_York");
  ASSERT_TRUE(ny);
  EXPECT_EQ(ny->offset(utc(1800, 1, 1)), -(chr::hours{4} + chr::minutes{56} + chr::seconds{2}));
  EXPECT_EQ(platform::formatISO8601(utc(1800, 1, 1), *ny), "1799-12-31T19:03:58-04:56:02");
  EXPECT_EQ(ny->offset(utc(1900, 1, 1)), -chr::hours{5});
}

TEST(ZoneFile, OneZoneAskedForAgainAndOnManyThreadsAnswersAlike) {
  std::vector<std::thread> threads;
  std::vector<chr::seconds> offsets(8);
  for (std::size_t t = 0; t < offsets.size(); ++t) {
    threads.emplace_back([&offsets, t] {
      const auto zone = TimeZone::named(t % 2 ? "America/Santiago" : "Europe/Paris");
      offsets[t] = zone ? zone->offset(utc(2025, 7, 1)) : chr::seconds{-1};
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < offsets.size(); ++t) {
    EXPECT_EQ(offsets[t], t % 2 ? -chr::hours{4} : chr::hours{2}) << t;
  }
  EXPECT_EQ(*TimeZone::named("Europe/Paris"), *TimeZone::named("Europe/Paris"));
}

}  // namespace
