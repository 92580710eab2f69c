// Live upcoming list, live day severities, overdue totals, the summary line and the row texts.
#include "calendar/summary.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::Color;
using tazu::DateModel;
using tazu::Theme;
using tazu::WidgetDayInfo;
using tazu::WidgetSnapshot;
using tazu::WidgetUpcoming;
namespace chr = std::chrono;

// The two ends of the 64-bit range serve the clamping cases of the overdue total and the row
// texts, where plain signed arithmetic would overflow, which is undefined in C++.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Today is Wednesday 5 March 2025, 10:00 in Ho Chi Minh City; keys below are relative to it.
const platform::Date kToday =
    platform::Date{chr::sys_days{chr::year{2025} / chr::March / 5}} + chr::hours{3};

// Built afresh on each call from the fixed kToday, so no expectation here depends on the real
// clock or on the machine's own zone. The zone matters because keys are calendar dates: 10:00
// local is 03:00 UTC.
DateModel model() {
  return DateModel{kToday, platform::TimeZone::named("Asia/Ho_Chi_Minh").value()};
}

// The key `days` from today: day(-1) is "2025-03-04".
std::string day(int days) { return model().key(kToday + chr::days{days}); }

// The defaults describe a plain "normal" record. storedDays matters only to cases whose date does
// not parse; where the date parses, a differing stored value proves that it is ignored.
WidgetUpcoming upcoming(std::string code, std::string date, std::int64_t storedDays = 0,
                        std::string severity = "normal", std::string title = "Hồ sơ") {
  WidgetUpcoming u;
  u.code = std::move(code);
  u.title = std::move(title);
  u.daysLeft = storedDays;
  u.date = std::move(date);
  u.severity = std::move(severity);
  return u;
}

// The list is set even when it is passed in empty, unlike in build() below, which leaves it unset
// for an empty one.
WidgetSnapshot withUpcoming(std::vector<WidgetUpcoming> list) {
  WidgetSnapshot s;
  s.upcoming.emplace(list.begin(), list.end());
  return s;
}

// The record is the input; daysLeft and severity are the live values expected from it, not copies
// of its stored fields.
struct UpcomingSeverityCase {
  const char* name;
  WidgetUpcoming record;
  std::int64_t daysLeft;
  const char* severity;
};

// Days come from the date when it parses, otherwise from the stored count, and the severity is
// then worked out from those days. Below zero every word becomes "overdue", "plan" included. From
// 0 to 7 only the exact word "normal" becomes "urgent"; other words stay. So "normal" at day(7)
// gives "urgent", at day(8) "normal", while an unparsable date with 3 stored days still turns
// "urgent".
TEST(LiveUpcoming, DaysAndSeverityAreRecomputed) {
  const UpcomingSeverityCase cases[] = {
      {"unparsable date keeps stored days", upcoming("A", "05/03/2025", 3), 3, "urgent"},
      {"unparsable date, stored past", upcoming("A", "", -2, "plan"), -2, "overdue"},
      {"unparsable date, stored far", upcoming("A", "soon", 30), 30, "normal"},
      {"date wins over stored days", upcoming("A", day(1), 100), 1, "urgent"},
      {"yesterday plan", upcoming("A", day(-1), 5, "plan"), -1, "overdue"},
      {"yesterday urgent", upcoming("A", day(-1), 5, "urgent"), -1, "overdue"},
      {"yesterday other word", upcoming("A", day(-1), 5, "xyz"), -1, "overdue"},
      {"normal today", upcoming("A", day(0)), 0, "urgent"},
      {"normal in 7 days", upcoming("A", day(7)), 7, "urgent"},
      {"normal in 8 days", upcoming("A", day(8)), 8, "normal"},
      {"urgent in 30 days", upcoming("A", day(30), 0, "urgent"), 30, "urgent"},
      {"overdue in 3 days", upcoming("A", day(3), 0, "overdue"), 3, "overdue"},
      {"plan in 3 days", upcoming("A", day(3), 0, "plan"), 3, "plan"},
      {"capitalised word in 3 days", upcoming("A", day(3), 0, "Normal"), 3, "Normal"},
      {"padded word in 3 days", upcoming("A", day(3), 0, " normal"), 3, " normal"},
  };
  for (const auto& c : cases) {
    const auto live = tazu::liveUpcomingItems(withUpcoming({c.record}), model());
    // A fatal check, because the lines below index live[0] and would read out of bounds on an
    // empty list.
    ASSERT_EQ(live.size(), 1u) << c.name;
    EXPECT_EQ(live[0].daysLeft, c.daysLeft) << c.name;
    EXPECT_EQ(live[0].severity, c.severity) << c.name;
    // The live item must still carry the identity of its record, so recomputing days and severity
    // may not alter what the id is made from.
    EXPECT_EQ(live[0].item.id(), c.record.id()) << c.name;
    EXPECT_EQ(live[0].item.severity, c.record.severity) << c.name;  // the record is unchanged
  }
}

