// Error and warning lines, and echoed values kept short and on one line.
#include "app/errors.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/foundation/text_file.h"

namespace app {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// `value` cut into display units: a well-formed UTF-8 sequence is one unit, a control character
// or a byte that starts no sequence is one unit written as its escape.
std::vector<std::string> units(std::string_view value) {
  std::vector<std::string> out;
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  const auto* end = p + value.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c == '\n') {
      out.emplace_back("\\n");
    } else if (c == '\t') {
      out.emplace_back("\\t");
    } else if (c == '\r') {
      out.emplace_back("\\r");
    } else if (c < 0x20 || c == 0x7f) {
      out.push_back({'\\', 'x', kHex[c >> 4], kHex[c & 15]});
    } else if (c < 0x80) {
      out.emplace_back(1, static_cast<char>(c));
    } else if (const std::size_t length = platform::utf8SequenceLength(p, end); length > 0) {
      if (c == 0xc2 && p[1] < 0xa0) {  // a C1 control (U+0080–U+009F): NEL breaks lines too
        out.push_back({'\\', 'u', '0', '0', kHex[p[1] >> 4], kHex[p[1] & 15]});
        p += length;
        continue;
      }
      out.emplace_back(reinterpret_cast<const char*>(p), length);
      p += length;
      continue;
    } else {
      out.push_back({'\\', 'x', kHex[c >> 4], kHex[c & 15]});
    }
    ++p;
  }
  return out;
}

}  // namespace

std::string echo(std::string_view value) {
  const std::vector<std::string> parts = units(value);
  std::string out;
  if (parts.size() <= echoLimit) {
    for (const auto& part : parts) out += part;
    return out;
  }
  // The start and the end: a path keeps its file name, a long value the part that differs.
  const std::size_t head = (echoLimit - 1) / 2;
  const std::size_t tail = echoLimit - 1 - head;
  for (std::size_t i = 0; i < head; ++i) out += parts[i];
  out += "…";
  for (std::size_t i = parts.size() - tail; i < parts.size(); ++i) out += parts[i];
  return out;
}

std::string systemReason(int error) {
  char buffer[256];
  // The GNU strerror_r, which returns the text (possibly not in `buffer`).
  return ::strerror_r(error, buffer, sizeof buffer);
}

std::string errorLine(std::string_view message) {
  const std::string prefix = std::string(programName) + ": ";
  std::string line = message.starts_with(prefix) ? std::string() : prefix;
  line += message;
  line += '\n';
  return line;
}

std::string warningLine(std::string_view message) {
  return std::string(programName) + ": warning: " + std::string(message) + "\n";
}

void warn(std::string_view message) {
  const std::string line = warningLine(message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace app
