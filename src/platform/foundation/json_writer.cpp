// Writing JSON text: escaping strings into well-formed UTF-8, and numbers by a style.
#include "platform/foundation/json_writer.h"

#include <cmath>

#include "platform/foundation/text_file.h"

namespace platform::json {

void appendString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // A run of bytes written as they are: everything but '"', '\\', controls and bytes that are
    // not well-formed UTF-8, so that text in Vietnamese is one append rather than one per letter.
    const auto* run = p;
    while (p < end) {
      if (*p < 0x80) {
        if (*p < 0x20 || *p == '"' || *p == '\\') break;
        ++p;
      } else if (const std::size_t length = utf8SequenceLength(p, end)) {
        p += length;
      } else {
        break;
      }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      out += "\xEF\xBF\xBD";  // U+FFFD for one maximal subpart
      p += utf8MaximalSubpartLength(p, end);
      continue;
    }
    ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0Fu]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

void appendNumber(std::string& out, double value, const NumberStyle& style) {
  if (std::isnan(value)) {
    out += "null";
    return;
  }
  if (std::isinf(value)) {
    out += style.infinityAsString ? "\"infinity\"" : "null";
    return;
  }
  if (style.decimals) {
    double scale = 1;
    for (int i = 0; i < *style.decimals; ++i) scale *= 10;
    value = std::round(value * scale) / scale;
    if (value == 0) value = 0;  // no "-0"
  }
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace platform::json
