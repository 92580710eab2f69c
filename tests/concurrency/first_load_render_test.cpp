// Many threads at once ask a fresh extension process for timelines and render every widget from
// them, while the first of those requests resolves the app group. Built to run under
// ThreadSanitizer (scripts/tsan), where a data race fails the run; under any build it checks
// that every thread sees one app group and draws the same trees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/drawing/pango_text.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/extension_process.h"
#include "platform/views/timeline.h"
#include "platform/views/widget_host.h"
#include "shell/widget_bundle.h"
#include "storage/app_group.h"

namespace {

using namespace std::chrono;

constexpr int threads = 12;

// 09:00 on 5 March 2025 in Ho Chi Minh City, the example snapshot's day.
const platform::FixedClock& exampleClock() {
  static const platform::FixedClock clock(sys_days{year{2025} / March / day{5}} + hours{2});
  return clock;
}

platform::ProcessOptions exampleDevice() {
  platform::ProcessOptions options;
  options.device = TAZU_SOURCE_DIR "/examples/device";
  options.extensionBundle = tazu::extensionBundleName();
  options.clock = &exampleClock();
  options.timeZone = platform::TimeZone::named("Asia/Ho_Chi_Minh");
  return options;
}

// What one thread saw: the app group, then for every request and widget the tree drawn.
struct Seen {
  const std::string* group = nullptr;
  std::vector<std::string> trees;
};

// One host thread: each kind of request, then every widget of the bundle at every family it
// offers, in both colour schemes, from the entry that request gave.
Seen hostThread(const platform::ExtensionProcess& process, int index) {
  static const platform::PangoTextMeasurer measurer;
  Seen seen;
  // Each thread looks up its own zone, so that the zone database is also first read at once.
  const auto zone = platform::TimeZone::named("Asia/Ho_Chi_Minh");
  if (!zone) return seen;
  const auto widgets = tazu::TazuWidgetBundle{}.body();
  const platform::TimelineContext context{.process = process};
  for (int request = 0; request < 3; ++request) {
    // Start each thread at another request, so timelines, snapshots and placeholders overlap.
    const int kind = (request + index) % 3;
    tazu::TazuEntry entry;
    const auto& provider = widgets.front().provider();
    if (kind == 0) {
      provider.getTimeline(context, [&](platform::Timeline<tazu::TazuEntry> timeline) {
        if (!timeline.entries.empty()) entry = timeline.entries.front();
      });
    } else if (kind == 1) {
      provider.getSnapshot(context, [&](tazu::TazuEntry e) { entry = std::move(e); });
    } else {
      entry = provider.placeholder(context);
    }
    for (const auto& widget : widgets) {
      for (auto family : widget.configuration().supportedFamilies) {
        for (auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
          const platform::RenderRequest ask{
              .family = family, .colorScheme = scheme, .timeZone = *zone};
          auto result = platform::render(widget.configuration(), entry, ask, measurer);
          const auto* rendered = std::get_if<platform::RenderedWidget>(&result);
          seen.trees.push_back(std::to_string(kind) + " " +
                               (rendered ? platform::treeJson(*rendered) : std::string("error")));
        }
      }
    }
  }
  seen.group = &tazu::appGroupId(process);
  return seen;
}

std::vector<Seen> allAtOnce(const platform::ExtensionProcess& process) {
  std::latch start(threads);
  std::vector<Seen> seen(threads);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[static_cast<std::size_t>(i)] = hostThread(process, i);
    });
  }
  for (auto& thread : pool) thread.join();
  return seen;
}

// Sorted by request kind, so that threads that began at different requests compare equal.
std::multiset<std::string> treesOf(const Seen& seen) {
  return {seen.trees.begin(), seen.trees.end()};
}

TEST(Concurrency, FirstLoadsAndRenderingOnManyThreadsAgree) {
  // The first round is the process's cold start: app group, palette, zone database and font
  // map are all first used by many threads at the same moment.
  for (int round = 0; round < 3; ++round) {
    platform::ExtensionProcess process(exampleDevice());
    const auto seen = allAtOnce(process);
    const auto reference = treesOf(seen.front());
    ASSERT_FALSE(reference.empty());
    for (std::size_t t = 0; t < seen.size(); ++t) {
      ASSERT_NE(seen[t].group, nullptr);
      EXPECT_EQ(seen[t].group, seen.front().group) << "thread " << t << " saw another app group";
      EXPECT_EQ(treesOf(seen[t]), reference) << "thread " << t << " drew other trees";
    }
    EXPECT_EQ(*seen.front().group, "group.vn.tazu.tazu");
    // And one thread alone draws what they all drew.
    platform::ExtensionProcess alone(exampleDevice());
    EXPECT_EQ(treesOf(hostThread(alone, 0)), reference);
  }
}

}  // namespace
