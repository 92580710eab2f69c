// The decoder's findings: one for every substitution, drop or ignored key, none for clean input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"
#include "snapshot/diagnostics.h"
#include "snapshot_test_util.h"

namespace {

using snapshot_test::decodeOk;

// Holds owned strings, not views, so a finding can outlive the diagnostics object it was read
// from. The same type serves for the expected side of the table and the actual side.
struct Expected {
  std::string pointer;
  std::string rule;
  std::string message;
};

// Decodes the text with a fresh sink and returns its findings in the order the sink lists them.
// The tests compare by index, so that order is part of what they check.
std::vector<Expected> findingsOf(const std::string& json) {
  tazu::DecodeDiagnostics diagnostics;
  decodeOk(json, &diagnostics);
  std::vector<Expected> out;
  for (const auto f : diagnostics.findings()) {
    // The explicit copies are needed: diagnostics is a local, and the texts it holds go away with
    // it when the function returns.
    out.push_back({std::string(f.pointer), std::string(f.rule), std::string(f.message)});
  }
  return out;
}

// Used as the failure text of the size checks, where the index by index comparison is not reached
// and the whole list is the best clue to what went wrong.
std::string show(const std::vector<Expected>& findings) {
  std::ostringstream out;
  for (const auto& f : findings)
    out << "  {" << f.pointer << " | " << f.rule << " | " << f.message << "}\n";
  return out.str();
}

// One document and its complete list of findings. A missing finding, an extra one or a different
// order all fail the case.
struct FindingCase {
  const char* json;
  std::vector<Expected> expected;
};

// Each case pins the place, the rule and the outcome told to the reader, so rewording a message
// means editing this table too. Similar input can end differently: the number 18446744073709551615
// is held at the top of the signed 64-bit range, while the string "99999999999999999999" is read
// as 0. Fractions lose their decimal part, as 2.9 gives 2 and an id of 4.9 gives "4". A non-object
// element drops all of upcoming, but makes a rows list empty.
TEST(Findings, OnePerSubstitutionWithPointerRuleAndOutcome) {
  const FindingCase cases[] = {
      {R"({"upcoming":[{},{},"x"]})",
       {{"/upcoming/2", "list-of-records",
         "/upcoming/2 is a string, not an object: the whole upcoming list is dropped"}}},
      {R"({"plans":{"week":{"rows":[{"id":"a","done":"true"}]}}})",
       {{"/plans/week/rows/0/done", "flag",
         R"(/plans/week/rows/0/done is the string "true", not a flag: read as false)"}}},
      {R"({"plans":{"month":{"rows":[{"id":"a","done":0.5}]}}})",
       {{"/plans/month/rows/0/done", "flag",
         "/plans/month/rows/0/done is the number 0.5, not a flag: read as false"}}},
      {R"({"plans":{"sudden":{"rows":[{"id":"a","done":1e19}]}}})",
       {{"/plans/sudden/rows/0/done", "flag",
         "/plans/sudden/rows/0/done is the number 1e19, beyond the 64-bit range: read as false"}}},
      {R"({"nearest":{"code":123}})",
       {{"/nearest/code", "text",
         "/nearest/code is the number 123, not a string: read as an empty text"}}},
      {R"({"days":{"2025-03-05":{"severity":""}}})",
       {{"/days/2025-03-05/severity", "text-default",
         R"(/days/2025-03-05/severity is an empty string: read as "normal")"}}},
      {R"({"upcoming":[{"severity":5}]})",
       {{"/upcoming/0/severity", "text-default",
         R"(/upcoming/0/severity is the number 5, not a string: read as "normal")"}}},
      {R"({"plans":{"week":{"emptyText":null}}})",
       {{"/plans/week/emptyText", "text-default",
         R"(/plans/week/emptyText is null, not a string: read as "Không có kế hoạch tuần")"}}},
      {R"({"generatedAt":17})",
       {{"/generatedAt", "optional-text",
         "/generatedAt is the number 17, not a string: left out"}}},
      {R"({"days":{"d":{"count":" 12"}}})",
       {{"/days/d/count", "safe-int",
         R"(/days/d/count is the string " 12", not a decimal integer: read as 0)"}}},
      {R"({"days":{"d":{"count":"99999999999999999999"}}})",
       {{"/days/d/count", "safe-int",
         R"(/days/d/count is the string "99999999999999999999", beyond the 64-bit range: read as 0)"}}},
      {R"({"days":{"d":{"count":""}}})",
       {{"/days/d/count", "safe-int", "/days/d/count is an empty string: read as 0"}}},
      {R"({"nearest":{"daysLeft":2.9}})",
       {{"/nearest/daysLeft", "safe-int",
         "/nearest/daysLeft is the number 2.9, not a whole number: read as 2"}}},
      {R"({"nearest":{"daysLeft":18446744073709551615}})",
       {{"/nearest/daysLeft", "safe-int",
         "/nearest/daysLeft is the number 18446744073709551615, beyond the 64-bit range: read as "
         "9223372036854775807"}}},
      {R"({"nearest":{"daysLeft":true}})",
       {{"/nearest/daysLeft", "safe-int", "/nearest/daysLeft is true, not an integer: read as 0"}}},
      {R"({"overdueCount":"3"})",
       {{"/overdueCount", "optional-number",
         R"(/overdueCount is the string "3", not a number: left out)"}}},
      {R"({"overdueCount":3.7})",
       {{"/overdueCount", "optional-number",
         "/overdueCount is the number 3.7, not a whole number: read as 3"}}},
      {R"({"plans":{"week":{"rows":[{"id":""}]}}})",
       {{"/plans/week/rows/0/id", "safe-id",
         "/plans/week/rows/0/id is an empty string: a random identity is drawn at every load"}}},
      {R"({"plans":{"week":{"rows":[{"id":null}]}}})",
       {{"/plans/week/rows/0/id", "safe-id",
         "/plans/week/rows/0/id is null, not an identifier: a random identity is drawn at every "
         "load"}}},
      {R"({"plans":{"sudden":{"rows":[{"title":"t"}]}}})",
       {{"/plans/sudden/rows/0/id", "safe-id",
         "/plans/sudden/rows/0/id is missing: a random identity is drawn at every load"}}},
      {R"({"plans":{"month":{"rows":[{"id":4.9}]}}})",
       {{"/plans/month/rows/0/id", "safe-id",
         R"(/plans/month/rows/0/id is the number 4.9, not a whole number: read as "4")"}}},
      {R"({"nearest":[]})",
       {{"/nearest", "optional-record", "/nearest is an array, not an object: left out"}}},
      {R"({"plans":{"week":"x"}})",
       {{"/plans/week", "optional-record", "/plans/week is a string, not an object: left out"}}},
      {R"({"upcoming":{}})",
       {{"/upcoming", "list-of-records", "/upcoming is an object, not an array: left out"}}},
      {R"({"plans":{"week":{"rows":null}}})",
       {{"/plans/week/rows", "list-of-records",
         "/plans/week/rows is null, not an array: read as an empty list"}}},
      {R"({"plans":{"week":{"rows":[{"id":"a"},null]}}})",
       {{"/plans/week/rows/1", "list-of-records",
         "/plans/week/rows/1 is null, not an object: the whole rows list is read as empty"}}},
      {R"({"days":[]})",
       {{"/days", "map-of-records", "/days is an array, not an object: left out"}}},
      {R"({"days":{"a":{},"2025-03-02":3}})",
       {{"/days/2025-03-02", "map-of-records",
         "/days/2025-03-02 is a number, not an object: the whole days map is dropped"}}},
      {R"({"upcoming":[{"DaysLeft":3}]})",
       {{"/upcoming/0/DaysLeft", "unknown-key",
         R"(/upcoming/0/DaysLeft is not a key of an upcoming deadline: ignored (the key is "daysLeft"))"}}},
      {R"({"over_due_count":1,"version":2})",
       {{"/over_due_count", "unknown-key",
         R"(/over_due_count is not a key of the snapshot: ignored (the key is "overdueCount"))"},
        {"/version", "unknown-key", "/version is not a key of the snapshot: ignored"}}},
      {R"({"theme":"dark","theme":"light"})",
       {{"/theme", "duplicate-key",
         "/theme appears again in the same object: the first one is used, this one is ignored"}}},
      {R"({"days":{"d":{},"d":{}}})",
       {{"/days/d", "duplicate-key",
         "/days/d appears again in the same object: the first one is used, this one is ignored"}}},
      // JSON Pointer escaping of "~" and "/" in member names
      {R"({"days":{"a/b~c":{"count":null}}})",
       {{"/days/a~1b~0c/count", "safe-int",
         "/days/a~1b~0c/count is null, not an integer: read as 0"}}},
      // long strings are cut in messages
      {R"({"nearest":{"daysLeft":"Hạn chót là ngày mười lăm tháng ba năm hai nghìn không trăm hai mươi lăm"}})",
       {{"/nearest/daysLeft", "safe-int",
         "/nearest/daysLeft is the string \"Hạn chót là ngày mười lăm tháng ba năm h…\", not a "
         "decimal "
         "integer: read as 0"}}},
      // findings keep document order across levels
      {R"({"generatedAt":null,"nearest":{"date":1,"x":0},"overdueCount":[]})",
       {{"/generatedAt", "optional-text", "/generatedAt is null, not a string: left out"},
        {"/nearest/date", "text",
         "/nearest/date is the number 1, not a string: read as an empty text"},
        {"/nearest/x", "unknown-key", "/nearest/x is not a key of the nearest deadline: ignored"},
        {"/overdueCount", "optional-number", "/overdueCount is an array, not a number: left out"}}},
  };
  for (const auto& c : cases) {
    const auto actual = findingsOf(c.json);
    // The sizes must match before the loop indexes both vectors with one counter. A mismatch ends
    // the whole test, so later cases are not run until it is resolved.
    ASSERT_EQ(actual.size(), c.expected.size()) << c.json << "\n" << show(actual);
    // These are non-fatal checks, so one run shows every field that differs in a case, and goes on
    // to the next case.
    for (std::size_t i = 0; i < actual.size(); ++i) {
      EXPECT_EQ(actual[i].pointer, c.expected[i].pointer) << c.json;
      EXPECT_EQ(actual[i].rule, c.expected[i].rule) << c.json;
      EXPECT_EQ(actual[i].message, c.expected[i].message) << c.json;
    }
  }
}

// The counterpart of the table above: loose spellings that are read without any finding. Examples
// are the strings "12" and "+7" or the number 1.2e1 for integers, 1 or -1.0 for a flag, and 42 for
// an id. An empty code or title passes, and so does a severity of one space, although an empty
// severity is a finding.
TEST(Findings, AcceptedFormsAreNotFindings) {
  const char* clean[] = {
      R"({})",
      R"({"days":{"d":{"count":"12","severity":" "}},"nearest":{"daysLeft":"+7","code":""}})",
      R"({"overdueCount":12.0,"upcoming":[{"daysLeft":1.2e1,"code":"","title":""}],"generatedAt":""})",
      R"({"plans":{"week":{"rows":[{"id":42,"done":1,"sub":""},{"id":"x","done":-1.0}],"overflow":"2"}}})",
      R"({"plans":{"month":{"rows":[{"id":12.0,"progress":40}]},"sudden":{"rows":[{"id":"s","time":""}]}}})",
      R"({"upcoming":[],"days":{},"plans":{},"nearest":{}})",
  };
  for (const char* json : clean) {
    const auto actual = findingsOf(json);
    EXPECT_TRUE(actual.empty()) << json << "\n" << show(actual);
  }
}

TEST(Findings, TheExampleSnapshotIsClean) {
  // TAZU_SOURCE_DIR has to be a string literal from the build, because it is joined to the
  // relative path by literal concatenation. The test therefore reads the source tree and does not
  // depend on the working directory.
  auto text = platform::readUtf8Text(TAZU_SOURCE_DIR "/examples/tazu-widget-snapshot.json");
  // The result is a variant; stopping here on any other alternative keeps the std::get below from
  // throwing.
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  tazu::DecodeDiagnostics diagnostics;
  const auto s = decodeOk(std::get<std::string>(text), &diagnostics);
  // GoogleTest evaluates the streamed part only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(diagnostics.empty()) << diagnostics.findings().front().message;
  // and it is the full example the widgets are drawn from
  EXPECT_GE(s.upcoming->size(), 8u);
  EXPECT_GE(s.plans->week->rows.size(), 6u);
  EXPECT_GE(s.plans->month->rows.size(), 6u);
  EXPECT_GE(s.plans->sudden->rows.size(), 6u);
}

// Findings about elements are recorded while a list is being read, but mean nothing once the whole
// list is dropped. Here the first two upcoming elements have a wrong code, an unknown Title and a
// null daysLeft, yet only the 7 at index 2 that drops the list is reported. The same holds for the
// rows of a plan, where the array at index 1 replaces what was said about row 0.
TEST(Findings, ADroppedListWithdrawsWhatWasSaidAboutItsElements) {
  const auto actual = findingsOf(
      R"({"upcoming":[{"code":1,"Title":"x"},{"daysLeft":null},7],"plans":{"week":{"rows":[{"done":"no"},[]]}},"theme":0})");
  ASSERT_EQ(actual.size(), 3u) << show(actual);
  EXPECT_EQ(actual[0].pointer, "/upcoming/2");
  EXPECT_EQ(actual[1].pointer, "/plans/week/rows/1");
  EXPECT_EQ(actual[2].pointer, "/theme");
  // The map of days follows the same rule: the finding on the count of "a" is withdrawn when the
  // null under "b" drops the map, and the later overdueCount finding is still added.
  const auto days = findingsOf(R"({"days":{"a":{"count":"x"},"b":null},"overdueCount":"1"})");
  ASSERT_EQ(days.size(), 2u) << show(days);
  EXPECT_EQ(days[0].pointer, "/days/b");
  EXPECT_EQ(days[1].pointer, "/overdueCount");
}

TEST(Findings, AListDroppedAfterManyFindingsLeavesTheOthersWhole) {
  // Thousands of findings about the elements (more text than one of the list's blocks holds),
  // all taken back when the last element drops the list, then findings after it.
  std::string json = R"({"theme":0,"upcoming":[)";
  // Each element yields one unknown-key finding. They take indexes 0 to 2999, so the 7 appended
  // next is element 3000, and the trailing comma leaves room for it.
  for (int i = 0; i < 3000; ++i) json += R"({"Unknown":1},)";
  json += R"(7],"overdueCount":"1"})";
  const auto actual = findingsOf(json);
  // What remains is the theme finding from before the list, the one that drops it, and the one
  // added afterwards.
  ASSERT_EQ(actual.size(), 3u) << show(actual);
  EXPECT_EQ(actual[0].pointer, "/theme");
  EXPECT_EQ(actual[1].pointer, "/upcoming/3000");
  EXPECT_EQ(actual[2].pointer, "/overdueCount");
  // The full message is compared because this text is written after the large withdrawal, where a
  // wrong write position would damage it.
  EXPECT_EQ(actual[2].message, "/overdueCount is the string \"1\", not a number: left out");
}

// Decoding the same text with and without a sink must give equal values. The document mixes
// substitutions, ignored keys and left-out parts so that reporting code runs on many paths; a
// change that lets the sink influence a value shows up here.
TEST(Findings, TheSinkDoesNotChangeTheSnapshot) {
  const std::string json =
      R"({"theme":5,"overdueCount":"2","days":{"d":{"count":"4","severity":""}},
      "upcoming":[{"code":"A","daysLeft":2.5,"Extra":1}],
      "plans":{"week":{"rows":[{"id":7,"done":"1"}],"pct":"x"},"month":[]}})";
  tazu::DecodeDiagnostics diagnostics;
  const auto with = decodeOk(json, &diagnostics);
  const auto without = decodeOk(json);
  // Without findings the comparison below would prove little, as the reporting paths would not
  // have run.
  EXPECT_FALSE(diagnostics.empty());
  EXPECT_EQ(with.theme, without.theme);
  EXPECT_EQ(with.overdueCount, without.overdueCount);
  EXPECT_EQ(with.days->at("d").count, without.days->at("d").count);
  EXPECT_EQ(with.days->at("d").severity, without.days->at("d").severity);
  EXPECT_EQ(with.upcoming->at(0).daysLeft, without.upcoming->at(0).daysLeft);
  EXPECT_EQ(with.plans->week->rows.at(0).id, without.plans->week->rows.at(0).id);
  EXPECT_EQ(with.plans->week->rows[0].done, without.plans->week->rows[0].done);
  EXPECT_EQ(with.plans->week->pct, without.plans->week->pct);
  // Only presence is compared: month is an array in the input, so it is left out and there is no
  // record to look into.
  EXPECT_EQ(with.plans->month.has_value(), without.plans->month.has_value());
}

