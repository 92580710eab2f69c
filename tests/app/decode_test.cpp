// `tazu-widgets decode FILE`: its output, exit codes and messages, and a round trip of the example.
#include <simdjson.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using support::run;
using support::TempDir;

// Feeds snapshot files to the decode command and checks exit code, standard output and standard
// error separately. A document that decodes gives one line of JSON and exit code 0, a file that
// cannot be read or decoded gives one error line and 1, and wrong arguments give 2. Most expected
// texts are compared character for character, which pins key order, defaults and the form of
// numbers. The last test feeds the printed JSON back in, then parses it to check its keys and a
// few values.
const std::string badFormat = support::badFormat + "\n";
// A relative path, so it resolves against the directory the program is run in.
const std::string example = "examples/tazu-widget-snapshot.json";

// The member names of a JSON object, in written order.
std::vector<std::string> keysOf(simdjson::dom::object object) {
  std::vector<std::string> keys;
  // The keys are views into the parser's memory; emplace_back copies each into a string of its
  // own.
  for (const auto field : object) keys.emplace_back(field.key);
  return keys;
}

TEST(DecodeCommand, PrintsDefaultsAppliedAbsentOptionalsLeftOutAndTextEscaped) {
  TempDir dir;
  // The input mixes types on purpose. Fractions are cut, not rounded (3.7 gives 3, 40.9 gives 40),
  // numeric strings are read as numbers ("150" gives 150, with no cap at 100), and 1 counts as
  // true for done. A numeric row id becomes text (12.0 gives "12"), but a numeric code becomes "".
  // Days come out sorted by date, and the unknown key is dropped.
  const auto file = dir.write("s.json", R"({
    "theme": "",
    "days": {"2025-03-05": {}, "2025-03-01": {"severity": "overdue", "count": "3"}},
    "overdueCount": 3.7,
    "upcoming": [{"code": 5, "title": "a\"b\\c\u0001\n\té/\u2028", "daysLeft": 2.9}],
    "plans": {"week": {"rows": [{"id": "r", "done": 1}]},
              "month": {"rows": [{"id": 12.0, "progress": 40.9, "sub": ""}], "pct": "150"},
              "sudden": {"rows": [{"id": "s", "time": "08:30"}], "emptyText": ""}},
    "unknown": [1, 2, 3]})");
  const auto r = run({"decode", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      R"({"theme":"",)"
      R"("days":{"2025-03-01":{"severity":"overdue","count":3},"2025-03-05":{"severity":"normal","count":0}},)"
      R"("overdueCount":3,)"
      R"("upcoming":[{"code":"","title":"a\"b\\c\u0001\n\té/)"
      "\u2028"
      R"(","daysLeft":2,"date":"",)"
      R"("severity":"normal","id":"||a\"b\\c\u0001\n\té/)"
      "\u2028"
      R"("}],)"
      R"("plans":{"week":{"periodLabel":"","rows":[{"id":"r","title":"","done":true}],"overflow":0,)"
      R"("doneCount":0,"total":0,"pct":0,"emptyText":"Không có kế hoạch tuần"},)"
      R"("month":{"periodLabel":"","rows":[{"id":"12","title":"","done":false,"progress":40,"sub":""}],)"
      R"("overflow":0,"doneCount":0,"total":0,"pct":150,"emptyText":"Không có kế hoạch tháng"},)"
      R"("sudden":{"periodLabel":"","rows":[{"id":"s","title":"","time":"08:30","done":false}],)"
      R"("overflow":0,"doneCount":0,"total":0,"pct":0,"emptyText":"Không có việc đột xuất"}}})"
      "\n");
}

