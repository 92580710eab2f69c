// Mapping of the weekly, monthly and ad-hoc plan sections to the plan widgets' display.
#include "plans/plan_display.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using tazu::PlanDisplay;
using tazu::PlanKind;

// A month row with a fixed id and title, so that cases differ just in the two optional inputs that
// make up its second text.
tazu::PlanMonthRow monthRow(std::optional<std::string> sub, std::optional<std::int64_t> progress) {
  tazu::PlanMonthRow row;
  row.id = "m";
  row.title = "Báo cáo";
  row.sub = std::move(sub);
  row.progress = progress;
  return row;
}

// Goes one level deeper each time: no snapshot, a snapshot without plans, then plans holding one
// section. A section that is present but empty still gives a display, so presence decides, not
// content.
TEST(PlanDisplay, AbsentAtEveryMissingLevel) {
  EXPECT_FALSE(tazu::display(PlanKind::week, std::nullopt));
  tazu::WidgetSnapshot snapshot;
  for (PlanKind kind : {PlanKind::week, PlanKind::month, PlanKind::sudden}) {
    EXPECT_FALSE(tazu::display(kind, snapshot)) << tazu::name(kind);
  }
  snapshot.plans = tazu::PlanData{};
  snapshot.plans->week = tazu::PlanWeek{};
  EXPECT_TRUE(tazu::display(PlanKind::week, snapshot));
  EXPECT_FALSE(tazu::display(PlanKind::month, snapshot));
  EXPECT_FALSE(tazu::display(PlanKind::sudden, snapshot));
}

// All three sections are filled at once with different data, so a kind that read another's section
// would fail to match.
TEST(PlanDisplay, EachKindReadsItsOwnSection) {
  tazu::WidgetSnapshot snapshot;
  snapshot.plans = tazu::PlanData{};
  auto& plans = *snapshot.plans;

  plans.week = tazu::PlanWeek{};
  plans.week->periodLabel = "Tuần 10 (03/03 - 09/03)";
  // The last two rows share an id and differ in having no sub or an empty one: both come out with
  // "" and neither is dropped as a duplicate.
  plans.week->rows = {{"w1", "Họp giao ban", true, "Phòng họp 2"},
                      {"w2", "Rà soát hồ sơ", false, std::nullopt},
                      {"w2", "Rà soát hồ sơ", false, ""}};
  plans.week->overflow = 3;
  plans.week->doneCount = 9;  // inconsistent counts pass through
  plans.week->total = 4;
  plans.week->pct = 250;

  plans.month = tazu::PlanMonth{};
  plans.month->periodLabel = "Tháng 3/2025";
  plans.month->rows = {monthRow("Đang làm", 75)};
  plans.month->emptyText = "Trống";

  plans.sudden = tazu::PlanSudden{};
  // The time of an ad-hoc row becomes the display row's sub: missing turns into "", and the spaces
  // around "  sáng mai " are kept.
  plans.sudden->rows = {{"s1", "Tiếp dân", "14:30 hôm nay", true},
                        {"s2", "Công văn gấp", std::nullopt, false},
                        {"s3", "Lịch", "  sáng mai ", false}};

  struct Case {
    PlanKind kind;
    PlanDisplay expected;
  };
  // After the rows come overflow, done count, total, percent and empty text. Week and sudden set
  // no empty text and get their kind's default, while month's own "Trống" wins.
  const Case cases[] = {
      {PlanKind::week,
       {"Tuần 10 (03/03 - 09/03)",
        {{"w1", "Họp giao ban", true, "Phòng họp 2"},
         {"w2", "Rà soát hồ sơ", false, ""},
         {"w2", "Rà soát hồ sơ", false, ""}},
        3,
        9,
        4,
        250,
        "Không có kế hoạch tuần"}},
      {PlanKind::month,
       {"Tháng 3/2025", {{"m", "Báo cáo", false, "Đang làm · 75%"}}, 0, 0, 0, 0, "Trống"}},
      {PlanKind::sudden,
       {"",
        {{"s1", "Tiếp dân", true, "14:30 hôm nay"},
         {"s2", "Công văn gấp", false, ""},
         {"s3", "Lịch", false, "  sáng mai "}},
        0,
        0,
        0,
        0,
        "Không có việc đột xuất"}},
  };
  for (const auto& c : cases) {
    const auto shown = tazu::display(c.kind, snapshot);
    ASSERT_TRUE(shown) << tazu::name(c.kind);
    EXPECT_EQ(*shown, c.expected) << tazu::name(c.kind);
    EXPECT_EQ(tazu::display(c.kind, snapshot), shown) << "deterministic";
  }
}

// Without rows the other fields still pass through, even an overflow of -1; the done count, left
// unset, is 0.
TEST(PlanDisplay, EmptySectionKeepsItsFields) {
  tazu::WidgetSnapshot snapshot;
  snapshot.plans = tazu::PlanData{};
  snapshot.plans->sudden = tazu::PlanSudden{};
  snapshot.plans->sudden->periodLabel = "Hôm nay";
  snapshot.plans->sudden->overflow = -1;
  snapshot.plans->sudden->total = 7;
  snapshot.plans->sudden->pct = 40;
  const auto shown = tazu::display(PlanKind::sudden, snapshot);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (PlanDisplay{"Hôm nay", {}, -1, 0, 7, 40, "Không có việc đột xuất"}));
}

// The separator appears just when both parts do. Missing and empty text count the same, and a
// percentage outside 0 to 100 is printed as given. Three spaces of text plus " · 10%" give the
// four leading spaces expected below.
TEST(PlanDisplay, MonthRowSubJoinsTextAndPercent) {
  struct Case {
    std::optional<std::string> sub;
    std::optional<std::int64_t> progress;
    const char* expected;
  };
  const Case cases[] = {
      {"Đang làm", 75, "Đang làm · 75%"},
      {"Đang làm", 0, "Đang làm · 0%"},  // progress 0 still shows
      {"", 75, "75%"},
      {std::nullopt, 75, "75%"},
      {"Đang làm", std::nullopt, "Đang làm"},
      {"", std::nullopt, ""},
      {std::nullopt, std::nullopt, ""},
      {"   ", 10, "    · 10%"},  // spaces are not empty
      {std::nullopt, -5, "-5%"},
      {"Vượt", 150, "Vượt · 150%"},
      {std::nullopt, std::numeric_limits<std::int64_t>::min(), "-9223372036854775808%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tazu::detail::monthRowSub(monthRow(c.sub, c.progress)), c.expected) << c.expected;
  }
}

}  // namespace
