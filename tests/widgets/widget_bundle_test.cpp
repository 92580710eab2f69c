// The bundle: its four widgets in order with their gallery texts and families, and content
// functions that build the right view.
#include "shell/widget_bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/calendar_widget_view.h"
#include "plans/plan_widget_view.h"
#include "widget_fixture.h"

namespace {

using platform::WidgetFamily;
using namespace widgettest;
using enum platform::WidgetFamily;

// These tests build the bundle for the fixture's zone and follow its widgets from their declared
// configuration to rendered output. Position matters as well as kind: the expected texts, the
// lookup check and the content comparison all rely on the order calendar, week, month, sudden.
// Later tests pass entries through the configurations, first to check which widgets accept the
// small family, then to compare content with directly built views, and finally to find the
// provider's status message in the rendered tree.
TEST(WidgetBundle, OffersFourWidgetsInOrderWithTheirGalleryTexts) {
  struct Expected {
    std::string kind, displayName, description;
    std::vector<WidgetFamily> families;
  };
  const std::vector<Expected> expected = {
      {"TazuCalendarWidget", "Lịch hạn hồ sơ",
       "Lịch tháng với chấm hạn: đỏ quá hạn, cam sắp hạn, xanh còn xa.",
       {systemSmall, systemMedium, systemLarge}},
      {"TazuPlanWeekWidget", "Kế hoạch tuần", "Việc kế hoạch tuần này và tiến độ hoàn thành.",
       {systemMedium, systemLarge}},
      {"TazuPlanMonthWidget", "Kế hoạch tháng", "Mục tiêu kế hoạch tháng và tiến độ hoàn thành.",
       {systemMedium, systemLarge}},
      {"TazuPlanSuddenWidget", "Kế hoạch đột xuất", "Việc đột xuất theo giờ của ngày gần nhất.",
       {systemMedium, systemLarge}},
  };
  const auto widgets = tazu::TazuWidgetBundle{zone()}.body();
  // Stops the test on a size mismatch, since the loop indexes both lists with the same position.
  ASSERT_EQ(widgets.size(), expected.size());
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const auto& c = widgets[i].configuration();
    EXPECT_EQ(c.kind, expected[i].kind);
    EXPECT_EQ(c.displayName, expected[i].displayName);
    EXPECT_EQ(c.description, expected[i].description);
    EXPECT_EQ(c.supportedFamilies, expected[i].families);
  }
  EXPECT_EQ(tazu::TazuCalendarWidget{}.kind, "TazuCalendarWidget");
  // Compares addresses, so the lookup must return a pointer into the list it was given, not to a
  // copy. That list has to outlive the pointer.
  EXPECT_EQ(tazu::findWidget(widgets, "TazuPlanMonthWidget"), &widgets[2]);
  EXPECT_EQ(tazu::findWidget(widgets, "TazuPlanWidget"), nullptr);
}

TEST(WidgetBundle, PlanWidgetsCannotBePlacedSmall) {
  static const platform::FixedTextMeasurer measurer;
  const auto entry = exampleEntry();
  for (const auto& widget : tazu::TazuWidgetBundle{zone()}.body()) {
    const auto result = platform::render(widget.configuration(), entry,
                                         {.family = systemSmall}, measurer);
    // Among the four, only the calendar lists systemSmall, so rendering must succeed for it and
    // give the other variant alternative for the plans.
    const bool calendar = widget.kind() == "TazuCalendarWidget";
    EXPECT_EQ(std::holds_alternative<platform::RenderedWidget>(result), calendar) << widget.kind();
  }
}

TEST(WidgetBundle, ContentFunctionsBuildTheViewOfTheirKind) {
  const auto entry = exampleEntry();
  const auto widgets = tazu::TazuWidgetBundle{zone()}.body();
  // Same order as the plan widgets in the bundle: entry i pairs with widget i + 1, because the
  // calendar takes index 0. Sudden, at 2, is therefore checked against widgets[3].
  const tazu::PlanKind kinds[] = {tazu::PlanKind::week, tazu::PlanKind::month, tazu::PlanKind::sudden};
  for (auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
    const platform::Environment env{systemLarge, scheme, {16, 4}};
    EXPECT_EQ(widgets[0].configuration().content(entry, env),
              tazu::CalendarWidgetView(entry, zone()).body(env));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(widgets[static_cast<std::size_t>(i) + 1].configuration().content(entry, env),
                tazu::PlanWidgetView(entry, kinds[i]).body(env));
    }
  }
}

TEST(WidgetBundle, ProviderEntriesRenderThroughTheConfiguration) {
  // Without a process the provider has no storage: the entry carries a status message, which
  // every widget shows.
  static const platform::FixedTextMeasurer measurer;
  for (const auto& widget : tazu::TazuWidgetBundle{zone()}.body()) {
    const tazu::TazuEntry entry = widget.provider().snapshotEntry({});
    ASSERT_TRUE(entry.statusMessage.has_value());
    // The medium family is one that all four widgets support, so the same request works for each
    // of them.
    const auto result = platform::render(widget.configuration(), entry, {.family = systemMedium}, measurer);
    // std::get throws if rendering gave the other alternative, which fails the test before the
    // tree is searched.
    const auto& rendered = std::get<platform::RenderedWidget>(result);
    EXPECT_NE(findText(rendered.root, *entry.statusMessage), nullptr) << widget.kind();
  }
}

}  // namespace
