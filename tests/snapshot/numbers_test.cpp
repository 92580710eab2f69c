// Every JSON number decodes, wherever it stands; whole values keep their exact integer; values
// beyond signed 64 bits saturate; the texts of numbers are read from the right places.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "snapshot/decode.h"
#include "snapshot/diagnostics.h"
#include "snapshot_test_util.h"

namespace {

using snapshot_test::decodeOk;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

struct NumberCase {
  std::string number;    // JSON text
  std::int64_t integer;  // safeInt and Optional number
  bool flag;
  std::string id;
};

const std::string tenThousandNines(10000, '9');

// The number at every place a record reads a value, and under keys no record lists.
std::string everywhere(const std::string& n) {
  return R"({"x":)" + n + R"(,"generatedAt":)" + n + R"(,"theme":"dark","overdueCount":)" + n +
         R"(,"days":{"d":{"count":)" + n + R"(,"severity":)" + n + R"(}},"nearest":{"code":)" + n +
         R"(,"daysLeft":)" + n + R"(},"upcoming":[{"title":)" + n + R"(,"daysLeft":)" + n +
         R"(,"y":[)" + n + "," + n + R"(]}],"plans":{"month":{"pct":)" + n + R"(,"rows":[{"id":)" +
         n + R"(,"done":)" + n + R"(,"progress":)" + n + R"(,"sub":)" + n +
         R"(}]},"sudden":{"rows":[{"id":"s","time":)" + n + R"(,"done":)" + n + "}]}}}";
}

TEST(Numbers, EveryJsonNumberDecodesInEveryKindOfField) {
  const NumberCase cases[] = {
      // zero, however written
      {"0", 0, false, "0"},
      {"-0", 0, false, "0"},
      {"-0.0", 0, false, "0"},
      {"0e0", 0, false, "0"},
      {"0.000e-999", 0, false, "0"},
      {"-0E+400", 0, false, "0"},
      // whole values with a fraction or an exponent: their exact integer
      {"12.0", 12, true, "12"},
      {"1.2e1", 12, true, "12"},
      {"1200e-2", 12, true, "12"},
      {"9007199254740993", 9007199254740993, true, "9007199254740993"},  // 2^53 + 1
      {"9007199254740993.0", 9007199254740993, true, "9007199254740993"},
      {"9.007199254740993e15", 9007199254740993, true, "9007199254740993"},
      {"90071992547409930E-1", 9007199254740993, true, "9007199254740993"},
      {"-9007199254740993.000", -9007199254740993, true, "-9007199254740993"},
      {"9223372036854775806.0", 9223372036854775806, true, "9223372036854775806"},
      // not whole: the double truncated toward zero, never a flag
      {"2.9", 2, false, "2"},
      {"-2.9", -2, false, "-2"},
      {"0.5", 0, false, "0"},
      {"1e-400", 0, false, "0"},
      {"-1e-400", 0, false, "0"},
      {"123.456e-789", 0, false, "0"},
      {"1.00000000000000000001", 1, false, "1"},  // its double is 1.0; its value is not whole
      {"9007199254740993.5", 9007199254740994, false, "9007199254740994"},  // the double rounds
      // the ends of the range, on both signs
      {"9223372036854775807", int64Max, true, "9223372036854775807"},
      {"9223372036854775807.0", int64Max, true, "9223372036854775807"},
      {"92233720368547758.07e2", int64Max, true, "9223372036854775807"},
      {"-9223372036854775808", int64Min, true, "-9223372036854775808"},
      {"-9223372036854775808.0", int64Min, true, "-9223372036854775808"},
      {"-9.223372036854775808e18", int64Min, true, "-9223372036854775808"},
      // beyond the range: the end of its sign, never a flag; an identifier keeps the text
      {"9223372036854775807.5", int64Max, false, "9223372036854775807.5"},
      {"9223372036854775808", int64Max, false, "9223372036854775808"},
      {"18446744073709551615", int64Max, false, "18446744073709551615"},
      {"18446744073709551616", int64Max, false, "18446744073709551616"},
      {"123456789012345678901234567890", int64Max, false, "123456789012345678901234567890"},
      {"1e19", int64Max, false, "1e19"},
      {"1E22", int64Max, false, "1E22"},
      {"1.7976931348623157e308", int64Max, false, "1.7976931348623157e308"},
      {"1e400", int64Max, false, "1e400"},
      {"1e99999999999999999999", int64Max, false, "1e99999999999999999999"},
      {tenThousandNines, int64Max, false, tenThousandNines},
      {"-9223372036854775808.5", int64Min, false, "-9223372036854775808.5"},
      {"-9223372036854775809", int64Min, false, "-9223372036854775809"},
      {"-18446744073709551615", int64Min, false, "-18446744073709551615"},
      {"-18446744073709551617", int64Min, false, "-18446744073709551617"},
      {"-123456789012345678901234567890", int64Min, false, "-123456789012345678901234567890"},
      {"-1e400", int64Min, false, "-1e400"},
      {"-" + tenThousandNines, int64Min, false, "-" + tenThousandNines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number.substr(0, 40));
    // Under a key no record lists, the rest of the document is untouched.
    EXPECT_EQ(decodeOk(R"({"x":)" + c.number + R"(,"theme":"dark"})").theme, "dark");
    const auto s = decodeOk(everywhere(c.number));
    EXPECT_EQ(s.theme, "dark");
    // Integer fields
    EXPECT_EQ(s.overdueCount, c.integer);
    EXPECT_EQ(s.days->at("d").count, c.integer);
    EXPECT_EQ(s.nearest->daysLeft, c.integer);
    EXPECT_EQ(s.upcoming->at(0).daysLeft, c.integer);
    EXPECT_EQ(s.plans->month->pct, c.integer);
    const auto& row = s.plans->month->rows.at(0);
    EXPECT_EQ(row.progress, c.integer);
    // Flags and identifiers
    EXPECT_EQ(row.done, c.flag);
    EXPECT_EQ(s.plans->sudden->rows.at(0).done, c.flag);
    EXPECT_EQ(std::string(row.id), c.id);
    // Text fields take their fallbacks
    EXPECT_FALSE(s.generatedAt);
    EXPECT_EQ(s.days->at("d").severity, "normal");
    EXPECT_EQ(s.nearest->code, "");
    EXPECT_EQ(s.upcoming->at(0).title, "");
    EXPECT_FALSE(row.sub);
    EXPECT_FALSE(s.plans->sudden->rows[0].time);
    // A findings sink sees the same values.
    tazu::DecodeDiagnostics findings;
    const auto observed = decodeOk(everywhere(c.number), &findings);
    EXPECT_EQ(observed.overdueCount, c.integer);
    EXPECT_EQ(observed.plans->month->rows.at(0).done, c.flag);
    EXPECT_EQ(std::string(observed.plans->month->rows.at(0).id), c.id);
  }
}

// The numbers' texts are found by counting numbers on the reader's tape and in the document: a
// mistake in either count would give one field another field's number.
TEST(Numbers, EachFieldReadsItsOwnNumber) {
  // Digits, quotes and backslashes inside strings and keys are not numbers.
  const std::string head =
      R"({"a1":"1\"2\\","k\\\"3":["4e4",-5,{"6":7.5}],"s":"\\\\","t":"x\"8\\\"9",)";
  const std::string rows =
      R"("plans":{"week":{"rows":[{"id":9007199254740993.0,"done":1.0},{"id":2e0,"done":0.0},)"
      R"({"id":-3.5e1,"done":9223372036854775806.0},{"id":"r","done":4.5}],)"
      R"("overflow":1.1e1,"doneCount":12e0,"total":1.3E1,"pct":1400e-2}})";
  for (const std::string& tail :
       {std::string{"}"}, std::string{R"(,"late":[1e400,123456789012345678901234567890]})"}}) {
    SCOPED_TRACE(tail);  // the second holds numbers the reader's tape cannot
    const auto s =
        decodeOk(head + R"("overdueCount":-7.0e0,"nearest":{"daysLeft":8.0},)" + rows + tail);
    EXPECT_EQ(s.overdueCount, -7);
    EXPECT_EQ(s.nearest->daysLeft, 8);
    const auto& week = *s.plans->week;
    ASSERT_EQ(week.rows.size(), 4u);
    EXPECT_EQ(week.rows[0].id, "9007199254740993");
    EXPECT_TRUE(week.rows[0].done);
    EXPECT_EQ(week.rows[1].id, "2");
    EXPECT_FALSE(week.rows[1].done);
    EXPECT_EQ(week.rows[2].id, "-35");
    EXPECT_TRUE(week.rows[2].done);
    EXPECT_FALSE(week.rows[3].done);
    EXPECT_EQ(week.overflow, 11);
    EXPECT_EQ(week.doneCount, 12);
    EXPECT_EQ(week.total, 13);
    EXPECT_EQ(week.pct, 14);
  }
}

