// The host's rendering pass: sizes, both framing paths, the tap link, overflow and the tree JSON.
#include "platform/views/widget_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appearance/background.h"
#include "platform/views/fixed_text_measurer.h"
#include "support/names.h"
#include "support/views.h"

namespace {

using namespace platform;
using WF = WidgetFamily;

// A stand-in for the extension's entry: the host never looks inside it.
struct Entry {
  // Some contents print this as their text, so its length sets the width the tests expect.
  std::string label;
};

// Gives widths that can be worked out by hand, whatever fonts are installed: a character is half
// the font size wide, so "ab" at size 10 is 10 points and ten characters at size 11 are 55.
const FixedTextMeasurer measurer;

// Content lambdas often capture locals of the test by reference. The configuration must therefore
// be rendered before those locals go out of scope.
WidgetConfiguration<Entry> configuration(
    std::function<View(const Entry&, const Environment&)> content,
    std::vector<WidgetFamily> families = {WF::systemSmall, WF::systemMedium, WF::systemLarge}) {
  return WidgetConfiguration<Entry>{.kind = "TestWidget",
                                    .displayName = "Test",
                                    .description = "A widget for tests.",
                                    .supportedFamilies = std::move(families),
                                    .content = std::move(content)};
}

// The default entry is two characters long, which the framing test counts on for its stack width
// of 10.
RenderedWidget renderOk(const WidgetConfiguration<Entry>& config, const RenderRequest& request,
                        const Entry& entry = {"ab"}) {
  auto result = render(config, entry, request, measurer);
  // Records the host's message first. If the result is an error, the `std::get` below throws and
  // ends the test, and without this line the reason would be lost.
  if (auto* error = std::get_if<RenderError>(&result)) ADD_FAILURE() << error->message;
  return std::get<RenderedWidget>(std::move(result));
}

// The same family has a different size on each class of screen, for example large is 338 by 354 on
// 390x844 and 292 by 311 on 320x568.
TEST(WidgetSizes, ByFamilyAndScreen) {
  struct Row {
    Screen screen;
    WidgetFamily family;
    Size size;
  };
  const Row rows[] = {
      {{390, 844}, WF::systemSmall, {158, 158}},  {{390, 844}, WF::systemMedium, {338, 158}},
      {{390, 844}, WF::systemLarge, {338, 354}},  {{430, 932}, WF::systemLarge, {364, 382}},
      {{414, 736}, WF::systemMedium, {348, 157}}, {{320, 568}, WF::systemLarge, {292, 311}},
      {{320, 568}, WF::systemSmall, {141, 141}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(widgetSize(row.family, row.screen), row.size) << row.screen.text();
  }
  // A screen one point wider than a known one gets no size at all; there is no fallback to the
  // nearest.
  EXPECT_EQ(widgetSize(WF::systemSmall, {391, 844}), std::nullopt);
  EXPECT_EQ(knownScreens().size(), 10u);
}

// The whole string must have the form width, lower-case `x`, height, and the pair must also be in
// the table. `390x845` passes the first test and fails the second; a missing number, a third
// number, a sign or a capital `X` fails the first.
TEST(Screen, ParsesOnlyKnownScreens) {
  EXPECT_EQ(Screen::parse("390x844"), (Screen{390, 844}));
  EXPECT_EQ(Screen::parse("320x568"), (Screen{320, 568}));
  for (const char* bad : {"390x845", "390", "x844", "390x844x2", "-390x844", "390X844", ""}) {
    EXPECT_EQ(Screen::parse(bad), std::nullopt) << bad;
  }
}

// ---- Framing

struct FramingCase {
  // Becomes the name of the test case, so it may hold only letters, digits and underscores.
  std::string name;
  SystemVersion os;
  EdgeInsets ios15Padding;
  // From 17.0 the system's margins of 16 points are taken off first: 338 - 32 = 306 and 158 - 32 =
  // 126. Before that the root covers the whole 338 by 158.
  Rect root;                  // the root's frame: the content area, or the whole widget
  double contentX, contentY;  // where the content's stack starts
  bool containerBackground;   // the colour is the widget's container background
};

// GoogleTest finds this by its name and argument and prints the case's name; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class Framing : public testing::TestWithParam<FramingCase> {};

// A medium widget (338 × 158) whose content is far smaller than the widget.
TEST_P(Framing, PaddingMarginsAndBackground) {
  const auto& c = GetParam();
  const Color dark = Color::rgb8(15, 23, 42);
  // `c` and `dark` are captured by reference; both live until the end of the test, after the
  // render below.
  auto config = configuration([&](const Entry& entry, const Environment& environment) {
    auto content = VStack(Alignment::leading, 6, {Text(entry.label).font(10), Spacer(2)});
    // The same call takes both paths. From 17.0 the colour becomes the container background and
    // `ios15Padding` has no effect; before that the padding is applied and the colour is an
    // ordinary background around it.
    return tazu::tazuWidgetBackground(
        content, c.ios15Padding, [&] { return dark; }, environment);
  });
  auto widget = renderOk(config, {.family = WF::systemMedium, .systemVersion = c.os});
  EXPECT_EQ(widget.root.frame, c.root);
  const auto* stack = viewtest::find(widget.root, NodeType::vstack);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->frame.x, c.contentX);
  EXPECT_EQ(stack->frame.y, c.contentY);
  // "ab" at size 10 is 10 points wide. A stack stretched to the frame would show 306 or more here.
  EXPECT_EQ(stack->frame.width, 10);  // the content keeps its own size, top-leading
  const auto* padding = viewtest::find(widget.root, NodeType::padding);
  const auto* background = viewtest::find(widget.root, NodeType::background);
  // The two paths exclude each other: a widget with both a container background and the old
  // padding would be inset twice.
  if (c.containerBackground) {
    EXPECT_EQ(widget.containerBackground, dark);
    EXPECT_EQ(widget.root.type, NodeType::containerBackground);
    // A padding node left in the tree would add to the system's own margins.
    EXPECT_EQ(padding, nullptr);
    EXPECT_EQ(background, nullptr);
  } else {
    EXPECT_EQ(widget.containerBackground, std::nullopt);
    EXPECT_EQ(widget.root.type, NodeType::background);
    // The background is the root and lies outside the padding, so the colour reaches the widget's
    // edges and not just the content.
    EXPECT_EQ(widget.root.fill, dark);  // the padded margin shows the colour too
    ASSERT_NE(padding, nullptr);
    EXPECT_EQ(padding->insets, c.ios15Padding);
  }
  const auto* frame = viewtest::find(widget.root, NodeType::frame);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->frame, c.root);  // the full-size frame fills what it is offered
  // Without this alignment the small content would be centred in the full-size frame instead of
  // starting at its top-left corner.
  EXPECT_EQ(frame->alignment, Alignment::topLeading);
  EXPECT_EQ(widget.overflow, std::nullopt);
}

