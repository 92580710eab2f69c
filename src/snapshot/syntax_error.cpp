// Where a document stops being strict JSON: a plain scanner run only after the fast reader has
// refused a document, to give its refusal a byte offset.
#include <cstddef>
#include <string_view>

#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"

namespace tazu::detail {
namespace {

class Scanner {
 public:
  Scanner(std::string_view json, std::size_t maxDepth) noexcept
      : json_(json), maxDepth_(maxDepth) {}

  // The offset of the first fault, or the document's length when the scanner finds none.
  std::size_t run() {
    skipSpace();
    if (!value(0)) return at_;
    skipSpace();
    return at_;  // trailing content, or the end of a valid document
  }

 private:
  std::string_view json_;
  std::size_t maxDepth_;
  std::size_t at_ = 0;

  bool done() const noexcept { return at_ >= json_.size(); }
  unsigned char peek() const noexcept { return static_cast<unsigned char>(json_[at_]); }

  void skipSpace() noexcept {
    while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  bool literal(std::string_view word) noexcept {
    for (const char c : word) {
      if (done() || json_[at_] != c) return false;
      ++at_;
    }
    return true;
  }

  // `depth` is the number of containers already open around this value.
  bool value(std::size_t depth) {
    if (done()) return false;
    switch (peek()) {
      case '{': return container(depth, '}', true);
      case '[': return container(depth, ']', false);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool container(std::size_t depth, char close, bool isObject) {
    if (depth + 1 > maxDepth_) return false;  // the opening bracket one level too deep
    ++at_;
    skipSpace();
    if (!done() && json_[at_] == close) {
      ++at_;
      return true;
    }
    for (;;) {
      if (isObject) {
        if (done() || peek() != '"' || !string()) return false;
        skipSpace();
        if (done() || peek() != ':') return false;
        ++at_;
        skipSpace();
      }
      if (!value(depth + 1)) return false;
      skipSpace();
      if (done()) return false;
      if (json_[at_] == close) {
        ++at_;
        return true;
      }
      if (json_[at_] != ',') return false;
      ++at_;
      skipSpace();
    }
  }

  static int hexDigit(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; leaves `at_` on the first bad one.
  bool hex4(unsigned& unit) noexcept {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = done() ? -1 : hexDigit(peek());
      if (d < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(d);
      ++at_;
    }
    return true;
  }

  bool string() {
    ++at_;  // the opening quote
    while (!done()) {
      const unsigned char c = peek();
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;  // control characters must be escaped
      if (c == '\\') {
        const std::size_t escape = at_;
        ++at_;
        if (done()) return false;
        const char e = json_[at_];
        if (e == 'u') {
          ++at_;
          unsigned unit = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) {  // a low surrogate alone
            at_ = escape;
            return false;
          }
          if (unit >= 0xD800 && unit <= 0xDBFF) {  // must be followed by a low surrogate
            if (!literal("\\u") || !hex4(unit) || unit < 0xDC00 || unit > 0xDFFF) {
              at_ = escape;
              return false;
            }
          }
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
        ++at_;
        continue;
      }
      if (c < 0x80) {
        ++at_;
        continue;
      }
      if (!utf8Sequence()) return false;
    }
    return false;  // unterminated
  }

  // One multi-byte UTF-8 sequence (Unicode Table 3-7); leaves `at_` on its first byte if bad.
  bool utf8Sequence() noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(json_.data()) + at_;
    const std::size_t length = platform::utf8SequenceLength(p, p + (json_.size() - at_));
    if (length == 0) return false;
    at_ += length;
    return true;
  }

  bool digits() noexcept {
    const std::size_t start = at_;
    while (!done() && peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }

  // The RFC 8259 grammar. Any magnitude is a number: the decoder holds those the reader's tape
  // cannot.
  bool number() noexcept {
    if (!done() && peek() == '-') ++at_;
    if (done()) return false;
    if (peek() == '0') {
      ++at_;
      if (!done() && peek() >= '0' && peek() <= '9') return false;  // a leading zero
    } else if (!digits()) {
      return false;
    }
    if (!done() && peek() == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (!done() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (!done() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return false;
    }
    return true;
  }
};

}  // namespace

std::size_t locateSyntaxError(std::string_view json, std::size_t maxDepth) {
  return Scanner(json, maxDepth).run();
}

}  // namespace tazu::detail
