// Measuring and drawing text with Pango: font choice, system metrics, wrapping, cutting, scale.
#include "platform/drawing/pango_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using platform::Font;
using platform::FontWeight;
using platform::MeasuredText;

// The tests that loop over this array repeat their checks for the three weights, since a heavier
// face has wider advances and may wrap or cut at another place.
constexpr FontWeight allWeights[] = {FontWeight::regular, FontWeight::semibold, FontWeight::bold};

// One const measurer serves the whole file, also from eight threads at once in
// ManyThreadsMeasureAndDrawAtOnce, so measure() has to tolerate concurrent calls on the same
// object.
const platform::PangoTextMeasurer measurer;

// Without a width the text is unbounded and breaks only at its own newlines. The default scale of
// 3 matches the cairo scale in drawAndFindInk, so measured widths and drawn ink can be compared on
// the same pixel grid.
MeasuredText measure(std::string_view text, Font font, std::optional<double> width = std::nullopt,
                     std::optional<int> limit = std::nullopt, double scale = 3) {
  return measurer.measure(text, font, width, limit, scale);
}

// The "…" takes three bytes in UTF-8, which is why callers strip it with size() - 3. The size
// check comes first because on a shorter string that subtraction would wrap and compare() would
// throw.
bool endsWithEllipsis(const std::string& s) {
  return s.size() >= 3 && s.compare(s.size() - 3, 3, "\u2026") == 0;
}

TEST(PangoText, InterIsPickedAtEveryWeightWithoutFallback) {
  const char* texts[] = {"Lịch hạn hồ sơ", "Kế hoạch đột xuất", "Tháng 3/2025",
                         "Quá hạn · Đến hạn \u2026", "ẮẰẲẴẶ ỠỢỞ ựừửữ ỹỷỵ"};
  const std::pair<FontWeight, const char*> weights[] = {{FontWeight::regular, "Inter 400"},
                                                        {FontWeight::semibold, "Inter 600"},
                                                        {FontWeight::bold, "Inter 700"}};
  for (const auto& [weight, expected] : weights) {
    for (const char* text : texts) {
      // Comparing with a list of exactly one name is what rules out fallback: a second font used
      // for a single accented letter, "·" or "…" would add an entry and fail.
      EXPECT_EQ(platform::fontsUsed(text, {13, weight}), std::vector<std::string>{expected})
          << text;
    }
  }
}

TEST(PangoText, WeightsShapeDifferently) {
  const double regular = measure("Kế hoạch đột xuất", {17, FontWeight::regular}).width;
  const double semibold = measure("Kế hoạch đột xuất", {17, FontWeight::semibold}).width;
  const double bold = measure("Kế hoạch đột xuất", {17, FontWeight::bold}).width;
  // The comparisons are strict because two weights resolved to the same face would give equal
  // widths.
  EXPECT_LT(regular, semibold);
  EXPECT_LT(semibold, bold);
}

struct HeightCase {
  const char* text;
  double size;
  std::optional<double> width;
  std::optional<int> limit;
  int lines;
};

// Height comes from the line count and the font size alone, not from the metrics of the glyphs'
// fonts: three lines at 13 points give 39 * systemLineHeight, and an emoji from another font
// leaves its line no taller. "\r\n" counts as one break.
TEST(PangoText, HeightIsLinesTimesSystemLineHeight) {
  const HeightCase cases[] = {
      {"Tháng 3/2025", 17, std::nullopt, std::nullopt, 1},
      {"Tháng 3/2025", 11, std::nullopt, std::nullopt, 1},
      {"Tháng 3/2025", 9.5, std::nullopt, std::nullopt, 1},
      {"Một\nHai\nBa", 13, std::nullopt, std::nullopt, 3},
      {"Một\r\nHai", 13, std::nullopt, std::nullopt, 2},
      {"Một\n\nBa", 13, std::nullopt, std::nullopt, 3},  // an empty paragraph is a line
      {"Kế hoạch đột xuất của phòng hành chính", 15, 80.0, std::nullopt, 4},
      {"Kế hoạch đột xuất của phòng hành chính", 15, 80.0, 2, 2},
      {"Emoji 📅 falls back", 12, std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    const MeasuredText m = measure(c.text, {c.size}, c.width, c.limit);
    EXPECT_EQ(m.lines, c.lines) << c.text;
    EXPECT_DOUBLE_EQ(m.height, c.lines * platform::systemLineHeight * c.size) << c.text;
  }
}

TEST(PangoText, EmptyTextAndNonPositiveSizeTakeNoSpace) {
  // Only the first element names its type; the braced ones after it are converted to that same
  // pair.
  for (const auto& [text, size] : {std::pair{"", 17.0}, {"Tháng", 0.0}, {"Tháng", -3.0}}) {
    const MeasuredText m = measure(text, {size});
    EXPECT_EQ(m.lines, 0);
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 0);
    EXPECT_FALSE(m.truncated);
  }
}

