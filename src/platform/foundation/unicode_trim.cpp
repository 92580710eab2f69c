// White-space trimming over whole UTF-8 code points.
#include "platform/foundation/unicode_trim.h"

#include <cstddef>
#include <optional>

namespace platform {
namespace {

constexpr unsigned byteAt(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The code point of a well-formed 1–3 byte sequence starting at `i`, with its length. Every
// member of the set is at most three bytes long, so longer or broken sequences are "not white".
struct Decoded {
  char32_t point;
  std::size_t length;
};

constexpr std::optional<Decoded> decodeAt(std::string_view s, std::size_t i) {
  const unsigned b0 = byteAt(s, i);
  if (b0 < 0x80) return Decoded{b0, 1};
  auto continuation = [&](std::size_t k) {
    return i + k < s.size() && (byteAt(s, i + k) & 0xC0u) == 0x80u;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF && continuation(1))
    return Decoded{static_cast<char32_t>(((b0 & 0x1Fu) << 6) | (byteAt(s, i + 1) & 0x3Fu)), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && continuation(1) && continuation(2)) {
    const char32_t c = static_cast<char32_t>(
        ((b0 & 0x0Fu) << 12) | ((byteAt(s, i + 1) & 0x3Fu) << 6) | (byteAt(s, i + 2) & 0x3Fu));
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;  // overlong, surrogate
    return Decoded{c, 3};
  }
  return std::nullopt;
}

}  // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decodeAt(text, begin);
    if (!d || !isWhitespaceOrNewline(d->point)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over continuation bytes to the start of the last sequence (at most 3 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 3 && (byteAt(text, start) & 0xC0u) == 0x80u) --start;
    const auto d = decodeAt(text, start);
    if (!d || start + d->length != end || !isWhitespaceOrNewline(d->point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace platform