// The issue a host app met: one large identifier anywhere blanked every widget.
TEST(Numbers, ALargeNumberAnywhereLeavesTheRestAsItWas) {
  const std::string base =
      R"({"generatedAt":"2025-03-05T09:00","days":{"2025-03-05":{"severity":"urgent","count":2}},)"
      R"("overdueCount":1,"nearest":{"code":"A","daysLeft":3,"date":"2025-03-08"},)"
      R"("upcoming":[{"code":"A","title":"T","daysLeft":3,"date":"2025-03-08","severity":"urgent"}],)"
      R"("plans":{"week":{"rows":[{"id":"r1","title":"x","done":true}],"total":1,"pct":100}}})";
  for (const char* number : {"123456789012345678901234567890", "-9223372036854775809", "1e400",
                             "-1e400", "18446744073709551616", "1.5e-400"}) {
    SCOPED_TRACE(number);
    std::string json = base;
    json.insert(1, std::string(R"("recordId":)") + number + ",");
    const auto s = decodeOk(json);
    EXPECT_EQ(s.generatedAt, "2025-03-05T09:00");
    EXPECT_EQ(s.days->at("2025-03-05").count, 2);
    EXPECT_EQ(s.overdueCount, 1);
    EXPECT_EQ(s.nearest->date, "2025-03-08");
    EXPECT_EQ(s.upcoming->at(0).daysLeft, 3);
    EXPECT_EQ(s.upcoming->at(0).severity, "urgent");
    EXPECT_EQ(s.plans->week->rows.at(0).id, "r1");
    EXPECT_TRUE(s.plans->week->rows[0].done);
    EXPECT_EQ(s.plans->week->pct, 100);
  }
}