// The order is top, leading, bottom, trailing: with these values the content starts at x 12 and y
// 8. The two different numbers would reveal a mix-up that equal insets hide.
const EdgeInsets calendarPadding{8, 12, 8, 12};
const EdgeInsets planPadding{12, 12, 12, 12};

// 17.0 itself is listed because it is the first version on the new path. The calendar's and the
// plans' paddings give different starting points before 17.0 (y 8 and y 12) and the same one from
// then on (16, 16).
INSTANTIATE_TEST_SUITE_P(
    Versions, Framing,
    testing::Values(
        FramingCase{"Os18", {18, 0}, calendarPadding, {16, 16, 306, 126}, 16, 16, true},
        FramingCase{"Os17Exactly", {17, 0}, planPadding, {16, 16, 306, 126}, 16, 16, true},
        FramingCase{"Os16_4Calendar", {16, 4}, calendarPadding, {0, 0, 338, 158}, 12, 8, false},
        FramingCase{"Os16_4Plan", {16, 4}, planPadding, {0, 0, 338, 158}, 12, 12, false},
        FramingCase{"Os15_2Oldest", {15, 2}, planPadding, {0, 0, 338, 158}, 12, 12, false}),
    support::caseName);

// Uses the modifier directly, without `tazuWidgetBackground`, so this is the host's own rule:
// before 17.0 the colour is dropped and not drawn in another way.
TEST(Framing, ContainerBackgroundIsIgnoredBefore17) {
  auto config = configuration([](const Entry&, const Environment&) {
    return Text("x").containerBackground(Color::white());
  });
  EXPECT_EQ(renderOk(config, {.systemVersion = {16, 4}}).containerBackground, std::nullopt);
  EXPECT_EQ(renderOk(config, {.systemVersion = {17, 0}}).containerBackground, Color::white());
}

