// Golden images of the example snapshot at the default screen, compared with a small pixel
// tolerance. `scripts/update-goldens` rewrites them on purpose; look at every one it rewrote.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/pango_text.h"
#include "platform/render.h"
#include "shell/widget_bundle.h"
#include "widget_fixture.h"

namespace {

using namespace widgettest;
using platform::Bitmap;
using platform::ColorScheme;
using platform::WidgetFamily;

// Each case renders the example entry through one widget's configuration, in a given family,
// colour scheme and system version, and compares the drawn pixels with a stored PNG. The case name
// links the steps: it locates the stored image, names the rendering saved after a mismatch and,
// with its punctuation replaced, becomes the test name. When TAZU_UPDATE_GOLDENS is set, the
// stored image is written from the same render result and the test ends as skipped. Otherwise the
// sizes must match before pixels are counted, because the count walks both bitmaps using the first
// one's dimensions.
struct GoldenCase {
  std::string name;  // also the file name, without ".png"
  std::string kind;
  WidgetFamily family;
  ColorScheme scheme;
  platform::SystemVersion os{18, 0};
};

// The extension is appended as text because replace_extension would take the ".4" of
// "calendar-small-dark-16.4" for an extension and drop it.
std::filesystem::path goldenPath(const std::string& name) {
  return std::filesystem::path(TAZU_TESTS_DIR) / "data" / "widgets" / (name + ".png");
}

// Gives nullopt for a file cairo cannot load and for a pixel format other than ARGB32. Cairo
// returns an error surface rather than null on failure, so the status decides and the surface is
// destroyed on both paths.
std::optional<Bitmap> readPng(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::optional<Bitmap> bitmap;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
    cairo_surface_flush(surface);
    Bitmap b;
    b.width = cairo_image_surface_get_width(surface);
    b.height = cairo_image_surface_get_height(surface);
    b.stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Copies whole rows, padding included, so the stride stays valid for the copy. The copy is
    // needed because destroying the surface releases its pixels.
    b.data.assign(data, data + static_cast<std::size_t>(b.stride) * static_cast<std::size_t>(b.height));
    bitmap = std::move(b);
  }
  cairo_surface_destroy(surface);
  return bitmap;
}

// Pixels whose channels differ by more than a few levels (antialiasing may vary a little
// between FreeType and pixman builds).
int differingPixels(const Bitmap& a, const Bitmap& b) {
  constexpr int channelTolerance = 8;
  int off = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      // Compares the four bytes separately and stops at the first one out of tolerance, so a pixel
      // counts once. For example, 0x10 against 0x18 differs by 8 and passes, while 0x10 against
      // 0x19 counts.
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
        if (std::abs(d) > channelTolerance) {
          ++off;
          break;
        }
      }
    }
  }
  return off;
}

class WidgetGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(WidgetGolden, ExampleMatchesItsImage) {
  const auto& c = GetParam();
  static const platform::PangoTextMeasurer measurer;
  const auto widgets = tazu::TazuWidgetBundle{zone()}.body();
  const auto* widget = tazu::findWidget(widgets, c.kind);
  ASSERT_NE(widget, nullptr);
  auto result = platform::render(widget->configuration(), exampleEntry(),
                                 {.family = c.family, .colorScheme = c.scheme, .systemVersion = c.os},
                                 measurer);
  ASSERT_TRUE(std::holds_alternative<platform::RenderedWidget>(result));
  const auto& rendered = std::get<platform::RenderedWidget>(result);
  const auto path = goldenPath(c.name);
  // Only the variable's presence matters; even an empty value selects rewriting.
  if (std::getenv("TAZU_UPDATE_GOLDENS") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(platform::writeImage(rendered, platform::ImageFormat::png, path), std::nullopt);
    GTEST_SKIP() << "rewrote " << path;
  }
  auto drawn = platform::renderBitmap(rendered.root, rendered.size, platform::drawOptions(rendered));
  ASSERT_TRUE(std::holds_alternative<Bitmap>(drawn));
  const Bitmap& actual = std::get<Bitmap>(drawn);
  const auto golden = readPng(path);
  ASSERT_TRUE(golden.has_value()) << "cannot read " << path << "; run scripts/update-goldens";
  ASSERT_EQ(actual.width, golden->width);
  ASSERT_EQ(actual.height, golden->height);
  const int off = differingPixels(actual, *golden);
  // Integer division rounds down: 400 by 300 pixels would allow 60, and 60 differing pixels still
  // pass. An image under 2000 pixels allows none.
  const int allowed = actual.width * actual.height / 2000;  // 0.05 %
  if (off > allowed) {
    const auto out = std::filesystem::temp_directory_path() / (c.name + ".actual.png");
    static_cast<void>(platform::writeImage(rendered, platform::ImageFormat::png, out));
    FAIL() << off << " pixels differ from " << path << " (allowed " << allowed << "); this rendering is in " << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Example, WidgetGolden,
    testing::Values(
        GoldenCase{"calendar-large-light", "TazuCalendarWidget", WidgetFamily::systemLarge, ColorScheme::light},
        GoldenCase{"calendar-small-dark-16.4", "TazuCalendarWidget", WidgetFamily::systemSmall,
                   ColorScheme::dark, {16, 4}},
        GoldenCase{"plan-week-medium-light", "TazuPlanWeekWidget", WidgetFamily::systemMedium, ColorScheme::light},
        GoldenCase{"plan-month-large-dark", "TazuPlanMonthWidget", WidgetFamily::systemLarge, ColorScheme::dark}),
    [](const auto& row) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
      // "calendar-small-dark-16.4" becomes "calendar_small_dark_16_4". Two cases differing only in
      // '-' and '.' would collide.
      std::string name = row.param.name;
      for (char& ch : name) {
        if (ch == '-' || ch == '.') ch = '_';
      }
      return name;
    });

}  // namespace
