// The calendar widget's tree: metrics by family and grid height, day cells, summary row,
// upcoming section, theme, framing and link.
#include "calendar/calendar_widget_view.h"

#include <gtest/gtest.h>

#include <cstdint>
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
using enum platform::FontWeight;
using namespace widgettest;

// The lambda holds the local view by reference, so host has to build the body before it returns;
// the rendered widget comes back by value. Tests that pass no Appearance rely on the default being
// a family that shows the upcoming section.
platform::RenderedWidget calendar(const tazu::TazuEntry& entry, const Appearance& a = {}) {
  const tazu::CalendarWidgetView view{entry};
  return host(
      "TazuCalendarWidget", [&](const platform::Environment& env) { return view.body(env); }, a);
}

// One day of the laid-out grid.
struct DayCell {
  std::string number;
  platform::LaidOutText text;
  Color disc;       // behind the number
  // Set to -1 when the frame asks for no width, so a missing size cannot equal an expected one;
  // dotSide follows the same rule.
  double discSide;  // the number's square frame
  Color dot;
  double dotSide;
};

// Holds its own copies of what grid() reads, so it stays usable after the widget it was read from
// is gone.
struct Grid {
  std::vector<std::vector<std::optional<DayCell>>> rows;  // none: a blank slot
  // One laid-out height per blank slot in reading order, so the length of this list is also the
  // number of blanks.
  std::vector<double> blankHeights;
};

// Turns the third child of the outer stack into rows of day cells. The EXPECT checks report a
// wrong node and carry on, while at() throws when a child is absent, so a changed tree ends the
// test instead of being read out of bounds.
Grid grid(const LayoutNode& root) {
  const LayoutNode& stack = outerStack(root).children.at(2);
  EXPECT_EQ(stack.type, NodeType::vstack);
  Grid out;
  for (const LayoutNode& row : stack.children) {
    EXPECT_EQ(row.type, NodeType::hstack);
    EXPECT_EQ(row.children.size(), 7u);
    auto& cells = out.rows.emplace_back();
    for (const LayoutNode& slot : row.children) {
      const LayoutNode& inner = slot.children.at(0);
      // A day is a vstack of number and dot. Anything else is taken for a blank, which the check
      // inside then confirms.
      if (inner.type != NodeType::vstack) {  // clear colour in two frames
        EXPECT_EQ(inner.children.at(0).type, NodeType::color);
        // This is the height after layout; the disc and dot sizes further down come from
        // frameSpec, the size that was asked for.
        out.blankHeights.push_back(slot.frame.height);
        // Appends an empty optional so that the days after a blank keep their weekday column.
        cells.emplace_back();
        continue;
      }
      // From the outside in, the number is wrapped as clip, background, square frame, text. The
      // disc colour sits on the background and its side on the square inside it, so a change of
      // nesting in the view has to be followed here.
      const LayoutNode& clip = inner.children.at(0);
      const LayoutNode& background = clip.children.at(0);
      const LayoutNode& square = background.children.at(0);
      const LayoutNode& text = square.children.at(0);
      const LayoutNode& dotFrame = inner.children.at(1);
      EXPECT_EQ(clip.type, NodeType::clip);
      EXPECT_EQ(text.type, NodeType::text);
      cells.push_back(DayCell{text.text.content, text.text, background.fill,
                              square.frameSpec.width.value_or(-1), dotFrame.children.at(0).fill,
                              dotFrame.frameSpec.width.value_or(-1)});
    }
  }
  return out;
}

// A month holds each number once, so the first match is the only one. The returned reference
// points into the grid passed in, so a temporary grid may be used only within the same statement.
const DayCell& dayOf(const Grid& g, std::string_view number) {
  for (const auto& row : g.rows)
    for (const auto& cell : row)
      if (cell && cell->number == number) return *cell;
  // Static, so the reference stays valid after a failed search. The failure recorded next is not
  // fatal: the caller goes on and compares against this empty cell.
  static const DayCell none{};
  ADD_FAILURE() << "no day " << number;
  return none;
}

// --- Metrics by family ---------------------------------------------------------------------

struct FamilyCase {
  std::string name;
  WidgetFamily family;
  double outerSpacing;
  double titleSize;
  bool productName;
  double summarySize;
  double rowSpacing;
  double dotSide;
  double cellSpacing;
  // When set, a divider, a heading and three deadline rows follow the summary.
  bool upcoming;
};