// The content stores the environment it was given in a local of the test, so the checks see what
// the content saw and not merely what was requested.
TEST(Host, EnvironmentReachesTheContent) {
  Environment seen;
  auto config = configuration([&](const Entry&, const Environment& environment) {
    seen = environment;
    return Text("x");
  });
  auto widget = renderOk(config, {.family = WF::systemLarge,
                                  .colorScheme = ColorScheme::dark,
                                  .systemVersion = {16, 4},
                                  .screen = {430, 932}});
  EXPECT_EQ(seen.widgetFamily, WF::systemLarge);
  EXPECT_EQ(seen.colorScheme, ColorScheme::dark);
  EXPECT_EQ(seen.systemVersion, (SystemVersion{16, 4}));
  EXPECT_EQ(widget.size, (Size{364, 382}));
  // The text sets no colour, so it takes the scheme's primary one. The light scheme gives black,
  // as the tree JSON test shows.
  EXPECT_EQ(widget.root.text.color, Color::white());  // the dark scheme's primary colour
}

// ---- The tap link

TEST(Host, OutermostWidgetURLIsKeptWithAWarning) {
  // Three links compete: one around the stack and two inside it. The outer one wins, although the
  // inner ones are closer to the text.
  auto config = configuration([](const Entry&, const Environment&) {
    return VStack({Text("a").widgetURL("tazu://inner"), Text("b").widgetURL("tazu://second")})
        .widgetURL("tazu://calendar");
  });
  auto widget = renderOk(config, {});
  EXPECT_EQ(widget.url, "tazu://calendar");
  // Both dropped links share one warning, listed in the order they stand in the tree. It also
  // names the widget and the family, so the source can be found.
  ASSERT_EQ(widget.warnings.size(), 1u);
  EXPECT_NE(widget.warnings[0].find("\"tazu://inner\", \"tazu://second\""), std::string::npos)
      << widget.warnings[0];
  EXPECT_NE(widget.warnings[0].find("TestWidget systemSmall"), std::string::npos);
}

// One link gives no warning, and no link gives an empty `url` and not an empty string.
TEST(Host, OneLinkOrNone) {
  auto linked = configuration(
      [](const Entry&, const Environment&) { return Text("a").widgetURL("tazu://ke-hoach-tuan"); });
  auto one = renderOk(linked, {});
  EXPECT_EQ(one.url, "tazu://ke-hoach-tuan");
  EXPECT_TRUE(one.warnings.empty());
  auto plain = configuration([](const Entry&, const Environment&) { return Text("a"); });
  EXPECT_EQ(renderOk(plain, {}).url, std::nullopt);
}

// ---- Overflow

struct OverflowCase {
  std::string name;
  SystemVersion os;
  double contentHeight;
  // Empty when the content fits. Otherwise both axes are given, with 0 for the one that fits.
  std::optional<Size> overflow;
};

// As with the framing cases, this makes a failure show the case's name.
void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }

class Overflow : public testing::TestWithParam<OverflowCase> {};

