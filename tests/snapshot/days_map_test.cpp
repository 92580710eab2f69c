// The days map: the flat map's std::map behaviour, and the decoder building it whole (key order,
// first of equal keys, discarding) the same with and without a findings sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "snapshot/decode.h"
#include "snapshot/diagnostics.h"
#include "snapshot/flat_map.h"
#include "snapshot_test_util.h"

namespace {

using snapshot_test::decodeOk;
using tazu::DayMap;
using tazu::FlatMap;
using tazu::WidgetDayInfo;

std::vector<std::string> keysOf(const DayMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, info] : map) keys.emplace_back(key);
  return keys;
}

TEST(FlatMap, AnswersAsTheStdMapItStandsFor) {
  // Built in any order, the first of equal keys kept, as std::map's constructor does.
  FlatMap<int> m{{"b", 2}, {"a", 1}, {"b", 3}, {"", 0}};
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("b"), 2);
  EXPECT_EQ(m.count("a"), 1u);
  EXPECT_FALSE(m.contains("c"));
  EXPECT_EQ(m.find("c"), m.end());
  EXPECT_THROW((void)m.at("c"), std::out_of_range);

  EXPECT_FALSE(m.emplace("a", 9).second);  // present: unchanged
  EXPECT_EQ(m.at("a"), 1);
  EXPECT_TRUE(m.try_emplace("aa", 4).second);
  m["0"] = 5;  // inserted in its place
  ++m["b"];
  EXPECT_EQ(m.erase("zz"), 0u);

  std::map<std::string, int> same{{"", 0}, {"0", 5}, {"a", 1}, {"aa", 4}, {"b", 3}};
  EXPECT_EQ(m, FlatMap<int>(same));
  EXPECT_TRUE(std::equal(
      m.begin(), m.end(), same.begin(), same.end(),
      [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
}

TEST(FlatMap, ConvertsFromTheStdMapCodeBuildsForTheSnapshot) {
  tazu::WidgetSnapshot s;
  const std::optional<std::map<std::string, WidgetDayInfo>> built =
      std::map<std::string, WidgetDayInfo>{{"2025-03-05", {"urgent", 2}}, {"2025-03-01", {}}};
  s.days = built;
  ASSERT_TRUE(s.days);
  EXPECT_EQ(keysOf(*s.days), (std::vector<std::string>{"2025-03-01", "2025-03-05"}));
  EXPECT_EQ(s.days->at("2025-03-05").count, 2);
}

// Keys whose order a 16-byte prefix alone does not settle, or settles only with care.
TEST(DaysDecode, KeysInTheOrderStdStringGivesThem) {
  const std::vector<std::string> keys = {"2025-03-05",
                                         "2025-03-04",
                                         "2025-03-0",
                                         "2025-03-05x",
                                         "",
                                         "b",
                                         "a",
                                         "\xC3\xA9",
                                         "\x7F",  // below é's lead byte: bytes compare unsigned
                                         "0123456789abcdefB",
                                         "0123456789abcdefA",  // equal in their first 16 bytes
                                         "0123456789abcdef",
                                         "0123456789abcde",  // prefixes of those
                                         std::string("a\0", 2),
                                         std::string("a\0b", 3)};  // NUL bytes, from \u0000
  std::string json = R"({"days":{)";
  std::map<std::string, WidgetDayInfo> expected;
  std::int64_t count = 0;
  for (const auto& key : keys) {
    std::string escaped;
    for (const char c : key) escaped += c == '\0' ? std::string("\\u0000") : std::string(1, c);
    if (count > 0) json += ',';
    json += "\"" + escaped + R"(":{"count":)" + std::to_string(count) + "}";
    expected.emplace(key, WidgetDayInfo{"normal", count++});
  }
  json += "}}";
  const auto s = decodeOk(json);
  ASSERT_TRUE(s.days);
  EXPECT_TRUE(std::equal(s.days->begin(), s.days->end(), expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) {
                           return a.first == b.first && a.second.count == b.second.count;
                         }));
}