class CalendarFamily : public testing::TestWithParam<FamilyCase> {};

// The outer stack is read by position: header, weekday row, grid, spacer, summary, then the
// optional upcoming part. A view inserted in between shifts these indexes here, in grid() and in
// upcomingRows().
TEST_P(CalendarFamily, HeaderSummaryAndSectionsFollowTheFamily) {
  const auto& c = GetParam();
  const auto widget = calendar(exampleEntry(), {.family = c.family});
  const LayoutNode& stack = outerStack(widget.root);
  EXPECT_EQ(stack.alignment.horizontal, platform::HorizontalAlignment::leading);
  EXPECT_EQ(stack.spacing, c.outerSpacing);

  const LayoutNode& header = stack.children.at(0);
  EXPECT_EQ(header.spacing, 6);
  // Fatal on a mismatch, because the operator[] accesses below do not check their bounds.
  ASSERT_EQ(header.children.size(), c.productName ? 3u : 2u);
  const auto& title = header.children[0].text;
  EXPECT_EQ(title.content, "Tháng 3/2025");
  EXPECT_EQ(title.font, (platform::Font{c.titleSize, bold}));
  EXPECT_EQ(title.color, tazu::tazuGreen());
  EXPECT_EQ(header.children[1].type, NodeType::spacer);
  EXPECT_EQ(header.children[1].minLength, std::nullopt);
  if (c.productName) {
    EXPECT_EQ(header.children[2].text.content, "Tazu");
    EXPECT_EQ(header.children[2].text.font, (platform::Font{11, semibold}));
    EXPECT_EQ(header.children[2].text.color, tazu::tazuMutedLight());
  }

  EXPECT_EQ(stack.children.at(2).spacing, c.rowSpacing);
  const Grid cells = grid(widget.root);
  // One day stands for the whole grid. Only the dot's frame is compared, not its colour, so it
  // does not matter whether the 20th is a listed day.
  const DayCell& any = dayOf(cells, "20");
  EXPECT_EQ(any.dotSide, c.dotSide);

  const LayoutNode& spacer = stack.children.at(3);
  EXPECT_EQ(spacer.type, NodeType::spacer);
  EXPECT_EQ(spacer.minLength, 1);

  const LayoutNode& summary = stack.children.at(4);
  EXPECT_EQ(summary.spacing, 5);
  EXPECT_EQ(summary.children.at(0).frameSpec.width, 7);
  EXPECT_EQ(summary.children.at(0).frameSpec.height, 7);
  // The example entry has overdue files, which gives the dot this colour; without a snapshot it is
  // muted instead, as a later test checks.
  EXPECT_EQ(summary.children.at(0).children.at(0).fill, tazu::tazuOverdue());
  const auto& line = summary.children.at(1).text;
  EXPECT_EQ(line.content, "4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay");
  EXPECT_EQ(line.font, (platform::Font{c.summarySize, semibold}));
  EXPECT_EQ(line.color, tazu::tazuTextLight());
  EXPECT_EQ(line.lineLimit, 2);
  // Lets the text shrink to 80 percent before it is cut, so 12 points on systemLarge may go down
  // to 9.6.
  EXPECT_EQ(line.minimumScaleFactor, 0.8);

  // Five fixed children, then divider and heading, then three rows make ten on systemLarge. The
  // rows stop at three because March 2025 fills six weeks.
  EXPECT_EQ(stack.children.size(), c.upcoming ? 5u + 2u + 3u : 5u);
  EXPECT_EQ(all(widget.root, NodeType::divider).size(), c.upcoming ? 1u : 0u);
}

// Medium repeats the values of small except for the product name; only large has the upcoming
// section and the bigger sizes.
INSTANTIATE_TEST_SUITE_P(Families, CalendarFamily,
                         testing::Values(FamilyCase{"small", WidgetFamily::systemSmall, 2, 13,
                                                    false, 10, 1, 3.5, 0.5, false},
                                         FamilyCase{"medium", WidgetFamily::systemMedium, 2, 13,
                                                    true, 10, 1, 3.5, 0.5, false},
                                         FamilyCase{"large", WidgetFamily::systemLarge, 5, 18, true,
                                                    12, 3, 5.5, 1.5, true}),
                         support::caseName);