// A small widget (158 × 158): 126 high inside the margins from 17.0, 134 inside the old padding.
TEST_P(Overflow, IsHowFarTheContentReachesPastItsSpace) {
  const auto& c = GetParam();
  // The stack holds one block with a fixed size, so its height is exactly `contentHeight` and does
  // not give way to the space offered. The width of 50 fits in both layouts.
  auto config = configuration([&](const Entry&, const Environment& environment) {
    auto content =
        VStack(Alignment::leading, 0,
               {ColorView(Color::white()).frame({.width = 50, .height = c.contentHeight})});
    // With 12 points on each side, 158 - 24 = 134 points of height remain before 17.0; from then
    // on the system's margins leave 158 - 32 = 126.
    return tazu::tazuWidgetBackground(
        content, {12, 12, 12, 12}, [] { return Color::black(); }, environment);
  });
  auto widget = renderOk(config, {.systemVersion = c.os});
  EXPECT_EQ(widget.overflow, c.overflow);
}

// Space around the content counts differently on the two paths. From 17.0 the margins can be used
// up: 150 in 126 reaches 12 into each margin of 16 and still fits. Before 17.0 the padding belongs
// to the content: 136 + 24 = 160 against 158, which is 2 too many.
INSTANTIATE_TEST_SUITE_P(
    Heights, Overflow,
    testing::Values(
        OverflowCase{"FitsExactlyWithMargins", {18, 0}, 126, std::nullopt},
        // Centred on the content area: 37 into each margin, 21 past each edge of the widget.
        OverflowCase{"TallerThanTheMargins", {18, 0}, 200, Size{0, 42}},
        // Reaching into the margins is drawn whole: nothing is cut off.
        OverflowCase{"IntoTheMarginsOnly", {18, 0}, 150, std::nullopt},
        OverflowCase{"FitsExactlyInThePadding", {16, 4}, 134, std::nullopt},
        OverflowCase{"TallerThanThePadding", {16, 4}, 136, Size{0, 2}}),
    support::caseName);

TEST(Overflow, WidthAndHeightTogether) {
  // Two blocks of 100 side by side without spacing are 200 wide, and the taller one is 200 high.
  // Against 158 by 158 that is 42 too many both ways. On 16.4 there are no margins to take up a
  // part of it.
  auto config = configuration([](const Entry&, const Environment&) {
    return HStack(
        Alignment::center, 0,
        {ColorView(Color::white()).frame(100, 10), ColorView(Color::white()).frame(100, 200)});
  });
  auto widget = renderOk(config, {.systemVersion = {16, 4}});
  EXPECT_EQ(widget.overflow, (Size{42, 42}));
  EXPECT_NE(treeJson(widget).find(R"("url":null,"overflow":{"width":42,"height":42},"root":)"),
            std::string::npos);
  // The message names both axes here because both overflow, and it starts with the widget and the
  // family like the link warning.
  EXPECT_EQ(overflowMessage(widget),
            "TestWidget systemSmall: content overflows its widget by 42 points in width and 42 in "
            "height");
}

TEST(Overflow, AFixedFrameHidesNoOverflowingChild) {
  // The frame itself fits; what it lets overflow still reaches past the widget.
  auto config = configuration([](const Entry&, const Environment&) {
    // The outer frame reports 100, but the inner block stays 200 wide and is centred in it. It
    // reaches 21 points past each side of the 158-point widget, 42 together.
    return ColorView(Color::white()).frame(200, 10).frame(100, 10);
  });
  auto widget = renderOk(config, {.systemVersion = {16, 4}});
  EXPECT_EQ(widget.overflow, (Size{42, 0}));
}

// ---- Errors

