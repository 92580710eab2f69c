// The timeline provider: reload dates across midnights and daylight-saving changes, the three
// requests, and the once-per-process app group under concurrent first loads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/calendar.h"
#include "platform/foundation/extension_process.h"
#include "platform/views/timeline.h"
#include "shell/provider.h"
#include "storage/app_group.h"
#include "storage/snapshot_loader.h"
#include "support/device.h"

namespace {

using namespace std::chrono;

// An exact moment written with its offset, "2018-11-03T23:30:00-03:00".
platform::Date at(const std::string& iso) {
  const int y = std::stoi(iso.substr(0, 4)), mo = std::stoi(iso.substr(5, 2)),
            d = std::stoi(iso.substr(8, 2));
  const int h = std::stoi(iso.substr(11, 2)), mi = std::stoi(iso.substr(14, 2)),
            s = std::stoi(iso.substr(17, 2));
  const int sign = iso[19] == '-' ? -1 : 1;
  const int oh = std::stoi(iso.substr(20, 2)), om = std::stoi(iso.substr(23, 2));
  const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
  return platform::Date{date + hours{h} + minutes{mi} + seconds{s} -
                        sign * (hours{oh} + minutes{om})};
}

struct ReloadCase {
  const char* zone;
  const char* now;
  const char* reload;  // with the zone's offset at that moment
};

// Each `now` is given with its offset, so a repeated local time names one of its instants.
const ReloadCase reloadCases[] = {
    {"Asia/Ho_Chi_Minh", "2025-03-05T10:00:00+07:00", "2025-03-05T11:00:00+07:00"},
    {"Asia/Ho_Chi_Minh", "2025-03-05T23:30:00+07:00", "2025-03-06T00:00:00+07:00"},
    {"Asia/Ho_Chi_Minh", "2025-03-05T23:00:00+07:00", "2025-03-06T00:00:00+07:00"},  // both equal
    {"Asia/Ho_Chi_Minh", "2025-03-05T22:59:59+07:00", "2025-03-05T23:59:59+07:00"},
    {"Asia/Ho_Chi_Minh", "2025-03-05T00:00:00+07:00", "2025-03-05T01:00:00+07:00"},
    {"Asia/Ho_Chi_Minh", "2025-12-31T23:30:00+07:00", "2026-01-01T00:00:00+07:00"},
    {"Asia/Ho_Chi_Minh", "2024-02-28T23:59:59+07:00", "2024-02-29T00:00:00+07:00"},
    {"UTC", "2025-03-05T23:15:00+00:00", "2025-03-06T00:00:00+00:00"},
    // Sao Paulo, 2018-11-04: midnight is skipped, the day starts at 01:00 -02.
    {"America/Sao_Paulo", "2018-11-03T23:30:00-03:00", "2018-11-04T01:00:00-02:00"},
    {"America/Sao_Paulo", "2018-11-03T23:00:00-03:00", "2018-11-04T01:00:00-02:00"},  // both equal
    {"America/Sao_Paulo", "2018-11-03T22:30:00-03:00", "2018-11-03T23:30:00-03:00"},
    {"America/Sao_Paulo", "2018-11-04T01:30:00-02:00", "2018-11-04T02:30:00-02:00"},
    // Beirut, 2026-03-29: midnight is skipped, the day starts at 01:00 +03.
    {"Asia/Beirut", "2026-03-28T23:30:00+02:00", "2026-03-29T01:00:00+03:00"},
    {"Asia/Beirut", "2026-03-28T22:15:00+02:00", "2026-03-28T23:15:00+02:00"},
    {"Asia/Beirut", "2026-03-27T23:30:00+02:00", "2026-03-28T00:00:00+02:00"},
    // Santiago, 2026-04-04: 23:00–23:59 happen twice (-03, then -04); midnight once, at -04.
    {"America/Santiago", "2026-04-04T23:30:00-03:00", "2026-04-04T23:30:00-04:00"},
    {"America/Santiago", "2026-04-04T23:30:00-04:00", "2026-04-05T00:00:00-04:00"},
    {"America/Santiago", "2026-04-04T22:30:00-03:00", "2026-04-04T23:30:00-03:00"},
    // Santiago, 2026-09-06: midnight is skipped, the day starts at 01:00 -03.
    {"America/Santiago", "2026-09-05T23:30:00-04:00", "2026-09-06T01:00:00-03:00"},
    // Havana, 2025-11-02: midnight repeats; the day starts at the first one (-04).
    {"America/Havana", "2025-11-01T23:30:00-04:00", "2025-11-02T00:00:00-04:00"},
    {"America/Havana", "2025-11-02T00:30:00-05:00", "2025-11-02T01:30:00-05:00"},
    {"America/Havana", "2025-11-02T00:30:00-04:00", "2025-11-02T00:30:00-05:00"},
};

TEST(ReloadDate, AcrossMidnightsAndDaylightSavingChanges) {
  for (const auto& c : reloadCases) {
    const auto zone = platform::TimeZone::named(c.zone);
    ASSERT_TRUE(zone) << c.zone;
    const auto calendar = platform::Calendar::gregorian(*zone);
    const auto reload = tazu::reloadDate(at(c.now), calendar);
    EXPECT_EQ(platform::formatISO8601(reload, *zone), c.reload) << c.zone << " at " << c.now;
  }
}

TEST(ReloadDate, CalendarThatCannotAddADayFallsBackToTheStartOfToday) {
  const auto calendar = platform::Calendar::gregorian(platform::TimeZone::utc());
  const sys_days lastDay{year{32767} / December / 31};
  const platform::Date now{lastDay + hours{23} + minutes{30}};
  ASSERT_FALSE(calendar.addingDays(1, now));
  EXPECT_EQ(tazu::reloadDate(now, calendar), platform::Date{lastDay});
}

// A device holding a decodable snapshot for the extension's group.
struct ExampleDevice {
  support::DeviceTree device;
  explicit ExampleDevice(const std::string& text = R"({"theme":"dark"})") {
    device.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));
    device.entitle({"group.vn.tazu.tazu"});
    device.write(device.container("C", "group.vn.tazu.tazu") / "tazu-widget-snapshot.json", text);
  }
};

