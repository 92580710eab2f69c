// The search for a text's scale: trial scales are asked as uncut probes, the measurer's estimate
// only changes where the search starts, and the tree is the same.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/views/fixed_text_measurer.h"
#include "platform/views/layout.h"
#include "platform/views/view.h"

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

// The counting measurer, with an estimate of the fitting scale to offer.
struct EstimatingMeasurer final : TextMeasurer {
  CountingMeasurer counting;
  std::optional<double> estimate;

  MeasuredText measure(std::string_view text, const Font& font, std::optional<double> maxWidth,
                       std::optional<int> lineLimit, double pixelScale) const override {
    return counting.measure(text, font, maxWidth, lineLimit, pixelScale);
  }
  std::optional<MeasuredText> measureUncut(std::string_view text, const Font& font,
                                           std::optional<double> maxWidth,
                                           std::optional<int> lineLimit,
                                           double pixelScale) const override {
    return counting.measureUncut(text, font, maxWidth, lineLimit, pixelScale);
  }
  std::optional<double> fittingScaleEstimate(std::string_view, const Font&, double,
                                             int) const override {
    return estimate;
  }
};

struct SearchCase {
  const char* name;
  View view;
  double width;
  int whole;   // measured whole: the scale kept, when only a cut one was found below it
  int probes;  // trial scales
};

View summary(const char* text) { return Text(text).font(10).lineLimit(2).minimumScaleFactor(0.8); }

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

struct EstimateCase {
  const char* name;
  std::optional<double> estimate;
  int whole;   // measured whole: the factor, only when the search cannot start from the estimate
  int probes;  // trial scales, full size first unless the estimate is below it
};

// "aaaa bbbb cccc" at 10 points in 40 points, two lines: fits from 0.80 up to 0.88.
TEST(ScaleSearch, AnEstimateMovesOnlyWhereTheSearchStarts) {
  const EstimateCase cases[] = {
      {"Right", 0.885, 0, 2},    // 0.88 fits, 0.89 does not: full size cannot fit
      {"OneAbove", 0.89, 0, 2},  // 0.89 does not, 0.88 does
      // Far off: doubling steps back to the answer, then bisection; more probes, same scale.
      {"FarAbove", 0.99, 0, 8},      // 0.99, 0.98, 0.96, 0.92, 0.84, then 0.88, 0.90, 0.89
      {"FarBelow", 0.81, 0, 8},      // 0.81, 0.82, 0.84, 0.88, 0.96, then 0.92, 0.90, 0.89
      {"AboveFullSize", 1.5, 0, 9},  // full size first, then as 0.99
      {"AtTheFactor", 0.8, 1, 5},    // no scale above the factor: the factor, then bisection
      {"Zero", 0, 1, 5},             // fits nowhere, says the estimate: the same
      {"NotAScale", -1, 1, 6},       // ignored: full size, the factor, then bisection
      {"None", std::nullopt, 1, 6},
  };
  const View view = summary("aaaa bbbb cccc");
  const Rect bounds{0, 0, 40, 200};
  const FixedTextMeasurer fixed;
  const LayoutNode expected = layout(view, bounds, LayoutContext{fixed, 3});
  ASSERT_EQ(expected.text.scale, 0.88);
  for (const EstimateCase& c : cases) {
    EstimatingMeasurer measurer;
    measurer.estimate = c.estimate;
    EXPECT_EQ(layout(view, bounds, LayoutContext{measurer, 3}), expected) << c.name;
    EXPECT_EQ(measurer.counting.whole, c.whole) << c.name;
    EXPECT_EQ(measurer.counting.probes, c.probes) << c.name;
  }
}

// An estimate below full size for a text that fits whole: the search climbs to full size.
TEST(ScaleSearch, AnEstimateTooLowStillFindsTheFullSize) {
  const View view = summary("aaaa bbbb");
  const Rect bounds{0, 0, 100, 200};
  const FixedTextMeasurer fixed;
  const LayoutNode expected = layout(view, bounds, LayoutContext{fixed, 3});
  ASSERT_EQ(expected.text.scale, 1.0);
  for (const double estimate : {0.0, 0.81, 0.95, 0.99}) {
    EstimatingMeasurer measurer;
    measurer.estimate = estimate;
    EXPECT_EQ(layout(view, bounds, LayoutContext{measurer, 3}), expected) << estimate;
  }
}

// An estimate above a factor that alone fits: every probe above the factor is cut, and the text
// is laid out at the factor, uncut.
TEST(ScaleSearch, AWrongEstimateStillEndsAtTheFactor) {
  const View view = summary("aaaa bbbb cccc");  // in 36 points: fits at 0.80 only
  const Rect bounds{0, 0, 36, 200};
  const FixedTextMeasurer fixed;
  const LayoutNode expected = layout(view, bounds, LayoutContext{fixed, 3});
  ASSERT_EQ(expected.text.scale, 0.8);
  ASSERT_FALSE(expected.text.truncated);
  EstimatingMeasurer measurer;
  measurer.estimate = 0.9;
  EXPECT_EQ(layout(view, bounds, LayoutContext{measurer, 3}), expected);
}

}  // namespace
