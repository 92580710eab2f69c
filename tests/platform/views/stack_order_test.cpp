// How a stack orders its children for sizing: the same frames, with no text measured at a width
// that cannot change the order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/views/fixed_text_measurer.h"
#include "platform/views/layout.h"
#include "platform/views/view.h"

namespace {

using namespace platform;

// The fixed measurer, recording the widths it is offered.
struct RecordingMeasurer final : TextMeasurer {
  FixedTextMeasurer fixed;
  mutable std::vector<std::optional<double>> widths;

  MeasuredText measure(std::string_view text, const Font& font, std::optional<double> maxWidth,
                       std::optional<int> lineLimit, double pixelScale) const override {
    widths.push_back(maxWidth);
    return fixed.measure(text, font, maxWidth, lineLimit, pixelScale);
  }
};

int offeredZero(const RecordingMeasurer& m) {
  int n = 0;
  for (const auto& w : m.widths) n += w == 0.0 ? 1 : 0;
  return n;
}

std::vector<Rect> childFrames(const LayoutNode& stack) {
  std::vector<Rect> frames;
  for (const auto& child : stack.children) {
    frames.push_back(Rect{child.frame.x - stack.frame.x, 0, child.frame.width, 0});
  }
  return frames;
}

struct OrderCase {
  const char* name;
  View stack;
  std::vector<Rect> frames;  // x (from the stack's) and width of each child, offered 140 × 40
  int zeroWidths;            // texts measured at width 0
};

TEST(StackOrder, OnlyWidthsThatCanChangeTheOrderAreMeasured) {
  // 10-point fixed text: 5 points a character, 11.9 high.
  const auto label = [](const char* text) { return Text(text).font(10); };
  const OrderCase cases[] = {
      // One child besides the spacer: nothing to order.
      {"TitleAndSpacer",
       HStack(Alignment::center, 6, {label("Tháng 3/2025"), Spacer()}),
       {{0, 0, 60, 0}, {66, 0, 74, 0}},
       0},
      // Columns of unbounded width: infinitely flexible whatever they take at 0, kept in order.
      {"EqualColumns",
       HStack(Alignment::center, 0,
              {label("T2").frame({.maxWidth = infinity}), label("T3").frame({.maxWidth = infinity}),
               label("CN").frame({.maxWidth = infinity})}),
       {{0, 0, 46.6667, 0}, {46.6667, 0, 46.6667, 0}, {93.3333, 0, 46.6667, 0}},
       0},
      // A fixed circle and a text with room for its whole line whichever is sized first.
      {"DotAndShortText",
       HStack(Alignment::center, 5,
              {Circle().fill(Color::white()).frame(7, 7), label("bốn hồ sơ")}),
       {{0, 0, 7, 0}, {12, 0, 45, 0}},
       0},
      // A text that must wrap: the order follows the flexibilities, which need its width at 0.
      {"DotAndLongText",
       HStack(Alignment::center, 5,
              {Circle().fill(Color::white()).frame(7, 7),
               label("bốn hồ sơ quá hạn, gần nhất hôm nay")}),
       {{0, 0, 7, 0}, {12, 0, 110, 0}},
       1},
      // Two texts that both fit: sized in any order, each keeps its line.
      {"TwoShortTexts",
       HStack(Alignment::center, 6, {label("Tháng 3"), Spacer(), label("Tazu")}),
       {{0, 0, 35, 0}, {41, 0, 73, 0}, {120, 0, 20, 0}},
       0},
      // Two texts that cannot both keep their lines: measured at 0 to order them, the less
      // flexible one goes first and keeps its line.
      {"TwoLongTexts",
       HStack(Alignment::center, 6, {label("Báo cáo tình hình hồ sơ"), label("quá 4 ngày")}),
       {{0, 0, 60, 0}, {66, 0, 50, 0}},
       2},
  };
  for (const OrderCase& c : cases) {
    const RecordingMeasurer measurer;
    const LayoutNode root = layout(c.stack, Rect{0, 0, 140, 40}, LayoutContext{measurer, 3});
    const std::vector<Rect> frames = childFrames(root);
    ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(frames[i].x, c.frames[i].x, 0.01) << c.name << " child " << i;
      EXPECT_NEAR(frames[i].width, c.frames[i].width, 0.01) << c.name << " child " << i;
    }
    EXPECT_EQ(offeredZero(measurer), c.zeroWidths) << c.name;
  }
}

// A child that can take an infinite length even when offered 0 is measured there, and a stack
// holding one still lays out as before.
TEST(StackOrder, ChildrenThatGiveUnboundedLengthsAreStillMeasuredAtZero) {
  const RecordingMeasurer measurer;
  const View stack = HStack(
      Alignment::center, 0,
      {
          Text("ab").font(10).frame({.maxWidth = infinity}).padding(EdgeInsets{0, infinity, 0, 0}),
          Text("cd").font(10).frame({.maxWidth = infinity}),
      });
  (void)layout(stack, Rect{0, 0, 140, 40}, LayoutContext{measurer, 3});
  EXPECT_EQ(offeredZero(measurer), 1);  // "ab"; "cd" needs none
}

}  // namespace
