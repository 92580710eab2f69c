// `tazu-widgets check`: findings with their pointers and outcomes, silence on a clean snapshot,
// exit codes, the JSON shape, the storage facts and documents that do not decode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/json.h"
#include "support/device.h"
#include "support/names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::badFormat;
using support::noAppGroup;
using support::noData;
using support::run;
using support::TempDir;

// The path is relative, so it resolves against the directory the program runs in. ExampleIsClean
// joins the same path to TAZU_SOURCE_DIR to get the expected size, so both must lead to the same
// file.
const std::string example = "examples/tazu-widget-snapshot.json";

// Wednesday 5 March 2025, the day the example is written for.
std::vector<std::string> checkAt(std::vector<std::string> more) {
  // Fixing the moment and the zone keeps the results independent of the machine's clock: which
  // days have passed, and so which findings appear, depends on both. The global options stand
  // before the command's name.
  std::vector<std::string> args = {"--now", "2025-03-05T09:41", "--time-zone", "Asia/Ho_Chi_Minh",
                                   "check"};
  // The extra arguments follow "check", so checkAt({"--json", file}) ends in check --json file.
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One finding as the JSON report prints it. The tests compare text, so the fields are written in
// this order.
struct Expected {
  // A JSON Pointer into the document; an empty one stands for the document as a whole, as in the
  // no-data and undecodable findings.
  std::string pointer;
  std::string rule;
  std::string message;
};

// Builds the expected "findings" array. It is compared as text, so the order of the list and of
// the three fields counts, and an empty list must come out as [].
std::string findingsJson(const std::vector<Expected>& findings) {
  app::json::Writer w;
  w.beginArray();
  for (const auto& f : findings) {
    w.beginObject()
        .field("pointer", f.pointer)
        .field("rule", f.rule)
        .field("message", f.message)
        .endObject();
  }
  w.endArray();
  // str() is called on the writer as an rvalue, so w is spent here and must not be used
  // afterwards.
  return std::move(w).str();
}

// The complete standard output of check --json, final newline included, so comparing with it also
// rules out extra output. It fits reports whose source is a string and whose findings have no
// offset; the tests for other shapes put their text together themselves.
std::string reportJson(const std::string& source, std::size_t bytes,
                       const std::vector<Expected>& findings) {
  return "{\"source\":" + app::json::quote(source) + ",\"bytes\":" + std::to_string(bytes) +
         ",\"findings\":" + findingsJson(findings) + "}\n";
}

// The snapshot must stay clean whatever the date: the third argument list gives no --now and so
// runs at the machine's current time, while the fourth jumps to the next year. A change to the
// example that is clean just on 5 March 2025 fails here.
TEST(Check, ExampleIsClean) {
  // On its own day, on a later day (the overdue total has grown), from the device and as FILE.
  for (const auto& args :
       {checkAt({}), checkAt({example}), std::vector<std::string>{"check", example},
        std::vector<std::string>{"--now", "2026-01-01T00:00", "check"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("No findings"), std::string::npos) << r.out;
  }
  // The JSON form is checked once in full: the source is the path as it was given, the byte count
  // is the file's size on disk, and the list is empty.
  const auto r = run(checkAt({"--json", example}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, reportJson(example, fs::file_size(fs::path(TAZU_SOURCE_DIR) / example), {}));
}

// One crafted document and the complete report it must give at the moment checkAt fixes.
struct Case {
  const char* name;
  std::string document;
  // The order is not the document's own. In the last case the text has plans, upcoming, theme, but
  // the findings come as theme, upcoming, plans. Day keys come in text order: 2025-02-30,
  // 2025-03-05T10:00, 2025-13-01, 2025-3-5, x.
  std::vector<Expected> findings;  // all of them, in order
};

// Each document runs through the program and its whole JSON report is compared, so a finding too
// many, one missing or two swapped all fail. Several cases expect an empty list: they hold the
// line between odd but harmless input and input worth reporting.
TEST(Check, FindingsOnCraftedDocuments) {
  // Some expected values are worked out. February 2025 has 28 days, so 2025-02-30 lands two days
  // on, on 2025-03-02. A slash in a key becomes ~1 in a pointer, which turns 2025/03/05 into
  // 2025~103~105. Of 11 rows 9 are shown, leaving 2. With generatedAt on 2 March, 1 March alone
  // has passed and its count of 2 agrees with overdueCount; by 5 March the days add up to 2 + 4 =
  // 6, yet nothing is reported.
  const std::vector<Case> cases = {
      {"theme other than dark or light",
       R"({"theme":"Dark"})",
       {{"/theme", "theme", "/theme is \"Dark\": read as light"}}},
      {"theme empty and theme exactly light or dark are different things",
       R"({"theme":""})",
       {{"/theme", "theme", "/theme is \"\": read as light"}}},
      {"clean themes", R"({"theme":"light","plans":{}})", {}},
      {"days keys that do not parse, roll over or are written otherwise",
       R"({"days":{"x":{},"2025-02-30":{},"2025-3-5":{},"2025-13-01":{},"2025-03-05T10:00":{},"2025-03-06":{}}})",
       {{"/days/2025-02-30", "date-rollover",
         "/days/2025-02-30 is not a real day: it rolls over to 2025-03-02"},
        {"/days/2025-03-05T10:00", "date-key",
         "/days/2025-03-05T10:00 does not parse: the day is never shown"},
        {"/days/2025-13-01", "date-rollover",
         "/days/2025-13-01 is not a real day: it rolls over to 2026-01-01"},
        {"/days/2025-3-5", "date-key-form",
         "/days/2025-3-5 is not written as 2025-03-05: its dot is never shown"},
        {"/days/x", "date-key", "/days/x does not parse: the day is never shown"}}},
      {"a key with a slash gets an escaped pointer",
       R"({"days":{"2025/03/05":{}}})",
       {{"/days/2025~103~105", "date-key",
         "/days/2025~103~105 does not parse: the day is never shown"}}},
      {"unknown severity on a shown day and a deadline; a negative count",
       R"({"days":{"2025-03-10":{"severity":"Urgent"},"2025-03-01":{"count":-2},"2025-03-02":{"severity":"plan","count":-1}},)"
       R"("upcoming":[{"date":"2025-03-10","severity":"critical"}]})",
       {{"/days/2025-03-01/count", "negative-count",
         "/days/2025-03-01/count is -2: it lowers the overdue total"},
        {"/days/2025-03-10/severity", "severity",
         "/days/2025-03-10/severity is \"Urgent\", not overdue, urgent, normal or plan: its dot is "
         "green until the day has passed"},
        {"/upcoming/0/severity", "severity",
         "/upcoming/0/severity is \"critical\", not overdue, urgent, normal or plan: its dot is "
         "green until the deadline has passed"}}},
      {"a negative count on today or a coming day counts only once the day has passed",
       R"({"days":{"2025-03-05":{"count":-1},"2025-03-09":{"severity":"urgent","count":-3}}})",
       {{"/days/2025-03-05/count", "negative-count",
         "/days/2025-03-05/count is -1: it will lower the overdue total once the day has passed"},
        {"/days/2025-03-09/count", "negative-count",
         "/days/2025-03-09/count is -3: it will lower the overdue total once the day has passed"}}},
      {"overdueCount that the days contradict",
       R"({"days":{"2025-03-01":{"count":2}},"overdueCount":5})",
       {{"/overdueCount", "overdue-count-ignored",
         "/overdueCount is ignored while /days is present"}}},
      {"overdueCount beside empty days",
       R"({"days":{},"overdueCount":1})",
       {{"/overdueCount", "overdue-count-ignored",
         "/overdueCount is ignored while /days is present"}}},
      {"overdueCount that agrees with the days today",
       R"({"days":{"2025-03-01":{"count":2}},"overdueCount":2})",
       {}},
      {"overdueCount that agreed on the day it was written",
       R"({"generatedAt":"2025-03-02T08:00:00+07:00","days":{"2025-03-01":{"count":2},"2025-03-03":{"count":4}},"overdueCount":2})",
       {}},
      {"overdueCount alone, negative",
       R"({"overdueCount":-3})",
       {{"/overdueCount", "negative-count", "/overdueCount is -3: read as no overdue records"}}},
      {"deadline dates that do not parse or roll over; repeated deadlines",
       R"({"nearest":{"code":"A","daysLeft":3,"date":"sắp tới"},)"
       R"("upcoming":[{"code":"A","title":"t","date":"2025-03-06"},{"daysLeft":1,"date":"2025-02-31"},)"
       R"({"code":"A","title":"t","date":"2025-03-06"},{"daysLeft":3},{"daysLeft":-2,"date":"2025-3-7"}]})",
       {{"/nearest/date", "date-key",
         "/nearest/date does not parse: the stored daysLeft 3 is never used, so it gives no "
         "nearest phrase"},
        {"/upcoming/1/date", "date-rollover",
         "/upcoming/1/date is not a real day: it rolls over to 2025-03-03"},
        {"/upcoming/2", "duplicate-id",
         "/upcoming/2 has the code, date and title of /upcoming/0: on the device one may be drawn "
         "in place of the other"},
        {"/upcoming/3/date", "date-key",
         "/upcoming/3/date does not parse: the stored daysLeft 3 is used"}}},
      {"plan rows with one id, more rows than shown, no total",
       R"({"plans":{"week":{"rows":[{"id":"a"},{"id":"b"},{"id":"a"}],"total":0},)"
       R"("sudden":{"rows":[{"id":1},{"id":2},{"id":3},{"id":4},{"id":5},{"id":6},{"id":7},{"id":8},{"id":9},{"id":10},{"id":11}],"total":11}}})",
       {{"/plans/week/rows/2/id", "duplicate-id",
         "/plans/week/rows/2/id \"a\" is also the id of /plans/week/rows/0: on the device one row "
         "may be drawn in place of the other"},
        {"/plans/week/total", "no-progress",
         "/plans/week/total is 0 while the section has 3 rows: no progress line is shown"},
        {"/plans/sudden/rows", "rows-cut",
         "/plans/sudden/rows holds 11 rows: the widgets show at most 9; the other 2 appear only in "
         "the count of /plans/sudden/overflow"}}},
      {"decoder findings come first within their field, in declared field order",
       R"({"plans":{"week":{"rows":[{"id":"a","done":"true"}],"total":1}},"upcoming":[{"date":"x"},"y"],"theme":5})",
       {{"/theme", "optional-text", "/theme is the number 5, not a string: left out"},
        {"/upcoming/1", "list-of-records",
         "/upcoming/1 is a string, not an object: the whole upcoming list is dropped"},
        {"/plans/week/rows/0/done", "flag",
         "/plans/week/rows/0/done is the string \"true\", not a flag: read as false"}}},
  };
  // The folder is shared by the cases, and each writes its document under the same file name, so a
  // case relies on the write replacing the previous text.
  const TempDir dir;
  for (const auto& c : cases) {
    // The checks below are the same lines for each case; the trace adds the case's name to a
    // failure, which would otherwise not tell which document caused it.
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("snapshot.json", c.document);
    const auto r = run(checkAt({"--json", file}));
    // The exit code follows from the expected list: 0 when it is empty, 1 as soon as it holds one
    // finding.
    EXPECT_EQ(r.exitCode, c.findings.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, "");
    // size() counts bytes, not characters, which matters for the case with "sắp tới", whose
    // accented letters take several bytes each in UTF-8.
    EXPECT_EQ(r.out, reportJson(file, c.document.size(), c.findings));
  }
}

TEST(Check, HumanReportListsFindingsWithRules) {
  const TempDir dir;
  // This text is 32 bytes long, the number written out in the expected report below; changing the
  // document means changing that number too.
  const std::string file = dir.write("s.json", R"({"theme":"Dark","days":{"x":{}}})");
  const auto r = run(checkAt({file}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // The plain report is compared in full. The --now value came without seconds or offset, and the
  // line printed for it has both, the +07:00 coming from the zone checkAt sets. Each finding ends
  // with its rule in brackets, two spaces after the message.
  EXPECT_EQ(r.out, "Snapshot: 32 bytes from the file " + file +
                       "\nChecked for 2025-03-05T09:41:00+07:00\n2 findings:\n"
                       "  /theme is \"Dark\": read as light  [theme]\n"
                       "  /days/x does not parse: the day is never shown  [date-key]\n");
}

// The reader's wording in the middle of the message is left open here; the parts around it are
// checked: the source, the rule, the general format message and the offset at the end.
TEST(Check, UndecodableDocumentsGiveTheFormatMessageAndOffset) {
  struct Row {
    const char* name;
    std::string bytes;
    // Counted from 0. In {"theme":"dark",} the comma is byte 15 and the brace that should not
    // follow it is byte 16. In the last row the brace after the colon is byte 5 of the text,
    // though byte 8 of the file, as the mark's three bytes are not counted.
    std::size_t offset;
  };
  const std::vector<Row> rows = {
      {"trailing comma", R"({"theme":"dark",})", 16},
      {"top level an array", "  [1]", 2},
      {"text after the value", "{} x", 3},
      {"after a byte-order mark, counted in the text after it", "\xEF\xBB\xBF{\"a\":}", 5},
  };
  const TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = dir.write("bad.json", row.bytes);
    const auto json = run(checkAt({"--json", file}));
    // Exit code 3 sets a snapshot the widgets can't use apart from one that merely has findings,
    // which gives 1.
    EXPECT_EQ(json.exitCode, 3);
    const std::string prefix = "{\"source\":" + app::json::quote(file) + ",\"bytes\":";
    // Searching backwards from position 0 can match at the start and nowhere else, so this tests
    // that the output begins with the prefix.
    EXPECT_EQ(json.out.rfind(prefix, 0), 0u) << json.out;
    const std::string finding =
        "\"findings\":[{\"pointer\":\"\",\"rule\":\"undecodable\",\"message\":\"" + badFormat +
        ": ";
    EXPECT_NE(json.out.find(finding), std::string::npos) << json.out;
    // The offset must appear twice, in the message for people and as a number field for programs.
    // The closing brackets and newline in the searched text also tie it to the end of the output.
    EXPECT_NE(json.out.find(" (byte " + std::to_string(row.offset) +
                            ")\",\"offset\":" + std::to_string(row.offset) + "}]}\n"),
              std::string::npos)
        << json.out;

    // The same file without --json has to give the same exit code and the same offset in its plain
    // text.
    const auto human = run(checkAt({file}));
    EXPECT_EQ(human.exitCode, 3);
    EXPECT_NE(human.out.find("The widgets show \"" + badFormat + "\":\n  "), std::string::npos)
        << human.out;
    EXPECT_NE(human.out.find("(byte " + std::to_string(row.offset) + ")"), std::string::npos);
  }
  // An empty file is no data, as the loader takes it.
  const std::string empty = dir.write("empty.json", "");
  // Nothing was parsed, so this finding has no offset and the usual report helper fits, with 0
  // bytes.
  const auto none = run(checkAt({"--json", empty}));
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(none.out, reportJson(empty, 0, {{"", "no-data", noData + ": the text is empty"}}));

  // The reader's own words.
  const auto r = run(checkAt({"--json", dir.write("bad.json", "[]")}));
  // The message has to say which kind of value was found and which kind was needed, not just that
  // the format is bad.
  EXPECT_NE(r.out.find("the top-level value is an array, not an object"), std::string::npos)
      << r.out;
}

TEST(Check, StorageFactsNameWhatWasRead) {
  // The steps below overwrite and delete files in this tree, and each starts from what the last
  // one left, so their order matters and the tree must not be shared with another test.
  const support::DeviceTree tree(support::exampleDevice);
  const fs::path& device = tree.root();
  const fs::path container = tree.firstContainer();
  const fs::path file = container / "tazu-widget-snapshot.json";
  const fs::path defaults = container / "Library" / "Preferences" / "group.vn.tazu.tazu.plist";
  // Taken before the file is overwritten. The same number is expected later for the text from the
  // shared defaults, so the two stored copies in the example device must have the same length.
  const auto size = fs::file_size(file);
  // Puts --device in front of the arguments from checkAt, so these runs read the altered tree at
  // the same fixed moment as the other tests.
  const auto check = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"--device", device.string()};
    const auto rest = checkAt(std::move(more));
    args.insert(args.end(), rest.begin(), rest.end());
    return run(args);
  };

  auto r = check({"--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, reportJson(file.string(), size, {}));
  // Without --json the source line also names the app group whose container held the file; the
  // JSON form gives the bare path.
  r = check({});
  EXPECT_NE(r.out.find("Snapshot: " + std::to_string(size) + " bytes from the file " +
                       file.string() + " in the container of group.vn.tazu.tazu\n"),
            std::string::npos)
      << r.out;

  // A file that is not UTF-8 falls back to the shared defaults, as the loader does.
  std::ofstream(file, std::ios::binary) << "{\"theme\":\"\xFF\"}";
  // The byte 0xFF cannot occur in UTF-8. The stream that wrote it was a temporary, closed at the
  // end of its statement, so the program finds the bytes on disk.
  r = check({"--json"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // A snapshot from the defaults is named by the property list's path, a # and the key.
  EXPECT_EQ(r.out, reportJson(defaults.string() + "#tazu.widget.snapshot", size, {}));
  // The plain report must also say why the file was passed over, since the defaults are the second
  // choice.
  r = check({});
  EXPECT_NE(
      r.out.find(
          "bytes from key tazu.widget.snapshot of the shared defaults of group.vn.tazu.tazu (" +
          defaults.string() + "), as " + file.string() + " is not valid UTF-8\n"),
      std::string::npos)
      << r.out;

  // An empty file does not fall back: no data.
  std::ofstream(file, std::ios::trunc).flush();
  // The defaults still hold the good snapshot used a step earlier, so exit code 3 here shows that
  // an empty file ends the search while an unreadable one does not.
  r = check({"--json"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "{\"source\":" + app::json::quote(file.string()) + ",\"bytes\":0,\"findings\":" +
                       findingsJson({{"", "no-data", noData + ": the text is empty"}}) + "}\n");

  // No entitlements, no group.
  fs::remove(device / "TazuWidget.appex" / "archived-expanded-entitlements.xcent");
  // The container and its files are still on disk; with both of these gone the program no longer
  // gets to them, and the report says the group has no container.
  fs::remove(device / "TazuWidget.appex" / "embedded.mobileprovision");
  r = check({"--json"});
  EXPECT_EQ(r.exitCode, 3);
  // No place was read, so the source is null instead of a string. reportJson quotes its source and
  // cannot produce this.
  EXPECT_EQ(r.out, "{\"source\":null,\"bytes\":0,\"findings\":" +
                       findingsJson(
                           {{"", "no-app-group",
                             noAppGroup + ": the app group group.vn.tazu.tazu has no container"}}) +
                       "}\n");
  r = check({});
  EXPECT_NE(r.out.find("Snapshot: nothing: the app group group.vn.tazu.tazu has no container\n"),
            std::string::npos)
      << r.out;
}

// Exit code 2 is kept for a command line that can't be carried out, apart from the 1 and 3 that
// judge a snapshot.
TEST(Check, CommandLineErrors) {
  // Both arguments name the same file, and it is still refused: what counts is that two were
  // given, not whether they differ.
  auto r = run({"--snapshot", example, "check", example});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tazu-widgets: check FILE and --snapshot both name a snapshot: give one\n");
  r = run({"--now", "yesterday", "check", example});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("yesterday"), std::string::npos);
  r = run({"--time-zone", "Mars/Olympus", "check", example});
  EXPECT_EQ(r.exitCode, 2);
  r = run({"check", example, "extra"});
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
