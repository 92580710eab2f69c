// The layout shortcuts (a prefix of a long text at a small width, the "…" search from a guess,
// the scale search from the measurer's estimate) give the same measures, ink, pixels and scales
// as laying the whole text out and bisecting.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/layout.h"
#include "platform/pango_text.h"
#include "platform/view.h"

namespace {

using platform::Font;
using platform::FontWeight;
using platform::MeasuredText;

// Both tests measure through this one, and WithoutEstimate forwards to it, so the two sides of a
// comparison share the same fonts and Pango code.
const platform::PangoTextMeasurer measurer;

// What a text laid out one way gives: its measure, the uncut probe, its ink and its pixels.
struct Outcome {
  MeasuredText measured;
  // Empty when the text would be cut.
  std::optional<MeasuredText> uncut;
  std::optional<platform::InkBox> ink;
  // The raw bytes of the whole canvas, row by row.
  std::vector<unsigned char> pixels;
};

// Texts are drawn from x = 2 and the widest bound is 222, so bounded lines end by 224, inside the
// canvas. An unbounded line may run past the edge, and then just the part on the canvas is
// compared.
constexpr int canvasWidth = 240;  // points
constexpr int canvasHeight = 90;
constexpr double canvasScale = 2;

// Lays out and draws one text with the shortcuts on or off, then puts the switch back, so calls
// with either setting can follow one another in any order.
Outcome outcome(const std::string& text, const Font& font, std::optional<double> width,
                std::optional<int> limit, bool shortcuts) {
  // The switch returns its previous value, which is kept to be restored at the end.
  const bool before = platform::detail::useLayoutShortcuts(shortcuts);
  Outcome o;
  // Worked out afresh, not taken from a layout kept the other way; the ink and the pixels come
  // from the layout the measure kept, as in a rendering.
  platform::detail::forgetKeptLayouts();
  // The probe comes before the measure, so that the measure is the last to run before the ink and
  // the drawing that use its layout.
  o.uncut = measurer.measureUncut(text, font, width, limit, 3);
  o.measured = measurer.measure(text, font, width, limit, 3);
  // Same origin, font, width and limit as the drawing below, so ink box and pixels describe one
  // and the same text.
  o.ink = platform::inkExtents(2, 2, text, font, width, limit);
  // 240 × 90 points at scale 2 make 480 × 180 pixels.
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(canvasWidth * canvasScale),
      static_cast<int>(canvasHeight * canvasScale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, canvasScale, canvasScale);
  platform::drawText(cr, 2, 2, text, font, width, limit, platform::Color{0.1, 0.2, 0.3, 1});
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const auto bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                     static_cast<std::size_t>(cairo_image_surface_get_height(surface));
  // Copied while the surface still exists, since it owns the bytes.
  o.pixels.assign(data, data + bytes);
  cairo_surface_destroy(surface);
  // Drops what was laid out under this setting, so nothing of it is left for the code that runs
  // after the switch is restored.
  platform::detail::forgetKeptLayouts();
  platform::detail::useLayoutShortcuts(before);
  return o;
}

// Doubles are compared for equality on purpose: a shortcut has to arrive at the very same lines,
// and a near miss counts as a failure.
void expectSame(const MeasuredText& a, const MeasuredText& b, const std::string& where) {
  EXPECT_EQ(a.width, b.width) << where;
  EXPECT_EQ(a.height, b.height) << where;
  EXPECT_EQ(a.lines, b.lines) << where;
  EXPECT_EQ(a.truncated, b.truncated) << where;
  EXPECT_EQ(a.drawn, b.drawn) << where;
}

struct ShortcutTextCase {
  const char* name;
  const char* text;
};

// Texts whose lines break in different ways: spaces that hang, combining marks, clusters of many
// characters, scripts without spaces or written right to left, hard breaks, long words.
const ShortcutTextCase texts[] = {
    {"summary", "4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay phải nộp cho phòng tư pháp"},
    {"title", "Báo cáo tình hình giải quyết hồ sơ tháng 3 của Ủy ban nhân dân phường Bến Nghé"},
    {"decomposed", "Tie\u0302\u0301ng Vie\u0323\u0302t co\u0301 da\u0302\u0301u thanh "
                   "va\u0300 da\u0302\u0301u mu\u0303 tre\u0302n nhie\u0302\u0300u chu\u031B\u0303"},
    {"spaces", "a  b   c    d \t e\u2003f\u00A0g h\u200Bi j k l m n o p q r s t u v w"},
    {"emoji", "Họp 👨\u200D👩\u200D👧\u200D👦 gia đình 🇻🇳🇻🇳 lúc 9:00 👍🏽👍🏽 rồi 🎉 đi chơi 🏖️ nhé"},
    {"cjk", "東京都渋谷区の会議は午後三時から始まります。資料を事前に確認してください。"},
    {"mixed", "Hạn nộp: مرحبا بالعالم (Arabic) שלום עולם và 中文 text 123-456 ở cuối dòng này"},
    {"thai", "ภาษาไทยเป็นภาษาที่ไม่มีการเว้นวรรคระหว่างคำ การตัดคำจึงใช้พจนานุกรม"},
    {"long word", "HS-2025-0163-ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789-abcdefghijklmnop"},
    {"paragraphs", "Dòng một khá dài để còn phải gập\nDòng hai\r\nDòng ba cũng dài không kém"
                   "\u2029dòng bốn"},
    {"hyphens", "soft\u00ADhyphen\u00ADated words and non\u2011breaking dashes — with em-dash–en"},
    {"numbers", "(12,345.67) 89% $1,000 ngày 31/12/2025 lúc 23:59:59 +07:00 #42 @tazu"},
    {"short", "HS-2025-0142"},
    {"leading spaces", "     bắt đầu bằng khoảng trắng rồi mới đến chữ và nhiều chữ nữa"},
    {"invalid", "đúng\xff\xfe sai \xc3 rồi\0 tiếp tục với một câu khá dài nữa"},
};

// Runs 15 texts × 3 fonts × 9 widths × 5 limits, 2025 combinations, and lays each one out both
// ways.
TEST(LayoutShortcuts, GiveTheSameResultAsTheWholeLayout) {
  const Font fonts[] = {{8}, {10, FontWeight::semibold}, {17, FontWeight::bold}};
  // From no room at all, through widths narrower than a word, to no bound.
  const std::optional<double> widths[] = {0.0, 1.0, 5.0, 13.0, 30.0, 60.0, 114.0, 222.0,
                                          std::nullopt};
  const std::optional<int> limits[] = {1, 2, 3, 5, std::nullopt};
  int cut = 0;
  // The name "invalid" selects special handling in the loop, so renaming that row would drop the
  // part of its text from the NUL on.
  for (const ShortcutTextCase& c : texts) {
    // The one text with a NUL keeps it: string literals stop there.
    const std::string text = std::strcmp(c.name, "invalid") == 0
                                 ? std::string(c.text, std::strlen(c.text) + 1) + " và hết"
                                 : std::string(c.text);
    for (const Font& font : fonts) {
      for (const auto& width : widths) {
        for (const auto& limit : limits) {
          // Added to every failure message, since the loops would otherwise not tell which
          // combination failed.
          const std::string where = std::string(c.name) + " at " + std::to_string(font.size) +
                                    " width " + (width ? std::to_string(*width) : "none") +
                                    " limit " + (limit ? std::to_string(*limit) : "none");
          const Outcome fast = outcome(text, font, width, limit, true);
          const Outcome whole = outcome(text, font, width, limit, false);
          expectSame(fast.measured, whole.measured, where);
          // Both must have a probe or both none. This stops the test on a mismatch, because the
          // next line dereferences the two together.
          ASSERT_EQ(fast.uncut.has_value(), whole.uncut.has_value()) << where;
          if (fast.uncut) expectSame(*fast.uncut, *whole.uncut, where);
          ASSERT_EQ(fast.ink.has_value(), whole.ink.has_value()) << where;
          if (fast.ink) {
            EXPECT_EQ(fast.ink->left, whole.ink->left) << where;
            EXPECT_EQ(fast.ink->top, whole.ink->top) << where;
            EXPECT_EQ(fast.ink->right, whole.ink->right) << where;
            EXPECT_EQ(fast.ink->bottom, whole.ink->bottom) << where;
          }
          EXPECT_TRUE(fast.pixels == whole.pixels) << where << ": pixels differ";
          // Counted from the whole layout, so the number does not depend on the shortcuts being
          // tested.
          if (whole.measured.truncated) ++cut;
        }
      }
    }
  }
  // The table reaches the cut texts the shortcuts are for.
  EXPECT_GT(cut, 300);
}

// Pango's measurer without its scale estimate: the engine then bisects alone.
struct WithoutEstimate final : platform::TextMeasurer {
  // Plain forwarding keeps the measures identical to those of the other run, leaving the estimate
  // as the difference between the two.
  MeasuredText measure(std::string_view text, const Font& font, std::optional<double> maxWidth,
                       std::optional<int> lineLimit, double pixelScale) const override {
    return measurer.measure(text, font, maxWidth, lineLimit, pixelScale);
  }
  // Forwarded as well, because the base class has its own version; without this override the two
  // runs would differ in more than the estimate.
  std::optional<MeasuredText> measureUncut(std::string_view text, const Font& font,
                                           std::optional<double> maxWidth,
                                           std::optional<int> lineLimit,
                                           double pixelScale) const override {
    return measurer.measureUncut(text, font, maxWidth, lineLimit, pixelScale);
  }
};

// The font size before shrinking, the width offered in points and the line limit.
struct ShrinkCase {
  const char* text;
  double size;
  double width;
  int lines;
};

TEST(ScaleSearch, FromTheEstimateFindsTheScaleBisectionFinds) {
  const ShrinkCase cases[] = {
      {"4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay", 10, 114, 2},
      {"4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay", 12, 150, 2},
      {"2 hồ sơ sắp đến hạn · Gần nhất: HS-2025-0142 · ngày mai", 10, 140, 2},
      {"Không có hồ sơ nào đến hạn trong tuần này", 10, 100, 2},
      {"Báo cáo tình hình giải quyết hồ sơ tháng 2", 12, 215, 1},
      {"Kế hoạch tuần: rà soát hồ sơ tồn, cập nhật tiến độ, báo cáo lãnh đạo", 11, 105, 3},
      {"HS-2025-0163-HS-2025-0164-HS-2025-0165", 10, 130, 2},  // breaks at hyphens only
  };
  const WithoutEstimate bisecting;
  for (const ShrinkCase& c : cases) {
    // A factor of 0.8 bounds the search from below: a 10-point text may go down to 8 points, a
    // 12-point one to 9.6.
    const platform::View view = platform::Text(c.text)
                                    .font(c.size, FontWeight::semibold)
                                    .lineLimit(c.lines)
                                    .minimumScaleFactor(0.8);
    // The height of 200 is ample for three lines at these sizes, so it is the width and the line
    // limit that force the shrinking.
    const platform::Rect bounds{0, 0, c.width, 200};
    // Forgotten before each of the two layouts, so that neither can reuse what an earlier run has
    // kept.
    platform::detail::forgetKeptLayouts();
    const auto estimated = platform::layout(view, bounds, platform::LayoutContext{measurer, 3});
    platform::detail::forgetKeptLayouts();
    const auto bisected = platform::layout(view, bounds, platform::LayoutContext{bisecting, 3});
    // Compares the whole nodes, scale included, so the two searches must settle on exactly the
    // same value.
    EXPECT_EQ(estimated, bisected) << c.text << " at " << c.width;
    // A text that fits at full size would pass the comparison above without any search; a scale
    // below 1 shows that one took place.
    EXPECT_LT(bisected.text.scale, 1) << c.text << ": the case should shrink";
  }
}

}  // namespace
