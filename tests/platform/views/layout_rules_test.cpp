// The platform's layout rules case by case: stacks of fixed, flexible and padded children, the
// whole flexible-frame rule, and texts offered heights, alone and squeezed in stacks. Nodes under
// test carry an id; each case lists the frames of those nodes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/views/fixed_text_measurer.h"
#include "platform/views/layout.h"
#include "platform/views/view.h"
#include "platform/views/widget_host.h"
#include "support/names.h"
#include "support/views.h"

namespace {

using namespace platform;
using viewtest::layOut;
using viewtest::near;

View tagged(View view, std::string id) {
  view.id = std::move(id);
  return view;
}

// A box of a fixed size, named.
View box(std::string id, double width, double height) {
  return tagged(ColorView(Color::rgb8(200, 0, 0)).frame(width, height), std::move(id));
}
// A colour taking what it is offered, named.
View fill(std::string id) { return tagged(ColorView(Color::rgb8(0, 0, 200)), std::move(id)); }
// 10-point text of the fixed measurer: 5 points a character, 11.9336 a line (12 once rounded).
View text(std::string id, std::string_view content) {
  return tagged(Text(content).font(10), std::move(id));
}
// In a fixed 100 × 100 at the top leading corner, so that what overflows it stays put.
View within100(View view) {
  return std::move(view).frame({.width = 100, .height = 100, .alignment = Alignment::topLeading});
}

void collect(const LayoutNode& node, std::vector<std::pair<std::string, Rect>>& out) {
  if (!node.id.empty()) out.emplace_back(node.id, node.frame);
  for (const auto& child : node.children) collect(child, out);
}

struct RuleCase {
  std::string name;
  View view;
  std::vector<std::pair<std::string, Rect>> frames;  // every named node, in tree order
  double width = 100;                                // offered, the view pinned top-leading
  double height = 100;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class LayoutRules : public testing::TestWithParam<RuleCase> {};

TEST_P(LayoutRules, NamedNodesTakeTheirFrames) {
  const auto& c = GetParam();
  std::vector<std::pair<std::string, Rect>> frames;
  collect(layOut(c.view, c.width, c.height), frames);
  ASSERT_EQ(frames.size(), c.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].first, c.frames[i].first);
    EXPECT_TRUE(near(frames[i].second, c.frames[i].second))
        << frames[i].first << ": " << frames[i].second << ", expected " << c.frames[i].second;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, LayoutRules,
    testing::Values(
        // Default spacing 8 between views; default alignment centre.
        RuleCase{"VStackDefaults",
                 VStack({box("a", 20, 10), box("b", 40, 10)}),
                 {{"a", {10, 0, 20, 10}}, {"b", {0, 18, 40, 10}}}},
        RuleCase{"VStackLeadingGivenSpacing",
                 VStack(Alignment::leading, 4, {box("a", 20, 10), box("b", 40, 10)}),
                 {{"a", {0, 0, 20, 10}}, {"b", {0, 14, 40, 10}}}},
        RuleCase{"VStackTrailingNoSpacing",
                 VStack(Alignment::trailing, 0, {box("a", 20, 10), box("b", 40, 10)}),
                 {{"a", {20, 0, 20, 10}}, {"b", {0, 10, 40, 10}}}},
        RuleCase{"HStackTop",
                 HStack(Alignment::top, 3, {box("a", 10, 10), box("b", 10, 30)}),
                 {{"a", {0, 0, 10, 10}}, {"b", {13, 0, 10, 30}}}},
        RuleCase{"HStackCentreDefaultSpacing",
                 HStack({box("a", 10, 10), box("b", 10, 30)}),
                 {{"a", {0, 10, 10, 10}}, {"b", {18, 0, 10, 30}}}},
        RuleCase{"HStackBottom",
                 HStack(Alignment::bottom, 0, {box("a", 10, 10), box("b", 10, 30)}),
                 {{"a", {0, 20, 10, 10}}, {"b", {10, 0, 10, 30}}}},
        // Flexibility: the bounded frame (30 offered infinity, 20 offered 0: 10) before the
        // colour (infinite); offered half of 100, it takes 30, and the colour the other 70.
        RuleCase{"BoundedFrameBeforeAColour",
                 HStack(Alignment::center, 0,
                        {fill("colour"),
                         tagged(fill("inner").frame({.minWidth = 20, .maxWidth = 30}), "frame")}),
                 {{"colour", {0, 0, 70, 100}},
                  {"frame", {70, 0, 30, 100}},
                  {"inner", {70, 0, 30, 100}}}},
        // Offered its share of 50, each minimum frame still takes its 70: the stack overflows.
        RuleCase{"MinimumsHoldAndTheStackOverflows",
                 within100(HStack(Alignment::center, 0,
                                  {tagged(fill("a").frame({.minWidth = 70}), "fa"),
                                   tagged(fill("b").frame({.minWidth = 70}), "fb")})),
                 {{"fa", {0, 0, 70, 100}},
                  {"a", {0, 0, 70, 100}},
                  {"fb", {70, 0, 70, 100}},
                  {"b", {70, 0, 70, 100}}}},
        // Padding adds to the child; a padded colour is as flexible as the colour.
        RuleCase{"PaddedChildren",
                 VStack(Alignment::leading, 2,
                        {tagged(box("a", 20, 10).padding(5), "pa"),
                         tagged(fill("b").frame({.height = 10}).padding(EdgeInsets{0, 10, 0, 10}),
                                "pb")}),
                 {{"pa", {0, 0, 30, 20}},
                  {"a", {5, 5, 20, 10}},
                  {"pb", {0, 22, 100, 10}},
                  {"b", {10, 22, 80, 10}}}},
        // The spacer is sized last, after the text has its line; no default gap beside it.
        RuleCase{"SpacerBetweenFixedAndText",
                 HStack({box("a", 10, 10), tagged(Spacer(), "spacer"), text("t", "abc")}),
                 {{"a", {0, 1, 10, 10}}, {"spacer", {10, 6, 75, 0}}, {"t", {85, 0, 15, 12}}},
                 100,
                 12}),
    support::caseName);

// Every alignment, in a frame filling 100 × 100 around a 20 × 10 box.
INSTANTIATE_TEST_SUITE_P(
    FrameAlignment, LayoutRules, testing::ValuesIn([] {
      const std::pair<const char*, Alignment> alignments[] = {
          {"TopLeading", Alignment::topLeading},
          {"Top", Alignment::top},
          {"TopTrailing", Alignment::topTrailing},
          {"Leading", Alignment::leading},
          {"Center", Alignment::center},
          {"Trailing", Alignment::trailing},
          {"BottomLeading", Alignment::bottomLeading},
          {"Bottom", Alignment::bottom},
          {"BottomTrailing", Alignment::bottomTrailing}};
      std::vector<RuleCase> cases;
      for (const auto& [name, alignment] : alignments) {
        const double x = alignment.horizontal == HorizontalAlignment::leading  ? 0
                         : alignment.horizontal == HorizontalAlignment::center ? 40
                                                                               : 80;
        const double y = alignment.vertical == VerticalAlignment::top      ? 0
                         : alignment.vertical == VerticalAlignment::center ? 45
                                                                           : 90;
        cases.push_back(RuleCase{
            name,
            tagged(
                box("box", 20, 10)
                    .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = alignment}),
                "frame"),
            {{"frame", {0, 0, 100, 100}}, {"box", {x, y, 20, 10}}}});
      }
      return cases;
    }()),
    support::caseName);

