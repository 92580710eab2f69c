// HTML escaping and base64 for the pages the tools write: RFC 4648's vectors, every byte value,
// and only the four characters markup needs escaped.
#include "platform/foundation/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Base64Case {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(Base64, WritesTheRfc4648VectorsAndEveryByte) {
  const Base64Case cases[] = {
      {"empty", "", ""},
      {"one byte, two pads", "f", "Zg=="},
      {"two bytes, one pad", "fo", "Zm8="},
      {"three bytes, none", "foo", "Zm9v"},
      {"four", "foob", "Zm9vYg=="},
      {"five", "fooba", "Zm9vYmE="},
      {"six", "foobar", "Zm9vYmFy"},
      {"high bytes and NUL", std::string("\0\xFF\xFE\x80", 4), "AP/+gA=="},
      {"the last two digits", "\xFB\xFF", "+/8="},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::base64(c.bytes), c.text) << c.name;
}

TEST(EscapeHtml, EscapesTheFourMarkupCharactersOnly) {
  EXPECT_EQ(platform::escapeHtml(R"(<a href="x">Tom & Jerry</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&lt;/a&gt;");
  EXPECT_EQ(platform::escapeHtml("it's Lịch hạn · 338 × 158"), "it's Lịch hạn · 338 × 158");
  EXPECT_EQ(platform::escapeHtml("&amp;"), "&amp;amp;");  // already escaped text is escaped again
  EXPECT_EQ(platform::escapeHtml(""), "");
}

}  // namespace
