// The binary property-list reader: what writers produce, and files built to break a reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/binary_property_list.h"
#include "platform/foundation/property_list.h"
#include "support/names.h"

namespace {

using platform::PropertyList;
using namespace std::string_literals;

// A binary list from raw objects (each its marker and body), one-byte offsets and references,
// the top object first unless `top` says otherwise.
std::string bplist(const std::vector<std::string>& objects, std::uint8_t top = 0,
                   std::uint8_t refSize = 1) {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::size_t table = out.size();
  for (auto offset : offsets) out += static_cast<char>(offset);
  std::string trailer(32, '\0');
  trailer[6] = 1;                                   // offset size
  trailer[7] = static_cast<char>(refSize);          // reference size
  trailer[15] = static_cast<char>(objects.size());  // object count
  trailer[23] = static_cast<char>(top);             // top object
  trailer[31] = static_cast<char>(table);           // offset table
  return out + trailer;
}

std::string ascii(std::string_view text) {
  std::string object(1, static_cast<char>(0x50 | text.size()));
  object.append(text);
  return object;
}

// The value under `key`, or a test failure.
const PropertyList& at(const PropertyList& dictionary, std::string_view key) {
  static const PropertyList missing = PropertyList::makeArray();
  const PropertyList* value = dictionary.find(key);
  if (value == nullptr) ADD_FAILURE() << "no key " << key;
  return value != nullptr ? *value : missing;
}

TEST(BinaryPropertyList, ReadsWhatLibplistWrites) {
  auto info = PropertyList::makeDictionary();
  info.set("CFBundleIdentifier", PropertyList::makeText("vn.tazu.tazu.TazuWidget"))
      .set("ALTAppGroups", PropertyList::makeTextArray({"group.vn.tazu.tazu", "nhóm · “một”"}))
      .set("n", PropertyList::makeInteger(-5))
      .set("big", PropertyList::makeInteger(INT64_MAX))
      .set("yes", PropertyList::makeBoolean(true))
      .set("blob", PropertyList::makeData("\0\1\2"s));
  const std::string bytes = platform::writePropertyList(info, platform::PropertyListFormat::binary);
  ASSERT_TRUE(platform::detail::isBinaryPropertyList(bytes));

  const auto read = platform::parsePropertyList(bytes);
  ASSERT_TRUE(read && read->isDictionary());
  EXPECT_EQ(at(*read, "CFBundleIdentifier").text() ? *at(*read, "CFBundleIdentifier").text() : "",
            "vn.tazu.tazu.TazuWidget");
  EXPECT_EQ(
      at(*read, "ALTAppGroups").textList(),
      (std::vector<std::string>{"group.vn.tazu.tazu", "nhóm · “một”"}));  // UTF-16 in the file
  EXPECT_EQ(at(*read, "n").kind(), PropertyList::Kind::integer);
  EXPECT_EQ(at(*read, "yes").kind(), PropertyList::Kind::boolean);
  EXPECT_EQ(at(*read, "blob").kind(), PropertyList::Kind::data);
  // What libplist writes, written again, reads the same.
  EXPECT_EQ(platform::writePropertyList(*read, platform::PropertyListFormat::xml),
            platform::writePropertyList(info, platform::PropertyListFormat::xml));
}

// Found by fuzzing: libplist 2.2.0 aborted the process on a dictionary key holding a NUL byte.
TEST(BinaryPropertyList, KeyWithNulIsKeptAndDoesNotAbort) {
  const auto read = platform::parsePropertyList(bplist({"\xD1\x01\x02", ascii("a\0b"s), "\x09"}));
  ASSERT_TRUE(read && read->isDictionary());
  ASSERT_EQ(read->keys().size(), 1u);
  EXPECT_EQ(read->keys()[0], "a\0b"s);
  EXPECT_EQ(read->find("a"), nullptr);
}

TEST(BinaryPropertyList, Utf16StringsAndLoneSurrogates) {
  // "Ệ😀" then a lone high surrogate.
  const auto read = platform::parsePropertyList(bplist({"\x64\x1E\xC6\xD8\x3D\xDE\x00\xD8\x00"s}));
  ASSERT_TRUE(read && read->text());
  EXPECT_EQ(*read->text(), "Ệ😀\uFFFD");
}

struct HostileCase {
  const char* name;
  std::string bytes;
};

class BinaryPropertyListRefuses : public ::testing::TestWithParam<HostileCase> {};

TEST_P(BinaryPropertyListRefuses, Fails) {
  EXPECT_FALSE(platform::parsePropertyList(GetParam().bytes).has_value());
}

std::string truncatedExample() {
  auto s = bplist({"\xA1\x01", ascii("x")});
  return s.substr(0, s.size() - 1);
}

std::string offsetTableOutside() {
  auto s = bplist({ascii("x")});
  s[s.size() - 1] = static_cast<char>(0xF0);
  return s;
}

// Ten arrays each referring ten times to the next: 10^10 nodes if shared objects are copied.
std::string sharedObjectsExplosion() {
  std::vector<std::string> objects;
  for (int level = 0; level < 10; ++level) {
    std::string array(1, '\xAA');
    array.append(10, static_cast<char>(level + 1));
    objects.push_back(array);
  }
  objects.push_back(ascii("leaf"));
  return bplist(objects);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, BinaryPropertyListRefuses,
    ::testing::Values(
        HostileCase{"HeaderOnly", "bplist00"}, HostileCase{"Truncated", truncatedExample()},
        HostileCase{"OffsetTableOutside", offsetTableOutside()},
        HostileCase{"TopBeyondObjects", bplist({ascii("x")}, 3)},
        HostileCase{"ReferenceSizeZero", bplist({ascii("x")}, 0, 0)},
        HostileCase{"ArraySelfCycle", bplist({"\xA1\x00"s})},
        HostileCase{"DictionaryCycle", bplist({"\xD1\x01\x02", ascii("k"), "\xA1\x00"s})},
        HostileCase{"StringPastEnd", bplist({"\x5F\x10\x7F" + std::string("abc")})},
        HostileCase{"HugeArrayLength", bplist({"\xAF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s})},
        HostileCase{"NumberKey", bplist({"\xD1\x01\x01", "\x10\x05"})},
        HostileCase{"NullObject", bplist({"\x00"s})},
        HostileCase{"SetObject", bplist({"\xC1\x01", ascii("x")})},
        HostileCase{"DateInfinite", bplist({"\x33\x7F\xF0\x00\x00\x00\x00\x00\x00"s})},
        HostileCase{"SharedObjectsExplosion", sharedObjectsExplosion()}),
    support::caseName);

TEST(BinaryPropertyList, SharedObjectsWithinBudgetAreCopied) {
  // Writers share equal strings; a few uses of one object read as separate copies.
  const auto read = platform::parsePropertyList(bplist({"\xA3\x01\x01\x01", ascii("group.x")}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->textList(), (std::vector<std::string>{"group.x", "group.x", "group.x"}));
}

TEST(BinaryPropertyList, ExplosionFailsFast) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::parsePropertyList(sharedObjectsExplosion()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
