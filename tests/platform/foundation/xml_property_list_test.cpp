// The XML property-list reader: what writers produce, the text rules, and files built to break a
// reader (nesting, node counts, entities), each refused within its bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/foundation/property_list_access.h"
#include "platform/foundation/xml_property_list.h"

namespace {

using platform::PropertyList;
using Kind = PropertyList::Kind;
using Access = platform::PropertyListAccess;
using namespace std::string_literals;

// Checks the reader of XML property lists by handing it whole documents and looking at the tree it
// returns, or at the absence of one. Single values go through a helper that wraps them in a
// one-key dictionary, while rules about structure, depth and size use complete documents, some of
// them generated. A fault anywhere fails the whole list, so a refused value shows as no list at
// all and not as a list with a gap. The tests run from accepted documents, through text, structure
// and scalar rules, to the limits on depth and nodes and the time a refusal may take.
std::optional<PropertyList> parse(const std::string& xml) {
  return platform::parsePropertyList(xml);
}

// `<plist><dict><key>k</key>VALUE</dict></plist>`, parsed, and its value under "k".
std::optional<PropertyList> valueOf(const std::string& value) {
  // The value goes in unescaped, so broken markup in a row reaches the reader as it stands and can
  // spoil the tags after it.
  const auto list = parse("<plist><dict><key>k</key>" + value + "</dict></plist>");
  if (!list) return std::nullopt;
  const PropertyList* k = list->find("k");
  if (k == nullptr) return std::nullopt;
  // The pointer leads into the local list, which dies on return, so the value is copied out.
  return *k;
}

TEST(XmlPropertyList, ReadsWhatLibplistAndPythonWrite) {
  auto dict = PropertyList::makeDictionary();
  // A round trip through the library's own writer. The text needs escaping and holds a multi-byte
  // character; the data starts with a NUL, so it is written as a string literal with the s suffix,
  // which keeps its full length.
  dict.set("text", PropertyList::makeText("a < b & \"c\" ệ"))
      .set("n", PropertyList::makeInteger(-5))
      .set("big", PropertyList::makeInteger(INT64_MAX))
      .set("yes", PropertyList::makeBoolean(true))
      .set("blob", PropertyList::makeData("\0\1\2\xFF"s))
      .set("empty", PropertyList::makeArray());
  const auto read = parse(platform::writePropertyList(dict, platform::PropertyListFormat::xml));
  // Both conditions guard the lookups below, which dereference what they find.
  ASSERT_TRUE(read && read->isDictionary());
  EXPECT_EQ(*read->find("text")->text(), "a < b & \"c\" ệ");
  EXPECT_EQ(Access::integer(*read->find("n")), -5);
  EXPECT_EQ(Access::integer(*read->find("big")), INT64_MAX);
  EXPECT_EQ(read->find("yes")->kind(), Kind::boolean);
  EXPECT_EQ(Access::bytes(*read->find("blob")), "\0\1\2\xFF"s);
  EXPECT_TRUE(read->find("empty")->isArray());

  // As Python's plistlib writes it (the example device's profile is written so).
  const std::string python = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CreationDate</key>
	<date>2001-01-01T00:01:40Z</date>
	<key>Entitlements</key>
	<dict>
		<key>com.apple.security.application-groups</key>
		<array>
			<string>group.vn.tazu.tazu</string>
		</array>
		<key>get-task-allow</key>
		<false/>
	</dict>
	<key>Ratio</key>
	<real>0.25</real>
	<key>DeveloperCertificates</key>
	<array>
		<data>
		AAEC
		</data>
	</array>
</dict>
</plist>
)";
  const auto profile = parse(python);
  ASSERT_TRUE(profile);
  // Dates are counted in seconds from the start of 2001 in UTC: one minute and forty seconds is
  // 100.
  EXPECT_EQ(Access::integer(*profile->find("CreationDate")), 100);
  EXPECT_EQ(
      profile->find("Entitlements")->find("com.apple.security.application-groups")->textList(),
      std::vector<std::string>{"group.vn.tazu.tazu"});
  // 0.25 is exact in binary, so plain equality will do.
  EXPECT_EQ(Access::real(*profile->find("Ratio")), 0.25);
  // The line breaks and tabs around AAEC are layout and not data; its four characters decode to
  // the three bytes 0, 1, 2.
  EXPECT_EQ(Access::bytes(profile->find("DeveloperCertificates")->elements().at(0)), "\0\1\2"s);
}