TEST(LiveUpcoming, StableSortByLiveDaysKeepsEverything) {
  const WidgetSnapshot s = withUpcoming({
      upcoming("A", day(3)), upcoming("B", day(1)), upcoming("C", day(3)),
      upcoming("D", day(-2)),  // stored later, due earlier: moves in front
      upcoming("E", "bad", 1), upcoming("F", day(-40)),
      // A date shared with earlier records: unparsable, each keeps its own stored days.
      upcoming("G", "bad", 5), upcoming("H", "bad", -50),
      upcoming("I", day(1), 90),  // a parsable date shared: the live count, not the stored one
  });
  // One-letter codes joined into a string check order, loss and duplication in a single
  // comparison.
  std::string order;
  for (const auto& live : tazu::liveUpcomingItems(s, model())) order += live.item.code;
  EXPECT_EQ(order, "HFDBEIACG");
  // A snapshot that was given no list yields an empty result, not an error.
  EXPECT_TRUE(tazu::liveUpcomingItems(WidgetSnapshot{}, model()).empty());
}

// The key is an owning std::string because day() returns a temporary; a pointer into it would
// dangle once the table is built. The two words are literals, so plain pointers are enough.
struct DaySeverityCase {
  std::string key;
  const char* stored;
  const char* live;
};

// Day cells follow the same 0 to 7 rule for "normal" as the upcoming records, but differ in the
// past: a "plan" day keeps its word, whereas a "plan" record of yesterday becomes "overdue". There
// are no stored days to fall back on here, so a key that does not parse leaves the word as it is.
TEST(LiveDaySeverity, PlanDaysNeverTurnOverdue) {
  const DaySeverityCase cases[] = {
      {day(-1), "plan", "plan"},          {day(-1), "normal", "overdue"},
      {day(-1), "urgent", "overdue"},     {day(-3), "other", "overdue"},
      {day(0), "normal", "urgent"},       {day(1), "normal", "urgent"},
      {day(7), "normal", "urgent"},       {day(8), "normal", "normal"},
      {day(14), "urgent", "urgent"},      {day(3), "overdue", "overdue"},
      {day(3), "plan", "plan"},           {day(3), "NORMAL", "NORMAL"},
      {"2025/03/04", "normal", "normal"},  // a key that does not parse keeps its word
      {"yesterday", "urgent", "urgent"},
  };
  for (const auto& c : cases) {
    WidgetDayInfo info;
    info.severity = c.stored;
    // With a count of zero the word must still change, for example "normal" yesterday to
    // "overdue": the severity does not depend on how many records the day holds.
    info.count = 0;
    EXPECT_EQ(tazu::liveDaySeverity(c.key, info, model()), c.live) << c.key << " " << c.stored;
  }
}

struct OverdueCase {
  const char* name;
  // Absent and empty differ: without a map the stored count is used, while an empty map totals 0
  // even beside a stored count of 5.
  std::optional<std::map<std::string, WidgetDayInfo>> days;
  std::optional<std::int64_t> overdueCount;
  std::int64_t total;
};

