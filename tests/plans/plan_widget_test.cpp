// The plan widgets' tree: header, row limit, overflow and progress lines, empty text, status
// message, done marks, the three kinds, theme and framing.
#include "plans/plan_widget_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "appearance/palette.h"
#include "support/names.h"
#include "support/widgets.h"

namespace {

using platform::Color;
using platform::LayoutNode;
using platform::NodeType;
using platform::WidgetFamily;
using tazu::PlanKind;
using enum platform::FontWeight;
using namespace widgettest;

// Builds the view for one kind and has `host` lay it out under the given appearance. The lambda
// refers to the local `view`, which lives until `host` has returned.
platform::RenderedWidget plan(const tazu::TazuEntry& entry, PlanKind kind = PlanKind::week,
                              const Appearance& a = {}) {
  const tazu::PlanWidgetView view{entry, kind};
  return host(
      "TazuPlanWidget", [&](const platform::Environment& env) { return view.body(env); }, a);
}

// What the outer stack holds, one word per child: "header", "text:…", "spacer:2".
std::vector<std::string> outline(const LayoutNode& root) {
  // Looks at direct children only, so the header's own texts do not appear. Each word keeps just
  // enough to compare order and content; fonts and colours are checked in tests of their own.
  std::vector<std::string> out;
  for (const LayoutNode& child : outerStack(root).children) {
    switch (child.type) {
      case NodeType::hstack: out.push_back("header"); break;
      case NodeType::text: out.push_back("text:" + child.text.content); break;
      case NodeType::spacer:
        // The minimum length is cut to a whole number, so 2.0 reads "spacer:2"; a spacer without
        // one reads "spacer:none".
        out.push_back("spacer:" +
                      (child.minLength ? std::to_string(int(*child.minLength)) : "none"));
        break;
      // Any other node type is listed by its name, so an unexpected child shows up in the failed
      // comparison instead of vanishing.
      default: out.push_back(std::string(platform::name(child.type)));
    }
  }
  return out;
}

// A weekly section of `rows` open rows "R1", "R2", … and the given counts.
std::string weekSection(int rows, long long overflow, long long done = 0, long long total = 0,
                        long long pct = 0, std::string periodLabel = "Tuần 10") {
  // The label is pasted into the JSON as it stands, so it must hold no quote or backslash. The
  // rows all share the id "r" and are told apart by title.
  std::string json = R"({"plans": {"week": {"periodLabel": ")" + periodLabel + R"(", "rows": [)";
  for (int i = 1; i <= rows; ++i) {
    json +=
        std::string(i > 1 ? "," : "") + R"({"id": "r", "title": "R)" + std::to_string(i) + R"("})";
  }
  // The counts are written independently of the rows, which lets a case give an overflow or total
  // that does not agree with them.
  json += "], \"overflow\": " + std::to_string(overflow) +
          ", \"doneCount\": " + std::to_string(done) + ", \"total\": " + std::to_string(total) +
          ", \"pct\": " + std::to_string(pct) + R"(, "emptyText": "Không có kế hoạch tuần"}}})";
  return json;
}

// The outline of the first `n` rows that weekSection writes: they have neither a done flag nor a
// sub, hence the open mark and the bare title.
std::vector<std::string> rowLines(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("text:○ R" + std::to_string(i));
  return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- Rows, overflow and progress -----------------------------------------------------------

struct SectionCase {
  std::string name;
  WidgetFamily family;
  std::string json;
  std::vector<std::string> outline;
};

// Each case is a whole section and the full list of children expected, so an extra or misplaced
// line fails as surely as a missing one.
class PlanSection : public testing::TestWithParam<SectionCase> {};

TEST_P(PlanSection, ChildrenOfTheOuterStack) {
  const auto& c = GetParam();
  EXPECT_EQ(outline(plan(entryWith(c.json), PlanKind::week, {.family = c.family}).root), c.outline);
}

// Six rows on medium show four and, with an overflow of 0, no line tells of the two cut. An
// overflow of -3 shows no line either, nor does 4 when there are no rows. Progress depends on the
// total: 0 hides it even with 5 done and 100 percent, while a total of 3 shows it under the empty
// text.
INSTANTIATE_TEST_SUITE_P(
    Sections, PlanSection,
    testing::Values(
        // The limit cuts rows without counting them; only the snapshot's overflow is shown.
        SectionCase{"largeCutsAtNine", WidgetFamily::systemLarge, weekSection(12, 5, 4, 17, 23),
                    concat(concat({"header"}, rowLines(9)),
                           {"text:+5 việc nữa", "spacer:2", "text:4/17 · 23%"})},
        SectionCase{"mediumCutsAtFour", WidgetFamily::systemMedium, weekSection(6, 0, 1, 6, 16),
                    concat(concat({"header"}, rowLines(4)), {"spacer:2", "text:1/6 · 16%"})},
        SectionCase{"negativeOverflow", WidgetFamily::systemMedium, weekSection(2, -3, 0, 2, 0),
                    concat(concat({"header"}, rowLines(2)), {"spacer:2", "text:0/2 · 0%"})},
        SectionCase{"noTotalNoProgress", WidgetFamily::systemMedium, weekSection(1, 0, 5, 0, 100),
                    concat(concat({"header"}, rowLines(1)), {"spacer:2"})},
        SectionCase{"emptyRows",
                    WidgetFamily::systemLarge,
                    weekSection(0, 4, 0, 0, 0),
                    {"header", "text:Không có kế hoạch tuần", "spacer:2"}},
        SectionCase{"emptyRowsWithTotal",
                    WidgetFamily::systemLarge,
                    weekSection(0, 0, 1, 3, 33),
                    {"header", "text:Không có kế hoạch tuần", "spacer:2", "text:1/3 · 33%"}}),
    support::caseName);

// Uses a section that has every kind of line: the header is child 0, nine rows follow, then the
// overflow, the spacer and the progress line.
TEST(PlanWidget, TextStylesOfEveryLine) {
  const auto widget = plan(entryWith(weekSection(12, 5, 4, 17, 23)), PlanKind::week,
                           {.family = WidgetFamily::systemLarge});
  const LayoutNode& stack = outerStack(widget.root);
  EXPECT_EQ(stack.spacing, 6);
  EXPECT_EQ(stack.alignment.horizontal, platform::HorizontalAlignment::leading);
  const LayoutNode& header = stack.children[0];
  EXPECT_EQ(header.spacing, 6);
  // Title, spacer and period label; the asserted count keeps the indexing below in range.
  ASSERT_EQ(header.children.size(), 3u);
  EXPECT_EQ(header.children[0].text.content, "Kế hoạch tuần");
  EXPECT_EQ(header.children[0].text.font, (platform::Font{15, bold}));
  EXPECT_EQ(header.children[0].text.color, tazu::tazuGreen());
  EXPECT_EQ(header.children[1].minLength, std::nullopt);
  EXPECT_EQ(header.children[2].text.content, "Tuần 10");
  EXPECT_EQ(header.children[2].text.font, (platform::Font{11, semibold}));
  EXPECT_EQ(header.children[2].text.color, tazu::tazuMutedLight());

  const auto& row = stack.children[1].text;
  EXPECT_EQ(row.font, (platform::Font{13, semibold}));
  EXPECT_EQ(row.lineLimit, 1);
  const auto& overflow = findText(widget.root, "+5 việc nữa")->text;
  EXPECT_EQ(overflow.font, (platform::Font{11, semibold}));
  EXPECT_EQ(overflow.color, tazu::tazuMutedLight());
  // Unlike a row, which is held to one line, the overflow line sets no limit.
  EXPECT_EQ(overflow.lineLimit, std::nullopt);
  const auto& progress = findText(widget.root, "4/17 · 23%")->text;
  EXPECT_EQ(progress.font, (platform::Font{11, semibold}));
  EXPECT_EQ(progress.color, tazu::tazuTextLight());

  // The empty text takes the place of the rows, so it needs a section without any.
  const auto empty = plan(entryWith(weekSection(0, 0)));
  const auto& text = findText(empty.root, "Không có kế hoạch tuần")->text;
  EXPECT_EQ(text.font, (platform::Font{12, regular}));
  EXPECT_EQ(text.color, tazu::tazuMutedLight());
  EXPECT_EQ(text.lineLimit, 3);
}

// A done row gets the tick and the muted colour, an open one the circle and the text colour. The
// separator is left out when the sub is empty or missing.
TEST(PlanWidget, RowMarksSeparatorAndDoneColour) {
  const auto entry = entryWith(R"({"plans": {
      "week": {"rows": [{"title": "Họp giao ban", "done": true, "sub": "Thứ Hai"},
                        {"title": "Cập nhật sổ", "done": false, "sub": ""},
                        {"title": "Không sub", "done": true}]},
      "month": {"rows": [{"title": "Số hóa", "sub": "Kho 2", "progress": 60},
                         {"title": "Rà soát", "progress": 0}]},
      "sudden": {"rows": [{"title": "Đón đoàn", "time": "14:30"}]}}})");
  const auto week = plan(entry, PlanKind::week);
  // Child 0 is the header, so the rows start at 1.
  const auto& stack = outerStack(week.root);
  EXPECT_EQ(stack.children[1].text.content, "✓ Họp giao ban · Thứ Hai");
  EXPECT_EQ(stack.children[1].text.color, tazu::tazuMutedLight());
  EXPECT_EQ(stack.children[2].text.content, "○ Cập nhật sổ");
  EXPECT_EQ(stack.children[2].text.color, tazu::tazuTextLight());
  EXPECT_EQ(stack.children[3].text.content, "✓ Không sub");
  // A month row's sub already holds its percentage, so "Kho 2" and 60 add two separators to the
  // line, and a progress of 0 still shows. With no total in the section, no progress line follows.
  EXPECT_EQ(
      texts(plan(entry, PlanKind::month).root),
      (std::vector<std::string>{"Kế hoạch tháng", "○ Số hóa · Kho 2 · 60%", "○ Rà soát · 0%"}));
  EXPECT_EQ(texts(plan(entry, PlanKind::sudden).root),
            (std::vector<std::string>{"Kế hoạch đột xuất", "○ Đón đoàn · 14:30"}));
}