TEST(CalendarWidget, WeekdayRowSharesTheWidthMondayFirst) {
  const auto widget = calendar(exampleEntry(), {.family = WidgetFamily::systemMedium});
  const LayoutNode& row = outerStack(widget.root).children.at(1);
  EXPECT_EQ(row.spacing, 0);
  EXPECT_EQ(texts(row), (std::vector<std::string>{"T2", "T3", "T4", "T5", "T6", "T7", "CN"}));
  for (const LayoutNode& label : row.children) {
    // With zero spacing, an unlimited maximum width on every label is what splits the row evenly
    // between the seven.
    EXPECT_EQ(label.frameSpec.maxWidth, platform::infinity);
    EXPECT_EQ(label.children.at(0).text.font, (platform::Font{10, semibold}));
    // A pixel at that scale is 0.333 points, so 0.34 accepts labels that rounding left one pixel
    // apart, but not two.
    EXPECT_NEAR(label.frame.width, row.children[0].frame.width, 0.34);  // a pixel at scale 3
  }
}

// --- The grid by month shape -----------------------------------------------------------------

struct GridCase {
  std::string name;
  int year;  // today, a plain date: the zone database is not read during static initialisation
  unsigned month;
  unsigned day;
  WidgetFamily family;
  std::size_t rows;
  // Slots before the 1st and after the last day, counted together.
  std::size_t blanks;
  double blankHeight;
  double numberSize;
  double disc;
};

class CalendarGrid : public testing::TestWithParam<GridCase> {};

TEST_P(CalendarGrid, RowsBlankSlotsAndCellSizesFollowTheMonth) {
  const auto& c = GetParam();
  // An entry without a snapshot is enough, since the shape of the grid depends on the entry's date
  // and the family alone.
  const auto g = grid(
      calendar(entryWithout(std::nullopt, at(c.year, c.month, c.day)), {.family = c.family}).root);
  EXPECT_EQ(g.rows.size(), c.rows);
  // Checked before the heights because the loop below passes silently on an empty list; that is
  // also why fourWeeks can give a blank height of 0.
  ASSERT_EQ(g.blankHeights.size(), c.blanks);
  for (double h : g.blankHeights) EXPECT_EQ(h, c.blankHeight);
  // Every month has a 1st, and in none of the cases is it today, so this measures an ordinary day.
  const DayCell& first = dayOf(g, "1");
  EXPECT_EQ(first.text.font.size, c.numberSize);
  EXPECT_EQ(first.discSide, c.disc);
}

// Six rows hold 42 slots, so March leaves 42 - 31 = 11 blank; five rows hold 35, so September
// leaves 5, all at the end. Fewer rows get more height each: a blank on systemLarge is 31 high
// instead of 27.
INSTANTIATE_TEST_SUITE_P(
    Months, CalendarGrid,
    testing::Values(
        // March 2025 starts on a Saturday: 5 + 31 slots, six weeks.
        GridCase{"sixWeeksLarge", 2025, 3, 5, WidgetFamily::systemLarge, 6, 5 + 6, 27, 13, 22},
        GridCase{"sixWeeksSmall", 2025, 3, 5, WidgetFamily::systemSmall, 6, 5 + 6, 14, 9.5, 13},
        // September 2025 starts on a Monday: 30 days, five weeks.
        GridCase{"fiveWeeksLarge", 2025, 9, 10, WidgetFamily::systemLarge, 5, 5, 31, 15, 25},
        GridCase{"fiveWeeksSmall", 2025, 9, 10, WidgetFamily::systemSmall, 5, 5, 15, 10.5, 16},
        GridCase{"fiveWeeksMedium", 2025, 9, 10, WidgetFamily::systemMedium, 5, 5, 17, 10.5, 16},
        // February 2021 starts on a Monday and has 28 days: four full rows, no blank slot.
        GridCase{"fourWeeks", 2021, 2, 14, WidgetFamily::systemLarge, 4, 0, 0, 15, 25}),
    support::caseName);

TEST(CalendarWidget, TodayIsAGreenDiscWithAWhiteBoldNumber) {
  for (auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
    // The rendered widget is a temporary that ends with this statement; the cells hold values, so
    // they outlive it.
    const auto g = grid(calendar(exampleEntry(), {.scheme = scheme}).root);
    const DayCell& today = dayOf(g, "5");
    EXPECT_EQ(today.disc, tazu::tazuGreen());  // not the dark accent
    EXPECT_EQ(today.text.color, Color::white());
    EXPECT_EQ(today.text.font.weight, bold);
    // The 6th is the counterpart: an ordinary day has neither the disc nor the bold weight.
    const DayCell& other = dayOf(g, "6");
    EXPECT_TRUE(other.disc.isClear());
    EXPECT_EQ(other.text.font.weight, regular);
  }
}