// The total adds the counts of days before today whose word is not "plan". In the mixed case
// yesterday gives 2, the plan day is skipped, today and day(3) are not past, and the stored 99 is
// ignored, so the result is 2. Sums clamp at both ends: kMax plus kMax stays kMax, and kMin plus
// -1 stays kMin.
TEST(OverdueTotal, FromTheDaysMapElseTheStoredCount) {
  const OverdueCase cases[] = {
      {"days empty, count ignored", std::map<std::string, WidgetDayInfo>{}, 5, 0},
      {"no days, no count", std::nullopt, std::nullopt, 0},
      {"no days, stored count", std::nullopt, 5, 5},
      {"past non-plan days only",
       std::map<std::string, WidgetDayInfo>{{day(-1), {"normal", 2}},
                                            {day(-2), {"plan", 1}},
                                            {day(0), {"overdue", 4}},
                                            {day(3), {"urgent", 8}}},
       99, 2},
      {"every word but plan counts",
       std::map<std::string, WidgetDayInfo>{
           {day(-1), {"urgent", 2}}, {day(-10), {"weird", 3}}, {day(-400), {"overdue", 4}}},
       std::nullopt, 9},
      {"unparsable keys add nothing",
       std::map<std::string, WidgetDayInfo>{{"2025-02", {"normal", 7}},
                                            {"03/01/2025", {"overdue", 7}}},
       std::nullopt, 0},
      {"negative counts lower the total",
       std::map<std::string, WidgetDayInfo>{{day(-1), {"normal", -3}}, {day(-2), {"normal", 2}}},
       std::nullopt, -1},
      {"saturates upwards",
       std::map<std::string, WidgetDayInfo>{
           {day(-1), {"normal", kMax}}, {day(-2), {"normal", kMax}}, {day(-3), {"normal", 1}}},
       std::nullopt, kMax},
      {"saturates downwards",
       std::map<std::string, WidgetDayInfo>{{day(-1), {"normal", kMin}}, {day(-2), {"normal", -1}}},
       std::nullopt, kMin},
  };
  for (const auto& c : cases) {
    WidgetSnapshot s;
    s.days = c.days;
    s.overdueCount = c.overdueCount;
    EXPECT_EQ(tazu::overdueTotal(s, model()), c.total) << c.name;
  }
}

// Builds a snapshot for one summary case.
struct SnapshotSpec {
  // Defaults on every field let a case name only what it needs. Designated initialisers must
  // follow the declaration order, so moving a field here would break the tables below.
  std::optional<std::map<std::string, WidgetDayInfo>> days = std::nullopt;
  std::optional<std::int64_t> overdueCount = std::nullopt;
  std::optional<tazu::WidgetNearest> nearest = std::nullopt;
  std::vector<WidgetUpcoming> upcoming = {};
};

WidgetSnapshot build(const SnapshotSpec& desc) {
  WidgetSnapshot s;
  s.days = desc.days;
  s.overdueCount = desc.overdueCount;
  s.nearest = desc.nearest;
  // An empty list leaves the snapshot's upcoming unset, so the cases that name no records also
  // cover a snapshot without that field.
  if (!desc.upcoming.empty()) s.upcoming.emplace(desc.upcoming.begin(), desc.upcoming.end());
  return s;
}

// The aggregate takes the stored days before the date, the reverse of the parameter order here.
tazu::WidgetNearest nearest(std::string code, std::string date, std::int64_t storedDays = 0) {
  return tazu::WidgetNearest{std::move(code), storedDays, std::move(date)};
}

// A single past "normal" day makes the overdue total equal to count exactly, negative values
// included.
std::map<std::string, WidgetDayInfo> overdueDays(std::int64_t count) {
  return {{day(-1), {"normal", count}}};
}

struct SummaryCase {
  const char* name;
  SnapshotSpec snapshot;
  const char* text;
  Color color;
};