// The flexible frame around fixed children, each branch of the rule in width (the height
// passes through: the child's 10). Offered less than 100 through an outer fixed width.
View offered(double width, View view) { return std::move(view).frame({.width = width}); }

INSTANTIATE_TEST_SUITE_P(
    FlexibleFrames, LayoutRules,
    testing::Values(
        // Only a minimum, offered less than the child: the offer, clamped to the minimum.
        RuleCase{"MinimumOfferedLessThanTheChild",
                 offered(40, tagged(box("box", 50, 10).frame({.minWidth = 30}), "frame")),
                 {{"frame", {0, 0, 40, 10}}, {"box", {-5, 0, 50, 10}}}},
        RuleCase{"MinimumAboveTheOffer",
                 offered(20, tagged(box("box", 50, 10).frame({.minWidth = 30}), "frame")),
                 {{"frame", {-5, 0, 30, 10}}, {"box", {-15, 0, 50, 10}}}},
        // Only a minimum, offered more than the child: the child's size.
        RuleCase{"MinimumOfferedMoreThanTheChild",
                 tagged(box("box", 20, 10).frame({.minWidth = 10, .alignment = Alignment::leading}),
                        "frame"),
                 {{"frame", {0, 0, 20, 10}}, {"box", {0, 0, 20, 10}}}},
        // Only a maximum, offered more than the child: the offer, clamped to the maximum.
        RuleCase{
            "MaximumOfferedMoreThanTheChild",
            tagged(box("box", 20, 10).frame({.maxWidth = 60, .alignment = Alignment::trailing}),
                   "frame"),
            {{"frame", {0, 0, 60, 10}}, {"box", {40, 0, 20, 10}}}},
        // Only a maximum, offered no more than the child: the child's size.
        RuleCase{"MaximumOfferedLessThanTheChild",
                 offered(40, tagged(box("box", 50, 10).frame({.maxWidth = 30}), "frame")),
                 {{"frame", {-5, 0, 50, 10}}, {"box", {-5, 0, 50, 10}}}},
        // Both: the offer clamped to them, whatever the child.
        RuleCase{
            "BothOfferedMore",
            tagged(box("box", 20, 10)
                       .frame({.minWidth = 30, .maxWidth = 60, .alignment = Alignment::leading}),
                   "frame"),
            {{"frame", {0, 0, 60, 10}}, {"box", {0, 0, 20, 10}}}},
        RuleCase{"BothOfferedBetween",
                 offered(40, tagged(box("box", 20, 10).frame({.minWidth = 30, .maxWidth = 60}),
                                    "frame")),
                 {{"frame", {0, 0, 40, 10}}, {"box", {10, 0, 20, 10}}}},
        RuleCase{"BothOfferedLess",
                 offered(10, tagged(box("box", 20, 10).frame({.minWidth = 30, .maxWidth = 60}),
                                    "frame")),
                 {{"frame", {-10, 0, 30, 10}}, {"box", {-5, 0, 20, 10}}}},
        // The child is offered the proposal clamped: a colour fills the frame's bounds.
        RuleCase{"ChildOfferedTheClampedProposal",
                 VStack(Alignment::leading, 0,
                        {tagged(fill("capped").frame({.height = 10, .maxWidth = 30}), "a"),
                         tagged(offered(20, fill("raised").frame({.height = 10, .minWidth = 30})),
                                "b")}),
                 {{"a", {0, 0, 30, 10}},
                  {"capped", {0, 0, 30, 10}},
                  {"b", {0, 10, 20, 10}},
                  {"raised", {-5, 10, 30, 10}}}}),
    support::caseName);