// The title and the spacer remain; an empty label adds no third child to the header.
TEST(PlanWidget, AnEmptyPeriodLabelLeavesTheTitleAlone) {
  const auto widget = plan(entryWith(weekSection(1, 0, 0, 0, 0, "")));
  ASSERT_EQ(outerStack(widget.root).children[0].children.size(), 2u);
}

// --- Status message ------------------------------------------------------------------------

struct StatusCase {
  std::string name;
  tazu::TazuEntry (*entry)();  // made in the test, never during static initialisation
  PlanKind kind;
  std::string shown;
};

// Cases in which there is no section to show for the requested kind, whether the snapshot, its
// plans or just that section is absent.
class PlanStatus : public testing::TestWithParam<StatusCase> {};

// The title stays, and the message is the one line between it and the spacer: no overflow or
// progress line is left. It has the same style as the empty text.
TEST_P(PlanStatus, TakesThePlaceOfTheSection) {
  const auto& c = GetParam();
  const auto widget = plan(c.entry(), c.kind, {.family = WidgetFamily::systemLarge});
  EXPECT_EQ(outline(widget.root),
            (std::vector<std::string>{"header", "text:" + c.shown, "spacer:2"}));
  EXPECT_EQ(outerStack(widget.root).children[0].children.size(), 2u);  // no period label
  const auto& text = outerStack(widget.root).children[1].text;
  EXPECT_EQ(text.font, (platform::Font{12, regular}));
  EXPECT_EQ(text.color, tazu::tazuMutedLight());
  EXPECT_EQ(text.lineLimit, 3);
}

