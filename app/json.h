// Writing JSON output for the commands: string escaping and a small compact writer.
//
//   app::json::Writer w;
//   w.beginObject().field("widget", "TazuCalendarWidget").field("count", 3);
//   w.key("url").null().endObject();
//   std::cout << w.str() << "\n";  // {"widget":"TazuCalendarWidget","count":3,"url":null}
//
// Output is compact (no spaces or newlines) and always valid UTF-8 JSON: strings are escaped
// as RFC 8259 requires ('"', '\' and U+0000..U+001F, with the short forms \b \f \n \r \t where
// they exist), other characters are written as they are, and a byte that is not part of
// well-formed UTF-8 is written as U+FFFD. Doubles use the shortest text that reads back to the
// same value; a NaN or infinity, which JSON cannot hold, is written as null.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/text_file.h"

namespace app::json {

// Appends `text` to `out` as a JSON string literal, quotes included.
//
//   std::string s;  app::json::appendString(s, "a\"b\n");  // s == R"("a\"b\n")"
inline void appendString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const auto* run = p;  // bytes written as they are
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      if (const std::size_t length = platform::utf8SequenceLength(p, end)) {
        out.append(reinterpret_cast<const char*>(p), length);
        p += length;
      } else {
        out += "\xEF\xBF\xBD";  // U+FFFD for one stray byte
        ++p;
      }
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

// `text` as a JSON string literal.
inline std::string quote(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

// Appends a double as JSON: the shortest round-trip text, or null when not finite.
inline void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Builds one JSON text. Commas and the ":" after keys are placed by the writer; the caller
// only keeps begin and end calls balanced and calls `key` before each value inside an object.
// Given a file, the writer writes the text to it as it goes, 64 KiB at a time, and `flush`
// writes the rest: a long text is never held whole.
class Writer {
 public:
  Writer() = default;
  explicit Writer(std::FILE* sink) : sink_(sink) {}

  // With a file: writes what is not written yet. Whether every write succeeded.
  bool flush() {
    if (sink_ != nullptr && !out_.empty()) {
      written_ = std::fwrite(out_.data(), 1, out_.size(), sink_) == out_.size() && written_;
      out_.clear();
    }
    return written_;
  }

  Writer& beginObject() { return open('{'); }
  Writer& endObject() { return close('}'); }
  Writer& beginArray() { return open('['); }
  Writer& endArray() { return close(']'); }

  Writer& key(std::string_view name) {
    separate();
    appendString(out_, name);
    out_.push_back(':');
    afterKey_ = true;
    return *this;
  }

  Writer& value(std::string_view text) {
    separate();
    appendString(out_, text);
    return *this;
  }
  Writer& value(const char* text) { return value(std::string_view(text)); }
  Writer& value(const std::string& text) { return value(std::string_view(text)); }
  Writer& value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
  }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Writer& value(T number) {
    separate();
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out_.append(buffer, end);
    return *this;
  }
  template <std::floating_point T>
  Writer& value(T number) {
    separate();
    appendNumber(out_, static_cast<double>(number));
    return *this;
  }
  Writer& null() {
    separate();
    out_ += "null";
    return *this;
  }
  // A value that is already JSON text, such as another command's output; written as it is.
  Writer& raw(std::string_view jsonText) {
    separate();
    out_ += jsonText;
    return *this;
  }

  // key(name) then value(v).
  template <typename T>
  Writer& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  const std::string& str() const& noexcept { return out_; }
  std::string str() && noexcept { return std::move(out_); }

 private:
  std::string out_;
  std::vector<bool> hasMembers_;  // per open container: whether a member was written
  bool afterKey_ = false;

  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!hasMembers_.empty()) {
      if (hasMembers_.back()) out_.push_back(',');
      hasMembers_.back() = true;
    }
  }
  Writer& open(char bracket) {
    separate();
    out_.push_back(bracket);
    hasMembers_.push_back(false);
    return *this;
  }
  Writer& close(char bracket) {
    out_.push_back(bracket);
    if (!hasMembers_.empty()) hasMembers_.pop_back();
    if (sink_ != nullptr && out_.size() >= spillBytes) flush();
    return *this;
  }

  static constexpr std::size_t spillBytes = std::size_t{64} << 10;
  std::FILE* sink_ = nullptr;
  bool written_ = true;
};

}  // namespace app::json