TEST(Findings, AFailedDocumentGivesNoFindings) {
  tazu::DecodeDiagnostics diagnostics;
  // Calls the decoder directly because the result has to be inspected as a failure, whereas
  // decodeOk hands back a snapshot. The text breaks off after a theme that would be a finding in a
  // complete document, yet the sink must stay empty.
  const auto result = tazu::decodeSnapshot(R"({"theme":1,)", &diagnostics);
  EXPECT_TRUE(std::holds_alternative<tazu::DecodeFailure>(result));
  EXPECT_TRUE(diagnostics.empty());
}

// A list of findings keeps their texts in blocks; each reads back as it was added, whatever
// happens to the list around it.
std::string nth(const char* what, int i) { return std::string(what) + std::to_string(i); }

// Builds findings whose texts follow from their index, so that any of them can be checked without
// a stored copy. For i = 3 the pointer is "/rows/3", the rule "odd" and the message "/rows/3 is
// finding number 3": add() takes only the part of the message after the pointer.
tazu::FindingList numbered(int count) {
  tazu::FindingList list;
  for (int i = 0; i < count; ++i) {
    list.add(nth("/rows/", i), i % 2 == 0 ? "even" : "odd", nth(" is finding number ", i));
  }
  return list;
}

// Checks a list against the pattern of numbered(). The argument from is the number of the finding
// expected at index 0, so the list must hold count - from entries. A failed ASSERT leaves this
// helper only; the calling test carries on.
void expectNumbered(const tazu::FindingList& list, int count, int from = 0) {
  ASSERT_EQ(list.size(), static_cast<std::size_t>(count - from));
  for (int i = from; i < count; ++i) {
    const tazu::FindingView f = list[static_cast<std::size_t>(i - from)];
    ASSERT_EQ(f.pointer, nth("/rows/", i));
    ASSERT_EQ(f.rule, i % 2 == 0 ? "even" : "odd");
    ASSERT_EQ(f.message, nth("/rows/", i) + nth(" is finding number ", i));
  }
}

