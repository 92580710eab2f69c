// How error lines echo a value: cut after 80 characters (code points, not bytes), on one line,
// in UTF-8 whatever the value's bytes.
#include <gtest/gtest.h>

#include <string>

#include "app/echo.h"

namespace {

std::string times(int n, const std::string& piece) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(Echo, CutsLongValuesAndKeepsThemOnOneLine) {
  struct Row {
    const char* name;
    std::string value;
    std::string shown;
  };
  const std::string cut = "\u2026";
  const Row rows[] = {
      {"short", "Mars/Olympus", "Mars/Olympus"},
      {"empty", "", ""},
      {"exactly 80", std::string(80, 'a'), std::string(80, 'a')},
      {"81", std::string(81, 'a'), std::string(80, 'a') + cut},
      {"100 KB", std::string(100'000, '9'), std::string(80, '9') + cut},
      {"80 letters of three bytes and more", times(100, "\u1EC7"), times(80, "\u1EC7") + cut},
      {"line breaks and tabs", "a\nb\r\tc\x7f", "a?b??c?"},
      {"a C1 control (NEL)", "a\xc2\x85z", "a?z"},
      {"a no-break space is no control", "a\xc2\xa0z", "a\xc2\xa0z"},
      {"bytes that are not UTF-8", "a\xff\xc3(z\xe1\xbb", "a\uFFFD\uFFFD(z\uFFFD\uFFFD"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(app::echo(row.value), row.shown) << row.name;
  }
  EXPECT_EQ(app::echo("abcdef", 3), "abc" + cut);
}

}  // namespace
