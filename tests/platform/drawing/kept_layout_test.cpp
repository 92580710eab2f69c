// The shapings a thread keeps for its texts: the uncut probe, answers and pixels as fresh, the
// bound.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/drawing/pango_text.h"

namespace {

using platform::Font;
using platform::FontWeight;
using platform::MeasuredText;

// Shared by the threads of these tests, also at the same time; what is kept belongs to the thread
// that calls it, not to this object.
const platform::PangoTextMeasurer measurer;

// Runs `f` on a thread of its own, which starts with no kept layouts.
template <class F>
void onFreshThread(F f) {
  // The join comes before the return, so callers may capture locals by reference and read the
  // results right after.
  std::thread thread(f);
  thread.join();
}

struct ProbeCase {
  const char* text;
  Font font;
  // No value means no limit on the width, which is not the same as 0, the narrowest case in the
  // table.
  std::optional<double> width;
  std::optional<int> limit;
};

constexpr const char* longText = "4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay";

// The long text comes back at several sizes, widths and limits, so that both cut and uncut layouts
// occur. The text of three hard lines has a limit of 2 and no width, and the empty text is a case
// too.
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
    std::optional<MeasuredText> probe;
    // On a thread of its own the probe cannot answer from the layout that `measure` has just left
    // on this one.
    onFreshThread([&] { probe = measurer.measureUncut(c.text, c.font, c.width, c.limit, 3); });
    if (whole.truncated) {
      EXPECT_FALSE(probe) << c.text << " at " << c.font.size;
      // For a cut text having no answer is the right result, so there are no fields to compare.
      continue;
    }
    ASSERT_TRUE(probe) << c.text << " at " << c.font.size;
    // Compared exactly: the probe has to give the same number, not a close one.
    EXPECT_EQ(probe->width, whole.width) << c.text;
    EXPECT_EQ(probe->height, whole.height) << c.text;
    EXPECT_EQ(probe->lines, whole.lines) << c.text;
    EXPECT_EQ(probe->drawn, whole.drawn) << c.text;
  }
}

// The pixels of `c` drawn at scale 3, after measuring it first or not.
std::vector<unsigned char> drawn(const ProbeCase& c, bool measureFirst) {
  // The answer is dropped; the call is made for the shaping it leaves behind for `drawText`.
  if (measureFirst) measurer.measure(c.text, c.font, c.width, c.limit, 3);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 3, 3);
  // Position and font size are in points: (4, 5) is pixel (12, 15) at scale 3. The surface holds
  // 200 points across, and what falls outside it is not compared.
  platform::drawText(cr, 4, 5, c.text, c.font, c.width, c.limit, platform::Color::black());
  cairo_destroy(cr);
  // Cairo asks for a flush before the pixels of a surface are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Whole rows are copied, stride × 200 bytes, and they must be copied before the surface that
  // owns them is destroyed.
  std::vector<unsigned char> pixels(
      data, data + static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * 200);
  cairo_surface_destroy(surface);
  return pixels;
}

TEST(KeptLayout, DrawingAMeasuredTextGivesTheSamePixels) {
  for (const ProbeCase& c : probeCases) {
    std::vector<unsigned char> fresh;
    std::vector<unsigned char> kept;
    onFreshThread([&] { fresh = drawn(c, false); });
    // A second thread, so that only the measure inside `drawn` can have left something to reuse.
    onFreshThread([&] { kept = drawn(c, true); });
    EXPECT_TRUE(fresh == kept) << c.text << " at " << c.font.size;
  }
}

