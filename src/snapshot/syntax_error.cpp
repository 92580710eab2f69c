// Where a document stops being strict JSON: a plain scanner run only after the fast reader has
// refused a document, to give its refusal a byte offset.
#include <charconv>
#include <cstdint>
#include <system_error>
#include <string>
#include <string_view>

#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"

namespace tazu::detail {
namespace {

class Scanner {
 public:
  Scanner(std::string_view json, std::size_t maxDepth) noexcept : json_(json), maxDepth_(maxDepth) {}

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

  // The RFC 8259 grammar, then the reader's range: integers within 64 bits (signed, or unsigned
  // when positive), other numbers within double's range.
  bool number() {
    const std::size_t start = at_;
    bool negative = false;
    if (!done() && peek() == '-') {
      negative = true;
      ++at_;
    }
    if (done()) return false;
    if (peek() == '0') {
      ++at_;
      if (!done() && peek() >= '0' && peek() <= '9') return false;  // a leading zero
    } else if (!digits()) {
      return false;
    }
    bool integer = true;
    if (!done() && peek() == '.') {
      integer = false;
      ++at_;
      if (!digits()) return false;
    }
    if (!done() && (peek() == 'e' || peek() == 'E')) {
      integer = false;
      ++at_;
      if (!done() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return false;
    }
    const std::string token(json_.substr(start, at_ - start));
    if (integer) {
      const std::string_view magnitude = std::string_view(token).substr(negative ? 1 : 0);
      constexpr std::string_view signedLimit = "9223372036854775808";     // 2^63
      constexpr std::string_view unsignedLimit = "18446744073709551615";  // 2^64 - 1
      const std::string_view limit = negative ? signedLimit : unsignedLimit;
      if (magnitude.size() > limit.size() ||
          (magnitude.size() == limit.size() && magnitude > limit)) {
        at_ = start;
        return false;
      }
      return true;
    }
    double parsed = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    (void)end;
    if (error == std::errc::result_out_of_range && magnitudeAtLeastOne(token)) {
      at_ = start;  // beyond double's range; a value too small to hold reads as zero instead
      return false;
    }
    return true;
  }

  // Whether a number token is 1 or more in magnitude: the decimal exponent of its first
  // significant digit is not negative. Exponents of any length saturate.
  static bool magnitudeAtLeastOne(std::string_view token) noexcept {
    std::size_t i = token[0] == '-' ? 1 : 0;
    std::int64_t position = 0;  // exponent of the first significant digit, before "e"
    bool found = false;
    std::int64_t integerDigits = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      if (!found && token[i] != '0') {
        found = true;
        integerDigits = 0;
      }
      if (found) ++integerDigits;
    }
    if (found) position = integerDigits - 1;
    if (i < token.size() && token[i] == '.') {
      std::int64_t fractionIndex = 0;
      for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        ++fractionIndex;
        if (!found && token[i] != '0') {
          found = true;
          position = -fractionIndex;
        }
      }
    }
    if (!found) return false;  // zero
    std::int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
      ++i;
      bool negative = false;
      if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
      for (; i < token.size(); ++i) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
      }
      if (negative) exponent = -exponent;
    }
    return position + exponent >= 0;
  }
};

}  // namespace

std::size_t locateSyntaxError(std::string_view json, std::size_t maxDepth) {
  return Scanner(json, maxDepth).run();
}

}  // namespace tazu::detail