TEST(Host, RefusesWhatItCannotRender) {
  // Offers no small family, so the first row is refused for the family alone. The other rows ask
  // for medium, so that the screen or the scale is what stops them.
  auto plan = configuration([](const Entry&, const Environment&) { return Text("x"); },
                            {WF::systemMedium, WF::systemLarge});
  struct Row {
    RenderRequest request;
    std::string message;
  };
  const Row rows[] = {
      {{.family = WF::systemSmall}, "TestWidget does not offer systemSmall"},
      {{.family = WF::systemMedium, .screen = {391, 844}},
       "no widget sizes are known for the screen 391x844"},
      {{.family = WF::systemMedium, .pixelScale = 0},
       "the render scale must lie between 1 and 8, not 0"},
  };
  // The messages are compared whole, since they are what the caller gets in place of a widget.
  for (const auto& row : rows) {
    auto result = render(plan, Entry{}, row.request, measurer);
    // Has to stop the test on failure: `std::get` would throw if the render had succeeded.
    ASSERT_TRUE(std::holds_alternative<RenderError>(result)) << row.message;
    EXPECT_EQ(std::get<RenderError>(result).message, row.message);
  }
  // The explicit return type is needed. A lambda that only throws is deduced to return `void` and
  // would not fit a function that returns a `View`. An exception from the content must come back
  // as an error with the widget's kind in front, and not leave `render`.
  auto throwing = configuration(
      [](const Entry&, const Environment&) -> View { throw std::runtime_error("boom"); });
  auto result = render(throwing, Entry{}, {}, measurer);
  ASSERT_TRUE(std::holds_alternative<RenderError>(result));
  EXPECT_EQ(std::get<RenderError>(result).message, "TestWidget: boom");
}

// ---- Tree JSON

