// Trimming white space and line breaks from both ends of UTF-8 text, as
// String.trimmingCharacters(in: .whitespacesAndNewlines) does.
//
// The set is exactly these 26 code points:
//   U+0009–U+000D  tab, line feed, vertical tab, form feed, carriage return
//   U+0020         space
//   U+0085         next line
//   U+00A0         no-break space
//   U+1680         ogham space mark
//   U+2000–U+200B  en quad … zero width space
//   U+2028 U+2029  line and paragraph separators
//   U+202F         narrow no-break space
//   U+205F         medium mathematical space
//   U+3000         ideographic space
// Trimming works on whole code points; bytes that are not well-formed UTF-8 are never white space
// and stop the trim where they stand.
#pragma once

#include <string_view>

namespace platform {

constexpr bool isWhitespaceOrNewline(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` without leading and trailing white space and line breaks; a view into `text`.
//
//   platform::trimWhitespaceAndNewlines("\u00A0 group.a\n")  // "group.a"
std::string_view trimWhitespaceAndNewlines(std::string_view text) noexcept;

}  // namespace platform