// Numbers the tape cannot hold change nothing of the reader's strictness and limits.
TEST(Numbers, TheReaderStaysStrictAroundNumbersItCannotHold) {
  for (const char* json : {
           R"({"a":1e400,"b":01})",                     // an invalid number after one held
           R"({"a":123456789012345678901234567890,})",  // a trailing comma
           R"({"a":1e400 "b":1})",                      // a missing comma
           R"({"a":1e400x})",                           // a letter after a number
           R"({"a":-1e400.5})",                         // a second fraction
           R"({"a":[1e400,1.})",                        // a truncated number and document
           R"({"a":"\x",  "b":1e400})",                 // an escape JSON does not have
           "{\"a\":1e400}\x01",                         // a control character after the value
       }) {
    EXPECT_TRUE(snapshot_test::fails(json)) << json;
  }
  // The depth limit, with a number the tape cannot hold inside and before the deep part.
  const auto nested = [](std::size_t levels) {
    return R"({"n":1e400,"x":)" + std::string(levels - 1, '[') + "123456789012345678901234567890" +
           std::string(levels - 1, ']') + "}";
  };
  decodeOk(nested(511));
  decodeOk(nested(512));
  EXPECT_TRUE(snapshot_test::fails(nested(513)));
  // And with one only after the deep part, which the reader meets after it counts the depth.
  const auto deepThenNumber = [](std::size_t levels) {
    return R"({"x":)" + std::string(levels - 1, '[') + "0" + std::string(levels - 1, ']') +
           R"(,"overdueCount":-1e400})";
  };
  EXPECT_EQ(decodeOk(deepThenNumber(512)).overdueCount, int64Min);
  EXPECT_TRUE(snapshot_test::fails(deepThenNumber(513)));
}

