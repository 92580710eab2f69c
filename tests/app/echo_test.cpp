// How error lines echo a value: on one line, in UTF-8 whatever its bytes, and past 80 characters
// (code points, not bytes) shortened to its start and its end around "…".
#include <gtest/gtest.h>

#include <string>

#include "app/errors.h"

namespace {

std::string times(int n, const std::string& piece) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(Echo, ShortensLongValuesAndKeepsThemOnOneLine) {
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
      {"81", std::string(40, 'a') + "b" + std::string(40, 'c'),
       std::string(39, 'a') + cut + std::string(40, 'c')},
      {"100 KB", std::string(100'000, '9'), std::string(39, '9') + cut + std::string(40, '9')},
      {"letters of three bytes", times(100, "\u1EC7"),
       times(39, "\u1EC7") + cut + times(40, "\u1EC7")},
      {"line breaks and tabs", "a\nb\r\tc\x7f", "a\\nb\\r\\tc\\x7f"},
      {"a C1 control (NEL)", "a\xc2\x85z", "a\\u0085z"},
      {"a no-break space is no control", "a\xc2\xa0z", "a\xc2\xa0z"},
      {"bytes that are not UTF-8", "a\xff\xc3(z\xe1\xbb", "a\\xff\\xc3(z\\xe1\\xbb"},
      {"an escape counts as one character", std::string(79, 'a') + "\n" + "b",
       std::string(39, 'a') + cut + std::string(38, 'a') + "\\n" + "b"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(app::echo(row.value), row.shown) << row.name;
  }
}

}  // namespace