TEST(FindingList, TextsReadBackAcrossBlocksMovesAndCopies) {
  constexpr int many = 5000;  // about 200 KB of text: several blocks
  tazu::FindingList list = numbered(many);
  expectNumbered(list, many);
  // This view is taken before the move on purpose, to be compared with the moved list afterwards.
  const tazu::FindingView first = list.front();
  tazu::FindingList moved = std::move(list);
  // Comparing addresses, not contents, shows that the move hands over the text storage itself and
  // does not copy it.
  EXPECT_EQ(first.message.data(), moved.front().message.data());  // moving keeps every view
  expectNumbered(moved, many);
  // The list moved from takes new findings in blocks of its own.
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): it is left empty
  // Both lists grow after the move, and each must read back its own text, so they may not share a
  // block to write into.
  list.add("/x", "x", " is new");
  moved.add("/z", "z", " comes after");
  EXPECT_EQ(list.front().message, "/x is new");
  EXPECT_EQ(moved.back().message, "/z comes after");
  // Takes off the "/z" finding at index 5000, so the list matches the numbered pattern again.
  moved.truncate(many);
  expectNumbered(moved, many);
  tazu::FindingList assigned;
  // Gives the target content of its own first, to show that move assignment replaces it and does
  // not append to it.
  assigned.add("/y", "y", " goes");
  assigned = std::move(list);
  EXPECT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned.front().message, "/x is new");
  tazu::FindingList copy = moved;
  // Clearing the source after the copy shows that the copy has its own texts; sharing them would
  // make the check below fail.
  moved.clear();
  EXPECT_TRUE(moved.empty());
  expectNumbered(copy, many);
  // With an empty pointer, the message is just the added part. This also shows that a cleared list
  // can be filled again.
  moved.add("", "undecodable", "the whole document");
  EXPECT_EQ(moved.front().pointer, "");
  EXPECT_EQ(moved.front().message, "the whole document");
}