TEST(Provider, TimelineHoldsOneEntryDatedNowWithTheLoadedPair) {
  struct Row {
    const char* text;
    bool snapshot;
    std::optional<std::string> message;
  };
  const Row rows[] = {
      {R"({"theme":"dark"})", true, std::nullopt},
      {"not json", false, std::string(tazu::statusBadFormat)},
      {"", false, std::string(tazu::statusNoData)},
  };
  for (const auto& row : rows) {
    ExampleDevice example(row.text);
    const platform::FixedClock clock(at("2025-03-05T23:30:00+07:00"));
    auto options = support::processOptions(example.device);
    options.clock = &clock;
    options.timeZone = platform::TimeZone::named("Asia/Ho_Chi_Minh");
    platform::ExtensionProcess process(options);
    const platform::TimelineContext context{.process = process};

    int calls = 0;
    tazu::TazuProvider{}.getTimeline(context, [&](platform::Timeline<tazu::TazuEntry> timeline) {
      ++calls;
      ASSERT_EQ(timeline.entries.size(), 1u);
      const auto& entry = timeline.entries.front();
      EXPECT_EQ(entry.date, clock.now());
      EXPECT_EQ(entry.snapshot.has_value(), row.snapshot) << row.text;
      EXPECT_EQ(entry.statusMessage, row.message) << row.text;
      EXPECT_EQ(timeline.policy,
                platform::TimelineReloadPolicy::after(at("2025-03-06T00:00:00+07:00")));
    });
    EXPECT_EQ(calls, 1);

    calls = 0;
    tazu::TazuProvider{}.getSnapshot(context, [&](tazu::TazuEntry entry) {
      ++calls;
      EXPECT_EQ(entry.date, clock.now());
      EXPECT_EQ(entry.snapshot.has_value(), row.snapshot);
      EXPECT_EQ(entry.statusMessage, row.message);
    });
    EXPECT_EQ(calls, 1);
  }
}

TEST(Provider, PlaceholderReadsNoStorage) {
  support::DeviceTree device;  // no bundle, no entitlements, nothing
  const platform::FixedClock clock(at("2025-03-05T10:00:00+07:00"));
  auto options = support::processOptions(device);
  options.clock = &clock;
  platform::ExtensionProcess process(options);
  const platform::TimelineContext context{.process = process};
  const auto entry = tazu::TazuProvider{}.placeholder(context);
  EXPECT_EQ(entry.date, clock.now());
  EXPECT_FALSE(entry.snapshot);
  EXPECT_FALSE(entry.statusMessage);
}

// Many threads make the process's first load at the same moment: one resolves, all see one
// value, and every load answers. Run on fresh processes repeatedly to give a race its chance.
TEST(Provider, ConcurrentFirstLoadsSeeOneAppGroup) {
  ExampleDevice example;
  example.device.info(
      support::infoSpec("vn.tazu.tazu.TazuWidget",
                        platform::PropertyList::makeTextArray({"group.a", "group.vn.tazu.tazu"})));
  constexpr int threads = 16;
  for (int round = 0; round < 20; ++round) {
    platform::ExtensionProcess process(support::processOptions(example.device));
    const platform::TimelineContext context{.process = process};
    std::latch start(threads);
    std::vector<const std::string*> seen(threads);
    std::atomic<int> loaded{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        start.arrive_and_wait();
        tazu::TazuProvider{}.getTimeline(
            context, [&](platform::Timeline<tazu::TazuEntry> timeline) {
              if (timeline.entries.size() == 1 && timeline.entries.front().snapshot) ++loaded;
            });
        seen[static_cast<std::size_t>(i)] = &tazu::appGroupId(process);
      });
    }
    for (auto& t : pool) t.join();
    EXPECT_EQ(loaded.load(), threads);
    const std::set<const std::string*> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_EQ(**distinct.begin(), "group.vn.tazu.tazu");
  }
}

// The app group is fixed for the life of the process: a container granted later does not move it.
TEST(Provider, AppGroupStaysFixedForTheProcess) {
  ExampleDevice example;
  example.device.info(support::infoSpec("vn.tazu.tazu.TazuWidget",
                                        platform::PropertyList::makeTextArray({"group.later"})));
  platform::ExtensionProcess first(support::processOptions(example.device));
  EXPECT_EQ(tazu::appGroupId(first), "group.vn.tazu.tazu");
  example.device.entitle({"group.later", "group.vn.tazu.tazu"});
  EXPECT_EQ(tazu::appGroupId(first), "group.vn.tazu.tazu");
  platform::ExtensionProcess second(support::processOptions(example.device));
  EXPECT_EQ(tazu::appGroupId(second), "group.later");
}

}  // namespace