TEST(DecodeCommand, AnEmptyObjectPrintsAnEmptyObject) {
  TempDir dir;
  // Absent top-level fields are left out rather than filled with defaults, and white space around
  // the document is allowed.
  const auto r = run({"decode", dir.write("e.json", " {} \n")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(r.err, "");
}

TEST(DecodeCommand, ExtremeIntegersStayIntegers) {
  TempDir dir;
  // The first number is the smallest 64-bit signed integer and must survive exactly, which a
  // double in between could not promise for its neighbours. The second, 2^64 - 1, is too large and
  // is held at 2^63 - 1. The nearest object is present, so its other fields get their defaults.
  const auto r = run(
      {"decode",
       dir.write(
           "n.json",
           R"({"overdueCount":-9223372036854775808,"nearest":{"daysLeft":18446744073709551615}})")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"({"overdueCount":-9223372036854775808,"nearest":{"code":"","daysLeft":9223372036854775807,"date":""}})"
      "\n");
}

// One file and everything decode must give for it. Rows with exit code 0 are inputs close to a
// failure that still decode.
struct FailureCase {
  const char* name;
  std::string bytes;  // the file's contents
  int exitCode;
  std::string out;
  std::string err;
};

// The widgets' message, then the reason and the byte offset, as `check` gives them.
// The error line: the program's name, the widgets' message, the reader's reason and offset.
std::string undecodable(const std::string& reason, std::size_t offset) {
  // badFormat ends in a line break here, which is taken off so that the reason and the offset stay
  // on the same line.
  return "tazu-widgets: " + badFormat.substr(0, badFormat.size() - 1) + ": " + reason + " (byte " +
         std::to_string(offset) + ")\n";
}

const std::string structure =
    "The JSON document has an improper structure: missing or superfluous commas, braces, missing "
    "keys, etc.";

TEST(DecodeCommand, TextThatIsNotAUtf8SnapshotFailsWithTheWidgetsMessage) {
  // Offsets are zero-based and count from after a stripped byte-order mark, so EF BB BF {} FF
  // reports byte 2, not 5. In the deep case {"a": takes bytes 0 to 4 and the 512th bracket is byte
  // 516; with the object around it that is level 513. In the last case 1e400 is passed over, and
  // byte 28 is the 1 that follows the leading zero of -01.
  const FailureCase cases[] = {
      {"a byte-order mark is stripped", "\xEF\xBB\xBF{\"theme\":\"dark\"}", 0,
       "{\"theme\":\"dark\"}\n", ""},
      {"invalid UTF-8", "{\"theme\":\"\xC3\x28\"}", 1, "",
       undecodable("the text is not valid UTF-8", 10)},
      {"invalid UTF-8 outside strings", "{}\xFF", 1, "",
       undecodable("the text is not valid UTF-8", 2)},
      {"invalid UTF-8 after a byte-order mark", "\xEF\xBB\xBF{}\xFF", 1, "",
       undecodable("the text is not valid UTF-8", 2)},
      {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF{}", 1, "", undecodable(structure, 0)},
      {"an empty file", "", 1, "", undecodable("Empty: no JSON found", 0)},
      {"not JSON", "theme=dark", 1, "",
       undecodable("Problem while parsing an atom starting with the letter 't'", 1)},
      {"a trailing comma", R"({"theme":"dark",})", 1, "", undecodable(structure, 16)},
      {"a top-level array", "[{}]", 1, "",
       undecodable("the top-level value is an array, not an object", 0)},
      {"top-level null", "null", 1, "",
       undecodable("the top-level value is null, not an object", 0)},
      {"a top-level string", R"("{}")", 1, "",
       undecodable("the top-level value is a string, not an object", 0)},
      {"nested too deep", "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}", 1, "",
       undecodable("The JSON document was too deep (too many nested objects and arrays)", 516)},
      {"a number beyond 64 bits decodes", R"({"overdueCount":1e400})", 0,
       "{\"overdueCount\":9223372036854775807}\n", ""},
      {"an invalid number after it does not", R"({"a":1e400,"overdueCount":-01})", 1, "",
       undecodable("Problem while parsing a number", 28)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto r = run({"decode", dir.write("f.json", c.bytes)});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(DecodeCommand, AFileThatCannotBeReadIsNamedOnOneLine) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.json").string();
  const std::string folder = dir.path().string();
  // A folder exists but cannot be read as a file, so it fails at a different point from a missing
  // path.
  for (const std::string& path : {missing, folder}) {
    const auto r = run({"decode", path});
    EXPECT_EQ(r.exitCode, 1) << path;
    EXPECT_EQ(r.out, "") << path;
    // On an empty string find() gives npos, which equals size() - 1 after wrapping round, so the
    // one-line check below would pass without this.
    ASSERT_FALSE(r.err.empty()) << path;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err, badFormat);
  }
}

TEST(DecodeCommand, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> usages = {
      {"decode"},
      {"decode", example, example},
      {"decode", "--no-such-option", example},
      {"no-such-command"},
      {},
  };
  for (const auto& args : usages) {
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "(no arguments)" : args[0]) << " " << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
  const auto help = run({"decode", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("FILE"), std::string::npos);
}

TEST(DecodeCommand, TheExampleRoundTrips) {
  const auto first = run({"decode", example});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // Needed before the next check for the same reason as above: an empty text would satisfy it.
  ASSERT_FALSE(first.out.empty());
  EXPECT_EQ(first.out.find('\n'), first.out.size() - 1) << "one JSON object on one line";

  // The printed snapshot is itself a snapshot document that decodes to the same print: every
  // field keeps its key and value, and the extra "id" of upcoming items is ignored and recomputed.
  TempDir dir;
  const auto second = run({"decode", dir.write("again.json", first.out)});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, first.out);

  // Elements refer to memory the parser owns, so it must outlive root and everything taken from
  // it.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const std::string printed = first.out;
  ASSERT_EQ(parser.parse(printed).get(root), simdjson::SUCCESS);
  const auto top = root.get_object().value();
  EXPECT_EQ(keysOf(top), (std::vector<std::string>{"generatedAt", "days", "overdueCount", "nearest",
                                                   "upcoming", "plans"}));
  const auto firstItem = top["upcoming"].at(0).get_object().value();
  EXPECT_EQ(keysOf(firstItem),
            (std::vector<std::string>{"code", "title", "daysLeft", "date", "severity", "id"}));
  // The id is code, date and title joined by bars; this item's code is empty, so it begins with a
  // bar.
  EXPECT_EQ(std::string_view(firstItem["id"].get_string().value()),
            "|2025-03-01|Báo cáo tình hình giải quyết hồ sơ tháng 2");
  const auto plans = top["plans"].get_object().value();
  EXPECT_EQ(keysOf(plans), (std::vector<std::string>{"week", "month", "sudden"}));
  EXPECT_EQ(keysOf(plans["week"].get_object().value()),
            (std::vector<std::string>{"periodLabel", "rows", "overflow", "doneCount", "total",
                                      "pct", "emptyText"}));
  // Rows differ by plan: month rows add progress and sub after done, while sudden rows put time
  // before it.
  EXPECT_EQ(keysOf(plans["month"]["rows"].at(0).get_object().value()),
            (std::vector<std::string>{"id", "title", "done", "progress", "sub"}));
  EXPECT_EQ(keysOf(plans["sudden"]["rows"].at(0).get_object().value()),
            (std::vector<std::string>{"id", "title", "time", "done"}));
  EXPECT_EQ(std::string_view(plans["week"]["periodLabel"].get_string().value()),
            "Tuần 10 · 03/03–09/03");
}

}  // namespace