// Unproposed, an ideal stands in for the proposal, for the child and for the frame.
TEST(FlexibleFrame, AnIdealStandsInForAnUnsetProposal) {
  FixedTextMeasurer measurer;
  const LayoutContext context{measurer, 1};
  const View fixed = ColorView(Color::white()).frame(20, 10);
  struct Row {
    const char* name;
    View view;
    double width;
  };
  const Row rows[] = {
      {"both, with an ideal", fixed.frame({.minWidth = 30, .idealWidth = 50, .maxWidth = 60}), 50},
      {"both, an ideal clamped", fixed.frame({.minWidth = 30, .idealWidth = 90, .maxWidth = 60}),
       60},
      {"both, no ideal: the child clamped", fixed.frame({.minWidth = 30, .maxWidth = 60}), 30},
      {"only a minimum, an ideal below the child", fixed.frame({.minWidth = 5, .idealWidth = 10}),
       10},
      {"only a maximum, an ideal above the child", fixed.frame({.idealWidth = 45, .maxWidth = 40}),
       40},
      {"only a maximum, nothing offered", fixed.frame({.maxWidth = infinity}), 20},
      {"only an ideal: the child offered it", ColorView(Color::white()).frame({.idealWidth = 40}),
       40},
      {"a colour unproposed", ColorView(Color::white()), 10},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sizeThatFits(row.view, {}, context).width, row.width) << row.name;
  }
}

TEST(FlexibleFrame, AFixedDimensionOverridesTheFlexibleOnes) {
  FixedTextMeasurer measurer;
  const LayoutContext context{measurer, 1};
  const View framed = ColorView(Color::white())
                          .frame({.width = 25, .minWidth = 50, .maxWidth = 60, .maxHeight = 7});
  EXPECT_EQ(sizeThatFits(framed, {100.0, 100.0}, context), (Size{25, 7}));
}

