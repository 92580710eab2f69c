// The search for a text's scale: trial scales are asked as uncut probes, and the tree is the same.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fixed_text_measurer.h"
#include "platform/layout.h"
#include "platform/view.h"

namespace {

using namespace platform;

// The fixed measurer, counting what it is asked; its probes answer only uncut texts.
struct CountingMeasurer final : TextMeasurer {
  FixedTextMeasurer fixed;
  mutable int whole = 0;
  mutable int probes = 0;

  MeasuredText measure(std::string_view text, const Font& font, std::optional<double> maxWidth,
                       std::optional<int> lineLimit, double pixelScale) const override {
    ++whole;
    return fixed.measure(text, font, maxWidth, lineLimit, pixelScale);
  }
  std::optional<MeasuredText> measureUncut(std::string_view text, const Font& font,
                                           std::optional<double> maxWidth,
                                           std::optional<int> lineLimit,
                                           double pixelScale) const override {
    ++probes;
    MeasuredText m = fixed.measure(text, font, maxWidth, lineLimit, pixelScale);
    if (m.truncated) return std::nullopt;
    return m;
  }
};

struct SearchCase {
  const char* name;
  View view;
  double width;
  int whole;   // measured whole: the scale kept, when only a cut one was found below it
  int probes;  // trial scales
};

View summary(const char* text) {
  return Text(text).font(10).lineLimit(2).minimumScaleFactor(0.8);
}

TEST(ScaleSearch, TrialScalesAreProbesAndTheTreeIsTheSame) {
  const SearchCase cases[] = {
      // Fits at full size: one probe, and that is the answer.
      {"FitsWhole", summary("aaaa bbbb"), 100, 0, 1},
      // Shrinks to 0.88: full size, then 0.8 whole, then the hundredths between.
      {"Shrinks", summary("aaaa bbbb cccc"), 40, 1, 6},
      // Cut even at 0.8: full size probed, 0.8 measured whole and kept cut.
      {"CutAtTheFactor", summary("aaaa bbbb cccc dddd eeee ffff"), 30, 1, 1},
      // No factor: measured whole once.
      {"NoFactor", Text("aaaa bbbb cccc").font(10).lineLimit(1), 30, 1, 0},
  };
  for (const SearchCase& c : cases) {
    const FixedTextMeasurer fixed;
    const CountingMeasurer counting;
    const Rect bounds{0, 0, c.width, 200};
    const LayoutNode expected = layout(c.view, bounds, LayoutContext{fixed, 3});
    const LayoutNode laidOut = layout(c.view, bounds, LayoutContext{counting, 3});
    EXPECT_EQ(laidOut, expected) << c.name;
    EXPECT_EQ(counting.whole, c.whole) << c.name;
    EXPECT_EQ(counting.probes, c.probes) << c.name;
  }
}

}  // namespace