// The phrase takes the first live record with 0 or more days left, so LATE -2, FAR 20, P 2, Q 2
// gives P. Only when there is none does nearest step in, and only if its date parses and is not
// past; its stored days are never a fallback, unlike those of a record. A total above zero goes in
// front, joined by the middle dot. An empty code drops out together with its own separator.
TEST(Summary, TextAndColourWithASnapshot) {
  // Colour is chosen in order: overdue if the total is above zero, whatever the phrase says;
  // otherwise urgent for a phrase 0 to 7 days ahead; otherwise normal. Thus 12 overdue with a
  // phrase 9 days away is overdue, and a record marked "urgent" 30 days away is normal.
  const Color urgent = tazu::tazuUrgent(), normal = tazu::tazuNormal(),
              overdue = tazu::tazuOverdue();
  const SummaryCase cases[] = {
      {"nothing at all", {}, "Không có hồ sơ sắp đến hạn", normal},
      {"only past-due deadlines, no nearest",
       {.upcoming = {upcoming("A", day(-1)), upcoming("B", day(-5))}},
       "Không có hồ sơ sắp đến hạn",
       normal},
      {"due today, empty code", {.upcoming = {upcoming("", day(0))}}, "Gần nhất: hôm nay", urgent},
      {"due tomorrow",
       {.upcoming = {upcoming("HS-7", day(1))}},
       "Gần nhất: HS-7 · ngày mai",
       urgent},
      {"in 7 days",
       {.upcoming = {upcoming("HS-7", day(7))}},
       "Gần nhất: HS-7 · còn 7 ngày",
       urgent},
      {"in 8 days",
       {.upcoming = {upcoming("HS-01", day(8))}},
       "Gần nhất: HS-01 · còn 8 ngày",
       normal},
      {"colour follows the days, not the word",
       {.upcoming = {upcoming("X", day(30), 0, "urgent")}},
       "Gần nhất: X · còn 30 ngày",
       normal},
      {"the soonest not yet past; ties keep snapshot order",
       {.upcoming = {upcoming("LATE", day(-2)), upcoming("FAR", day(20)), upcoming("P", day(2)),
                     upcoming("Q", day(2))}},
       "Gần nhất: P · còn 2 ngày",
       urgent},
      {"undated record uses its stored days",
       {.upcoming = {upcoming("U", "bad", 2)}},
       "Gần nhất: U · còn 2 ngày",
       urgent},
      {"nearest when no upcoming is ahead",
       {.nearest = nearest("N", day(12)), .upcoming = {upcoming("OLD", day(-1))}},
       "Gần nhất: N · còn 12 ngày",
       normal},
      {"upcoming wins over nearest",
       {.nearest = nearest("N", day(1)), .upcoming = {upcoming("U", day(3))}},
       "Gần nhất: U · còn 3 ngày",
       urgent},
      {"nearest with an unparsable date: no phrase",
       {.nearest = nearest("N", "x", 3)},
       "Không có hồ sơ sắp đến hạn",
       normal},
      {"nearest in the past: no phrase",
       {.nearest = nearest("N", day(-1), 3)},
       "Không có hồ sơ sắp đến hạn",
       normal},
      {"nearest today, empty code",
       {.nearest = nearest("", day(0), 9)},
       "Gần nhất: hôm nay",
       urgent},
      {"one overdue and a phrase",
       {.days = overdueDays(1), .upcoming = {upcoming("HS-2", day(1))}},
       "1 hồ sơ quá hạn · Gần nhất: HS-2 · ngày mai",
       overdue},
      {"overdue, phrase far away",
       {.days = overdueDays(12), .upcoming = {upcoming("", day(9))}},
       "12 hồ sơ quá hạn · Gần nhất: còn 9 ngày",
       overdue},
      {"overdue without phrase", {.days = overdueDays(3)}, "3 hồ sơ quá hạn", overdue},
      {"stored count when days absent", {.overdueCount = 2}, "2 hồ sơ quá hạn", overdue},
      {"stored count ignored while days present",
       {.days = std::map<std::string, WidgetDayInfo>{}, .overdueCount = 5},
       "Không có hồ sơ sắp đến hạn",
       normal},
      {"negative total counts as none",
       {.days = overdueDays(-4), .upcoming = {upcoming("A", day(2))}},
       "Gần nhất: A · còn 2 ngày",
       urgent},
      {"saturated total",
       {.days = std::map<std::string, WidgetDayInfo>{{day(-1), {"normal", kMax}},
                                                     {day(-2), {"normal", 1}}}},
       "9223372036854775807 hồ sơ quá hạn",
       overdue},
  };
  // One scheme is enough here, since the expected colours take no theme; the muted ones in the
  // next test do.
  const Theme light{false};
  for (const auto& c : cases) {
    const tazu::TazuEntry entry{kToday, build(c.snapshot), std::nullopt};
    const tazu::Summary line = tazu::summary(entry, model(), light);
    EXPECT_EQ(line.text, c.text) << c.name;
    EXPECT_EQ(line.color, c.color) << c.name;
  }
}