TEST(FlexibleFrame, TheTreeShowsTheArgumentsGivenAndTheIds) {
  FixedTextMeasurer measurer;
  const LayoutContext context{measurer, 1};
  const View view = tagged(ColorView(Color::white())
                               .frame({.minWidth = 5,
                                       .idealWidth = 8,
                                       .minHeight = 2,
                                       .idealHeight = infinity,
                                       .alignment = Alignment::bottom}),
                           "the frame");
  EXPECT_EQ(nodeJson(layout(view, Rect{0, 0, 20, 10}, context)),
            R"({"type":"frame","id":"the frame","frame":{"x":0,"y":0,"width":20,"height":10},)"
            R"("width":null,"height":null,"minWidth":5,"idealWidth":8,"maxWidth":null,)"
            R"("minHeight":2,"idealHeight":"infinity","maxHeight":null,"alignment":"bottom",)"
            R"("children":[{"type":"color","frame":{"x":0,"y":0,"width":20,"height":10},)"
            R"("fill":"#ffffff"}]})");
}

// ---- Texts offered heights

struct HeightCase {
  std::string name;
  View view;
  double width;
  double height;  // offered to the text
  std::string drawn;
  int lines;
  bool truncated;
  double scale;
  Size size;  // unrounded
};

void PrintTo(const HeightCase& c, std::ostream* out) { *out << c.name; }

class TextUnderAHeight : public testing::TestWithParam<HeightCase> {};

TEST_P(TextUnderAHeight, ShowsTheWholeLinesThatFit) {
  const auto& c = GetParam();
  FixedTextMeasurer measurer;
  const LayoutContext context{measurer, 3};
  const LayoutNode node = layout(c.view, Rect{0, 0, c.width, c.height}, context);
  ASSERT_EQ(node.type, NodeType::text);
  EXPECT_EQ(node.text.text, c.drawn);
  EXPECT_EQ(node.text.lines, c.lines);
  EXPECT_EQ(node.text.truncated, c.truncated);
  EXPECT_DOUBLE_EQ(node.text.scale, c.scale);
  const Size size = sizeThatFits(c.view, {c.width, c.height}, context);
  EXPECT_NEAR(size.width, c.size.width, 1e-9);
  EXPECT_NEAR(size.height, c.size.height, 1e-9);
  // Drawn within the lines it was measured in: its frame's lines and no more.
  const int shown = measurer
                        .measure(node.text.content,
                                 Font{node.text.font.size * node.text.scale, node.text.font.weight},
                                 node.text.wrapWidth, node.text.measuredLineLimit, 3)
                        .lines;
  EXPECT_EQ(shown, c.lines);
}

constexpr double line = 11.9336;  // one line of 10-point text

INSTANTIATE_TEST_SUITE_P(
    Texts, TextUnderAHeight,
    testing::Values(
        HeightCase{"RoomForAllItsLines",
                   Text("ab cd ef gh").font(10),
                   25,
                   30,
                   "ab cd ef gh",
                   2,
                   false,
                   1,
                   {25, 2 * line}},
        HeightCase{"ExactlyItsLines",
                   Text("ab cd ef gh").font(10),
                   25,
                   2 * line,
                   "ab cd ef gh",
                   2,
                   false,
                   1,
                   {25, 2 * line}},
        HeightCase{
            "OneLineFits", Text("ab cd ef gh").font(10), 25, 20, "ab c…", 1, true, 1, {25, line}},
        HeightCase{"NeverFewerThanOne",
                   Text("ab cd ef gh").font(10),
                   25,
                   3,
                   "ab c…",
                   1,
                   true,
                   1,
                   {25, line}},
        HeightCase{
            "AOneLineTextIsNotCut", Text("abc").font(10), 100, 3, "abc", 1, false, 1, {15, line}},
        HeightCase{"TheHeightBelowTheLineLimit",
                   Text("ab cd ef gh ij").font(10).lineLimit(3),
                   25,
                   24,
                   "ab cd ef g…",
                   2,
                   true,
                   1,
                   {25, 2 * line}},
        HeightCase{"TheLineLimitBelowTheHeight",
                   Text("ab cd ef gh ij").font(10).lineLimit(2),
                   25,
                   100,
                   "ab cd ef g…",
                   2,
                   true,
                   1,
                   {25, 2 * line}},
        HeightCase{"UnboundedWidthByParagraphs",
                   Text("ab\ncd\nef").font(10),
                   infinity,
                   25,
                   "ab\ncd…",
                   2,
                   true,
                   1,
                   {15, 2 * line}},
        // One line shrinks until it fits the height: 11.9336 × 0.67 ≤ 8.
        HeightCase{"ShrinksToTheHeight",
                   Text("abcdefghij").font(10).minimumScaleFactor(0.5),
                   100,
                   8,
                   "abcdefghij",
                   1,
                   false,
                   0.67,
                   {101.0 / 3, 0.67 * line}},
        // Two lines at 0.83 fill 19.81 of 20 (at 0.84, 20.05); nine characters a line fit 40.
        HeightCase{"ShrinksTwoLinesToTheHeight",
                   Text("aaaa bbbb cccc").font(10).lineLimit(2).minimumScaleFactor(0.8),
                   40,
                   20,
                   "aaaa bbbb cccc",
                   2,
                   false,
                   0.83,
                   {113.0 / 3, 2 * 0.83 * line}},
        // Even at 0.8 two lines (19.09) do not fit 12: one line at 0.8, cut.
        HeightCase{"CutAtTheFactorToTheLinesThatFit",
                   Text("aaaa bbbb cccc").font(10).lineLimit(2).minimumScaleFactor(0.8),
                   40,
                   12,
                   "aaaa bbbb…",
                   1,
                   true,
                   0.8,
                   {40, 0.8 * line}},
        HeightCase{"AnUnboundedHeightAsBefore",
                   Text("aaaa bbbb cccc").font(10).lineLimit(2).minimumScaleFactor(0.8),
                   40,
                   infinity,
                   "aaaa bbbb cccc",
                   2,
                   false,
                   0.88,
                   {119.0 / 3, 2 * 0.88 * line}}),
    support::caseName);

// A stack short of room sizes its texts of several lines after its less flexible children and
// squeezes them; a text of one line is never squeezed below it.
INSTANTIATE_TEST_SUITE_P(
    Squeezed, LayoutRules,
    testing::Values(
        RuleCase{"AWrappingTextDropsALine",
                 VStack(Alignment::leading, 0, {box("box", 10, 80), text("t", "ab cd ef gh")}),
                 {{"box", {0, 0, 10, 80}}, {"t", {0, 80, 25, 12}}},
                 25,
                 100},
        // In either order: the box, less flexible, is sized first.
        RuleCase{"SizedAfterTheBoxPlacedBeforeIt",
                 VStack(Alignment::leading, 0, {text("t", "ab cd ef gh"), box("box", 10, 80)}),
                 {{"t", {0, 0, 25, 12}}, {"box", {0, 12, 10, 80}}},
                 25,
                 100},
        RuleCase{"RoomToSpare",
                 VStack(Alignment::leading, 0, {box("box", 10, 60), text("t", "ab cd ef gh")}),
                 {{"box", {0, 0, 10, 60}}, {"t", {0, 60, 25, 24}}},
                 25,
                 100},
        // The one-line text takes its line past the stack's 100: the stack overflows.
        RuleCase{"OneLineHolds",
                 within100(VStack(Alignment::leading, 0, {box("box", 10, 95), text("t", "ab")})),
                 {{"box", {0, 0, 10, 95}}, {"t", {0, 95, 10, 12}}}},
        // Two wrapping texts share what is left in turn: the less flexible first.
        RuleCase{"TwoTextsShareTheRest",
                 VStack(Alignment::leading, 0,
                        {text("long", "ab cd ef gh ij kl"), text("short", "ab cd ef"),
                         box("box", 10, 50)}),
                 {{"long", {0, 0, 25, 24}}, {"short", {0, 24, 25, 24}}, {"box", {0, 48, 10, 50}}},
                 25,
                 100},
        // In an HStack a text is offered the stack's height: the summary's two lines, cut to one.
        RuleCase{"AcrossAnHStack",
                 HStack(Alignment::center, 5, {box("dot", 7, 7), text("t", "ab cd ef gh")}),
                 {{"dot", {0, 2, 7, 7}}, {"t", {12, 0, 25, 12}}},
                 37,
                 20}),
    support::caseName);

}  // namespace
