// The JSON reader's choices: strict RFC 8259, top level, depth, numbers, duplicate keys, offsets,
// and decoding on many threads at once.
#include <simdjson.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "snapshot/decode.h"
#include "snapshot_test_util.h"

namespace {

using snapshot_test::decodeOk;
using snapshot_test::fails;

struct DocumentCase {
  const char* name;
  // A std::string, not a C string, because some documents hold NUL bytes: "{}\0" is given with
  // length 3, so its last byte reaches the decoder instead of ending the text.
  std::string json;
};

// Documents a strict reader must refuse, in the manner of the public JSON conformance suites.
TEST(Reader, RejectsEverythingThatIsNotStrictJson) {
  // Raw literals hand their backslashes to the decoder, so "\x41" arrives as four characters
  // forming an unknown escape. Ordinary literals let the compiler make the byte itself, as with
  // the raw tab, U+001F and the broken UTF-8 sequences.
  const DocumentCase cases[] = {
      {"empty document", ""},
      {"white space only", " \n\t\r "},
      {"trailing comma in object", R"({"a":1,})"},
      {"trailing comma in array", R"({"a":[1,]})"},
      {"leading comma", R"({,"a":1})"},
      {"double comma", R"({"a":[1,,2]})"},
      {"missing comma", R"({"a":1 "b":2})"},
      {"missing colon", R"({"a" 1})"},
      {"line comment", "{\"a\":1 // c\n}"},
      {"block comment", R"({"a":/* c */1})"},
      {"hash comment", "{\"a\":1}\n# c"},
      {"NaN", R"({"a":NaN})"},
      {"Infinity", R"({"a":Infinity})"},
      {"negative Infinity", R"({"a":-Infinity})"},
      {"leading zero", R"({"a":01})"},
      {"negative leading zero", R"({"a":-01})"},
      {"double zero", R"({"a":00})"},
      {"plus sign", R"({"a":+1})"},
      {"bare fraction", R"({"a":.5})"},
      {"trailing dot", R"({"a":1.})"},
      {"exponent without digits", R"({"a":1e})"},
      {"exponent sign without digits", R"({"a":1e+})"},
      {"minus alone", R"({"a":-})"},
      {"hexadecimal", R"({"a":0x10})"},
      {"single-quoted key", R"({'a':1})"},
      {"single-quoted string", R"({"a":'x'})"},
      {"unquoted key", R"({a:1})"},
      {"number key", R"({1:1})"},
      {"raw tab in string", "{\"a\":\"x\ty\"}"},
      {"raw newline in string", "{\"a\":\"x\ny\"}"},
      {"raw NUL in string", std::string("{\"a\":\"x\0y\"}", 11)},
      {"raw U+001F in string", "{\"a\":\"\x1F\"}"},
      {"unknown escape", R"({"a":"\x41"})"},
      {"escaped apostrophe", R"({"a":"\'"})"},
      {"short unicode escape", R"({"a":"\u12"})"},
      {"non-hex unicode escape", R"({"a":"\u12G4"})"},
      {"lone high surrogate", R"({"a":"\ud800"})"},
      {"lone low surrogate", R"({"a":"\udc00"})"},
      {"reversed surrogates", R"({"a":"\udc00\ud800"})"},
      {"unterminated string", R"({"a":"x)"},
      {"unclosed object", R"({"a":1)"},
      {"unclosed array", R"({"a":[1)"},
      {"truncated after key", R"({"a")"},
      {"truncated after colon", R"({"a":)"},
      {"truncated literal", R"({"a":tru})"},
      {"capitalised literal", R"({"a":True})"},
      {"undefined", R"({"a":undefined})"},
      {"extra closing brace", R"({"a":1}})"},
      {"mismatched brackets", R"({"a":[1}])"},
      {"two top-level values", R"({} {})"},
      {"trailing garbage", R"({"a":1}x)"},
      {"trailing NUL", std::string("{}\0", 3)},
      {"form feed is not white space", "{}\f"},
      {"non-breaking space is not white space", "{}\xC2\xA0"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8 byte", "{\"a\":\"\xFF\"}"},
      {"overlong UTF-8", "{\"a\":\"\xC0\xAF\"}"},
      {"UTF-8 surrogate", "{\"a\":\"\xED\xA0\x80\"}"},
      {"truncated UTF-8", "{\"a\":\"\xE1\xBB\"}"},
      {"UTF-16 text", std::string("{\0}\0", 4)},
  };
  for (const auto& c : cases) {
    // The name identifies the case, since many of these texts hold bytes that print badly. EXPECT
    // lets the remaining cases run after a miss.
    EXPECT_TRUE(fails(c.json)) << c.name;
  }
}

// Valid JSON whose top level is not an object fails too; an object top level decodes.
TEST(Reader, OnlyAnObjectTopLevelDecodes) {
  // These texts are well-formed JSON, so a failure here comes from the kind of the top-level value
  // and not from syntax.
  for (const char* json : {"null", "[]", "[{}]", R"("x")", "0", "-1.5e3", "true", "false"}) {
    const auto result = tazu::decodeSnapshot(json);
    // ASSERT, because std::get below would throw if the decode had succeeded.
    ASSERT_TRUE(std::holds_alternative<tazu::DecodeFailure>(result)) << json;
    // The wording is checked as well, so that a refusal for another reason does not pass for this
    // one.
    EXPECT_NE(std::get<tazu::DecodeFailure>(result).reason.find("not an object"),
              std::string::npos);
  }
  // The last two cases hold numbers that fit neither a 64-bit integer nor a double:
  // 18446744073709551616 is 2^64, one past the largest unsigned value. The JSON grammar sets no
  // range, so they must not make the document fail.
  const DocumentCase accepted[] = {
      {"empty object", "{}"},
      {"white space around", " \t\r\n{ } \n"},
      {"all kinds of values under unknown keys",
       R"({"a":[1,-0,0.5e-3,1E+2,-1.25e-7,true,false,null,"",{},[]],"b":{"c":{"d":[]}}})"},
      {"every escape", R"({"a":"\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d\ud834\udd1e"})"},
      {"escaped NUL", R"({"a":"\u0000"})"},
      {"DEL and non-ASCII raw", "{\"a\":\"\x7F \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"}"},
      {"empty key", R"({"":1})"},
      {"number tiny enough to read as zero", R"({"a":1e-400})"},
      {"largest double", R"({"a":1.7976931348623157e308})"},
      {"largest unsigned integer", R"({"a":18446744073709551615})"},
      {"smallest signed integer", R"({"a":-9223372036854775808})"},
      {"long fraction", R"({"a":123456789012345678901234567890.0})"},
      {"integers beyond 64 bits", R"({"a":18446744073709551616,"b":-9223372036854775809})"},
      {"numbers beyond double's range", R"({"a":1e400,"b":-1.7976931348623159e308})"},
  };
  for (const auto& c : accepted) {
    // decodeOk records its failure from the helper's own line; the trace adds which case was
    // running.
    SCOPED_TRACE(c.name);
    decodeOk(c.json);
  }
}

// The innermost value is a number, which adds no level: nested(3) gives {"x":[[0]]}, one object
// and two arrays.
std::string nested(std::size_t levels) {
  // The top-level object is level 1; each array under "x" adds one.
  std::string json = R"({"x":)";
  // Counting from 1 leaves out the object's own level, so `levels - 1` brackets are written, and
  // the loop below closes as many.
  for (std::size_t i = 1; i < levels; ++i) json += '[';
  json += '0';
  for (std::size_t i = 1; i < levels; ++i) json += ']';
  return json + "}";
}

// Objects alone, with a number at the bottom: nestedObjects(2) gives {"a":{"a":1}}. Here the
// top-level object is one of the loop's rounds, so it runs from 0.
std::string nestedObjects(std::size_t levels) {
  std::string json;
  for (std::size_t i = 0; i < levels; ++i) json += R"({"a":)";
  json += "1";
  return json + std::string(levels, '}');
}

// Containers nested `levels` deep whose innermost one is empty: "[[]]" is two levels.
std::string nestedEmpty(std::size_t levels) {
  // One level is the object and one the empty pair, hence `levels - 2`: nestedEmpty(3) gives
  // {"x":[[]]}. `levels` must be at least 2, because the unsigned subtraction would wrap round
  // below that.
  return R"({"x":)" + std::string(levels - 2, '[') + "[]" + std::string(levels - 2, ']') + "}";
}
// The empty object is itself a level, so the loop adds one fewer: nestedEmptyObjects(2) gives
// {"a":{}}. `levels` must be at least 1.
std::string nestedEmptyObjects(std::size_t levels) {
  std::string json;
  for (std::size_t i = 1; i < levels; ++i) json += R"({"a":)";
  return json + "{}" + std::string(levels - 1, '}');
}

TEST(Reader, NestingBoundaryIs512Levels) {
  // The literals below sit on either side of 512, so they test the boundary only while the
  // constant has this value.
  ASSERT_EQ(tazu::maxNestingDepth, 512u);
  // Arrays and objects, with a scalar or an empty container at the bottom, must all count alike.
  // An empty innermost container is where a count made on entering a value, and not on opening a
  // bracket, would be off by one.
  for (const auto& make : {nested, nestedObjects, nestedEmpty, nestedEmptyObjects}) {
    decodeOk(make(511));
    decodeOk(make(512));
    EXPECT_TRUE(fails(make(513)));
    EXPECT_TRUE(fails(make(100000)));
  }
  // After a refusal for depth the thread's reader still reads what it should.
  EXPECT_TRUE(fails(nested(513)));
  // Same thread as the refusals above, so state left over from an abandoned document would show
  // here.
  EXPECT_EQ(decodeOk(R"({"overdueCount":2})").overdueCount, 2);
  // Under a known key too: `days` members are records, deeper values are ignored, not read.
  std::string deepDay = R"({"days":{"d":{"count":1,"x":)" + std::string(509, '[') + "0" +
                        std::string(509, ']') + "}}}";
  EXPECT_EQ(decodeOk(deepDay).days->at("d").count, 1);  // 3 objects + 509 arrays = 512
}

TEST(Reader, TheDepthLimitHoldsOnEveryThreadsFirstDecode) {
  // Each thread has its own parser; a fresh one must not fall back to the library's default.
  std::thread([] { EXPECT_TRUE(fails(nested(513))); }).join();
  // 1000 levels lie above the 512 limit but below simdjson's default of 1024, so a parser left at
  // that default would accept the text. The new thread again starts without an earlier decode.
  std::thread([] { EXPECT_TRUE(fails(nested(1000))); }).join();
}

TEST(Reader, DuplicateKeysFirstWins) {
  // Duplicates are placed at the top level, inside records, as map keys and in list rows. Several
  // later ones have another type or an empty value, so the result shows whether a second member
  // replaces, clears or spoils the first.
  const auto s = decodeOk(R"({
      "theme": "dark", "theme": "light",
      "overdueCount": null, "overdueCount": 3,
      "nearest": {"code": "A", "code": "B", "daysLeft": 1, "daysLeft": "x"},
      "days": {"d": {"count": 1}, "d": 5, "e": {"severity": "plan", "severity": ""}},
      "upcoming": [{"title": "first"}], "upcoming": "dropped?",
      "plans": {"week": {"rows": [{"id": "r1", "id": "r2", "done": true, "done": false}]},
                "week": "x"}})");
  EXPECT_EQ(s.theme, "dark");
  EXPECT_FALSE(s.overdueCount);  // the first was null: later ones do not fill it in
  // The second `daysLeft` is a string that is no number; coming later, it must neither replace the
  // 1 nor clear it.
  EXPECT_EQ(s.nearest->code, "A");
  EXPECT_EQ(s.nearest->daysLeft, 1);
  ASSERT_TRUE(s.days) << "a later non-object duplicate does not discard the map";
  // The later "d" is a bare 5, which must not overwrite the record already stored under that key.
  EXPECT_EQ(s.days->at("d").count, 1);
  EXPECT_EQ(s.days->at("e").severity, "plan");
  // ASSERT, since the list is dereferenced next; the later string under "upcoming" must not have
  // removed it.
  ASSERT_TRUE(s.upcoming);
  EXPECT_EQ(s.upcoming->at(0).title, "first");
  ASSERT_TRUE(s.plans->week);
  // at() throws if the row is missing, so the unchecked index on the next line is reached only
  // when a row exists.
  EXPECT_EQ(s.plans->week->rows.at(0).id, "r1");
  EXPECT_TRUE(s.plans->week->rows[0].done);
}

// What the library itself does with duplicates, so the choice above stays deliberate.
TEST(Reader, SimdjsonDomLookupAlsoReturnsTheFirstDuplicate) {
  // The elements below refer to memory that the parser owns, so it has to outlive them.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const std::string json = R"({"a":1,"a":2})";
  ASSERT_EQ(parser.parse(json).get(root), simdjson::SUCCESS);
  int64_t value = 0;
  // A failed lookup carries its error through to get(), so this one check covers both the key and
  // the integer type.
  ASSERT_EQ(root["a"].get(value), simdjson::SUCCESS);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(root.get_object().value().size(), 2u);  // both members stay in the tree
}

struct OffsetCase {
  const char* name;
  std::string json;
  // Zero-based and counted in bytes. In {"a":1,} the closing brace is at 7, the first byte that
  // cannot follow the comma.
  std::size_t offset;
};

TEST(Reader, FailuresGiveTheOffsetWhereTheTextGoesWrong) {
  // A bad escape is reported at the character after the backslash (7), a lone surrogate at the
  // backslash that starts it (6), and a cut-off text at its length (9). The 1e400 case expects 18,
  // the second zero of 00, so the large number before it must not be taken for the error. For
  // nested(513) the first bracket is at 5 and is level 2, so level 513 opens 511 bytes later.
  const OffsetCase cases[] = {
      {"empty", "", 0},
      {"trailing comma", R"({"a":1,})", 7},
      {"leading zero", R"({"a":01})", 6},
      {"bad escape", R"({"a":"\x"})", 7},
      {"raw tab", "{\"a\":\"x\ty\"}", 7},
      {"lone surrogate", R"({"a":"\ud800"})", 6},
      {"invalid UTF-8", "{\"a\":\"ab\xFF\"}", 8},
      {"leading zero after a large number", R"({"a": 1e400, "b":00})", 18},
      {"truncated", R"({"a":[1,2)", 9},
      {"trailing garbage", "{}  x", 4},
      {"too deep", nested(513), 5 + 511},
      {"array top level", "  [1]", 2},
      {"string top level", "\n\"x\"", 1},
  };
  for (const auto& c : cases) {
    const auto result = tazu::decodeSnapshot(c.json);
    // The std::get below needs this; a document that decoded by mistake ends the test here with
    // its name.
    ASSERT_TRUE(std::holds_alternative<tazu::DecodeFailure>(result)) << c.name;
    const auto& failure = std::get<tazu::DecodeFailure>(result);
    EXPECT_EQ(failure.offset, c.offset) << c.name << ": " << failure.reason;
    EXPECT_FALSE(failure.reason.empty()) << c.name;
  }
}

TEST(Reader, ManyThreadsDecodeAtOnce) {
  // The three documents differ in size and outcome, so a result mixed up between threads would
  // give wrong counts or a wrong alternative.
  std::string big = R"({"upcoming":[)";
  for (int i = 0; i < 2000; ++i) {
    if (i) big += ',';
    big += R"({"code":"HS-)" + std::to_string(i) + R"(","title":"Hồ sơ","daysLeft":)" +
           std::to_string(i) + "}";
  }
  big += "]}";
  // The count is a string here and is expected to be read as the number 3.
  const std::string small = R"({"overdueCount":7,"days":{"d":{"count":"3"}}})";
  const std::string bad = R"({"a":[1,]})";

  // Workers only add to this counter, and it is read after they have all been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is copied because the loop goes on changing it. The rest is captured by reference and
    // stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // In the same round, neighbouring threads take different documents: at round 0, threads 0
        // to 7 take cases 0,1,2,0,1,2,0,1. Each thread moves on by one case a round, so good
        // decodes also follow failed ones.
        switch ((t + round) % 3) {
          case 0: {
            const auto r = tazu::decodeSnapshot(big);
            const auto* s = std::get_if<tazu::WidgetSnapshot>(&r);
            // Size and last element together show that the list arrived whole; `!s` comes first so
            // that a failure is counted and not dereferenced.
            if (!s || s->upcoming->size() != 2000 || s->upcoming->back().daysLeft != 1999) ++wrong;
            break;
          }
          case 1: {
            const auto r = tazu::decodeSnapshot(small);
            const auto* s = std::get_if<tazu::WidgetSnapshot>(&r);
            if (!s || s->overdueCount != 7 || s->days->at("d").count != 3) ++wrong;
            break;
          }
          default:
            if (!std::holds_alternative<tazu::DecodeFailure>(tazu::decodeSnapshot(bad))) ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Reader, ALargerDocumentAfterASmallerOneOnTheSameThread) {
  // Leaves the thread's parser sized for a tiny document before the large one arrives.
  decodeOk("{}");
  std::string json = R"({"days":{)";
  // From k10000 on, an entry takes 25 bytes with its comma, so those 50000 entries alone come to
  // 1.25 million bytes, above the 2^20 checked below.
  for (int i = 0; i < 60000; ++i) {
    if (i) json += ',';
    json += "\"k" + std::to_string(i) + R"(":{"count":)" + std::to_string(i) + "}";
  }
  json += "}}";
  ASSERT_GT(json.size(), std::size_t{1} << 20);  // the thread's parser grows its buffers
  const auto s = decodeOk(json);
  ASSERT_EQ(s.days->size(), 60000u);
  EXPECT_EQ(s.days->at("k59999").count, 59999);
  // The reader that follows still has the depth limit.
  EXPECT_TRUE(fails(nested(513)));
  decodeOk(nested(512));
  // Both sides of the limit are tried again, since growing the buffers must not change the depth
  // allowed.
  EXPECT_TRUE(fails(nestedEmpty(513)));
}

}  // namespace
