// The view builder: localisable keys, groups spliced into stacks, text styles inherited inward.
#include "platform/views/view.h"

#include <gtest/gtest.h>

#include <climits>
#include <ranges>
#include <string>
#include <vector>

namespace {

using namespace platform;

// Lists the direct children alone, so a group left unspliced would show as one entry in place of
// the views it holds.
std::vector<ViewKind> kinds(const View& view) {
  std::vector<ViewKind> out;
  for (const auto& child : view.children) out.push_back(child.kind);
  return out;
}

TEST(LocalizedStringKey, InterpolationBuildsKeyAndText) {
  struct Row {
    LocalizedStringKey key;
    std::string format;
    std::string shown;
  };
  // An int and a long long both add %lld to the key, a std::string adds %@, and literal pieces go
  // in as they are except that a percent sign is doubled. So 60 followed by "%" gives the key
  // "%lld%%" and the text "60%".
  const Row rows[] = {
      {localized("Tháng ", 3, "/", std::string("2025")), "Tháng %lld/%@", "Tháng 3/2025"},
      {localized("quá ", 2LL, " ngày"), "quá %lld ngày", "quá 2 ngày"},
      {localized("hôm nay"), "hôm nay", "hôm nay"},
      {localized("%lld"), "%%lld", "%lld"},
      {localized(3, "/", 5, " · ", 60, "%"), "%lld/%lld · %lld%%", "3/5 · 60%"},
      {localized("+", -4, " việc nữa"), "+%lld việc nữa", "+-4 việc nữa"},
      {localized(LLONG_MIN), "%lld", "-9223372036854775808"},
      {localized(1234567), "%lld", "1234567"},  // never grouped
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.key.key, row.format);
    EXPECT_EQ(row.key.resolved(), row.shown) << row.format;
  }
}

TEST(ViewBuilder, TextsKeepTheirKeyOrNone) {
  // A plain literal is taken verbatim and carries no key; the text below, made from localized
  // pieces, holds both its key and the finished content.
  auto verbatim = Text("T2");
  EXPECT_EQ(verbatim.text.content, "T2");
  EXPECT_FALSE(verbatim.text.key);
  auto formatted = Text(localized("còn ", 1, " ngày"));
  EXPECT_EQ(formatted.text.content, "còn 1 ngày");
  ASSERT_TRUE(formatted.text.key);
  EXPECT_EQ(formatted.text.key->key, "còn %lld ngày");
}

TEST(ViewBuilder, GroupsAreSplicedIntoStacks) {
  // Counts calls of the two builder lambdas below; the one under If(false) would raise it to 2.
  int built = 0;
  auto stack =
      VStack(Alignment::leading, 5,
             {
                 Text("header"),
                 ForEach(std::views::iota(0, 3), [](int i) { return Text(std::to_string(i)); }),
                 If(false,
                    [&] {
                      ++built;
                      return Divider();
                    }),
                 If(true,
                    [&] {
                      ++built;
                      return Spacer(1);
                    }),
                 If(false, Text("then"), Circle().fill(Color::white())),
                 Group({Group({Divider()}), EmptyView()}),
             });
  EXPECT_EQ(built, 1);  // the branch not taken is never built
  using K = ViewKind;
  // Six arguments become seven children: the header gives 1, ForEach 3, the false If without an
  // else 0, the true If a spacer, the If with two views its second one, and the nested groups a
  // divider, since EmptyView adds nothing.
  EXPECT_EQ(kinds(stack),
            (std::vector<K>{K::text, K::text, K::text, K::text, K::spacer, K::circle, K::divider}));
  // The header is child 0 and ForEach fills 1 to 3 in the order of its range, so child 2 is the
  // text made from 1.
  EXPECT_EQ(stack.children[2].text.content, "1");
  EXPECT_EQ(stack.alignment, Alignment::leading);
  EXPECT_EQ(stack.spacing, 5);
  // A spacing that was not given stays unset, which is distinct from a spacing of 0.
  EXPECT_EQ(VStack({}).spacing, std::nullopt);
}

TEST(ViewBuilder, ModifiersOnAGroupApplyToEachView) {
  auto row = HStack(Alignment::center, 0,
                    {
                        ForEach(std::vector<std::string>{"T2", "T3"},
                                [](const std::string& d) { return Text(d); })
                            .frame({.maxWidth = infinity}),
                    });
  // Wrapping the ForEach as a whole would leave a single frame here; two children show that the
  // modifier went to each text.
  ASSERT_EQ(row.children.size(), 2u);
  for (const auto& cell : row.children) {
    EXPECT_EQ(cell.kind, ViewKind::frame);
    EXPECT_EQ(cell.frameSpec.maxWidth, infinity);
    // An assertion that stops the test, since the next line indexes the first child.
    ASSERT_EQ(cell.children.size(), 1u);
    EXPECT_EQ(cell.children[0].kind, ViewKind::text);
  }
}

