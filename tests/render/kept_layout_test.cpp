// Measures that keep their layouts for drawing: the uncut probe, the pixels, the bound.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pango_text.h"

namespace {

using platform::Font;
using platform::FontWeight;
using platform::MeasuredText;

// Kept layouts belong to the thread and not to this object, so tests on different threads can
// share it and still start from none.
const platform::PangoTextMeasurer measurer;

// Runs `f` on a thread of its own, which starts with no kept layouts.
template <class F>
void onFreshThread(F f) {
  // Joining before the return lets callers capture their locals by reference and read the results
  // straight afterwards.
  std::thread thread(f);
  thread.join();
}

// No width means unbounded, which is the opposite of a width of 0; no limit allows any number of
// lines.
struct ProbeCase {
  const char* text;
  Font font;
  std::optional<double> width;
  std::optional<int> limit;
};

constexpr const char* longText = "4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay";

const ProbeCase probeCases[] = {
    {"Lịch hạn hồ sơ", {13}, std::nullopt, std::nullopt},
    {longText, {10, FontWeight::semibold}, std::nullopt, 2},
    {longText, {10, FontWeight::semibold}, 0.0, 2},
    {longText, {10, FontWeight::semibold}, 114.0, 2},
    {longText, {8.7, FontWeight::semibold}, 114.0, 2},
    {longText, {8, FontWeight::semibold}, 114.0, 2},
    {longText, {12}, 60.0, 1},
    {longText, {12}, 60.0, std::nullopt},
    {"Tháng 3/2025", {13, FontWeight::bold}, 0.0, std::nullopt},
    {"a\nb\nc", {12}, std::nullopt, 2},
    {"", {12}, 10.0, 1},
};

TEST(KeptLayout, TheUncutProbeIsTheMeasureOrNothing) {
  for (const ProbeCase& c : probeCases) {
    const MeasuredText whole = measurer.measure(c.text, c.font, c.width, c.limit, 3);
    const std::optional<MeasuredText> probe =
        measurer.measureUncut(c.text, c.font, c.width, c.limit, 3);
    // A cut text must give no probe at all; for the others the fields are compared exactly,
    // without a tolerance.
    if (whole.truncated) {
      EXPECT_FALSE(probe) << c.text << " at " << c.font.size;
      continue;
    }
    ASSERT_TRUE(probe) << c.text << " at " << c.font.size;
    EXPECT_EQ(probe->width, whole.width) << c.text;
    EXPECT_EQ(probe->height, whole.height) << c.text;
    EXPECT_EQ(probe->lines, whole.lines) << c.text;
    EXPECT_EQ(probe->drawn, whole.drawn) << c.text;
  }
}

// The pixels of `c` drawn at scale 3, after measuring it first or not.
std::vector<unsigned char> drawn(const ProbeCase& c, bool measureFirst) {
  if (measureFirst) measurer.measure(c.text, c.font, c.width, c.limit, 3);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 3, 3);
  platform::drawText(cr, 4, 5, c.text, c.font, c.width, c.limit, platform::Color::black());
  cairo_destroy(cr);
  // Cairo may hold back drawing, so the surface has to be flushed before its bytes are read
  // directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // The bytes belong to the surface and must be copied before it is destroyed. The size is the
  // stride times the 200 rows, as a row can be longer than its visible pixels.
  std::vector<unsigned char> pixels(
      data, data + static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * 200);
  cairo_surface_destroy(surface);
  return pixels;
}

TEST(KeptLayout, DrawingAMeasuredTextGivesTheSamePixels) {
  for (const ProbeCase& c : probeCases) {
    std::vector<unsigned char> fresh;
    std::vector<unsigned char> kept;
    // Two threads, so that the unmeasured drawing cannot pick up a layout the measured one has
    // kept, whichever runs first.
    onFreshThread([&] { fresh = drawn(c, false); });
    onFreshThread([&] { kept = drawn(c, true); });
    EXPECT_TRUE(fresh == kept) << c.text << " at " << c.font.size;
  }
}

TEST(KeptLayout, AThreadKeepsABoundedNumberAndDrawingTakesThem) {
  onFreshThread([] {
    EXPECT_EQ(platform::detail::keptLayouts(), 0u);
    const std::size_t capacity = platform::detail::keptLayoutCapacity();
    // Forty texts more than fit, all different, so older layouts have to give way for the count to
    // stop at the capacity.
    for (std::size_t i = 0; i < capacity + 40; ++i) {
      measurer.measure("Hồ sơ " + std::to_string(i), {12}, std::nullopt, std::nullopt, 3);
    }
    EXPECT_EQ(platform::detail::keptLayouts(), capacity);

    // The same arguments again replace their layout rather than adding one.
    measurer.measure("Hồ sơ 100", {12}, std::nullopt, std::nullopt, 3);
    EXPECT_EQ(platform::detail::keptLayouts(), capacity);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(surface);
    // This text was measured last, so its layout is still kept; drawing takes it out and the count
    // falls by one. The measure was made at pixel scale 3 and this context is unscaled, which does
    // not prevent the match.
    platform::drawText(cr, 0, 0, "Hồ sơ 100", {12}, std::nullopt, std::nullopt,
                       platform::Color::black());
    EXPECT_EQ(platform::detail::keptLayouts(), capacity - 1);
    // A text measured in another font is laid out afresh and takes nothing.
    platform::drawText(cr, 0, 0, "Hồ sơ 101", {13}, std::nullopt, std::nullopt,
                       platform::Color::black());
    EXPECT_EQ(platform::detail::keptLayouts(), capacity - 1);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  });
}

TEST(KeptLayout, ACutProbeKeepsNothing) {
  onFreshThread([] {
    // The long text does not fit one line of 114 points, so the probe returns nothing and must
    // leave no layout behind. The short one below fits, and its probe keeps a layout just as a
    // full measure does.
    EXPECT_FALSE(measurer.measureUncut(longText, {10}, 114.0, 1, 3));
    EXPECT_EQ(platform::detail::keptLayouts(), 0u);
    EXPECT_TRUE(measurer.measureUncut("Tazu", {10}, 114.0, 1, 3));
    EXPECT_EQ(platform::detail::keptLayouts(), 1u);
  });
}

}  // namespace