TEST(CalendarWidget, DotsShowTheLiveSeverityOfListedDaysOnly) {
  // Today is 5 March 2025.
  const auto entry = entryWith(R"({"days": {
      "2025-03-03": {"severity": "normal", "count": 1},
      "2025-03-04": {"severity": "plan", "count": 1},
      "2025-03-06": {"severity": "normal", "count": 0},
      "2025-03-07": {"severity": "urgent", "count": 2},
      "2025-03-20": {"severity": "normal", "count": 1},
      "2025-03-21": {"severity": "weird", "count": 1},
      "2025-03-22": {"severity": "plan", "count": 1},
      "2025-04-01": {"severity": "overdue", "count": 9}}})");
  const auto g = grid(calendar(entry).root);
  struct Row {
    std::string_view day;
    Color dot;
  };
  // The colour follows from the date, not just the stored word: the 3rd is stored as normal but is
  // past, and the 6th is stored as normal but is one day away. 1 April is listed as overdue while
  // the 1st of March stays clear, so days must be matched by full date and not by number.
  for (const Row& row :
       {Row{"3", tazu::tazuOverdue()},  // past: overdue
        Row{"4", tazu::tazuPlan()},     // a plan day never becomes overdue
        Row{"6", tazu::tazuUrgent()},   // count 0 still has a dot
        Row{"7", tazu::tazuUrgent()}, Row{"20", tazu::tazuNormal()},  // 15 days away
        Row{"21", tazu::tazuNormal()},                                // an unknown word
        Row{"22", tazu::tazuPlan()}, Row{"1", Color::clear()},        // not listed: reserved space
        Row{"31", Color::clear()}}) {
    EXPECT_EQ(dayOf(g, row.day).dot, row.dot) << "day " << row.day;
  }
  // Every dot keeps its space, so rows are equally tall.
  const auto widget = calendar(entry);
  // The collected pointers lead into the widget, so it is kept in a variable. Row 1 is 3 to 9
  // March, a week without blanks, which makes it the measure for the first and last rows, where
  // blanks and days mix.
  const auto rows = all(outerStack(widget.root).children.at(2), NodeType::hstack);
  for (const auto* row : rows) EXPECT_EQ(row->frame.height, rows[1]->frame.height);
}

TEST(CalendarWidget, AnEntryKeptPastMidnightStillShowsItsOwnMonthAndDay) {
  // Made at 23:50 on 31 March; the grid stays March with the 31st as today.
  const auto widget = calendar(entryWithout(std::nullopt, at(2025, 3, 31, 23, 50)));
  EXPECT_EQ(outerStack(widget.root).children[0].children[0].text.content, "Tháng 3/2025");
  // The temporary grid lives until the end of this statement, long enough for the reference that
  // dayOf returns.
  EXPECT_EQ(dayOf(grid(widget.root), "31").disc, tazu::tazuGreen());
}

// --- Without a snapshot ----------------------------------------------------------------------

TEST(CalendarWidget, WithoutASnapshotTheSummaryCarriesTheStatusMessage) {
  struct Case {
    std::optional<std::string> message;
    std::string shown;
  };
  for (const Case& c : {Case{"Lỗi định dạng dữ liệu đồng bộ", "Lỗi định dạng dữ liệu đồng bộ"},
                        Case{std::nullopt, "Mở app Tazu để cập nhật dữ liệu"}}) {
    // The family that would show upcoming rows is chosen on purpose, so their absence can only
    // come from the missing snapshot.
    const auto widget = calendar(entryWithout(c.message), {.family = WidgetFamily::systemLarge});
    const LayoutNode& stack = outerStack(widget.root);
    ASSERT_EQ(stack.children.size(), 5u);  // no upcoming section, even on systemLarge
    const LayoutNode& summary = stack.children[4];
    EXPECT_EQ(summary.children[0].children[0].fill, tazu::tazuMutedLight());
    EXPECT_EQ(summary.children[1].text.content, c.shown);
    // The grid needs only the entry's date: today keeps its disc, while no day has a coloured dot.
    const auto g = grid(widget.root);
    EXPECT_EQ(dayOf(g, "5").disc, tazu::tazuGreen());
    for (const auto& row : g.rows)
      for (const auto& cell : row) {
        if (cell) {
          EXPECT_TRUE(cell->dot.isClear()) << cell->number;
        }
      }
  }
}