// A message that is present is shown as it is, even when empty; the request to open the app stands
// in when there is none. The last case has a week section but asks for month, which must not
// borrow it.
INSTANTIATE_TEST_SUITE_P(
    Status, PlanStatus,
    testing::Values(StatusCase{"message", [] { return entryWithout("Chưa cấu hình App Group"); },
                               PlanKind::week, "Chưa cấu hình App Group"},
                    StatusCase{"emptyMessage", [] { return entryWithout(""); }, PlanKind::week, ""},
                    StatusCase{"noMessage", [] { return entryWithout(std::nullopt); },
                               PlanKind::sudden, "Mở app Tazu để cập nhật dữ liệu"},
                    StatusCase{"noPlans", [] { return entryWith(R"({"overdueCount": 1})"); },
                               PlanKind::week, "Mở app Tazu để cập nhật dữ liệu"},
                    StatusCase{"otherSectionOnly", [] { return entryWith(weekSection(3, 0)); },
                               PlanKind::month, "Mở app Tazu để cập nhật dữ liệu"}),
    support::caseName);

// The entry carries no snapshot, so the dark scheme passed to the host has to reach the message,
// the title and the background alike.
TEST(PlanWidget, StatusColoursFollowTheSystemWithoutASnapshot) {
  const auto widget =
      plan(entryWithout("x"), PlanKind::week, {.scheme = platform::ColorScheme::dark});
  EXPECT_EQ(findText(widget.root, "x")->text.color, tazu::tazuMutedDark());
  EXPECT_EQ(findText(widget.root, "Kế hoạch tuần")->text.color, tazu::tazuGreenDark());
  EXPECT_EQ(widget.containerBackground, tazu::tazuBgDark());
}

