// Layout by proposal and response: small view trees and the frames they lay out to.
#include "platform/views/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/views/view.h"
#include "support/names.h"
#include "support/views.h"

namespace {

using namespace platform;
using viewtest::layOut;
using viewtest::leafFrames;
using viewtest::near;

// Takes whatever size it is proposed, so its frame shows how much room the parent gave it. With
// nothing proposed it is 10 by 10, which the ideal-size table below relies on. The red itself is
// never compared.
View C() { return ColorView(Color::rgb8(200, 0, 0)); }
// The font size is fixed here because the expected widths and line heights in the tables are
// worked out for it: "abcd" is 4 × 5 = 20 wide. Another size would invalidate every one of those
// numbers.
View T(std::string_view text) { return Text(text).font(10); }  // 5 points a character

// One view tree, the area it is laid out in, and the leaf frames expected back. The cases fill it
// by position, so a new field belongs at the end with a default, as scale has.
struct FrameCase {
  std::string name;
  View view;
  // The area offered, not the size expected. A root smaller than this is expected at the origin:
  // DefaultSpacingBetweenViews is 10 wide in 50, yet its first leaf starts at x 0.
  double width;
  double height;
  // Positions are in the root's coordinates, not the parent's. Spacers and dividers count as
  // leaves and need an entry; EmptyView and a false If leave none.
  std::vector<Rect> leaves;  // frames of the childless nodes, in tree order
  // Pixels per point, which sets the grid that edges round to: whole points at 1, halves at 2,
  // thirds at 3.
  double scale = 1;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrameCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

// Empty on purpose: it only ties the parameter type to the test below, which both the Stacks and
// the FramesAndPadding tables run through.
class LayoutFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(LayoutFrames, LeavesLandWhereThePlatformPutsThem) {
  const auto& c = GetParam();
  auto leaves = leafFrames(layOut(c.view, c.width, c.height, c.scale));
  // Must stop the test on a mismatch, since the loop indexes c.leaves by the position in leaves
  // and would read past its end if the layout gave more.
  ASSERT_EQ(leaves.size(), c.leaves.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    // Compared with near because an expected edge such as 37.0 / 3 has no exact double.
    EXPECT_TRUE(near(leaves[i], c.leaves[i]))
        << "leaf " << i << ": " << leaves[i] << ", expected " << c.leaves[i];
  }
}

// Texts are 10 points: 5 points a character, 11.9336 points a line (12 once rounded).
INSTANTIATE_TEST_SUITE_P(
    Stacks, LayoutFrames,
    testing::Values(
        FrameCase{"EqualDivision",
                  HStack(Alignment::center, 0, {C(), Circle().fill(Color::white()), C()}),
                  90,
                  30,
                  {{0, 0, 30, 30}, {30, 0, 30, 30}, {60, 0, 30, 30}}},
        FrameCase{"FixedBesideFlexible",
                  HStack(Alignment::center, 10, {C().frame(20, 20), C()}),
                  100,
                  40,
                  {{0, 10, 20, 20}, {30, 0, 70, 40}}},
        // The spacer is sized last and takes the rest; no default spacing next to it.
        FrameCase{"SpacerTakesTheRest",
                  HStack({T("ab"), Spacer(), T("cd")}),
                  100,
                  20,
                  {{0, 0, 10, 12}, {10, 6, 80, 0}, {90, 0, 10, 12}}},
        FrameCase{"DefaultSpacingBetweenViews",
                  VStack({C().frame(10, 10), C().frame(10, 10)}),
                  50,
                  50,
                  {{0, 0, 10, 10}, {0, 18, 10, 10}}},
        FrameCase{"GivenSpacingAlsoNextToSpacers",
                  VStack(Alignment::center, 6, {C().frame(10, 10), Spacer(), C().frame(10, 10)}),
                  10,
                  100,
                  {{0, 0, 10, 10}, {5, 16, 0, 68}, {0, 90, 10, 10}}},
        // Nothing is squeezed below what it takes: the stack grows to 150 past its proposal of
        // 100, and the overflowing root is centred, 25 above and 25 below.
        FrameCase{"MinimumLengthsHoldAndTheStackOverflows",
                  VStack(Alignment::center, 0,
                         {C().frame({.height = 60}), Spacer(30), C().frame({.height = 60})}),
                  20,
                  100,
                  {{0, -25, 20, 60}, {10, 35, 0, 30}, {0, 65, 20, 60}}},
        // The text (flexibility 35) is offered half before the colour (infinite) takes the rest;
        // the other way round it would have been offered 50 anyway, but the colour only 50.
        FrameCase{"LeastFlexibleFirst",
                  HStack(Alignment::center, 0, {C(), T("abcdefgh")}),
                  100,
                  20,
                  {{0, 0, 60, 20}, {60, 4, 40, 12}}},
        // Fixed frame (0), then the text (35) offered 90 / 2, then the colour the rest; in source
        // order the text would have been offered a third and wrapped.
        FrameCase{"LeastFlexibleFirstWhateverTheOrder",
                  HStack(Alignment::center, 0, {T("abcdefgh"), C(), C().frame(10, 10)}),
                  100,
                  20,
                  {{0, 4, 40, 12}, {40, 0, 50, 20}, {90, 5, 10, 10}}},
        FrameCase{"CrossAxisAlignment",
                  VStack(Alignment::trailing, 0, {C().frame(10, 10), C().frame(30, 10)}),
                  100,
                  50,
                  {{20, 0, 10, 10}, {0, 10, 30, 10}}},
        FrameCase{"HStackAlignsBottoms",
                  HStack(Alignment::bottom, 0, {C().frame(10, 10), C().frame(10, 30)}),
                  100,
                  50,
                  {{0, 20, 10, 10}, {10, 0, 10, 30}}},
        FrameCase{"DividerSpansItsStack",
                  VStack(Alignment::center, 0, {C().frame(40, 10), Divider()}),
                  100,
                  100,
                  {{30, 0, 40, 10}, {0, 10, 100, 1}}},
        FrameCase{"VerticalDividerInAnHStack",
                  HStack(Alignment::center, 0, {C().frame(10, 10), Divider()}),
                  100,
                  30,
                  {{0, 10, 10, 10}, {10, 0, 1, 30}}},
        FrameCase{"EmptyGroupsAreNoChildren",
                  VStack({C().frame(10, 10), If(false, C()), EmptyView(), C().frame(10, 10)}),
                  50,
                  50,
                  {{0, 0, 10, 10}, {0, 18, 10, 10}}},
        // The calendar's weekday row: seven labels sharing the width equally.
        FrameCase{"EqualColumnsOfFlexibleFrames",
                  HStack(Alignment::center, 0,
                         {ForEach(std::vector<std::string>{"T2", "T3", "T4", "T5"},
                                  [](const std::string& d) {
                                    // The infinite maximum makes each label's frame flexible, so
                                    // four of them get 100 / 4 = 25 points. The 10-point text is
                                    // centred in that, at (25 - 10) / 2 = 7.5, and the next at 25
                                    // + 7.5 = 32.5. The case uses scale 2 because half points are
                                    // not on the grid at scale 1.
                                    return T(d).frame({.maxWidth = infinity});
                                  })}),
                  100,
                  20,
                  {{7.5, 0, 10, 12}, {32.5, 0, 10, 12}, {57.5, 0, 10, 12}, {82.5, 0, 10, 12}},
                  2}),
    support::caseName);

// Insets run top, leading, bottom, trailing: {1, 2, 3, 4} in 50 by 40 leaves x 2, y 1, width 50 -
// 2 - 4 = 44 and height 40 - 1 - 3 = 36. Rounding applies to edges, not sizes: the disc's text
// spans 6.5332 to 18.4668 vertically, which rounds to 7 and 18, so it is 11 high where other
// single lines are 12. Its background and clip shape add no leaf.
INSTANTIATE_TEST_SUITE_P(
    FramesAndPadding, LayoutFrames,
    testing::Values(
        FrameCase{
            "PaddingInsetsTheChild", C().padding(EdgeInsets{1, 2, 3, 4}), 50, 40, {{2, 1, 44, 36}}},
        FrameCase{"InfiniteMaxWidthFillsAndAligns",
                  VStack(Alignment::leading, 0,
                         {T("ab").frame({.maxWidth = infinity, .alignment = Alignment::trailing}),
                          T("cd")}),
                  100,
                  50,
                  {{90, 0, 10, 12}, {0, 12, 10, 12}}},
        FrameCase{"FixedFrameWrapsAndCentresItsText",
                  T("abcd efgh").frame(30, 40),
                  100,
                  100,
                  {{5, 8, 20, 24}}},
        FrameCase{"FixedFrameLetsItsChildOverflow",
                  C().frame(20, 20).frame(10, 10),
                  100,
                  100,
                  {{-5, -5, 20, 20}}},
        // A blank calendar slot: a clear colour, full width, then a fixed height.
        FrameCase{
            "ClearSlotOfFixedHeight",
            HStack(Alignment::center, 0,
                   {ColorView(Color::clear()).frame({.maxWidth = infinity}).frame({.height = 15}),
                    C().frame({.maxWidth = infinity}).frame({.height = 15})}),
            60,
            100,
            {{0, 0, 30, 15}, {30, 0, 30, 15}}},
        FrameCase{"ClippedDiscKeepsItsBox",
                  T("7").frame(25, 25).background(Color::white()).clipShape(Circle()),
                  100,
                  100,
                  {{10, 7, 5, 11}}},
        // Edges round to thirds of a point: 12.4336 → 12⅓, 24.3672 → 24⅓.
        FrameCase{"EdgesRoundToPixels",
                  VStack(Alignment::leading, 0.5, {T("ab"), T("cd")}),
                  100,
                  100,
                  {{0, 0, 10, 12}, {0, 37.0 / 3, 10, 12}},
                  3}),
    support::caseName);

// Asks for sizes with neither width nor height proposed. These come back unrounded even at scale
// 1, hence 11.9336 here where the laid-out frames above have 12.
TEST(Layout, UnproposedSizesAreIdeal) {
  FixedTextMeasurer measurer;
  LayoutContext context{measurer, 1};
  struct Row {
    const char* name;
    View view;
    Size size;
  };
  // The stack is 10 + 8 + 10 = 28 high, 8 being the default spacing. Padding of 2 adds 4 each way
  // to the colour's 10. Text without a width breaks only at newlines, so "abc\nd" is as wide as
  // its longer paragraph, 3 × 5 = 15. An infinite maximum width does not make the ideal width
  // infinite.
  const Row rows[] = {
      {"colour", C(), {10, 10}},
      {"spacer", Spacer(), {0, 8}},
      {"spacer with minimum", Spacer(3), {0, 3}},
      {"text on one line", T("abc def"), {35, 11.9336}},
      {"text by paragraphs", T("abc\nd"), {15, 2 * 11.9336}},
      {"stack of colours", VStack({C(), C()}), {10, 28}},
      {"padded", C().padding(2), {14, 14}},
      {"max frame takes the child", T("ab").frame({.maxWidth = infinity}), {10, 11.9336}},
      {"empty", EmptyView(), {0, 0}},
      {"empty text", T(""), {0, 0}},
  };
  for (const auto& row : rows) {
    // The empty braces are the proposal with both dimensions left open.
    Size s = sizeThatFits(row.view, {}, context);
    EXPECT_NEAR(s.width, row.size.width, 1e-9) << row.name;
    EXPECT_NEAR(s.height, row.size.height, 1e-9) << row.name;
  }
}

TEST(Layout, RootIsCentredInItsBounds) {
  FixedTextMeasurer measurer;
  LayoutContext context{measurer, 1};
  // Bounds that start away from zero show that their origin is added: 16 + (30 - 10) / 2 = 26
  // across and 16 + (40 - 20) / 2 = 26 down.
  auto root = layout(C().frame(10, 20), Rect{16, 16, 30, 40}, context);
  EXPECT_EQ(root.frame, (Rect{26, 26, 10, 20}));
}

// ---- Text: wrapping, truncation, scaling

struct TextCase {
  std::string name;
  View view;
  double width;  // offered to the text
  // The text after any cut, ending in "…" when truncated. Wrapping inserts no line breaks, so
  // wrapped text reads the same as its source.
  std::string drawn;
  // The height is given unrounded and the test rounds it; the width is compared as it stands, so
  // it must already lie on the pixel grid, as 119.0 / 3 does.
  Size size;
  int lines;
  bool truncated;
  // The factor applied to the font, 1 when nothing shrinks. Unlike in FrameCase there is no
  // default: a case that leaves it out expects 0 and fails.
  double scale;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class TextLayout : public testing::TestWithParam<TextCase> {};

TEST_P(TextLayout, MeasuresCutsAndShrinks) {
  const auto& c = GetParam();
  // A height of 200 is far more than the tallest case needs, so only the width and the line limit
  // decide wrapping, cutting and shrinking.
  auto root = layOut(c.view, c.width, 200, 3);
  const auto* text = viewtest::find(root, NodeType::text);
  // Has to end the test here, as the pointer is dereferenced next.
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text.text, c.drawn);
  EXPECT_EQ(text->text.lines, c.lines);
  EXPECT_EQ(text->text.truncated, c.truncated);
  EXPECT_DOUBLE_EQ(text->text.scale, c.scale);
  EXPECT_NEAR(text->frame.width, c.size.width, 1e-9);
  // At scale 3 a line of 11.9336 is 35.8 pixels, rounded to 36, which is 12 points.
  EXPECT_NEAR(text->frame.height, roundToPixel(c.size.height, 3), 1e-9);
}

// In the last case the wider line, "aaaa bbbb", has nine characters: 9 × 5 × 0.88 = 39.6 fits in
// 40, while 0.89 gives 40.05. The 39.6 then rounds to 119 pixels, or 119 / 3 points. In the case
// cut at 0.8, characters are 4 points wide, so seven fit in 30: six letters and the ellipsis, 28
// points.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextLayout,
    testing::Values(
        TextCase{"FitsOnOneLine", T("ab cd"), 100, "ab cd", {25, 11.9336}, 1, false, 1},
        TextCase{"WrapsAtWords", T("ab cd ef"), 25, "ab cd ef", {25, 2 * 11.9336}, 2, false, 1},
        TextCase{"BreaksAWordLongerThanALine",
                 T("abcdefgh"),
                 15,
                 "abcdefgh",
                 {15, 3 * 11.9336},
                 3,
                 false,
                 1},
        TextCase{"CutAtTheLineLimit",
                 T("abcdefghij").lineLimit(1),
                 30,
                 "abcde…",
                 {30, 11.9336},
                 1,
                 true,
                 1},
        TextCase{"CutOnTheLastKeptLine",
                 T("ab cd ef gh ij").lineLimit(2),
                 25,
                 "ab cd ef g…",
                 {25, 2 * 11.9336},
                 2,
                 true,
                 1},
        // At 0.6 ten characters of 3 points fill 30 points exactly; 0.61 would cut.
        TextCase{"ShrinksToTheLargestScaleThatFits",
                 T("abcdefghij").lineLimit(1).minimumScaleFactor(0.5),
                 30,
                 "abcdefghij",
                 {30, 0.6 * 11.9336},
                 1,
                 false,
                 0.6},
        TextCase{"NoShrinkingWhenItFits",
                 T("abc").lineLimit(1).minimumScaleFactor(0.5),
                 30,
                 "abc",
                 {15, 11.9336},
                 1,
                 false,
                 1},
        TextCase{"CutAtTheFactorWhenEvenThatIsTooLong",
                 T("abcdefghij").lineLimit(1).minimumScaleFactor(0.8),
                 30,
                 "abcdef…",
                 {28, 0.8 * 11.9336},
                 1,
                 true,
                 0.8},
        // The summary line's rule: two lines, down to 0.8.
        TextCase{"ShrinksBeforeCuttingTwoLines",
                 T("aaaa bbbb cccc").lineLimit(2).minimumScaleFactor(0.8),
                 40,
                 "aaaa bbbb cccc",
                 {119.0 / 3, 2 * 0.88 * 11.9336},
                 2,
                 false,
                 0.88}),
    support::caseName);

// A plain test, reported as TextLayout; the table above runs as Texts/TextLayout, so a filter on
// one name does not select the other.
TEST(TextLayout, TextReportsItsStyleAndDefaults) {
  FixedTextMeasurer measurer;
  // The dark scheme is what makes the default text colour white below.
  LayoutContext dark{measurer, 3, ColorScheme::dark};
  // One text without modifiers and one with them all share a stack, so a style leaking from one to
  // its sibling would show.
  auto root = layout(VStack({Text("a"), Text("b")
                                            .font(12, FontWeight::bold)
                                            .foregroundColor(Color::rgb8(5, 150, 105))
                                            .lineLimit(2)
                                            .minimumScaleFactor(0.8)}),
                     Rect{0, 0, 100, 100}, dark);
  // Guards the indexing of both children below.
  ASSERT_EQ(root.children.size(), 2u);
  const auto& plain = root.children[0].text;
  EXPECT_EQ(plain.font, (Font{17, FontWeight::regular}));
  EXPECT_EQ(plain.color, Color::white());
  // No value means no limit on lines, and the factor of 1 on the next line means the text may not
  // shrink.
  EXPECT_EQ(plain.lineLimit, std::nullopt);
  EXPECT_EQ(plain.minimumScaleFactor, 1);
  const auto& styled = root.children[1].text;
  EXPECT_EQ(styled.font, (Font{12, FontWeight::bold}));
  EXPECT_EQ(styled.color, Color::rgb8(5, 150, 105));
  EXPECT_EQ(styled.lineLimit, 2);
  EXPECT_EQ(styled.minimumScaleFactor, 0.8);
  // The string as given to Text, kept apart from text.text, which holds what is drawn after a cut.
  EXPECT_EQ(styled.content, "b");
}

}  // namespace
