// Writing JSON text: string escaping and a small compact writer, for every JSON the program prints.
//
//   platform::json::Writer w;
//   w.beginObject().field("widget", "TazuCalendarWidget").field("count", 3);
//   w.key("url").null().endObject();
//   std::cout << w.str() << "\n";  // {"widget":"TazuCalendarWidget","count":3,"url":null}
//
// Rules:
//   - output is compact: no spaces or newlines;
//   - strings are escaped as RFC 8259 requires: '"', '\' and U+0000..U+001F, with the short
//     forms \b \f \n \r \t where they exist and \u00XX (lower-case hex) for the other controls;
//     every other character, U+007F and U+2028 included, is written as it is;
//   - output is always well-formed UTF-8: bytes that are not are replaced as the Unicode
//     standard recommends ("U+FFFD substitution of maximal subparts"): one U+FFFD for each
//     maximal subpart, the longest start of a well-formed sequence (a truncated "ệ", E1 BB, is
//     one U+FFFD), or for each single byte that starts none (an overlong C0 AF, a surrogate
//     ED A0 80, a stray continuation byte, F5..FF are one U+FFFD per byte);
//   - integers are written exactly; doubles by the writer's NumberStyle, by default the shortest
//     text that reads back as the same double, and a NaN or infinity, which JSON cannot hold,
//     as null;
//   - an absent std::optional is null.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::json {

// Appends `text` to `out` as a JSON string literal, quotes included.
//
//   std::string s;  platform::json::appendString(s, "a\"b\n");  // s == R"("a\"b\n")"
void appendString(std::string& out, std::string_view text);

// `text` as a JSON string literal.
//
//   platform::json::quote("tab\there")  // R"("tab\there")"
std::string quote(std::string_view text);

// How a Writer writes doubles.
struct NumberStyle {
  // Rounded to this many decimals (0..9) first, a negative zero then written as 0; absent: the
  // shortest text that reads back as the same double.
  std::optional<int> decimals;
  // Either infinity as the string "infinity" rather than null. A NaN is always null.
  bool infinityAsString = false;
};

// Appends `value` as JSON by `style`.
//
//   std::string s;  platform::json::appendNumber(s, 0.1);  // s == "0.1"
void appendNumber(std::string& out, double value, const NumberStyle& style = {});

// Builds one JSON text. Commas and the ":" after keys are placed by the writer; the caller
// only keeps begin and end calls balanced and calls `key` before each value inside an object.
class Writer {
 public:
  Writer() = default;
  // Doubles written by `style`:
  //   platform::json::Writer w({.decimals = 4});  w.value(29.333333);  // 29.3333
  explicit Writer(NumberStyle style) : style_(style) {}
  // Given a file, the writer writes the text to it as it goes, 64 KiB at a time, and `flush`
  // writes the rest: a long text is never held whole.
  //   platform::json::Writer w(stdout);  ...;  if (!w.flush()) fail();
  explicit Writer(std::FILE* sink, NumberStyle style = {}) : style_(style), sink_(sink) {}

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
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Writer& value(T number) {
    separate();
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out_.append(buffer, static_cast<std::size_t>(end - buffer));
    return *this;
  }
  template <std::floating_point T>
  Writer& value(T number) {
    separate();
    appendNumber(out_, static_cast<double>(number), style_);
    return *this;
  }
  // The value, or null when absent.
  template <typename T>
  Writer& value(const std::optional<T>& maybe) {
    if (maybe) return value(*maybe);
    return null();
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
  NumberStyle style_;
  std::FILE* sink_ = nullptr;
  bool written_ = true;
  static constexpr std::size_t spillBytes = std::size_t{64} << 10;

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
};

}  // namespace platform::json