// --- Kinds and framing ---------------------------------------------------------------------

TEST(PlanWidget, EachKindHasItsTitleAndLinkOnBothFramingPaths) {
  struct Case {
    PlanKind kind;
    std::string title;
    std::string url;
  };
  // One entry serves all three kinds, so the title and link can differ only through the kind given
  // to the view.
  const auto entry = exampleEntry();
  for (const Case& c : {Case{PlanKind::week, "Kế hoạch tuần", "tazu://ke-hoach-tuan"},
                        Case{PlanKind::month, "Kế hoạch tháng", "tazu://ke-hoach-thang"},
                        Case{PlanKind::sudden, "Kế hoạch đột xuất", "tazu://ke-hoach-dot-xuat"}}) {
    // On 18.0 the background belongs to the container and the view adds no padding of its own,
    // since the host insets the content; padding here as well would inset it twice.
    const auto modern = plan(entry, c.kind, {.os = {18, 0}});
    EXPECT_EQ(texts(modern.root).at(0), c.title);
    EXPECT_EQ(modern.url, c.url);
    EXPECT_EQ(modern.containerBackground, Color::white());
    EXPECT_TRUE(all(modern.root, NodeType::padding).empty());
    EXPECT_TRUE(modern.warnings.empty());

    // On 15.2 the view has to pad itself: exactly one padding node of 12 on each side, which puts
    // the outer stack at (12, 12). The link must be the same on both paths.
    const auto old = plan(entry, c.kind, {.os = {15, 2}});
    EXPECT_EQ(old.url, c.url);
    const auto paddings = all(old.root, NodeType::padding);
    ASSERT_EQ(paddings.size(), 1u);
    EXPECT_EQ(paddings[0]->insets, (platform::EdgeInsets{12, 12, 12, 12}));
    EXPECT_EQ(outerStack(old.root).frame.x, 12);
    EXPECT_EQ(outerStack(old.root).frame.y, 12);
  }
}

// Two rows leave room to spare in the large family, and the spacer before the progress line has to
// take all of it. A spacer that stayed at its minimum of 2 would leave the line right under the
// rows.
TEST(PlanWidget, ProgressLineSitsAtTheBottom) {
  const auto widget = plan(entryWith(weekSection(2, 0, 1, 2, 50)), PlanKind::week,
                           {.family = WidgetFamily::systemLarge});
  const auto* progress = findText(widget.root, "1/2 · 50%");
  // findText gives a pointer, so a missing line has to stop the test before its frame is read.
  ASSERT_NE(progress, nullptr);
  // From 17.0 the content is inset 16 by the host.
  EXPECT_NEAR(progress->frame.maxY(), widget.size.height - 16, 0.34);
}

}  // namespace
