// HTML escaping and base64, for the pages the tools write.
#include "platform/foundation/html_text.h"

namespace platform {

std::string escapeHtml(std::string_view text) {
  std::string out;
  // A lower bound: each escaped character grows the text, so the string may still reallocate.
  out.reserve(text.size());
  for (char c : text) {
    // Each input character is looked at once and output is never rescanned, so the & of a written
    // entity is not escaped again.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](std::size_t at) {
    // Plain char may be signed; without this cast a byte such as 0xFF could widen with its high
    // bits set and corrupt its neighbours in n.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]));
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    // "PNG" packs to 0x504E47, whose six-bit groups 20, 4, 57, 7 give "UE5H".
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[n >> shift & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // The second byte is read only when it exists; a lone "P" gives 0x500000, groups 20 and 0,
    // hence "UA==".
    const unsigned n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0u);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += rest == 2 ? digits[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace platform
