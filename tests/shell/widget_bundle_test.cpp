// The bundle: its four widgets in order with their gallery texts and families, and content
// functions that build the right view.
#include "shell/widget_bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/extension_process.h"

#include "calendar/calendar_widget_view.h"
#include "plans/plan_widget_view.h"
#include "support/golden_image.h"
#include "support/widgets.h"

namespace {

using platform::WidgetFamily;
using namespace widgettest;
using enum platform::WidgetFamily;

// Positions matter as well as contents: the other tests here take the calendar as widget 0 and the
// week, month and sudden plans as widgets 1 to 3.
TEST(WidgetBundle, OffersFourWidgetsInOrderWithTheirGalleryTexts) {
  struct Expected {
    std::string kind, displayName, description;
    std::vector<WidgetFamily> families;
  };
  const std::vector<Expected> expected = {
      {"TazuCalendarWidget",
       "Lịch hạn hồ sơ",
       "Lịch tháng với chấm hạn: đỏ quá hạn, cam sắp hạn, xanh còn xa.",
       {systemSmall, systemMedium, systemLarge}},
      {"TazuPlanWeekWidget",
       "Kế hoạch tuần",
       "Việc kế hoạch tuần này và tiến độ hoàn thành.",
       {systemMedium, systemLarge}},
      {"TazuPlanMonthWidget",
       "Kế hoạch tháng",
       "Mục tiêu kế hoạch tháng và tiến độ hoàn thành.",
       {systemMedium, systemLarge}},
      {"TazuPlanSuddenWidget",
       "Kế hoạch đột xuất",
       "Việc đột xuất theo giờ của ngày gần nhất.",
       {systemMedium, systemLarge}},
  };
  const auto widgets = tazu::TazuWidgetBundle{}.body();
  // Stops the test on a size mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(widgets.size(), expected.size());
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const auto& c = widgets[i].configuration();
    EXPECT_EQ(c.kind, expected[i].kind);
    EXPECT_EQ(c.displayName, expected[i].displayName);
    EXPECT_EQ(c.description, expected[i].description);
    EXPECT_EQ(c.supportedFamilies, expected[i].families);
  }
  EXPECT_EQ(tazu::TazuCalendarWidget{}.kind, "TazuCalendarWidget");
  // Compares addresses, not contents: the lookup returns a pointer to the element inside the
  // vector it was given, so that vector must outlive the pointer. A kind that equals no widget's,
  // even one close to the three plan kinds, gives null.
  EXPECT_EQ(tazu::findWidget(widgets, "TazuPlanMonthWidget"), &widgets[2]);
  EXPECT_EQ(tazu::findWidget(widgets, "TazuPlanWidget"), nullptr);
}

// The plan widgets leave systemSmall out of their supported families, and asking for it must give
// the result's other alternative instead of a rendered tree.
TEST(WidgetBundle, PlanWidgetsCannotBePlacedSmall) {
  static const platform::FixedTextMeasurer measurer;
  const auto entry = exampleEntry();
  for (const auto& widget : tazu::TazuWidgetBundle{}.body()) {
    const auto result =
        platform::render(widget.configuration(), entry, {.family = systemSmall}, measurer);
    const bool calendar = widget.kind() == "TazuCalendarWidget";
    EXPECT_EQ(std::holds_alternative<platform::RenderedWidget>(result), calendar) << widget.kind();
  }
}

TEST(WidgetBundle, ContentFunctionsBuildTheViewOfTheirKind) {
  const auto entry = exampleEntry();
  const auto widgets = tazu::TazuWidgetBundle{}.body();
  // In the bundle's order, since the index into this array also selects the widget below.
  const tazu::PlanKind kinds[] = {tazu::PlanKind::week, tazu::PlanKind::month,
                                  tazu::PlanKind::sudden};
  for (auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
    // Filled by position: family, scheme, system version, time zone.
    const platform::Environment env{systemLarge, scheme, {16, 4}, zone()};
    EXPECT_EQ(widgets[0].configuration().content(entry, env),
              tazu::CalendarWidgetView(entry).body(env));
    for (int i = 0; i < 3; ++i) {
      // The offset of one skips the calendar: i = 0 pairs widgets[1] with the week, i = 2 pairs
      // widgets[3] with the sudden plan.
      EXPECT_EQ(widgets[static_cast<std::size_t>(i) + 1].configuration().content(entry, env),
                tazu::PlanWidgetView(entry, kinds[i]).body(env));
    }
  }
}

