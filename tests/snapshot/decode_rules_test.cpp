// The lenient field rules, as tables: a value placed at one field, and what the field decodes to.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "platform/foundation/uuid.h"
#include "snapshot/decode.h"
#include "snapshot_test_util.h"

namespace {

using snapshot_test::decodeOk;
using snapshot_test::with;
using tazu::WidgetSnapshot;

// The two ends at which numbers saturate. They are also legal values in their own right, so a
// result equal to one of them does not show whether the input was out of range.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// --- safeInt ----------------------------------------------------------------------------------

struct IntCase {
  const char* value;  // JSON text placed at the field
  std::int64_t expected;
};

// The rule for integer fields that always hold a value: whatever the JSON contains, the field gets
// a number, with 0 for anything unusable. Numbers and strings part ways beyond the range:
// 9223372036854775808 saturates to the maximum as a number but gives 0 as a string. They also
// differ on fractions: 1.5 would truncate to 1, while "1.5" gives 0.
TEST(SafeInt, NumbersStringsAndEverythingElse) {
  const IntCase cases[] = {
      // numbers written as integers: exact, all 64 bits, never through a double
      {"12", 12},
      {"-3", -3},
      {"0", 0},
      {"-0", 0},
      {"9007199254740993", 9007199254740993},  // 2^53 + 1: a double would give ...992
      {"9223372036854775807", int64Max},
      {"-9223372036854775808", int64Min},
      // other numbers: whole values as they are, the rest truncated toward zero
      {"12.0", 12},
      {"1.2e1", 12},
      {"1E2", 100},
      {"2.9", 2},
      {"-2.9", -2},
      {"0.5", 0},
      {"-0.5", 0},
      {"1e-400", 0},
      {"-9223372036854775808.0", int64Min},  // -2^63 as a double is still in range
      // beyond the signed range: saturated
      {"9223372036854775808", int64Max},
      {"18446744073709551615", int64Max},
      {"9.3e18", int64Max},
      {"9223372036854775808.0", int64Max},   // 2^63 exactly, as a double
      {"-9223372036854775809.0", int64Min},  // rounds to -2^63: in range
      {"1e300", int64Max},
      {"-1e19", int64Min},
      // strings: an optional sign and ASCII digits, within the range
      {R"("12")", 12},
      {R"("+7")", 7},
      {R"("-3")", -3},
      {R"("007")", 7},
      {R"("-0")", 0},
      {R"("9223372036854775807")", int64Max},
      {R"("-9223372036854775808")", int64Min},
      {R"("00000000000000000000000042")", 42},
      // every other string gives 0
      {R"("")", 0},
      {R"(" 12")", 0},
      {R"("12 ")", 0},
      {R"("1.5")", 0},
      {R"("1e3")", 0},
      {R"("1,000")", 0},
      {R"("+")", 0},
      {R"("-")", 0},
      {R"("+-1")", 0},
      {R"("0x1F")", 0},
      {R"("١٢")", 0},  // Arabic-Indic digits are not ASCII digits
      {R"("12abc")", 0},
      {R"("99999999999999999999")", 0},
      {R"("9223372036854775808")", 0},
      {R"("-9223372036854775809")", 0},
      // no number and no string
      {"true", 0},
      {"false", 0},
      {"null", 0},
      {"{}", 0},
      {"[]", 0},
      {"[7]", 0},
  };
  for (const auto& c : cases) {
    // The value goes in as raw JSON text, so "12" in the table is the number 12, and a JSON string
    // needs its own quotes inside the raw literal.
    const auto s = decodeOk(with(R"({"days":{"2025-03-05":{"count":)", c.value, "}}}"));
    // An unusable count falls back inside its own day and never discards the map; the check also
    // guards the access below.
    ASSERT_TRUE(s.days) << c.value;
    EXPECT_EQ(s.days->at("2025-03-05").count, c.expected) << c.value;
  }
}

// Each integer field gets a value that tells this rule apart from a stricter one, such as a
// numeric string, a signed string, a fraction or a boolean.
TEST(SafeInt, EveryIntegerFieldUsesIt) {
  const auto s = decodeOk(R"({
    "nearest": {"daysLeft": "5"},
    "upcoming": [{"daysLeft": -2.5}],
    "plans": {"week": {"overflow": "3", "doneCount": 2.0, "total": "+9", "pct": 150},
              "month": {"pct": -20}, "sudden": {"overflow": true}}})");
  EXPECT_EQ(s.nearest->daysLeft, 5);
  // Truncation is toward zero, so -2.5 gives -2; rounding down would give -3.
  EXPECT_EQ(s.upcoming->at(0).daysLeft, -2);
  EXPECT_EQ(s.plans->week->overflow, 3);
  EXPECT_EQ(s.plans->week->doneCount, 2);
  EXPECT_EQ(s.plans->week->total, 9);
  EXPECT_EQ(s.plans->week->pct, 150);  // taken as written, not bounded
  EXPECT_EQ(s.plans->month->pct, -20);
  // The boolean costs only this field: the section is still present, and its overflow is 0.
  EXPECT_EQ(s.plans->sudden->overflow, 0);
}