// Large maps are sorted by the bits or bytes in which their keys' 16-byte prefixes differ; each
// family of keys here takes another of those paths, and all must give std::string's order.
TEST(DaysDecode, LargeMapsOfEveryKeyShapeInStdStringOrder) {
  struct Family {
    const char* name;
    std::vector<std::string> alphabet;  // the characters keys are drawn from
    std::size_t fixedStart;             // bytes every key shares before the drawn ones
    std::size_t drawn;                  // drawn characters per key, at most
  };
  const Family families[] = {
      {"prefixes differing in a few bits", {"0", "1"}, 0, 5},
      {"keys alike in their first 16 bytes", {"a", "b"}, 15, 4},
      {"prefixes differing in many bytes", {"a", "\xC3\xA9", "z", "\x7F", "!"}, 0, 20},
      {"keys of every length, empty ones too", {"x", "y"}, 0, 18},
  };
  std::mt19937 random(11);
  for (const auto& f : families) {
    std::map<std::string, std::int64_t> expected;
    std::string json = R"({"days":{)";
    for (std::int64_t i = 0; i < 400; ++i) {
      std::string key(f.fixedStart, 'k');
      const std::size_t length = random() % (f.drawn + 1);
      for (std::size_t j = 0; j < length; ++j) key += f.alphabet[random() % f.alphabet.size()];
      expected.emplace(key, i);  // the first of equal keys wins
      if (i > 0) json += ',';
      json += "\"" + key + R"(":{"count":)" + std::to_string(i) + "}";
    }
    json += "}}";
    for (tazu::DecodeDiagnostics* sink : {static_cast<tazu::DecodeDiagnostics*>(nullptr),
                                          std::make_unique<tazu::DecodeDiagnostics>().release()}) {
      const std::unique_ptr<tazu::DecodeDiagnostics> owned{sink};
      const auto s = decodeOk(json, sink);
      ASSERT_TRUE(s.days) << f.name;
      EXPECT_TRUE(std::equal(s.days->begin(), s.days->end(), expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) {
                               return a.first == b.first && a.second.count == b.second;
                             }))
          << f.name;
    }
  }
}

// Many members in no order with repeats, against the map the rules describe: sorted by key, the
// first member of each key kept whatever the later ones hold.
TEST(DaysDecode, ManyShuffledMembersWithRepeats) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::int64_t>> members;
  for (int i = 0; i < 3000; ++i) {
    const int day = static_cast<int>(random() % 2000);
    char key[16];
    std::snprintf(key, sizeof key, "20%02d-%02d-%02d", day / 372, day / 31 % 12 + 1, day % 31 + 1);
    members.emplace_back(key, i);
  }
  std::map<std::string, std::int64_t> expected;
  std::string json = R"({"days":{)";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& [key, count] = members[i];
    if (i > 0) json += ',';
    const bool repeat = !expected.emplace(key, count).second;
    // A repeat may hold anything, even what would have discarded the map.
    json += "\"" + key +
            "\":" + (repeat && count % 2 ? "7" : R"({"count":)" + std::to_string(count) + "}");
  }
  json += "}}";

  tazu::DecodeDiagnostics findings;
  for (tazu::DecodeDiagnostics* sink :
       {static_cast<tazu::DecodeDiagnostics*>(nullptr), &findings}) {
    const auto s = decodeOk(json, sink);
    ASSERT_TRUE(s.days);
    ASSERT_EQ(s.days->size(), expected.size());
    auto it = expected.begin();
    for (const auto& [key, info] : *s.days) {
      EXPECT_EQ(key, it->first);
      EXPECT_EQ(info.count, it->second) << key;
      ++it;
    }
  }
  EXPECT_EQ(findings.size(), members.size() - expected.size());  // one per repeat
  for (const auto f : findings.findings()) EXPECT_EQ(f.rule, "duplicate-key") << f.message;
}

TEST(DaysDecode, TheFirstOfEachKeyDecidesWhetherTheMapIsKept) {
  struct Case {
    const char* name;
    const char* days;
    std::optional<std::vector<std::string>> keys;  // absent: the map is discarded
  };
  const Case cases[] = {
      {"a later repeat that is no object is ignored", R"({"b":{},"a":{},"b":3})",
       std::vector<std::string>{"a", "b"}},
      {"a first member that is no object discards, whatever follows", R"({"b":3,"a":{},"b":{}})",
       std::nullopt},
      {"discarding by a member after a repeat", R"({"a":{},"a":{},"c":null})", std::nullopt},
      {"empty", "{}", std::vector<std::string>{}},
  };
  for (const auto& c : cases) {
    const std::string json = std::string(R"({"days":)") + c.days + "}";
    tazu::DecodeDiagnostics findings;
    for (tazu::DecodeDiagnostics* sink :
         {static_cast<tazu::DecodeDiagnostics*>(nullptr), &findings}) {
      const auto s = decodeOk(json, sink);
      EXPECT_EQ(s.days.has_value(), c.keys.has_value()) << c.name;
      if (s.days && c.keys) {
        EXPECT_EQ(keysOf(*s.days), *c.keys) << c.name;
      }
    }
  }
}

// Findings come in document order even though the map is in key order, and say nothing about
// the content of a repeated member.
TEST(DaysDecode, FindingsInDocumentOrder) {
  tazu::DecodeDiagnostics findings;
  decodeOk(
      R"({"days":{"c":{"count":"x"},"a":{"count":1.5},"c":{"count":"y"},"b":{"severity":""}}})",
      &findings);
  std::vector<std::string> pointers;
  for (const auto f : findings.findings()) {
    pointers.push_back(std::string(f.pointer) + " " + std::string(f.rule));
  }
  EXPECT_EQ(pointers,
            (std::vector<std::string>{"/days/c/count safe-int", "/days/a/count safe-int",
                                      "/days/c duplicate-key", "/days/b/severity text-default"}));
}

}  // namespace
