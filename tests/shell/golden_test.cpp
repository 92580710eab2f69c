// Golden images of the example snapshot at the default screen, compared with a small pixel
// tolerance. `scripts/update-goldens` rewrites them on purpose; look at every one it rewrote.
// Also: the example's texts are all shaped without Pango.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "shell/widget_bundle.h"
#include "support/golden_image.h"
#include "support/names.h"
#include "support/widgets.h"

namespace {

using namespace widgettest;
using platform::Bitmap;
using platform::ColorScheme;
using platform::WidgetFamily;

struct GoldenCase {
  std::string name;  // also the file name, without ".png"
  std::string kind;
  WidgetFamily family;
  ColorScheme scheme;
  platform::SystemVersion os{18, 0};
};

std::filesystem::path goldenPath(const std::string& name) {
  return std::filesystem::path(TAZU_TESTS_DIR) / "data" / "widgets" / (name + ".png");
}

class WidgetGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(WidgetGolden, ExampleMatchesItsImage) {
  const auto& c = GetParam();
  const platform::TextMeasurer& measurer = golden::textMeasurer();
  const auto widgets = tazu::TazuWidgetBundle{}.body();
  const auto* widget = tazu::findWidget(widgets, c.kind);
  ASSERT_NE(widget, nullptr);
  auto result = platform::render(
      widget->configuration(), exampleEntry(),
      {.family = c.family, .colorScheme = c.scheme, .systemVersion = c.os, .timeZone = zone()},
      measurer);
  ASSERT_TRUE(std::holds_alternative<platform::RenderedWidget>(result));
  const auto& rendered = std::get<platform::RenderedWidget>(result);
  EXPECT_TRUE(golden::matchesGolden(rendered, goldenPath(c.name)));
  if (golden::updating()) GTEST_SKIP() << "rewrote " << goldenPath(c.name);
}

INSTANTIATE_TEST_SUITE_P(Example, WidgetGolden,
                         testing::Values(GoldenCase{"calendar-large-light", "TazuCalendarWidget",
                                                    WidgetFamily::systemLarge, ColorScheme::light},
                                         GoldenCase{"calendar-small-dark-16.4",
                                                    "TazuCalendarWidget",
                                                    WidgetFamily::systemSmall,
                                                    ColorScheme::dark,
                                                    {16, 4}},
                                         GoldenCase{"plan-week-medium-light", "TazuPlanWeekWidget",
                                                    WidgetFamily::systemMedium, ColorScheme::light},
                                         GoldenCase{"plan-month-large-dark", "TazuPlanMonthWidget",
                                                    WidgetFamily::systemLarge, ColorScheme::dark}),
                         support::caseName);

// Every text the example's widgets show, in every family and scheme, is plain: laying them all
// out (which shapes every text they draw) never opens Pango, nor the dozen libraries it brings,
// in the drawing process.
TEST(PlainTexts, TheExampleIsLaidOutWithoutOpeningPango) {
  const auto widgets = tazu::TazuWidgetBundle{}.body();
  int laidOut = 0;
  for (const auto& widget : widgets) {
    for (const WidgetFamily family : widget.configuration().supportedFamilies) {
      for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const auto result = platform::render(
            widget.configuration(), exampleEntry(),
            {.family = family, .colorScheme = scheme, .timeZone = zone()}, golden::textMeasurer());
        EXPECT_TRUE(std::holds_alternative<platform::RenderedWidget>(result)) << widget.kind();
        ++laidOut;
      }
    }
  }
  EXPECT_EQ(laidOut, 18);
  EXPECT_EQ(dlopen("libpango-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr)
      << "a text of the example went through Pango";
}

}  // namespace