// --- Upcoming section ------------------------------------------------------------------------

struct UpcomingRow {
  Color dot;
  std::string label;
  std::string days;
  Color daysColor;
};

// Reads the deadline rows that follow the divider and heading at positions 5 and 6. When the
// section is absent the stack has five children, the loop does not run and the result is empty.
std::vector<UpcomingRow> upcomingRows(const LayoutNode& root) {
  const LayoutNode& stack = outerStack(root);
  std::vector<UpcomingRow> rows;
  for (std::size_t i = 7; i < stack.children.size(); ++i) {
    const LayoutNode& row = stack.children[i];
    EXPECT_EQ(row.spacing, 6);
    // The spacer between label and days text may shrink to nothing, which leaves a long label as
    // much room as possible on its single line.
    EXPECT_EQ(row.children.at(2).minLength, 0);
    EXPECT_EQ(row.children.at(1).text.lineLimit, 1);
    rows.push_back({row.children.at(0).children.at(0).fill, row.children.at(1).text.content,
                    row.children.at(3).text.content, row.children.at(3).text.color});
  }
  return rows;
}

TEST(CalendarWidget, UpcomingRowsArePastDueFirstWithTheirDaysTexts) {
  // September 2025 has five rows, so four deadlines are listed. Today is 10 September.
  const auto entry = entryWith(R"({"upcoming": [
      {"code": "HS-9", "title": "Xa", "date": "2025-09-30", "severity": "normal"},
      {"code": "HS-1", "title": "Mai", "date": "2025-09-11", "severity": "normal"},
      {"code": "", "title": "Không mã", "date": "2025-09-10", "severity": "urgent"},
      {"code": "HS-2", "title": "Trễ", "date": "2025-09-08", "severity": "normal"},
      {"code": "HS-5", "title": "Bị cắt", "date": "2025-09-12", "severity": "normal"}]})",
                               at(2025, 9, 10));
  // Sorting comes before cutting: HS-9, due on the 30th, stands first in the input and is the one
  // left out, while HS-5, last in the input, becomes the fourth row.
  const auto widget = calendar(entry);
  const LayoutNode& stack = outerStack(widget.root);
  EXPECT_EQ(stack.children.at(5).type, NodeType::divider);
  const auto& heading = stack.children.at(6).text;
  EXPECT_EQ(heading.content, "Hạn gần nhất");
  EXPECT_EQ(heading.font, (platform::Font{12, bold}));
  EXPECT_EQ(heading.color, tazu::tazuGreen());

  const auto rows = upcomingRows(widget.root);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, "HS-2");
  EXPECT_EQ(rows[0].days, "quá 2 ngày");
  // Stored as normal, but two days past on 10 September, so both the dot and the days text turn
  // overdue.
  EXPECT_EQ(rows[0].dot, tazu::tazuOverdue());
  EXPECT_EQ(rows[0].daysColor, tazu::tazuOverdue());
  EXPECT_EQ(rows[1].label, "Không mã");  // an empty code shows the title
  EXPECT_EQ(rows[1].days, "hôm nay");
  EXPECT_EQ(rows[1].dot, tazu::tazuUrgent());
  // Being urgent colours the dot only; the days text stays muted.
  EXPECT_EQ(rows[1].daysColor, tazu::tazuMutedLight());
  EXPECT_EQ(rows[2].label, "HS-1");
  EXPECT_EQ(rows[2].days, "còn 1 ngày");  // no word for tomorrow here
  EXPECT_EQ(rows[3].label, "HS-5");
  EXPECT_EQ(rows[3].days, "còn 2 ngày");
}

TEST(CalendarWidget, UpcomingPrefixIsShorterInSixWeekMonthsAndNeverPadded) {
  std::string seven = R"({"upcoming": [)";
  // The index is appended as the last digit of the date, giving 20 to 26 March, so the count has
  // to stay below ten. The comma goes before every item but the first to keep the JSON valid.
  for (int i = 0; i < 7; ++i) {
    seven += std::string(i ? "," : "") + R"({"code": "HS-)" + std::to_string(i) +
             R"(", "date": "2025-03-2)" + std::to_string(i) + R"("})";
  }
  seven += "]}";
  EXPECT_EQ(upcomingRows(calendar(entryWith(seven)).root).size(), 3u);  // March 2025: six weeks
  const auto two = entryWith(R"({"upcoming": [{"code": "A", "date": "2025-09-20"},
                                               {"code": "B", "date": "2025-09-21"}]})",
                             at(2025, 9, 10));
  // September 2025 has room for four rows, but two deadlines give two rows and no filler.
  EXPECT_EQ(upcomingRows(calendar(two).root).size(), 2u);
}