TEST(XmlPropertyList, TextRules) {
  struct Row {
    const char* name;
    std::string value;                // the element under "k"
    std::optional<std::string> text;  // its text, or none when the list fails
  };
  // References become UTF-8: &#x1EC7; turns into the three bytes E1 BB 87. Inside CDATA nothing is
  // decoded, so &amp; stays five characters there. The reference with many leading zeros names a
  // plain "A" and is refused for its length alone.
  const std::vector<Row> rows = {
      {"entities", "<string>&amp;&lt;&gt;&quot;&apos;</string>", "&<>\"'"},
      {"character references", "<string>&#65;&#x1EC7;&#x1F600;&#x10FFFF;</string>",
       "A\xE1\xBB\x87\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"cdata", "<string>a<![CDATA[<b>&amp;]]>c</string>", "a<b>&amp;c"},
      {"comment inside a text is dropped", "<string>a<!-- x -->b</string>", "ab"},
      {"white space is kept", "<string> a\r\n b </string>", " a\r\n b "},
      {"raw bytes are kept", "<string>\xFF\x01</string>", "\xFF\x01"},
      {"empty element", "<string/>", ""},
      {"empty content", "<string></string>", ""},
      {"end tag with space", "<string>v</string  >", "v"},
      {"unknown entity", "<string>&nbsp;</string>", std::nullopt},
      {"entity without semicolon", "<string>a & b</string>", std::nullopt},
      {"reference to NUL", "<string>&#0;</string>", std::nullopt},
      {"reference to a surrogate", "<string>&#xD800;</string>", std::nullopt},
      {"reference past U+10FFFF", "<string>&#x110000;</string>", std::nullopt},
      {"reference with leading zeros past the window", "<string>&#x00000000041;</string>",
       std::nullopt},
      {"element inside a text", "<string>a<b/>c</string>", std::nullopt},
      {"unclosed text", "<string>abc", std::nullopt},
      {"unclosed cdata", "<string><![CDATA[abc</string>", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto value = valueOf(row.value);
    // A list that failed and a value that is not text both come out as none, so a row expecting
    // none accepts either.
    const std::optional<std::string> got =
        value && value->text() ? std::optional(*value->text()) : std::nullopt;
    EXPECT_EQ(got, row.text) << row.name;
  }
}

TEST(XmlPropertyList, StructureRules) {
  struct Row {
    const char* name;
    std::string xml;
    bool parses;
  };
  // The accepted doctype has a ">" inside its quoted address, which must not end the declaration.
  // Reading stops after the top element, so the bytes behind it, not even valid UTF-8, do no harm;
  // the same kind of garbage before it is refused. Keys and values must alternate strictly, and a
  // key may be empty but not absent.
  const std::vector<Row> rows = {
      {"bare value at the top", "<dict><key>k</key><string>v</string></dict>", true},
      {"byte-order mark, declaration, comments, doctype",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
       "1.0//EN\" "
       "\"x>y.dtd\"><plist version=\"1.0\"><!-- c --><dict/><?pi x?></plist>",
       true},
      {"anything after the top element is not read", "<plist><array/></plist>\x82\x06garbage<",
       true},
      {"empty containers", "<plist><dict><key>a</key><array/><key>b</key><dict/></dict></plist>",
       true},
      {"empty key", "<plist><dict><key/><true/></dict></plist>", true},
      {"doctype with an internal subset",
       "<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><string>&x;</string></plist>", false},
      {"two doctypes", "<!DOCTYPE plist><!DOCTYPE plist><plist><array/></plist>", false},
      {"empty plist", "<plist></plist>", false},
      {"self-closed plist", "<plist/>", false},
      {"two values in plist", "<plist><array/><array/></plist>", false},
      {"key without value", "<plist><dict><key>k</key></dict></plist>", false},
      {"value without key", "<plist><dict><string>v</string></dict></plist>", false},
      {"key after key", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>", false},
      {"key outside a dictionary", "<plist><array><key>a</key></array></plist>", false},
      {"mismatched end tag", "<plist><array></dict></plist>", false},
      {"unknown element", "<plist><set/></plist>", false},
      {"text between elements", "<plist><array>x<true/></array></plist>", false},
      {"cdata between elements", "<plist><array><![CDATA[x]]></array></plist>", false},
      {"unclosed array", "<plist><array><true/>", false},
      {"unclosed comment", "<plist><!-- <array/></plist>", false},
      {"unclosed tag", "<plist><array", false},
      {"true with content", "<plist><true>yes</true></plist>", false},
      {"leading garbage", "garbage<plist><array/></plist>", false},
      {"nothing", "   ", false},
  };
  for (const auto& row : rows) EXPECT_EQ(parse(row.xml).has_value(), row.parses) << row.name;
}

TEST(XmlPropertyList, ScalarValues) {
  struct Row {
    const char* name;
    std::string value;
    std::optional<Kind> kind;  // none: the list fails
    // Left at zero by rows that fail or are compared another way, such as reals and data.
    std::int64_t integer = 0;  // integers, booleans and dates (seconds since 2001)
    double real = 0;
  };
  // 18446744073709551615 is 2^64 - 1, all 64 bits set, which reads as -1 in a signed integer; one
  // more no longer fits and fails. The date row adds a day of 86400 seconds and one more second,
  // 86401, and a second before 2001 gives -1. 2025 is no leap year, so its 29 February is refused
  // rather than carried into March.
  const std::vector<Row> rows = {
      {"integer", "<integer>42</integer>", Kind::integer, 42},
      {"negative", "<integer>-42</integer>", Kind::integer, -42},
      {"hexadecimal", "<integer>0x1F</integer>", Kind::integer, 31},
      {"spaces around", "<integer> 7\n</integer>", Kind::integer, 7},
      {"smallest", "<integer>-9223372036854775808</integer>", Kind::integer, INT64_MIN},
      {"above the signed range keeps its bits", "<integer>18446744073709551615</integer>",
       Kind::integer, -1},
      {"past 64 bits", "<integer>18446744073709551616</integer>", std::nullopt},
      {"below the signed range", "<integer>-9223372036854775809</integer>", std::nullopt},
      {"empty integer", "<integer/>", std::nullopt},
      {"not a number", "<integer>4x</integer>", std::nullopt},
      {"real", "<real>-1.5e3</real>", Kind::real, 0, -1500},
      {"real infinity", "<real>+inf</real>", Kind::real, 0, INFINITY},
      {"real out of range", "<real>1e999</real>", std::nullopt},
      {"not a real", "<real>one</real>", std::nullopt},
      {"true", "<true/>", Kind::boolean, 1},
      {"false written long", "<false></false>", Kind::boolean, 0},
      {"date", "<date>2001-01-02T00:00:01Z</date>", Kind::date, 86401},
      {"date before 2001", "<date>2000-12-31T23:59:59Z</date>", Kind::date, -1},
      {"date without zone", "<date>2001-01-01T00:00:00</date>", std::nullopt},
      {"date that is no day", "<date>2025-02-29T00:00:00Z</date>", std::nullopt},
      {"data with white space and junk", "<data>\n AA\tE=C</data>", Kind::data},
  };
  for (const auto& row : rows) {
    const auto value = valueOf(row.value);
    // Once this holds, a value that is present also has an expected kind, so the dereference of
    // row.kind below is sound.
    ASSERT_EQ(value.has_value(), row.kind.has_value()) << row.name;
    if (!value) continue;
    EXPECT_EQ(value->kind(), *row.kind) << row.name;
    if (row.kind == Kind::real) {
      // Exact comparison suits these rows: -1500 has an exact double and infinity equals itself.
      EXPECT_EQ(Access::real(*value), row.real) << row.name;
    } else if (row.kind == Kind::data) {
      // Three characters carry 18 bits: two whole bytes, 0 and 1, and two bits left over that are
      // dropped. The C after the "=" adds nothing.
      EXPECT_EQ(Access::bytes(*value), "\0\1"s) << row.name;  // "AAE" then "=" ends it
    } else {
      // Booleans and dates are read through the same integer access, as 0 or 1 and as seconds.
      EXPECT_EQ(Access::integer(*value), row.integer) << row.name;
    }
  }
  // NaN is unequal even to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(Access::real(*valueOf("<real>nan</real>"))));
}

// Builds containers one inside the other, the outermost at level 0 and the innermost at levels -
// 1. The tags can be replaced, since a dictionary needs a key before each inner value.
std::string nested(int levels, std::string_view open = "<array>",
                   std::string_view close = "</array>") {
  std::string xml = "<plist>";
  for (int i = 0; i < levels; ++i) xml += open;
  for (int i = 0; i < levels; ++i) xml += close;
  return xml + "</plist>";
}

std::string flat(std::size_t nodes) {
  std::string xml = "<plist><array>";
  // The array is itself a node, so the count starts at 1: three nodes are the array and two
  // <true/>.
  for (std::size_t i = 1; i < nodes; ++i) xml += "<true/>";
  return xml + "</array></plist>";
}

TEST(XmlPropertyList, DepthAndNodeLimits) {
  EXPECT_TRUE(parse(nested(platform::maxPropertyListDepth + 1)));  // levels 0 to the limit
  EXPECT_FALSE(parse(nested(platform::maxPropertyListDepth + 2)));
  // The limit is inclusive: a list of exactly that many nodes is read, and one more is refused.
  EXPECT_TRUE(parse(flat(platform::maxPropertyListNodes)));
  EXPECT_FALSE(parse(flat(platform::maxPropertyListNodes + 1)));
  // Dictionary keys count as nodes: half the budget of key-value pairs is the whole of it.
  std::string pairs = "<plist><dict>";
  // With an even limit N, N/2 pairs make N nodes and the dictionary around them makes N + 1, one
  // too many. Were keys not counted, the list would be about half the limit and would parse.
  for (std::size_t i = 0; i < platform::maxPropertyListNodes / 2; ++i)
    pairs += "<key>k</key><true/>";
  EXPECT_FALSE(parse(pairs + "</dict></plist>"));
}

// Files that crashed or exploded the libplist reader: each is refused, quickly, whatever its
// size, with nothing built past the limits.
TEST(XmlPropertyList, HostileFilesAreRefusedQuickly) {
  struct Row {
    const char* name;
    std::string xml;
  };
  std::string unclosed = "<plist>";
  // Never closed, so a reader that recursed without a depth limit could run out of stack long
  // before it saw the missing end tags.
  for (int i = 0; i < 200'000; ++i) unclosed += "<array>";
  std::string trues = "<plist><array>";
  // Flat and well formed, so only the count of nodes can refuse it.
  for (int i = 0; i < 590'000; ++i) trues += "<true/>";
  std::string entities = "<plist><string>";
  // Each entity is valid; the text fails only because its end tag never comes, after all of them
  // may have been decoded.
  for (int i = 0; i < 500'000; ++i) entities += "&amp;";
  std::string ampersands = "<plist><string>";
  // No semicolon follows anywhere. A search for one that ran to the end of the file at every
  // ampersand would take time growing with the square of the size.
  for (int i = 0; i < 500'000; ++i) ampersands += "& ";
  const std::vector<Row> rows = {
      {"200,000 nested arrays, unclosed (3 MB)", unclosed},
      {"200,000 nested dictionaries", nested(200'000, "<dict><key>k</key>", "</dict>")},
      {"590,000 <true/> (4 MB)", trues + "</array></plist>"},
      {"500,000 entities, unclosed", entities},
      {"500,000 bare ampersands", ampersands + "</string></plist>"},
  };
  for (const auto& row : rows) {
    // The documents are already built, so the clock covers the parse alone. It is a steady clock,
    // which a change of the system time cannot disturb.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(parse(row.xml)) << row.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << row.name;
  }
}

}  // namespace