TEST(TreeJson, PrintsEveryNodeTypeInItsFormat) {
  // The content is chosen so that both set and unset values are printed: a stack with a spacing
  // and one without, a spacer with a minimum and one without, an opaque, a half-transparent and a
  // clear fill.
  auto config = configuration([](const Entry& entry, const Environment& environment) {
    // In the row, the circle of 7 is centred in a height of 13, so y is 8 + 3 = 11. The unset
    // spacing becomes 8, which puts the text at 12 + 7 + 8 = 27. It is 55 wide, so the spacer
    // starts at 82 and takes the 64 points left up to 146, with no further gap around it.
    auto content = VStack(
        Alignment::leading, 4,
        {
            HStack(Alignment::center, std::nullopt,
                   {
                       Circle().fill(Color::rgb8(220, 38, 38)).frame(7, 7),
                       Text(localized("còn ", 2, " ngày"))
                           .font(11, FontWeight::semibold)
                           .foregroundColor(Color::rgb8(5, 150, 105)),
                       Spacer(0),
                   }),
            Divider(),
            Text(entry.label)
                .font(10)
                .lineLimit(1)
                .minimumScaleFactor(0.5)
                .frame(20, 12)
                .background(Color::clear())
                .clipShape(Circle()),
            ColorView(Color::rgb8(255, 255, 255, 0.5)).frame({.height = 2, .maxWidth = infinity}),
            Spacer(),
        });
    // On 16.4 this wraps the content in padding, frame and background. The link is added last and
    // so becomes the root of the tree.
    return tazu::tazuWidgetBackground(
               content, {8, 12, 8, 12}, [] { return Color::white(); }, environment)
        .widgetURL("tazu://calendar");
  });
  // The quotation marks test the escaping in the JSON. The label's 13 characters need 65 points at
  // size 10 and still 32.5 at the smallest scale of 0.5, more than the 20 of the frame. So it is
  // scaled to 0.5 and also cut, and `content` keeps the whole string. The five characters left
  // need 12.5 points, which is printed as 12.6667, the next third of a point.
  auto widget = renderOk(config, {.systemVersion = {16, 4}}, Entry{"\"ab\" cdefghij"});
  // Positions fall on thirds of a point, the size of a pixel here, hence the divider's height of
  // 0.3333. Going down with a spacing of 4: the row ends at 21, the divider is at 25, the clipped
  // label at 29.3333, the colour at 45.3333 and the last spacer at 51.3333. That spacer takes what
  // is left up to 150, which is 98.6667. Numbers are printed with at most four decimals.
  EXPECT_EQ(
      treeJson(widget),
      R"json({"widget":"TestWidget","family":"systemSmall","colorScheme":"light","os":"16.4","size":{"width":158,"height":158},"url":"tazu://calendar","overflow":null,"root":)json"
      R"json({"type":"widgetURL","frame":{"x":0,"y":0,"width":158,"height":158},"url":"tazu://calendar","children":[)json"
      R"json({"type":"background","frame":{"x":0,"y":0,"width":158,"height":158},"fill":"#ffffff","children":[)json"
      R"json({"type":"frame","frame":{"x":0,"y":0,"width":158,"height":158},"width":null,"height":null,"minWidth":null,"idealWidth":null,"maxWidth":"infinity","minHeight":null,"idealHeight":null,"maxHeight":"infinity","alignment":"topLeading","children":[)json"
      R"json({"type":"padding","frame":{"x":0,"y":0,"width":158,"height":158},"insets":[8,12,8,12],"children":[)json"
      R"json({"type":"vstack","frame":{"x":12,"y":8,"width":134,"height":142},"alignment":"leading","spacing":4,"children":[)json"
      R"json({"type":"hstack","frame":{"x":12,"y":8,"width":134,"height":13},"alignment":"center","spacing":null,"children":[)json"
      R"json({"type":"frame","frame":{"x":12,"y":11,"width":7,"height":7},"width":7,"height":7,"minWidth":null,"idealWidth":null,"maxWidth":null,"minHeight":null,"idealHeight":null,"maxHeight":null,"alignment":"center","children":[)json"
      R"json({"type":"circle","frame":{"x":12,"y":11,"width":7,"height":7},"fill":"#dc2626"}]},)json"
      R"json({"type":"text","frame":{"x":27,"y":8,"width":55,"height":13},"text":"còn 2 ngày","font":{"size":11,"weight":"semibold"},"color":"#059669","lineLimit":null,"minimumScaleFactor":1,"scale":1,"truncated":false},)json"
      R"json({"type":"spacer","frame":{"x":82,"y":14.6667,"width":64,"height":0},"minLength":0}]},)json"
      R"json({"type":"divider","frame":{"x":12,"y":25,"width":134,"height":0.3333}},)json"
      R"json({"type":"clip","frame":{"x":12,"y":29.3333,"width":20,"height":12},"children":[)json"
      R"json({"type":"background","frame":{"x":12,"y":29.3333,"width":20,"height":12},"fill":"clear","children":[)json"
      R"json({"type":"frame","frame":{"x":12,"y":29.3333,"width":20,"height":12},"width":20,"height":12,"minWidth":null,"idealWidth":null,"maxWidth":null,"minHeight":null,"idealHeight":null,"maxHeight":null,"alignment":"center","children":[)json"
      R"json({"type":"text","frame":{"x":15.6667,"y":32.3333,"width":12.6667,"height":6},"text":"\"ab\"…","content":"\"ab\" cdefghij","font":{"size":10,"weight":"regular"},"color":"#000000","lineLimit":1,"minimumScaleFactor":0.5,"scale":0.5,"truncated":true}]}]}]},)json"
      R"json({"type":"frame","frame":{"x":12,"y":45.3333,"width":134,"height":2},"width":null,"height":2,"minWidth":null,"idealWidth":null,"maxWidth":"infinity","minHeight":null,"idealHeight":null,"maxHeight":null,"alignment":"center","children":[)json"
      R"json({"type":"color","frame":{"x":12,"y":45.3333,"width":134,"height":2},"fill":"#ffffff80"}]},)json"
      R"json({"type":"spacer","frame":{"x":12,"y":51.3333,"width":0,"height":98.6667},"minLength":null}]}]}]}]}]}})json");
}

}  // namespace