TEST(CalendarWidget, AnEmptyUpcomingListLeavesTheSummaryLast) {
  const auto widget = calendar(entryWith(R"({"upcoming": [], "overdueCount": 0})"));
  const LayoutNode& stack = outerStack(widget.root);
  // An empty list drops the divider and heading as well, not just the rows.
  ASSERT_EQ(stack.children.size(), 5u);
  EXPECT_EQ(stack.children.back().children.at(1).text.content, "Không có hồ sơ sắp đến hạn");
  EXPECT_TRUE(all(widget.root, NodeType::divider).empty());
}

TEST(CalendarWidget, TheMostNegativeDayCountShowsWithoutAFault) {
  // An unparsable date keeps the stored count.
  const auto entry = entryWith(R"({"upcoming": [{"code": "X", "date": "không rõ",
                                                 "daysLeft": -9223372036854775808}]})");
  const auto rows = upcomingRows(calendar(entry).root);
  ASSERT_EQ(rows.size(), 1u);
  // Negating the smallest 64-bit value would overflow, so the text shows the largest one, which is
  // one less than the true distance.
  EXPECT_EQ(rows[0].days, "quá 9223372036854775807 ngày");
}

// --- Theme, framing, link --------------------------------------------------------------------

TEST(CalendarWidget, DarkThemeTakesTheDarkRolesButKeepsTheDisc) {
  const auto entry =
      entryWith(R"({"theme": "dark", "upcoming": [{"code": "A", "date": "2025-03-09"}]})");
  // The platform scheme is set to light, the opposite of the entry's theme, to show that the entry
  // wins.
  const auto widget = calendar(entry, {.scheme = platform::ColorScheme::light});
  const LayoutNode& stack = outerStack(widget.root);
  EXPECT_EQ(stack.children[0].children[0].text.color, tazu::tazuGreenDark());
  EXPECT_EQ(stack.children[0].children[2].text.color, tazu::tazuMutedDark());
  // The heading exists only because the entry lists a deadline; without it this index would be
  // past the end.
  EXPECT_EQ(stack.children[6].text.color, tazu::tazuGreenDark());
  EXPECT_EQ(stack.children[4].children[1].text.color, tazu::tazuTextDark());
  const auto g = grid(widget.root);
  EXPECT_EQ(dayOf(g, "5").disc, tazu::tazuGreen());
  EXPECT_EQ(dayOf(g, "6").text.color, tazu::tazuTextDark());
  EXPECT_EQ(widget.containerBackground, tazu::tazuBgDark());
}

TEST(CalendarWidget, FramingByVersionAndTheLink) {
  const auto entry = exampleEntry();
  const auto modern = calendar(entry, {.os = {17, 0}});
  EXPECT_EQ(modern.url, "tazu://calendar");
  EXPECT_EQ(modern.containerBackground, Color::white());
  // On 17.0 the background is handed over as the container background and the tree has no padding
  // of its own; on 16.4 below it is the other way round.
  EXPECT_TRUE(all(modern.root, NodeType::padding).empty());

  const auto old = calendar(entry, {.scheme = platform::ColorScheme::dark, .os = {16, 4}});
  EXPECT_EQ(old.url, "tazu://calendar");
  EXPECT_EQ(old.containerBackground, std::nullopt);
  const auto paddings = all(old.root, NodeType::padding);
  ASSERT_EQ(paddings.size(), 1u);
  EXPECT_EQ(paddings[0]->insets, (platform::EdgeInsets{8, 12, 8, 12}));
  const auto backgrounds = all(old.root, NodeType::background);
  ASSERT_FALSE(backgrounds.empty());
  // The first background found has to be the outermost one. Its width equals that of the whole
  // widget, so it lies outside the padding and colours the margin.
  EXPECT_EQ(backgrounds[0]->fill, tazu::tazuBgDark());  // the margin is dark too
  EXPECT_EQ(backgrounds[0]->frame.width, old.size.width);
}

}  // namespace