TEST(KeptLayout, AKeptMeasureIsTheFreshOneAtEveryScale) {
  for (const ProbeCase& c : probeCases) {
    // 3 repeats the scale of the first measure below; 2 and 0 ask the kept shaping for a scale it
    // was not measured at.
    for (const double scale : {3.0, 2.0, 0.0}) {
      MeasuredText fresh;
      MeasuredText again;
      onFreshThread([&] { fresh = measurer.measure(c.text, c.font, c.width, c.limit, scale); });
      onFreshThread([&] {
        measurer.measure(c.text, c.font, c.width, c.limit, 3);
        // A cut probe first leaves only its verdict; the whole measure is still worked out.
        measurer.measureUncut(c.text, c.font, c.width, c.limit, 3);
        again = measurer.measure(c.text, c.font, c.width, c.limit, scale);
      });
      EXPECT_EQ(again.width, fresh.width) << c.text << " at scale " << scale;
      EXPECT_EQ(again.height, fresh.height) << c.text;
      EXPECT_EQ(again.lines, fresh.lines) << c.text;
      EXPECT_EQ(again.truncated, fresh.truncated) << c.text;
      EXPECT_EQ(again.drawn, fresh.drawn) << c.text;
    }
  }
}

TEST(KeptLayout, OneShapingServesEverySizeWidthAndLimit) {
  onFreshThread([] {
    EXPECT_FALSE(measurer.measureUncut(longText, {10}, 114.0, 1, 3));
    // The probe gave no answer, yet the shaping it needed is kept and counted.
    EXPECT_EQ(platform::detail::shapedTextCount(), 1u);
    // Four sizes, three widths and three calls make 36 requests, and the count must still be 1
    // after them: size, width and limit are no part of what a shaping is kept by.
    for (const double size : {10.0, 8.7, 8.0, 17.0}) {
      for (const std::optional<double> width : {std::optional<double>{}, {0.0}, {114.0}}) {
        // Without a line limit nothing is cut, so no "…" is shaped here to raise the count.
        measurer.measure(longText, {size}, width, std::nullopt, 3);
        measurer.measureUncut(longText, {size}, width, 2, 3);
        measurer.fittingScaleEstimate(longText, {size}, 114, 2);
      }
    }
    EXPECT_EQ(platform::detail::shapedTextCount(), 1u);
    // A cut text's "…" is shaped once too, in the weight of the text.
    EXPECT_TRUE(measurer.measure(longText, {10}, 114.0, 1, 3).truncated);
    EXPECT_TRUE(measurer.measure(longText, {12}, 60.0, 2, 3).truncated);
    // Two cuts at different sizes add one entry between them: the text and its "…" make 2.
    EXPECT_EQ(platform::detail::shapedTextCount(), 2u);
    EXPECT_TRUE(platform::detail::keepsShapedText("\u2026", FontWeight::regular));
    EXPECT_FALSE(measurer.measureUncut(longText, {10}, 114.0, 1, 3));
    // Another weight is another shaping.
    measurer.measure(longText, {10, FontWeight::bold}, std::nullopt, std::nullopt, 3);
    // Only the bold text is added; with no limit it is not cut and needs no bold "…".
    EXPECT_EQ(platform::detail::shapedTextCount(), 3u);
  });
}

// The pixels are thrown away: callers want what drawing does to the kept shapings, so a surface of
// 10 × 10 is enough.
void drawOnce(std::string_view text, Font font) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* cr = cairo_create(surface);
  platform::drawText(cr, 0, 0, text, font, std::nullopt, std::nullopt, platform::Color::black());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(KeptLayout, AThreadKeepsABoundedNumberOfTexts) {
  onFreshThread([] {
    EXPECT_EQ(platform::detail::shapedTextCount(), 0u);
    const std::size_t capacity = platform::detail::shapedTextCapacity();
    // 40 texts more than fit: numbers 0 to 39 are dropped and 40 becomes the oldest one kept. The
    // checks below also need number 100 to be kept, so the capacity has to be above 60.
    for (std::size_t i = 0; i < capacity + 40; ++i) {
      measurer.measure("Hồ sơ " + std::to_string(i), {12}, std::nullopt, std::nullopt, 3);
    }
    EXPECT_EQ(platform::detail::shapedTextCount(), capacity);

    // Measured or drawn again, a text is answered from what is kept: nothing is added.
    measurer.measure("Hồ sơ 100", {12}, std::nullopt, std::nullopt, 3);
    drawOnce("Hồ sơ 100", {12});
    EXPECT_EQ(platform::detail::shapedTextCount(), capacity);
    // At another size the text is not shaped again; in another weight it is, in place of the
    // least recently used.
    drawOnce("Hồ sơ 100", {13});
    EXPECT_EQ(platform::detail::shapedTextCount(), capacity);
    // Asking whether a text is kept does not count as using it: number 40 is still the next to go.
    EXPECT_TRUE(platform::detail::keepsShapedText("Hồ sơ 40", FontWeight::regular));
    // The bold shaping is a new entry, so the oldest one, number 40, makes room and the count
    // stays at the capacity.
    drawOnce("Hồ sơ 100", {12, FontWeight::bold});
    EXPECT_FALSE(platform::detail::keepsShapedText("Hồ sơ 40", FontWeight::regular));
    EXPECT_EQ(platform::detail::shapedTextCount(), capacity);
  });
}

