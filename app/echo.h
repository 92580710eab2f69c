// How an error line shows a value it was given: cut to a readable length, kept on one line.
//
//   throw Failure(exitUsage, "not an ISO 8601 date and time: " + app::echo(text));
//   app::echo(std::string(100'000, '9'))  // the first 80 nines, then "…"
//
// A value is shown as given up to `echoLimit` characters (code points); a longer one is cut
// there and ends in "…" (U+2026), so that a 100 KB option value does not fill the line. Control
// characters (U+0000–U+001F, U+007F–U+009F) are shown as "?", so that the line stays one line,
// and a byte that is not part of well-formed UTF-8 as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/text_file.h"

namespace app {

inline constexpr std::size_t echoLimit = 80;

inline std::string echo(std::string_view value, std::size_t limit = echoLimit) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  const auto* const end = p + value.size();
  for (std::size_t shown = 0; p < end; ++shown) {
    if (shown == limit) return out + "\u2026";
    if (*p < 0x20 || *p == 0x7F) {
      out.push_back('?');
      ++p;
    } else if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
    } else if (const std::size_t length = platform::utf8SequenceLength(p, end); length == 0) {
      out += "\uFFFD";
      ++p;
    } else if (*p == 0xC2 && p[1] < 0xA0) {
      out.push_back('?');  // a C1 control
      p += length;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return out;
}

}  // namespace app