// --- Optional number ----------------------------------------------------------------------------

struct OptionalNumberCase {
  const char* value;
  // Absent means there was no usable number, which stays distinct from a present 0.
  std::optional<std::int64_t> expected;
};

// Numbers follow the same truncation and saturation as the plain integer fields, but there is no
// fallback to 0 and no reading of strings: "3" gives 3 in a day's count and nothing here. A small
// fraction still counts as a number, so -0.5 is a present 0.
TEST(OptionalNumber, NumbersOnly) {
  const OptionalNumberCase cases[] = {
      {"3", 3},
      {"3.7", 3},
      {"40.9", 40},
      {"-0.5", 0},
      {"-3.7", -3},
      {"1.2e1", 12},
      {"9007199254740993", 9007199254740993},
      {"18446744073709551615", int64Max},
      {"-1e300", int64Min},
      {R"("3")", std::nullopt},  // a numeric string is not a number here
      {R"("40")", std::nullopt},
      {R"("")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"{}", std::nullopt},
      {"[3]", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rule is checked at the top level and again deep inside a month row, the two places that
    // hold an optional number.
    const auto top = decodeOk(with(R"({"overdueCount":)", c.value, "}"));
    EXPECT_EQ(top.overdueCount, c.expected) << "overdueCount " << c.value;
    const auto row =
        decodeOk(with(R"({"plans":{"month":{"rows":[{"id":"m","progress":)", c.value, "}]}}}"));
    EXPECT_EQ(row.plans->month->rows.at(0).progress, c.expected) << "progress " << c.value;
  }
  // A missing key ends the same way as a value of the wrong type.
  EXPECT_FALSE(decodeOk("{}").overdueCount);
  EXPECT_FALSE(
      decodeOk(R"({"plans":{"month":{"rows":[{"id":"m"}]}}})").plans->month->rows[0].progress);
}

// --- Flag ----------------------------------------------------------------------------------------

struct FlagCase {
  const char* value;
  bool expected;
};

// True needs either the literal or a nonzero number that is whole and fits in 64 signed bits.
// Nothing is truncated or saturated first: 1.5 is false although its whole part is 1, and 1e19 is
// false although an integer field would turn it into the maximum. The notation is irrelevant, so
// 1.0 and 1e2 are both true.
TEST(Flag, BooleansAndWholeNumbers) {
  const FlagCase cases[] = {
      {"true", true},
      {"false", false},
      {"1", true},
      {"-1", true},
      {"2", true},
      {"1.0", true},
      {"1e2", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"0", false},
      {"0.0", false},
      {"-0.0", false},
      {"0.5", false},  // a fractional part
      {"1.5", false},
      {"9223372036854775808", false},  // beyond the signed range
      {"1e19", false},
      {"-1e19", false},
      {"9223372036854775808.0", false},
      {R"("true")", false},  // strings never
      {R"("1")", false},
      {R"("")", false},
      {"null", false},
      {"{}", false},
      {"[true]", false},
  };
  for (const auto& c : cases) {
    // An unusable flag must not cost the row, so the row is fetched with a checked access before
    // its flag is read.
    const auto week =
        decodeOk(with(R"({"plans":{"week":{"rows":[{"id":"r","done":)", c.value, "}]}}}"));
    EXPECT_EQ(week.plans->week->rows.at(0).done, c.expected) << "week " << c.value;
    const auto sudden =
        decodeOk(with(R"({"plans":{"sudden":{"rows":[{"id":"r","done":)", c.value, "}]}}}"));
    EXPECT_EQ(sudden.plans->sudden->rows.at(0).done, c.expected) << "sudden " << c.value;
  }
  // Month rows carry the flag too, and a missing one reads as false.
  EXPECT_FALSE(decodeOk(R"({"plans":{"month":{"rows":[{"id":"r"}]}}})").plans->month->rows[0].done);
}

// --- safeId ------------------------------------------------------------------------------------

struct IdCase {
  const char* value;
  std::optional<std::string> expected;  // absent: a random UUID
};

// A version-4 UUID in upper-case text: version nibble 4, variant 8, 9, A or B.
bool isRandomV4(std::string_view id) {
  // The format check comes first because the two index accesses rely on its length. In the
  // 8-4-4-4-12 layout, index 14 opens the third group, which holds the version, and index 19 opens
  // the fourth, which holds the variant.
  return platform::isUuidString(id) && id[14] == '4' &&
         std::string_view("89AB").find(id[19]) != std::string_view::npos;
}

// A nonempty string is kept exactly, even a single space or leading zeros. A number becomes the
// text of its whole part, so 1e3 gives "1000" and 4.9 gives "4". Beyond the 64-bit range the
// document's own spelling is kept instead of a saturated value, which would give different large
// numbers the same identity. Everything else, the empty string included, gets a random identity.
TEST(SafeId, StringsNumbersAndRandomIdentities) {
  const IdCase cases[] = {
      {R"("abc")", "abc"},
      {R"(" ")", " "},
      {R"("007")", "007"},
      {"42", "42"},
      {"-7", "-7"},
      {"0", "0"},
      {"-0", "0"},
      {"-0.0", "0"},
      {"12.0", "12"},
      {"1e3", "1000"},
      {"4.9", "4"},
      {"-4.9", "-4"},
      {"9223372036854775807", "9223372036854775807"},
      {"18446744073709551615", "18446744073709551615"},  // beyond the range: as written
      {"-1e300", "-1e300"},
      {R"("")", std::nullopt},
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string doc = with(R"({"plans":{"week":{"rows":[{"id":)", c.value, "}]}}}");
    // Copied into a string of its own, because the decoded snapshot is a temporary that is gone
    // after this statement.
    const std::string id{decodeOk(doc).plans->week->rows.at(0).id};
    if (c.expected) {
      EXPECT_EQ(id, *c.expected) << c.value;
    } else {
      EXPECT_TRUE(isRandomV4(id)) << c.value << " gave " << id;
      // Decodes the very same text again: an identity derived from the content or the position
      // would repeat here.
      EXPECT_NE(decodeOk(doc).plans->week->rows.at(0).id, id) << "a new identity at every decode";
    }
  }
}

// A missing key is treated like an unusable one, in all three kinds of row.
TEST(SafeId, MissingIdInEveryRowKind) {
  const auto s = decodeOk(
      R"({"plans":{"week":{"rows":[{},{}]},"month":{"rows":[{}]},"sudden":{"rows":[{}]}}})");
  const auto& week = s.plans->week->rows;
  EXPECT_TRUE(isRandomV4(week.at(0).id));
  EXPECT_TRUE(isRandomV4(week.at(1).id));
  // Two rows with identical content in one document still get separate identities.
  EXPECT_NE(week[0].id, week[1].id);
  EXPECT_TRUE(isRandomV4(s.plans->month->rows.at(0).id));
  EXPECT_TRUE(isRandomV4(s.plans->sudden->rows.at(0).id));
}

// --- Texts ---------------------------------------------------------------------------------------

struct TextCase {
  const char* value;
  std::string expected;
};

TEST(Text, StringsUnescapedAndUntouched) {
  const TextCase cases[] = {
      {R"("HS-1")", "HS-1"},
      {R"("")", ""},
      {R"("  x ")", "  x "},
      {R"("a\u00e9\n\"\\\/")", "a\xC3\xA9\n\"\\/"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("e\u0301")", "e\xCC\x81"},  // no normalisation: the decomposed form stays
      {R"("Hồ sơ")", "Hồ sơ"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"123", ""},  // only `id` turns numbers into text
      {"true", ""},
      {"null", ""},
      {"[]", ""},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    const auto s = decodeOk(with(R"({"nearest":{"code":)", c.value, "}}"));
    EXPECT_EQ(s.nearest->code, c.expected) << c.value;
    const auto u = decodeOk(with(R"({"upcoming":[{"title":)", c.value, "}]}"));
    EXPECT_EQ(u.upcoming->at(0).title, c.expected) << c.value;
  }
}

// Severities are not checked against a list of known words: "URGENT" keeps its case and a single
// space counts as a value. Only an empty string or a value that is no string turns into "normal".
TEST(TextWithDefault, OnlyTheEmptyOrUnusableValueTakesTheDefault) {
  const TextCase cases[] = {
      {R"("overdue")", "overdue"},
      {R"("plan")", "plan"},
      {R"("URGENT")", "URGENT"},
      {R"(" ")", " "},
      {R"("")", "normal"},
      {"5", "normal"},
      {"null", "normal"},
      {"false", "normal"},
      {"[]", "normal"},
  };
  for (const auto& c : cases) {
    // The same rule holds for a day and for an upcoming item, so both places are checked with each
    // value.
    const auto day = decodeOk(with(R"({"days":{"2025-03-05":{"severity":)", c.value, "}}}"));
    EXPECT_EQ(day.days->at("2025-03-05").severity, c.expected) << c.value;
    const auto item = decodeOk(with(R"({"upcoming":[{"severity":)", c.value, "}]}"));
    EXPECT_EQ(item.upcoming->at(0).severity, c.expected) << c.value;
  }
  // A missing key takes the default as well.
  EXPECT_EQ(decodeOk(R"({"days":{"d":{}}})").days->at("d").severity, "normal");
  EXPECT_EQ(decodeOk(R"({"upcoming":[{}]})").upcoming->at(0).severity, "normal");
}

// The default depends on the section, so one document carries the same field in all three and each
// must answer with its own text.
TEST(TextWithDefault, EmptyTextDefaultsPerSection) {
  // The null pointer stands for a document without the key: the section then holds only an empty
  // periodLabel.
  for (const char* value : std::initializer_list<const char*>{R"("")", "null", "7", nullptr}) {
    const std::string field = value ? with(R"("emptyText":)", value, "") : R"("periodLabel":"")";
    // Three pieces form one document: the first opens `plans`, the first two end in a comma, and
    // the last closes the section, `plans` and the document.
    const auto s =
        decodeOk(with(R"({"plans":{"week":{)", field, "},") + with(R"("month":{)", field, "},") +
                 with(R"("sudden":{)", field, "}}}"));
    // Own copies, so the byte lengths below are those of ordinary strings.
    const std::string week{s.plans->week->emptyText}, month{s.plans->month->emptyText},
        sudden{s.plans->sudden->emptyText};
    EXPECT_EQ(week, "Không có kế hoạch tuần") << field;
    EXPECT_EQ(month, "Không có kế hoạch tháng") << field;
    EXPECT_EQ(sudden, "Không có việc đột xuất") << field;
    // The 22 characters of the week text take 30 bytes when each accented letter is a single code
    // point; separate combining marks would make it longer while looking the same on screen.
    EXPECT_EQ(week.size(), 30u);  // precomposed: NFC bytes
    EXPECT_EQ(month.size(), 30u);
    EXPECT_EQ(sudden.size(), 31u);
  }
  // A section's own nonempty text wins over the default.
  const auto own = decodeOk(R"({"plans":{"week":{"emptyText":"Tuần này trống"}}})");
  EXPECT_EQ(own.plans->week->emptyText, "Tuần này trống");
}

struct OptionalTextCase {
  const char* value;
  // An empty string and an absent value are different outcomes here.
  std::optional<std::string> expected;
};

// Unlike the texts with a default, an empty string counts as a value and is kept. The content is
// not examined either: a single space is accepted as `generatedAt`. A value that is no string
// leaves the field absent instead of empty.
TEST(OptionalText, AnyStringIsPresentEvenEmpty) {
  const OptionalTextCase cases[] = {
      {R"("2025-03-05T08:15:00+07:00")", "2025-03-05T08:15:00+07:00"},
      {R"("")", ""},
      {R"(" ")", " "},
      {"17", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeOk(with(R"({"generatedAt":)", c.value, "}")).generatedAt, c.expected)
        << c.value;
    EXPECT_EQ(decodeOk(with(R"({"theme":)", c.value, "}")).theme, c.expected) << c.value;
    // One document covers the three kinds of row. The sudden row is tested through `time`, the
    // other two through `sub`.
    const auto rows =
        decodeOk(with(R"({"plans":{"week":{"rows":[{"id":"w","sub":)", c.value, "}]},") +
                 with(R"("month":{"rows":[{"id":"m","sub":)", c.value, "}]},") +
                 with(R"("sudden":{"rows":[{"id":"s","time":)", c.value, "}]}}}"));
    EXPECT_EQ(rows.plans->week->rows.at(0).sub, c.expected) << c.value;
    EXPECT_EQ(rows.plans->month->rows.at(0).sub, c.expected) << c.value;
    EXPECT_EQ(rows.plans->sudden->rows.at(0).time, c.expected) << c.value;
  }
}

// --- Records, lists and maps ---------------------------------------------------------------------

struct StructureCase {
  const char* name;
  const char* json;
  // Receives the decoded snapshot and makes the case's own assertions, since each case looks at
  // different fields.
  std::function<void(const WidgetSnapshot&)> check;
};

// How far a bad value reaches depends on what holds it. A record of the wrong type is absent, and
// one bad element makes the whole `upcoming` list or `days` map absent. A section's `rows` has no
// absent state, so one bad row leaves it empty while the other fields decode. Members that are
// merely missing never remove the record around them.
TEST(Structure, RecordsListsAndMapsFallBackAsAWhole) {
  const StructureCase cases[] = {
      {"empty top level", "{}",
       [](const WidgetSnapshot& s) {
         // Each of these is an optional, so the test is for presence: an `overdueCount` of 0 would
         // count as present.
         EXPECT_FALSE(s.generatedAt || s.theme || s.days || s.overdueCount || s.nearest ||
                      s.upcoming || s.plans);
       }},
      {"upcoming empty array is present", R"({"upcoming":[]})",
       [](const WidgetSnapshot& s) {
         // The assertion leaves only this lambda when it fails, which keeps the dereference below
         // from running; the table's remaining cases still run.
         ASSERT_TRUE(s.upcoming);
         EXPECT_TRUE(s.upcoming->empty());
       }},
      {"upcoming with one string element is absent",
       R"({"upcoming":[{"code":"A"},"x",{"code":"B"}]})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.upcoming); }},
      {"upcoming with a null element is absent", R"({"upcoming":[null]})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.upcoming); }},
      {"upcoming as an object is absent", R"({"upcoming":{"0":{}}})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.upcoming); }},
      {"upcoming keeps the document's order", R"({"upcoming":[{"code":"B"},{"code":"A"},{}]})",
       [](const WidgetSnapshot& s) {
         ASSERT_EQ(s.upcoming->size(), 3u);
         EXPECT_EQ((*s.upcoming)[0].code, "B");
         EXPECT_EQ((*s.upcoming)[1].code, "A");
         // An element without any members is still an object, so it keeps its place in the list
         // with default fields.
         EXPECT_EQ((*s.upcoming)[2].daysLeft, 0);
       }},
      {"days empty object is present", R"({"days":{}})",
       [](const WidgetSnapshot& s) {
         // Present but empty, which differs from the absent map that one unusable member causes.
         ASSERT_TRUE(s.days);
         EXPECT_TRUE(s.days->empty());
       }},
      {"days with one number member is absent",
       R"({"days":{"2025-03-01":{"count":1},"2025-03-02":3}})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.days); }},
      {"days as an array is absent", R"({"days":[{"severity":"urgent"}]})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.days); }},
      {"days member names are not checked", R"({"days":{"":{},"2025-02-30":{},"x/y":{"count":2}}})",
       [](const WidgetSnapshot& s) {
         // The empty name, an impossible date and a name with a slash are all kept as ordinary
         // keys.
         ASSERT_EQ(s.days->size(), 3u);
         EXPECT_EQ(s.days->at("x/y").count, 2);
         EXPECT_EQ(s.days->at("").severity, "normal");
       }},
      {"nearest empty object is present", R"({"nearest":{}})",
       [](const WidgetSnapshot& s) {
         // An empty object is enough for the record to exist, and its fields then take their
         // fallbacks.
         ASSERT_TRUE(s.nearest);
         EXPECT_EQ(s.nearest->code, "");
         EXPECT_EQ(s.nearest->date, "");
         EXPECT_EQ(s.nearest->daysLeft, 0);
       }},
      {"nearest as an array is absent", R"({"nearest":[{"code":"A"}]})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.nearest); }},
      {"nearest null is absent", R"({"nearest":null})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.nearest); }},
      {"plans empty object has no sections", R"({"plans":{}})",
       [](const WidgetSnapshot& s) {
         ASSERT_TRUE(s.plans);
         // The sections are optional one by one, so `plans` can be present with none of them.
         EXPECT_FALSE(s.plans->week || s.plans->month || s.plans->sudden);
       }},
      {"plans as an array is absent", R"({"plans":[]})",
       [](const WidgetSnapshot& s) { EXPECT_FALSE(s.plans); }},
      {"a bad week does not disturb the month",
       R"({"plans":{"week":"x","month":{"periodLabel":"Tháng 3"}}})",
       [](const WidgetSnapshot& s) {
         // Sections fail separately: the string in place of the week removes the week alone.
         EXPECT_FALSE(s.plans->week);
         ASSERT_TRUE(s.plans->month);
         EXPECT_EQ(s.plans->month->periodLabel, "Tháng 3");
       }},
      {"an empty section takes every default", R"({"plans":{"sudden":{}}})",
       [](const WidgetSnapshot& s) {
         const auto& x = *s.plans->sudden;
         EXPECT_EQ(x.periodLabel, "");
         EXPECT_TRUE(x.rows.empty());
         EXPECT_EQ(x.overflow + x.doneCount + x.total + x.pct, 0);
         EXPECT_EQ(x.emptyText, "Không có việc đột xuất");
       }},
      {"one null row empties rows, the rest of the section decodes",
       R"({"plans":{"week":{"periodLabel":"Tuần 10","rows":[{"id":"a"},null,{"id":"b"}],
           "overflow":2,"doneCount":1,"total":5,"pct":20,"emptyText":"Trống"}}})",
       [](const WidgetSnapshot& s) {
         const auto& w = *s.plans->week;
         // The two good rows are dropped along with the null one, so a partial list is never
         // passed off as the whole.
         EXPECT_TRUE(w.rows.empty());
         EXPECT_EQ(w.periodLabel, "Tuần 10");
         EXPECT_EQ(w.overflow, 2);
         EXPECT_EQ(w.doneCount, 1);
         EXPECT_EQ(w.total, 5);
         EXPECT_EQ(w.pct, 20);
         EXPECT_EQ(w.emptyText, "Trống");
       }},
      {"rows that are not an array are empty", R"({"plans":{"month":{"rows":"none","total":3}}})",
       [](const WidgetSnapshot& s) {
         // Here the list itself has the wrong type, with the same result as one bad row: empty
         // rows beside an intact total.
         EXPECT_TRUE(s.plans->month->rows.empty());
         EXPECT_EQ(s.plans->month->total, 3);
       }},
      {"a key in another case is ignored",
       R"({"nearest":{"DaysLeft":3,"days_left":4,"Code":"X"},"Upcoming":[]})",
       [](const WidgetSnapshot& s) {
         // Names must match exactly, so `DaysLeft` and `days_left` both leave the field at its
         // fallback.
         EXPECT_EQ(s.nearest->daysLeft, 0);
         EXPECT_EQ(s.nearest->code, "");
         EXPECT_FALSE(s.upcoming);
       }},
      {"extra keys anywhere are ignored, whatever they hold",
       R"({"version":2,"extra":{"deep":[[[{"x":null}]]]},"days":{"d":{"count":1,"color":"red"}},
           "plans":{"week":{"rows":[{"id":"a","priority":[1,2]}],"owner":"x"},"archive":[]}})",
       [](const WidgetSnapshot& s) {
         // Unknown members are skipped at each level, from the top of the document down to a
         // single row.
         EXPECT_EQ(s.days->at("d").count, 1);
         EXPECT_EQ(s.plans->week->rows.at(0).id, "a");
       }},
      {"every field of every record, in one document",
       R"({"generatedAt":"g","theme":"dark","days":{"2025-03-05":{"severity":"urgent","count":2}},
           "overdueCount":4,"nearest":{"code":"N","daysLeft":1,"date":"2025-03-06"},
           "upcoming":[{"code":"C","title":"T","daysLeft":3,"date":"2025-03-08","severity":"plan"}],
           "plans":{"week":{"periodLabel":"W","rows":[{"id":"w1","title":"wt","done":true,"sub":"ws"}],
                            "overflow":1,"doneCount":1,"total":2,"pct":50,"emptyText":"we"},
                    "month":{"rows":[{"id":"m1","title":"mt","done":false,"progress":60,"sub":"ms"}]},
                    "sudden":{"rows":[{"id":"s1","title":"st","time":"08:30","done":1}]}}})",
       [](const WidgetSnapshot& s) {
         EXPECT_EQ(s.generatedAt, "g");
         EXPECT_EQ(s.theme, "dark");
         EXPECT_EQ(s.days->at("2025-03-05").severity, "urgent");
         EXPECT_EQ(s.overdueCount, 4);
         EXPECT_EQ(s.nearest->date, "2025-03-06");
         const auto& u = s.upcoming->at(0);
         // Joined into one comparison: "C", "T", "2025-03-08" and "plan", in that order, so a
         // value landing in the wrong field shows up.
         EXPECT_EQ(u.code.str() + u.title + u.date + u.severity, "CT2025-03-08plan");
         EXPECT_EQ(u.daysLeft, 3);
         const auto& w = *s.plans->week;
         EXPECT_EQ(w.periodLabel.str() + w.emptyText, "Wwe");
         EXPECT_EQ(w.rows.at(0).title, "wt");
         EXPECT_TRUE(w.rows[0].done);
         EXPECT_EQ(w.rows[0].sub, "ws");
         EXPECT_EQ(s.plans->month->rows.at(0).progress, 60);
         EXPECT_EQ(s.plans->month->rows[0].sub, "ms");
         EXPECT_EQ(s.plans->sudden->rows.at(0).time, "08:30");
         // The document holds the number 1 here, not a boolean, so the flag rule applies inside a
         // full document too.
         EXPECT_TRUE(s.plans->sudden->rows[0].done);
       }},
  };
  for (const auto& c : cases) {
    // Adds the case's name to each failure reported from inside its check.
    SCOPED_TRACE(c.name);
    // The temporary snapshot lives until the check returns, so references taken inside the lambda
    // stay valid there.
    c.check(decodeOk(c.json));
  }
}

// The identity is computed from the item's own fields in the order code, date, title, so it is
// stable across decodes, unlike the random identities given to rows.
TEST(UpcomingIdentity, CodeDateAndTitleJoinedByBars) {
  const auto s = decodeOk(R"({"upcoming":[
      {"code":"A1","date":"2024-05-01","title":"X","daysLeft":1},
      {"code":"A1","date":"2024-05-01","title":"X","daysLeft":9,"severity":"urgent"},
      {},
      {"code":"A1|2024","date":"05-01","title":"X"}]})");
  const auto& u = *s.upcoming;
  EXPECT_EQ(u[0].id(), "A1|2024-05-01|X");
  EXPECT_EQ(u[0].id(), u[1].id());  // the other fields play no part
  // Empty fields keep their bars, so an item with nothing in it still has a nonempty identity.
  EXPECT_EQ(u[2].id(), "||");
  EXPECT_EQ(u[3].id(), "A1|2024|05-01|X");  // bars inside fields are not escaped
}

}  // namespace