TEST(WidgetBundle, ProviderEntriesRenderThroughTheConfiguration) {
  // On a device that holds nothing the provider finds no storage: the entry carries a status
  // message, which every widget shows.
  static const platform::FixedTextMeasurer measurer;
  // The options keep only a pointer to this clock, so it is declared before the process and
  // outlives it.
  const platform::FixedClock clock(at(2025, 3, 5, 9, 41));
  platform::ProcessOptions options;
  options.device = "/nonexistent/device";
  options.clock = &clock;
  options.timeZone = zone();
  const platform::ExtensionProcess process(std::move(options));
  for (const auto& widget : tazu::TazuWidgetBundle{}.body()) {
    const tazu::TazuEntry entry = widget.provider().snapshotEntry({.process = process});
    // Must hold before the message is dereferenced below.
    ASSERT_TRUE(entry.statusMessage.has_value());
    // Medium is a family that all four widgets support, so each of them must render here.
    const auto result =
        platform::render(widget.configuration(), entry, {.family = systemMedium}, measurer);
    const auto& rendered = std::get<platform::RenderedWidget>(result);
    EXPECT_NE(findText(rendered.root, *entry.statusMessage), nullptr) << widget.kind();
  }
}

TEST(WidgetBundle, OneEntryRendersAlikeOnManyThreadsAtOnce) {
  // The host renders the widgets of one timeline entry concurrently: views, theme, date model
  // and text shaping must hold no shared mutable state.
  const platform::TextMeasurer& measurer = golden::textMeasurer();
  const auto entry = exampleEntry();
  const auto widgets = tazu::TazuWidgetBundle{}.body();
  // Points into `widgets`, which therefore has to stay alive and unchanged until the threads are
  // joined.
  struct Job {
    const tazu::StaticConfiguration* widget;
    platform::RenderRequest request;
  };
  // Three calendar families and two for each of the three plans make 9, and two schemes make 18
  // jobs.
  std::vector<Job> jobs;
  for (const auto& widget : widgets) {
    for (auto family : widget.configuration().supportedFamilies) {
      for (auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        jobs.push_back({&widget,
                        {.family = family,
                         .colorScheme = scheme,
                         .systemVersion = {16, 4},
                         .timeZone = zone()}});
      }
    }
  }
  // A failed render becomes the text "error", so it is compared like any other outcome.
  auto tree = [&](const Job& job) {
    auto result = platform::render(job.widget->configuration(), entry, job.request, measurer);
    const auto* rendered = std::get_if<platform::RenderedWidget>(&result);
    return rendered ? platform::treeJson(*rendered) : std::string("error");
  };
  // The reference trees are rendered one after another, before any thread starts.
  std::vector<std::string> expected;
  for (const auto& job : jobs) expected.push_back(tree(job));

  constexpr std::size_t threads = 6;
  // Sized up front: each thread appends only to its own inner vector, and the outer one never
  // reallocates while they run.
  std::vector<std::vector<std::string>> seen(threads);
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop changes it while the threads are running.
    pool.emplace_back([&, t] {
      // Each thread starts at another job, so different widgets overlap: thread 2 begins with job
      // 2 and, at i = 16, reaches (16 + 2) % 18 = job 0.
      for (std::size_t i = 0; i < jobs.size(); ++i)
        seen[t].push_back(tree(jobs[(i + t) % jobs.size()]));
    });
  }
  // The results may be read only once every writer has finished.
  for (auto& thread : pool) thread.join();
  for (std::size_t t = 0; t < threads; ++t) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // The same rotation leads from a thread's position back to the job it rendered there.
      EXPECT_EQ(seen[t][i], expected[(i + t) % jobs.size()]) << "thread " << t << ", job " << i;
    }
  }
}

}  // namespace