// An empty message is still a message and is shown as empty text; only an absent one is replaced
// by the prompt to open the app. The theme changes the muted colour, not the text.
TEST(Summary, WithoutASnapshotShowsTheStatusMessageMuted) {
  struct Case {
    std::optional<std::string> message;
    bool dark;
    const char* text;
    Color color;
  };
  const Case cases[] = {
      {"Lỗi định dạng dữ liệu đồng bộ", false, "Lỗi định dạng dữ liệu đồng bộ",
       tazu::tazuMutedLight()},
      {"Lỗi định dạng dữ liệu đồng bộ", true, "Lỗi định dạng dữ liệu đồng bộ",
       tazu::tazuMutedDark()},
      {"", false, "", tazu::tazuMutedLight()},
      {std::nullopt, false, "Mở app Tazu để cập nhật dữ liệu", tazu::tazuMutedLight()},
      {std::nullopt, true, "Mở app Tazu để cập nhật dữ liệu", tazu::tazuMutedDark()},
  };
  for (const auto& c : cases) {
    const tazu::TazuEntry entry{kToday, std::nullopt, c.message};
    const tazu::Summary line = tazu::summary(entry, model(), Theme{c.dark});
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.color, c.color) << c.text;
  }
}

// Words are matched whole, with case and spaces counting, and whatever does not match falls back
// to the normal colour, so an unknown or empty severity still gets a dot.
TEST(DotColor, ExactWordsElseNormal) {
  struct Case {
    const char* word;
    Color color;
  };
  const Case cases[] = {
      {"overdue", tazu::tazuOverdue()}, {"urgent", tazu::tazuUrgent()},
      {"plan", tazu::tazuPlan()},       {"normal", tazu::tazuNormal()},
      {"Overdue", tazu::tazuNormal()},  {"plan ", tazu::tazuNormal()},
      {"", tazu::tazuNormal()},
  };
  for (const auto& c : cases) EXPECT_EQ(tazu::dotColor(c.word), c.color) << c.word;
}

// The sign picks the wording and the number shown is the distance from zero. The negative range
// reaches one further than the positive, so -kMax can be negated but kMin cannot, and both show
// the same digits.
TEST(UpcomingRow, DaysTextAndColour) {
  struct Case {
    std::int64_t days;
    const char* text;
  };
  const Case cases[] = {
      {-2, "quá 2 ngày"},
      {-1, "quá 1 ngày"},
      {0, "hôm nay"},
      {1, "còn 1 ngày"},  // no word for tomorrow in the rows
      {45, "còn 45 ngày"},
      {kMax, "còn 9223372036854775807 ngày"},
      {-kMax, "quá 9223372036854775807 ngày"},
      {kMin, "quá 9223372036854775807 ngày"},  // cannot be negated: shows the largest count
  };
  for (const auto& c : cases) EXPECT_EQ(tazu::upcomingDaysText(c.days), c.text) << c.days;

  // Rows are coloured by sign alone: below zero overdue, otherwise muted for the theme. Today is
  // therefore muted here, though the summary line shows it as urgent.
  EXPECT_EQ(tazu::upcomingDaysColor(-1, Theme{false}), tazu::tazuOverdue());
  EXPECT_EQ(tazu::upcomingDaysColor(0, Theme{false}), tazu::tazuMutedLight());
  EXPECT_EQ(tazu::upcomingDaysColor(3, Theme{true}), tazu::tazuMutedDark());

  // The code labels the row; the title is used only when the code is empty.
  EXPECT_EQ(tazu::upcomingLabel(upcoming("HS-1", day(1), 0, "normal", "Tờ trình")), "HS-1");
  EXPECT_EQ(tazu::upcomingLabel(upcoming("", day(1), 0, "normal", "Tờ trình")), "Tờ trình");
}

// Numbers are written without padding or digit grouping: March is 3, not 03, and the years 999 and
// 12345 appear as they are.
TEST(MonthTitle, MonthAndYearInPlainDigits) {
  EXPECT_EQ(tazu::monthTitle(model().month(), model().year()), "Tháng 3/2025");
  EXPECT_EQ(tazu::monthTitle(12, 999), "Tháng 12/999");
  EXPECT_EQ(tazu::monthTitle(1, 12345), "Tháng 1/12345");
}

}  // namespace