TEST(ViewBuilder, TextStylesReachInnerTextsThatDidNotSetThem) {
  const auto red = Color::rgb8(220, 38, 38);
  const auto green = Color::rgb8(5, 150, 105);
  auto body =
      VStack(
          {
              Text("own").font(12, FontWeight::bold).foregroundColor(green).lineLimit(std::nullopt),
              Text("inherits").padding(2),
          })
          .font(10)
          .foregroundColor(red)
          .lineLimit(2)
          .minimumScaleFactor(0.8);
  // The style modifiers on the stack add no wrapper: they write into the texts below, so body is
  // still the stack and its first child is the text itself.
  const auto& own = body.children[0].text;
  EXPECT_EQ(own.font, (Font{12, FontWeight::bold}));
  EXPECT_EQ(own.color, green);
  ASSERT_TRUE(own.lineLimit);
  // The outer optional tells whether a limit was set at all, the inner one what it is. Setting
  // nullopt fills the outer one, so the stack's limit of 2 does not replace it.
  EXPECT_EQ(*own.lineLimit, std::nullopt);  // explicitly unlimited stays unlimited
  EXPECT_EQ(own.minimumScaleFactor, 0.8);
  // Padding wraps its text, so the text is one level further down; the stack's styles must pass
  // through that wrapper to reach it.
  const auto& inherits = body.children[1].children[0].text;
  EXPECT_EQ(inherits.font, (Font{10, FontWeight::regular}));
  EXPECT_EQ(inherits.color, red);
  EXPECT_EQ(inherits.lineLimit, std::optional<std::optional<int>>(2));
}

TEST(ViewBuilder, ModifiersWrapInOrder) {
  auto cell = Text("7").frame(25, 25).background(Color::white()).clipShape(Circle());
  using K = ViewKind;
  std::vector<K> chain;
  // Follows the first child from the outermost wrapper down to the text. The test for no children
  // has to come before the step, because front() on an empty vector is undefined.
  for (const View* v = &cell;; v = &v->children.front()) {
    chain.push_back(v->kind);
    if (v->children.empty()) break;
  }
  EXPECT_EQ(chain, (std::vector<K>{K::clip, K::background, K::frame, K::text}));
  EXPECT_EQ(cell.children[0].fill, Color::white());
  // Cell is the clip, its child the background and the next one the frame, which holds the fixed
  // size and leaves the other fields at their defaults.
  EXPECT_EQ(cell.children[0].children[0].frameSpec, (FrameSpec{.width = 25, .height = 25}));

  // With no URL the modifier adds no wrapper, so the result equals the bare text.
  EXPECT_EQ(Text("x").widgetURL(std::nullopt), Text("x"));
  auto linked = Text("x").widgetURL("tazu://calendar");
  EXPECT_EQ(linked.kind, K::widgetURL);
  EXPECT_EQ(linked.url, "tazu://calendar");
}

// A modifier on a named view copies it; on a temporary, or a view moved from, it takes it over.
// Either way the result is the same tree, and a named view is left as it was.
TEST(ViewBuilder, ModifiersLeaveNamedViewsAsTheyWere) {
  const View label = Text("Tháng 3/2025").font(13, FontWeight::bold);
  const View stack = VStack(Alignment::leading, 2, {label, Spacer(1)});
  // A copy, so that the move below empties this one and leaves stack to be compared.
  View movable = stack;

  const View framed = stack.frame({.maxWidth = infinity}).foregroundColor(Color::white());
  const View framedFromMove =
      std::move(movable).frame({.maxWidth = infinity}).foregroundColor(Color::white());
  EXPECT_EQ(framedFromMove, framed);
  EXPECT_EQ(stack, VStack(Alignment::leading, 2,
                          {Text("Tháng 3/2025").font(13, FontWeight::bold), Spacer(1)}));
  // The stack holds its own copy of label, so the colour given to the framed tree must not show
  // here.
  EXPECT_EQ(label.text.color, std::nullopt);
  // The frame is the root, the stack its child and the label the stack's first child.
  EXPECT_EQ(framed.children[0].children[0].text.color, Color::white());

  // A braced list and a vector of the same views make the same stack.
  std::vector<View> children{label, Spacer(1)};
  EXPECT_EQ(VStack(Alignment::leading, 2, std::move(children)), stack);
}

TEST(Alignment, Names) {
  EXPECT_EQ(name(Alignment::topLeading), "topLeading");
  EXPECT_EQ(name(Alignment::center), "center");
  EXPECT_EQ(name(Alignment::leading), "leading");
  EXPECT_EQ(name(Alignment::bottomTrailing), "bottomTrailing");
  EXPECT_EQ(name(Alignment::top), "top");
}

}  // namespace