TEST(KeptLayout, TheLeastRecentlyUsedGoesFirst) {
  onFreshThread([] {
    const std::size_t capacity = platform::detail::shapedTextCapacity();
    const auto text = [](std::size_t i) { return "Hồ sơ " + std::to_string(i); };
    // Exactly as many as fit, so nothing is dropped yet and the order of age is 0, 1, 2 and on.
    for (std::size_t i = 0; i < capacity; ++i) {
      measurer.measure(text(i), {12}, std::nullopt, std::nullopt, 3);
    }
    // The oldest two are used again, one measured and one drawn; the third oldest then goes
    // first, and the next ones in the order they were kept.
    measurer.measure(text(0), {12}, std::nullopt, std::nullopt, 3);
    // Drawing renews a text just as measuring does; if it did not, number 1 would be dropped next
    // instead of number 2.
    drawOnce(text(1), {12});
    measurer.measure("Hạn gần nhất", {12}, std::nullopt, std::nullopt, 3);
    EXPECT_TRUE(platform::detail::keepsShapedText(text(0), FontWeight::regular));
    EXPECT_TRUE(platform::detail::keepsShapedText(text(1), FontWeight::regular));
    EXPECT_FALSE(platform::detail::keepsShapedText(text(2), FontWeight::regular));
    EXPECT_TRUE(platform::detail::keepsShapedText(text(3), FontWeight::regular));
    // Number 3 is now the oldest, since 0 and 1 were renewed and 2 is gone; the check just above
    // did not renew it.
    measurer.measure("Hồ sơ quá hạn", {12}, std::nullopt, std::nullopt, 3);
    EXPECT_FALSE(platform::detail::keepsShapedText(text(3), FontWeight::regular));
    EXPECT_TRUE(platform::detail::keepsShapedText("Hạn gần nhất", FontWeight::regular));
    EXPECT_EQ(platform::detail::shapedTextCount(), capacity);
  });
}

TEST(KeptLayout, ManyThreadsKeepTheirOwn) {
  std::vector<MeasuredText> fresh;
  // One thread alone works out the expected answers, in the order of the table, so that index i
  // below means the same case.
  onFreshThread([&] {
    for (const ProbeCase& c : probeCases) {
      fresh.push_back(measurer.measure(c.text, c.font, c.width, c.limit, 3));
    }
  });
  constexpr int threads = 6;
  // Each thread writes only its own element, so no lock is needed; the counts are read after the
  // joins.
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // `t` is copied because the loop changes it while the threads run; the other captures are
    // references to locals that outlive the joins.
    pool.emplace_back([&, t] {
      // The first round shapes the texts, and later rounds can answer from what the thread kept,
      // while five other threads do the same.
      for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < std::size(probeCases); ++i) {
          const ProbeCase& c = probeCases[i];
          const MeasuredText m = measurer.measure(c.text, c.font, c.width, c.limit, 3);
          if (m.width != fresh[i].width || m.drawn != fresh[i].drawn)
            ++mismatches[static_cast<std::size_t>(t)];
          // Drawing between the measures makes both uses of the kept shapings alternate on each
          // thread.
          drawOnce(c.text, c.font);
        }
      }
    });
  }
  // Destroying a thread that was not joined would end the program.
  for (auto& thread : pool) thread.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