TEST(PangoText, WidthIsRoundedUpToAPixelAtTheScale) {
  const Font font{13, FontWeight::semibold};
  // At scale 4096 rounding up adds less than 1/4096 of a point, so this stands in for the
  // unrounded width.
  const double fine = measure("Lịch hạn hồ sơ", font, std::nullopt, std::nullopt, 4096).width;
  for (const double scale : {1.0, 2.0, 3.0}) {
    const double w = measure("Lịch hạn hồ sơ", font, std::nullopt, std::nullopt, scale).width;
    EXPECT_DOUBLE_EQ(w * scale, std::round(w * scale)) << scale;
    // The fine width is itself rounded up, so a width that needs almost no rounding may lie below
    // it by up to 1/4096. Upwards the limit is one pixel: at scale 2 the result is a multiple of
    // 0.5 and exceeds the fine width by less than 0.5.
    EXPECT_GE(w, fine - 1.0 / 4096) << scale;
    EXPECT_LT(w - fine, 1 / scale) << scale;
  }
}

TEST(PangoText, OfferedItsOwnWidthATextKeepsItsLines) {
  // What the layout engine does: measure unbounded, then offer the result back.
  for (const FontWeight weight : allWeights) {
    for (const char* text : {"Lịch hạn hồ sơ", "Tháng 3/2025", "Kế hoạch đột xuất"}) {
      const MeasuredText natural = measure(text, {17, weight});
      // This depends on widths being rounded up. A width even slightly below the text's real
      // advance would wrap the last word when it is offered back.
      const MeasuredText offered = measure(text, {17, weight}, natural.width);
      EXPECT_EQ(offered.lines, 1) << text;
      EXPECT_EQ(offered.width, natural.width) << text;
      EXPECT_EQ(offered.drawn, text);
    }
  }
}

TEST(PangoText, WrapsAtWordBoundariesWithinTheWidth) {
  const Font font{17};
  const MeasuredText first = measure("Kế hoạch", font);
  const MeasuredText whole = measure("Kế hoạch đột xuất", font);
  // Room for "Kế hoạch" but not for the whole: the break falls at the space.
  const MeasuredText wrapped = measure("Kế hoạch đột xuất", font, first.width + 2);
  EXPECT_EQ(wrapped.lines, 2);
  EXPECT_FALSE(wrapped.truncated);
  EXPECT_EQ(wrapped.drawn, "Kế hoạch đột xuất");
  EXPECT_LE(wrapped.width, first.width + 2);
  EXPECT_LT(wrapped.width, whole.width);
  // The wrapped text is as wide as its longest line, not as the width offered.
  const MeasuredText second = measure("đột xuất", font);
  // Exact equality holds because both sides go through the same rounding to a pixel at scale 3.
  EXPECT_EQ(wrapped.width, std::max(first.width, second.width));
}

TEST(PangoText, SpacesAtASoftWrapDoNotCount) {
  const Font font{17};
  const MeasuredText wide = measure("WWWWW", font);
  const MeasuredText narrow = measure("ii", font);
  // The break leaves the spaces on the first line; its width is still that of "WWWWW".
  const MeasuredText wrapped = measure("WWWWW     ii", font, wide.width + 1);
  EXPECT_EQ(wrapped.lines, 2);
  EXPECT_EQ(wrapped.width, wide.width);
  EXPECT_GT(wide.width, narrow.width);
}

TEST(PangoText, AWordLongerThanTheWidthBreaksBetweenCharacters) {
  const MeasuredText m = measure("Kếhoạchđộtxuấtcủaphòng", {17}, 50.0);
  EXPECT_GT(m.lines, 1);
  EXPECT_LE(m.width, 50.0);
  EXPECT_FALSE(m.truncated);
}

// One text with its offer and the expected outcome. A null width is unbounded, and a limit of 0
// means no limit rather than no lines.
struct CutCase {
  const char* name;
  const char* text;
  std::optional<double> width;
  int limit;
  int lines;
  const char* drawn;  // null: only checked to be a cut prefix with "…"
};