TEST(Numbers, AFailureAfterANumberTheTapeCannotHoldKeepsItsOffset) {
  const struct {
    std::string json;
    std::size_t offset;
  } cases[] = {
      {R"({"a":1e400,"b":01})", 16},
      {R"({"a":[18446744073709551616,-]})", 28},
      {R"({"a":-1e400,})", 12},
  };
  for (const auto& c : cases) {
    const auto result = tazu::decodeSnapshot(c.json);
    ASSERT_TRUE(std::holds_alternative<tazu::DecodeFailure>(result)) << c.json;
    EXPECT_EQ(std::get<tazu::DecodeFailure>(result).offset, c.offset) << c.json;
  }
}

struct FindingCase {
  std::string json;
  std::string pointer;
  std::string rule;
  std::string message;
};

TEST(Numbers, FindingsQuoteTheNumberAsWritten) {
  const FindingCase cases[] = {
      {R"({"overdueCount":1e400})", "/overdueCount", "optional-number",
       "/overdueCount is the number 1e400, beyond the 64-bit range: read as 9223372036854775807"},
      {R"({"nearest":{"daysLeft":-123456789012345678901234567890}})", "/nearest/daysLeft",
       "safe-int",
       "/nearest/daysLeft is the number -123456789012345678901234567890, beyond the 64-bit range: "
       "read as -9223372036854775808"},
      {R"({"plans":{"week":{"rows":[{"id":"a","done":-1e400}]}}})", "/plans/week/rows/0/done",
       "flag",
       "/plans/week/rows/0/done is the number -1e400, beyond the 64-bit range: read as false"},
      {R"({"plans":{"week":{"rows":[{"id":"a","done":1.00000000000000000001}]}}})",
       "/plans/week/rows/0/done", "flag",
       "/plans/week/rows/0/done is the number 1.00000000000000000001, not a flag: read as false"},
      {R"({"plans":{"week":{"rows":[{"id":18446744073709551616}]}}})", "/plans/week/rows/0/id",
       "safe-id",
       R"(/plans/week/rows/0/id is the number 18446744073709551616, beyond the 64-bit range: )"
       R"(read as its text "18446744073709551616")"},
      {R"({"generatedAt":)" + tenThousandNines + "}", "/generatedAt", "optional-text",
       "/generatedAt is the number " + std::string(40, '9') + "\u2026, not a string: left out"},
      {R"({"nearest":{"code":12.0}})", "/nearest/code", "text",
       "/nearest/code is the number 12.0, not a string: read as an empty text"},
  };
  for (const auto& c : cases) {
    tazu::DecodeDiagnostics findings;
    decodeOk(c.json, &findings);
    ASSERT_EQ(findings.size(), 1u) << c.json;
    const auto& f = findings.findings()[0];
    EXPECT_EQ(f.pointer, c.pointer);
    EXPECT_EQ(f.rule, c.rule);
    EXPECT_EQ(f.message, c.message);
  }
  // Whole values that fit are accepted forms, however written; under unknown keys only the key
  // is a finding.
  tazu::DecodeDiagnostics clean;
  decodeOk(
      R"({"overdueCount":9007199254740993.0,"nearest":{"daysLeft":1.2e1},)"
      R"("plans":{"week":{"rows":[{"id":9.007199254740993e15,"done":9223372036854775806.0}]}}})",
      &clean);
  EXPECT_TRUE(clean.empty()) << clean.findings()[0].message;
  tazu::DecodeDiagnostics unknown;
  decodeOk(R"({"x":1e400})", &unknown);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown.findings()[0].rule, "unknown-key");
}

}  // namespace