// After a truncation, new findings must neither disturb the texts that were kept nor be disturbed
// by what was removed, whether the cut falls in the same block or an earlier one.
TEST(FindingList, TruncationFreesTextsForTheNextFindings) {
  struct Case {
    const char* name;
    int before, keep;
  };
  for (const Case c :
       {Case{"within the first block", 100, 40}, Case{"into an earlier block", 5000, 10},
        Case{"to nothing", 5000, 0}, Case{"to all", 30, 30}}) {
    // Adds the case name to failures inside expectNumbered too, which could not otherwise tell
    // which case called it.
    SCOPED_TRACE(c.name);
    tazu::FindingList list = numbered(c.before);
    list.truncate(static_cast<std::size_t>(c.keep));
    expectNumbered(list, c.keep);
    // Numbering resumes at the cut, so the result must equal an uncut list. With before 100 and
    // keep 40, findings 40 to 109 are added and the list ends with 110. With 30 and 30 the
    // truncation removes nothing and 30 to 39 follow.
    for (int i = c.keep; i < c.before + 10; ++i) {
      list.add(nth("/rows/", i), i % 2 == 0 ? "even" : "odd", nth(" is finding number ", i));
    }
    expectNumbered(list, c.before + 10);
  }
}

TEST(FindingList, OwnedFindingsAndSorting) {
  tazu::FindingList list;
  list.add(tazu::DecodeFinding{"/a", "x", "/a is first"});
  // Messages normally begin with their pointer, as add() with three parts builds them; a finding
  // given whole need not, and must still return both texts unchanged.
  list.add(tazu::DecodeFinding{"/b", "y", "a message not starting with its pointer"});
  list.add(tazu::FindingView{"/c", "x", "/c is third"});
  // Here the pointer is given as a length within the message: the first 2 characters, "/d".
  list.addMessage("/d is fourth", 2, "z");
  EXPECT_EQ(list[1].pointer, "/b");
  EXPECT_EQ(list[1].message, "a message not starting with its pointer");
  EXPECT_EQ(list[3].owned(), (tazu::DecodeFinding{"/d", "z", "/d is fourth"}));
  // By rule, ties in the order added; truncation after sorting keeps what is left whole.
  list.stableSortBy([](const tazu::FindingView& f) { return f.rule == "x" ? 0 : 1; });
  std::vector<std::string> pointers;
  for (const auto f : list) pointers.emplace_back(f.pointer);
  // The sort keys in order of adding are 0, 1, 0, 1, so "/c" moves ahead of "/b" while "/a" stays
  // before "/c" and "/b" before "/d".
  EXPECT_EQ(pointers, (std::vector<std::string>{"/a", "/c", "/b", "/d"}));
  // After sorting, list order and order of adding differ: the kept "/c" was added after the
  // removed "/b". Cutting the stored text at the place where the second added finding ends would
  // lose "/c", and the next add would then write over it.
  list.truncate(2);
  list.add("/e", "w", " is fifth");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].message, "/a is first");
  EXPECT_EQ(list[1].message, "/c is third");
  EXPECT_EQ(list[2].message, "/e is fifth");
}

// A tilde becomes "~0" and a slash "~1", each token preceded by a slash. The tilde has to be
// escaped first, or the one produced for a slash would be escaped again. An empty token still adds
// its slash, hence the double slash in the result, and a literal "~1" turns into "~01", so it
// cannot be read back as a slash.
TEST(JsonPointer, TokensEscapeTildeAndSlash) {
  std::string pointer;
  tazu::appendPointerToken(pointer, "a/b~c");
  tazu::appendPointerToken(pointer, "");
  tazu::appendPointerToken(pointer, "~1");
  EXPECT_EQ(pointer, "/a~1b~0c//~01");
}

}  // namespace