TEST(PangoText, LineLimitCutsTheLastLineWithAnEllipsis) {
  const CutCase cases[] = {
      {"fits", "Tháng 3/2025", 200.0, 1, 1, "Tháng 3/2025"},
      {"fits unbounded", "Tháng 3/2025", std::nullopt, 1, 1, "Tháng 3/2025"},
      {"one line", "Kế hoạch đột xuất trong tháng", 100.0, 1, 1, nullptr},
      {"two lines", "Kế hoạch đột xuất trong tháng này của phòng", 100.0, 2, 2, nullptr},
      {"paragraphs unbounded", "Một\nHai\nBa", std::nullopt, 2, 2, "Một\nHai…"},
      {"paragraph ends within width", "Một\nHai\nBa", 200.0, 1, 1, "Một…"},
      {"no room for a letter", "Kế hoạch", 2.0, 1, 1, "…"},
      {"zero is no limit", "Một\nHai\nBa", std::nullopt, 0, 3, "Một\nHai\nBa"},
  };
  const Font font{17, FontWeight::semibold};
  for (const auto& c : cases) {
    const MeasuredText m = measure(c.text, font, c.width, c.limit);
    EXPECT_EQ(m.lines, c.lines) << c.name;
    EXPECT_DOUBLE_EQ(m.height, c.lines * platform::systemLineHeight * font.size) << c.name;
    if (c.drawn != nullptr) {
      EXPECT_EQ(m.drawn, c.drawn) << c.name;
    }
    // Whether a cut happened is worked out from the drawn text, so the truncated flag is checked
    // against the result and not against a second expectation in the table.
    const bool cut = m.drawn != c.text;
    EXPECT_EQ(m.truncated, cut) << c.name;
    if (!cut) continue;
    ASSERT_TRUE(endsWithEllipsis(m.drawn)) << c.name;
    const std::string kept = m.drawn.substr(0, m.drawn.size() - 3);
    EXPECT_EQ(std::string(c.text).substr(0, kept.size()), kept) << c.name;
    EXPECT_NE(kept.back(), ' ') << c.name;  // no space before the "…"
    // When not even one letter fits, the "…" is drawn alone and may be wider than the offer, as
    // with the width of 2, so the bound applies only if some text was kept.
    if (c.width && !kept.empty()) {
      EXPECT_LE(m.width, *c.width) << c.name;
    }
  }
}

TEST(PangoText, TheCutKeepsAsMuchAsFits) {
  const Font font{17};
  const std::string text = "Kế hoạch đột xuất trong tháng";
  const MeasuredText m = measure(text, font, 100.0, 1);
  ASSERT_TRUE(m.truncated);
  // One more character (and the "…") would not fit.
  const std::string kept = m.drawn.substr(0, m.drawn.size() - 3);
  // Finds the end of the first character that was dropped. Spaces are skipped first, because the
  // cut also removes those before the "…" and adding one back would prove nothing.
  std::size_t next = kept.size();
  while (next < text.size() && text[next] == ' ') ++next;
  // Steps over one whole UTF-8 character: the lead byte, then the continuation bytes, whose top
  // two bits are 10. For E1 BA BF it advances by three.
  do ++next;
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80);
  const MeasuredText longer =
      measure(text.substr(0, next) + "…", font, std::nullopt, std::nullopt, 4096);
  EXPECT_GT(longer.width, 100.0) << m.drawn;
}

TEST(PangoText, ACombiningMarkStaysWithItsLetterAtTheCut) {
  // Decomposed "ộ" (o, U+0323, U+0302): the cut never separates the marks from the "o".
  const std::string text = "Ko\u0323\u0302 ho\u0323\u0302 ho\u0323\u0302 ho\u0323\u0302";
  // Stepping the width by one point moves the cut through the text, so it gets the chance to fall
  // inside a letter with its marks. Widths at which the text is not cut are skipped.
  for (double width = 10; width < 80; width += 1) {
    const MeasuredText m = measure(text, {17}, width, 1);
    if (!m.truncated) continue;
    const std::string kept = m.drawn.substr(0, m.drawn.size() - 3);
    EXPECT_FALSE(kept.ends_with("o")) << width << ": " << m.drawn;
    // U+0302 is the last mark of its letter here, so kept text ending in U+0323 has lost it.
    EXPECT_FALSE(kept.ends_with("\u0323")) << width << ": " << m.drawn;
  }
}

TEST(PangoText, InvalidUtf8IsMeasuredWithReplacementCharacters) {
  // The length is given explicitly because the NUL would otherwise end the literal after three
  // bytes. The byte FF and the NUL each become one U+FFFD.
  const MeasuredText m = measure(std::string_view("ab\xff\0cd", 6), {13});
  EXPECT_EQ(m.lines, 1);
  EXPECT_GT(m.width, 0);
  EXPECT_EQ(m.drawn, "ab\uFFFD\uFFFDcd");
}

// Pixels at scale 3 whose alpha is not zero, as a bounding box in points.
struct Ink {
  // The bounds start inverted, so the first inked pixel replaces all four through min and max.
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  int pixels = 0;
};

struct Drawn {
  const char* text;
  Font font;
  std::optional<double> width = std::nullopt;
  std::optional<int> limit = std::nullopt;
  double x = 0;
  double y = 0;
  platform::Color color = platform::Color::black();
};

