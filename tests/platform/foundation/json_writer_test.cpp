// The JSON writer every command prints with: escaping, U+FFFD for each maximal invalid subpart,
// commas and colons, numbers by style.
#include "platform/foundation/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using platform::json::quote;

struct StringCase {
  const char* name;
  std::string text;
  std::string json;
};

// Strings as "\uFFFD" in these literals are the three bytes EF BF BD.
TEST(JsonString, EscapesAndReplacesEachMaximalInvalidSubpart) {
  const StringCase cases[] = {
      {"empty", "", R"("")"},
      {"plain", "plain / text", R"("plain / text")"},
      {"quote and backslash", "\"a\\b\"", R"("\"a\\b\"")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\x7F\""},
      {"two, three and four bytes", "é ệ 😀", "\"é ệ 😀\""},
      {"line separator and U+FFFD kept", "\u2028\uFFFD", "\"\u2028\uFFFD\""},
      {"edges of each length", "\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF",
       "\"\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF\""},
      // Truncated: the lead byte and the continuation bytes it got are one subpart.
      {"three bytes cut after two", "\xE1\xBB", "\"\uFFFD\""},
      {"four bytes cut after three",
       "\xF0\x9F\x98"
       "a",
       "\"\uFFFDa\""},
      {"four bytes cut after two",
       "\xF0\x9F"
       "a",
       "\"\uFFFDa\""},
      {"two bytes cut at the end", "a\xC3", "\"a\uFFFD\""},
      {"cut, then a whole sequence", "\xE1\xBB\xC3\xA9", "\"\uFFFDé\""},
      {"cut by a quote", "\xE1\xBB\"", "\"\uFFFD\\\"\""},
      {"cut by a newline", "\xE2\x80\n", "\"\uFFFD\\n\""},
      // Overlong forms: the lead byte allows no such second byte, so each byte is a subpart.
      {"overlong two bytes", "\xC0\xAF", "\"\uFFFD\uFFFD\""},
      {"overlong C1", "\xC1\xBF", "\"\uFFFD\uFFFD\""},
      {"overlong three bytes", "\xE0\x80\xAF", "\"\uFFFD\uFFFD\uFFFD\""},
      {"overlong four bytes", "\xF0\x80\x80\xAF", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
      // Surrogates (ED A0..BF) and what lies above U+10FFFF.
      {"high surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      {"low surrogate", "\xED\xBF\xBF", "\"\uFFFD\uFFFD\uFFFD\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
      {"F5 lead", "\xF5\x80\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
      {"FE and FF", "\xFE\xFF", "\"\uFFFD\uFFFD\""},
      // Continuation bytes with no lead.
      {"lone continuation",
       "a\x80"
       "b",
       "\"a\uFFFDb\""},
      {"two lone continuations", "\xBF\xBF", "\"\uFFFD\uFFFD\""},
      {"a whole sequence and one more continuation", "\xC3\xA9\xA9", "\"é\uFFFD\""},
      // The Unicode standard's own example of substituting maximal subparts.
      {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "\"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.json) << c.name;
}

TEST(JsonWriter, PlacesCommasAndColonsAndWritesEachKindOfValue) {
  platform::json::Writer w;
  w.beginObject().field("a", 1).field("b", "x").key("c").beginArray();
  w.value(true).null().value(-9223372036854775807LL - 1).value(18446744073709551615ULL);
  w.beginObject().endObject().beginArray().endArray().value(std::optional<int>{});
  w.value(std::optional<int>{7}).endArray().key("d").raw(R"({"e":[]})").endObject();
  EXPECT_EQ(w.str(), R"({"a":1,"b":"x","c":[true,null,-9223372036854775808,18446744073709551615,)"
                     R"({},[],null,7],"d":{"e":[]}})");
}

struct NumberCase {
  double value;
  const char* shortest;  // the default style
  const char* tree;      // four decimals, infinity as a string
};

TEST(JsonWriter, WritesDoublesByItsStyle) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {2.0, "2", "2"},
      {0.1, "0.1", "0.1"},
      {29.333333333, "29.333333333", "29.3333"},
      {0.66666, "0.66666", "0.6667"},
      {-0.0, "-0", "0"},
      {-0.00001, "-1e-05", "0"},
      {123456.78, "123456.78", "123456.78"},
      {infinity, "null", R"("infinity")"},
      {-infinity, "null", R"("infinity")"},
      {std::nan(""), "null", "null"},
  };
  for (const auto& c : cases) {
    platform::json::Writer shortest;
    platform::json::Writer tree({.decimals = 4, .infinityAsString = true});
    EXPECT_EQ(shortest.value(c.value).str(), c.shortest) << c.value;
    EXPECT_EQ(tree.value(c.value).str(), c.tree) << c.value;
  }
}

}  // namespace