// Draws on a transparent surface of width by height points and returns the box of what was
// touched. With cairo scaled by 3, drawText works in points while the scan runs over pixels.
Ink drawAndFindInk(const Drawn& d, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * 3, height * 3);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 3, 3);
  platform::drawText(cr, d.x, d.y, d.text, d.font, d.width, d.limit, d.color);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels are read directly, or pending drawing may be missing
  // from them.
  cairo_surface_flush(surface);
  Ink ink;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height * 3; ++y) {
    for (int x = 0; x < width * 3; ++x) {
      std::uint32_t px;
      // ARGB32 pixels are 32-bit values in native byte order, so reading a whole one puts alpha in
      // the top eight bits on either endianness.
      std::memcpy(&px, data + y * stride + x * 4, 4);
      if ((px >> 24) == 0) continue;
      ++ink.pixels;
      ink.left = std::min(ink.left, x / 3.0);
      // The right and bottom edges use the far side of the pixel: column 30 covers 10 to 10.33
      // points.
      ink.right = std::max(ink.right, (x + 1) / 3.0);
      ink.top = std::min(ink.top, y / 3.0);
      ink.bottom = std::max(ink.bottom, (y + 1) / 3.0);
    }
  }
  cairo_surface_destroy(surface);
  return ink;
}

TEST(PangoText, DrawingStaysInTheMeasuredBox) {
  for (const FontWeight weight : allWeights) {
    for (const auto& [text, width, limit] :
         {std::tuple{"Lịch hạn hồ sơ", std::optional<double>{}, std::optional<int>{}},
          {"Kế hoạch đột xuất của phòng hành chính", 90.0, std::optional<int>{}},
          {"Kế hoạch đột xuất của phòng hành chính", 90.0, 2}}) {
      const Font font{17, weight};
      const MeasuredText m = measure(text, font, width, limit);
      // The offset of 10 and 20 leaves blank surface to the left and above, so ink that strays
      // there is found instead of being clipped at the edge.
      const Ink ink = drawAndFindInk({text, font, width, limit, 10, 20}, 200, 200);
      // Without ink the inverted starting bounds would satisfy the four box checks below.
      ASSERT_GT(ink.pixels, 0) << text;
      // Glyphs may overhang their advance by a hair; accents of capitals reach above the box.
      EXPECT_GE(ink.left, 10 - 1) << text;
      EXPECT_LE(ink.right, 10 + m.width + 1) << text;
      EXPECT_GE(ink.top, 20 - 3) << text;
      EXPECT_LE(ink.bottom, 20 + m.height) << text;
      // The last line is drawn: ink reaches below the previous line.
      EXPECT_GT(ink.bottom, 20 + m.height - platform::systemLineHeight * 17) << text;
    }
  }
}

TEST(PangoText, DrawingACutTextDrawsOnlyItsShownLines) {
  const char* text = "Kế hoạch đột xuất của phòng hành chính";
  const Ink full = drawAndFindInk({text, {17}, 90.0}, 200, 200);
  const Ink cut = drawAndFindInk({text, {17}, 90.0, 2}, 200, 200);
  EXPECT_LT(cut.bottom, full.bottom);
  // The text is drawn at y = 0, so the bottom of the second line is simply two line heights at 17
  // points.
  EXPECT_LE(cut.bottom, 2 * platform::systemLineHeight * 17);
  const Ink clear = drawAndFindInk(
      {text, {17}, std::nullopt, std::nullopt, 0, 0, platform::Color::clear()}, 200, 40);
  EXPECT_EQ(clear.pixels, 0);
}

TEST(PangoText, ManyThreadsMeasureAndDrawAtOnce) {
  const char* texts[] = {"Lịch hạn hồ sơ", "Kế hoạch đột xuất của phòng hành chính",
                         "Tháng 3/2025"};
  std::vector<MeasuredText> expected;
  // The expected results are computed before the threads start and only read afterwards, so they
  // need no lock.
  for (const char* t : texts) expected.push_back(measure(t, {15, FontWeight::bold}, 80.0, 2));

  constexpr int threads = 8;
  // Each thread counts in its own slot, which avoids both a data race on a shared counter and test
  // assertions inside the threads.
  std::vector<int> mismatches(std::size_t{threads}, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop changes it; the rest is captured by
    // reference and stays alive until the joins below.
    pool.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < std::size(texts); ++i) {
          const MeasuredText m = measure(texts[i], {15, FontWeight::bold}, 80.0, 2);
          if (m.width != expected[i].width || m.drawn != expected[i].drawn)
            ++mismatches[static_cast<std::size_t>(t)];
          // The ink is ignored: this call makes drawing run at the same time as measuring in the
          // other threads, and a disturbance shows up as a changed width or drawn text.
          drawAndFindInk({texts[i], {15, FontWeight::bold}, 80.0}, 90, 60);
        }
      }
    });
  }
  // The counts may be read only after all threads have been joined.
  for (auto& thread : pool) thread.join();
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
