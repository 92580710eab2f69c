// The lenient snapshot decoder: one strict simdjson DOM parse, then one walk of the tree.
#include "snapshot/decode.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/foundation/uuid.h"
#include "snapshot/diagnostics.h"

namespace tazu {
namespace detail {

DecimalParse parseDecimalInt64(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return {DecimalParse::notDecimal, 0};
  // The magnitude is gathered unsigned: 2^63 fits and is the one value only a minus sign allows.
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return {DecimalParse::notDecimal, 0};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      overflow = true;  // keep scanning: a later letter still makes it "not decimal"
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (overflow || magnitude > (negative ? limit : limit - 1)) return {DecimalParse::outOfRange, 0};
  if (negative) {
    // -(2^63) has no positive counterpart: negate in unsigned arithmetic.
    return {DecimalParse::ok, static_cast<std::int64_t>(~magnitude + 1)};
  }
  return {DecimalParse::ok, static_cast<std::int64_t>(magnitude)};
}

}  // namespace detail

namespace {

constexpr double two63 = 9223372036854775808.0;  // 2^63, exactly representable
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// ---------------------------------------------------------------------------------------------
// The parsed tree, read straight off simdjson's tape, the layout its doc/tape.md describes: one
// 64-bit word per value with its kind in the top byte; a number's word is followed by one
// holding the number; a string's word holds an offset into the string buffer, where a 32-bit
// length, the bytes and a NUL lie; an object's or array's opening word holds the index of the
// word after its closing one, and its element count (saturated at 2^24 - 1) in bits 32..55. An
// object's members are a key string then its value. The tape and the string buffer are the
// parser document's `tape` and `string_buf`, public members the library documents as its own.
//
// The DOM's element, object and array answer the same questions, but in this version each
// access goes through calls the compiler leaves out of line (the step to the next member, the
// string and number getters), re-checks the kind and wraps its result: a large share of the
// walk, which is most of a decode.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3,
              "the tape layout read here is that of simdjson 3; check it against doc/tape.md");

// A value's kind: the tape's own letter.
enum class Kind : char {
  object = '{',
  array = '[',
  string = '"',
  int64 = 'l',
  uint64 = 'u',  // only integers above INT64_MAX are stored unsigned
  real = 'd',
  trueValue = 't',
  falseValue = 'f',
  null = 'n',
};

struct Tape {
  const std::uint64_t* words = nullptr;
  const std::uint8_t* strings = nullptr;
};

class Object;
class Array;

class Value {
 public:
  Value(const Tape& tape, std::size_t index) noexcept : tape_(&tape), index_(index) {}

  Kind kind() const noexcept { return static_cast<Kind>(word() >> 56); }
  bool isNumber() const noexcept {
    const Kind k = kind();
    return k == Kind::int64 || k == Kind::uint64 || k == Kind::real;
  }
  bool isBool() const noexcept { return kind() == Kind::trueValue || kind() == Kind::falseValue; }

  // Each of these requires the matching kind.
  std::string_view string() const noexcept {
    const std::uint8_t* at = tape_->strings + (word() & payloadMask);
    std::uint32_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return {reinterpret_cast<const char*>(at + sizeof length), length};
  }
  std::int64_t int64() const noexcept { return next<std::int64_t>(); }
  std::uint64_t uint64() const noexcept { return next<std::uint64_t>(); }
  double real() const noexcept { return next<double>(); }
  bool boolean() const noexcept { return kind() == Kind::trueValue; }
  Object object() const noexcept;
  Array array() const noexcept;

  // Where the value lies on the tape, and another value of the same tape.
  std::size_t index() const noexcept { return index_; }
  Value at(std::size_t index) const noexcept { return Value(*tape_, index); }

  // The index of the word after this value and everything in it.
  [[gnu::always_inline]] std::size_t after() const noexcept {
    switch (kind()) {
      case Kind::object:
      case Kind::array: return static_cast<std::uint32_t>(word());
      case Kind::int64:
      case Kind::uint64:
      case Kind::real: return index_ + 2;
      default: return index_ + 1;
    }
  }

 protected:
  static constexpr std::uint64_t payloadMask = 0x00FFFFFFFFFFFFFF;
  std::uint64_t word() const noexcept { return tape_->words[index_]; }
  template <typename T>
  T next() const noexcept {
    T value;
    std::memcpy(&value, tape_->words + index_ + 1, sizeof value);
    return value;
  }

  const Tape* tape_;
  std::size_t index_;
};

struct Member {
  std::string_view key;
  Value value;
};

// The members of an object in document order: `for (const Member m : object)`.
class Object : public Value {
 public:
  explicit Object(const Value& value) noexcept : Value(value) {}

  // The number of members; a hint only beyond 2^24 - 1.
  std::size_t size() const noexcept { return (word() >> 32) & 0xFFFFFF; }

  class iterator {
   public:
    iterator(const Tape& tape, std::size_t index) noexcept : tape_(&tape), index_(index) {}
    [[gnu::always_inline]] Member operator*() const noexcept {
      return {Value(*tape_, index_).string(), Value(*tape_, index_ + 1)};
    }
    [[gnu::always_inline]] iterator& operator++() noexcept {
      index_ = Value(*tape_, index_ + 1).after();
      return *this;
    }
    bool operator!=(const iterator& end) const noexcept { return index_ != end.index_; }

   private:
    const Tape* tape_;
    std::size_t index_;
  };
  iterator begin() const noexcept { return {*tape_, index_ + 1}; }
  iterator end() const noexcept { return {*tape_, after() - 1}; }  // the closing word
};

// The elements of an array in document order: `for (const Value v : array)`.
class Array : public Value {
 public:
  explicit Array(const Value& value) noexcept : Value(value) {}

  std::size_t size() const noexcept { return (word() >> 32) & 0xFFFFFF; }

  class iterator {
   public:
    iterator(const Tape& tape, std::size_t index) noexcept : tape_(&tape), index_(index) {}
    Value operator*() const noexcept { return Value(*tape_, index_); }
    [[gnu::always_inline]] iterator& operator++() noexcept {
      index_ = Value(*tape_, index_).after();
      return *this;
    }
    bool operator!=(const iterator& end) const noexcept { return index_ != end.index_; }

   private:
    const Tape* tape_;
    std::size_t index_;
  };
  iterator begin() const noexcept { return {*tape_, index_ + 1}; }
  iterator end() const noexcept { return {*tape_, after() - 1}; }
};

inline Object Value::object() const noexcept { return Object(*this); }
inline Array Value::array() const noexcept { return Array(*this); }

// ---------------------------------------------------------------------------------------------
// Numbers
//
// The tape holds a number as an int64, a uint64 (only above INT64_MAX) or a double, and the
// reader refuses a number none of them holds. The rules need more for two kinds of number:
//
//   - a whole value written with a fraction or an exponent (12.0, 1.2e1, 9007199254740993.0)
//     gives its exact integer, which above 2^53 its double no longer has;
//   - a value beyond all three (123456789012345678901234567890, 1e400) decodes like any other.
//
// Both are read from the number's own text. A double that is not whole (2.9) needs no text: its
// written value is not whole either, and the rules truncate its double. Every other double is
// looked up in the document (`NumberTexts`), so a document whose numbers are all written as
// integers never looks. A document the reader refused for a number is read again with every
// number it might refuse written as a zero of the same length (`withNumbersTheReaderHolds`):
// its tape has a double 0 there, and the text at that place in the document is the number.

// A JSON number as the integer-reading rules see it.
struct IntegerReading {
  std::int64_t value = 0;
  bool fraction = false;   // the number had a fractional part that was cut off
  bool saturated = false;  // beyond the signed 64-bit range: clamped to the end of its sign
};

bool isNumber(Kind type) noexcept {
  return type == Kind::int64 || type == Kind::uint64 || type == Kind::real;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The bytes a number token is made of.
bool isNumberByte(char c) noexcept {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The number tokens of a JSON text in document order, strings skipped: each a run of number
// bytes that starts with "-" or a digit outside a string. Only for text whose strings the reader
// has found closed: every text it accepts, and every text it refuses for a number.
class NumberTokens {
 public:
  explicit NumberTokens(std::string_view json) noexcept : json_(json) {}

  // The next token, or an empty view after the last.
  std::string_view next() noexcept {
    const char* const data = json_.data();
    std::size_t i = at_;
    while (i < json_.size()) {
      const char c = data[i];
      if (c == '"') {
        i = afterString(i);
      } else if (c == '-' || isDigit(c)) {
        const std::size_t start = i;
        while (i < json_.size() && isNumberByte(data[i])) ++i;
        at_ = i;
        return json_.substr(start, i - start);
      } else {
        ++i;
      }
    }
    at_ = json_.size();
    return {};
  }

  std::size_t offsetOf(std::string_view token) const noexcept {
    return static_cast<std::size_t>(token.data() - json_.data());
  }

 private:
  // The index after the string opened at `open`: its closing quote is the first one after an
  // even number of backslashes.
  std::size_t afterString(std::size_t open) const noexcept {
    const char* const data = json_.data();
    std::size_t from = open + 1;
    for (;;) {
      const void* found = std::memchr(data + from, '"', json_.size() - from);
      if (found == nullptr) return json_.size();
      const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      std::size_t backslashes = 0;
      while (quote - backslashes > open + 1 && data[quote - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return quote + 1;
      from = quote + 1;
    }
  }

  std::string_view json_;
  std::size_t at_ = 0;
};

// Whether a token is a strict JSON number, and whether it is written as an integer (no
// fraction, no exponent).
struct TokenShape {
  bool valid = false;
  bool integer = false;
};

TokenShape shapeOf(std::string_view token) noexcept {
  const std::size_t n = token.size();
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < n && isDigit(token[i])) ++i;
    return i > start;
  };
  if (i < n && token[i] == '-') ++i;
  if (i < n && token[i] == '0') {
    ++i;
  } else if (i == n || !digits()) {
    return {};
  }
  bool integer = true;
  if (i < n && token[i] == '.') {
    integer = false;
    ++i;
    if (!digits()) return {};
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    integer = false;
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return {};
  }
  return {i == n, integer};
}

// Whether the reader holds an integer token: within [-2^63, 2^64 - 1].
bool readerHoldsInteger(std::string_view token) noexcept {
  const bool negative = token.front() == '-';
  const std::string_view magnitude = token.substr(negative ? 1 : 0);
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  return magnitude.size() < limit.size() ||
         (magnitude.size() == limit.size() && magnitude <= limit);
}

// `json` with every number the reader might refuse, one with a fraction or an exponent or an
// integer beyond [-2^63, 2^64 - 1], replaced by a zero of the same length ("0e0", "0e00", …),
// which the reader holds as a double 0. To the reader it is the same document in every other
// respect, with every number at the same offset. Empty when there is no such number: then the
// reader refused something else.
std::string withNumbersTheReaderHolds(std::string_view json) {
  std::string out;
  NumberTokens tokens(json);
  for (auto token = tokens.next(); !token.empty(); token = tokens.next()) {
    const TokenShape shape = shapeOf(token);
    if (!shape.valid || (shape.integer && readerHoldsInteger(token))) continue;
    // At least three bytes: a digit and ".1" or "e1", or the 20 digits of a large integer.
    if (out.empty()) out.assign(json);
    const std::size_t at = tokens.offsetOf(token);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), token.size(), '0');
    out[at + 1] = 'e';
  }
  return out;
}

// Where the tape's doubles are written in the document. The tape holds numbers in document
// order, so its k-th number is the document's k-th number token; both are walked once, on the
// first question, and only then.
class NumberTexts {
 public:
  NumberTexts(const Tape& tape, std::string_view json) noexcept : tape_(tape), json_(json) {}

  // The token of the double at `index` on the tape.
  std::string_view of(std::size_t index) {
    if (!found_) find();
    const auto at = std::lower_bound(doubles_.begin(), doubles_.end(), index,
                                     [](const Written& w, std::size_t i) { return w.index < i; });
    return at != doubles_.end() && at->index == index ? at->text : std::string_view{"0"};
  }

 private:
  struct Written {
    std::size_t index;  // on the tape
    std::string_view text;
  };

  void find() {
    found_ = true;
    NumberTokens tokens(json_);
    const std::size_t end = Value(tape_, 1).after();  // the root value and all it holds
    for (std::size_t i = 1; i < end;) {
      const Kind kind = Value(tape_, i).kind();
      if (isNumber(kind)) {
        const std::string_view token = tokens.next();
        if (kind == Kind::real) doubles_.push_back({i, token});
        i += 2;
      } else {
        ++i;
      }
    }
  }

  const Tape& tape_;
  std::string_view json_;
  bool found_ = false;
  std::vector<Written> doubles_;
};

// A number's value as the integer rules need it, from its strict JSON text, exactly.
struct WrittenValue {
  bool negative = false;
  bool whole = false;      // an integer value however written: 12.0, 1.2e1, 0e7, -0
  bool inRange = false;    // within [-2^63, 2^63 - 1]
  std::int64_t value = 0;  // when whole and in range
};

WrittenValue writtenValue(std::string_view token) noexcept {
  WrittenValue out;
  std::size_t i = 0;
  out.negative = token[0] == '-';
  if (out.negative) ++i;
  // The digits before the exponent, the point left out, are numbered from 0; the significant
  // ones run from `first` to `last`, and the first 19 of them are kept, which is all that a
  // value within the range can have before its point.
  constexpr std::size_t kept = 19;
  std::array<std::uint8_t, kept> leading{};
  std::size_t keptCount = 0;
  std::int64_t count = 0, point = -1, first = -1, last = -1;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '.') {
      point = count;
      continue;
    }
    if (!isDigit(c)) break;  // the exponent
    if (c != '0') {
      if (first < 0) first = count;
      last = count;
    }
    if (first >= 0 && keptCount < kept) leading[keptCount++] = static_cast<std::uint8_t>(c - '0');
    ++count;
  }
  if (point < 0) point = count;
  std::int64_t exponent = 0;
  if (i < token.size()) {
    ++i;  // "e" or "E"
    bool negativeExponent = false;
    if (token[i] == '+' || token[i] == '-') negativeExponent = token[i++] == '-';
    constexpr std::int64_t cap = 1'000'000'000'000'000;  // far beyond any document's digits
    for (; i < token.size(); ++i) {
      if (exponent < cap) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (first < 0) return {false, true, true, 0};  // zero, however written: 0e7, -0.0
  // The value is S * 10^scale, S the significant digits as an integer, and has `integerDigits`
  // digits before its point.
  const std::int64_t significant = last - first + 1;
  const std::int64_t scale = exponent + point - 1 - last;
  const std::int64_t integerDigits = significant + scale;
  out.whole = scale >= 0;
  if (integerDigits > 19) return out;  // at least 10^19, beyond 2^63
  std::uint64_t integer = 0;           // the digits before the point: below 10^19
  for (std::int64_t k = 0; k < integerDigits; ++k) {
    integer = integer * 10 + (k < significant ? leading[static_cast<std::size_t>(k)] : 0u);
  }
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  if (out.whole) {
    out.inRange = out.negative ? integer <= limit : integer < limit;
    // -(2^63) has no positive counterpart: negate in unsigned arithmetic.
    if (out.inRange) {
      out.value = static_cast<std::int64_t>(out.negative ? ~integer + 1 : integer);
    }
  } else {
    // Its fraction takes a value of `integer` beyond the range at the range's end already.
    out.inRange = out.negative ? integer < limit : integer < limit - 1;
  }
  return out;
}

// The integer rules on a number read from its text: a whole value within the range exactly,
// any value beyond it saturated, any other value's double truncated toward zero.
IntegerReading readWritten(std::string_view token) noexcept {
  const WrittenValue written = writtenValue(token);
  if (!written.inRange) return {written.negative ? int64Min : int64Max, false, true};
  if (written.whole) return {written.value, false, false};
  double d = 0;  // a value too small for a double leaves it 0
  std::from_chars(token.data(), token.data() + token.size(), d);
  const double t = std::trunc(d);
  // Within the range, but the double may round up to 2^63.
  if (t >= two63) return {int64Max, true, false};
  if (t < -two63) return {int64Min, true, false};
  return {static_cast<std::int64_t>(t), true, false};
}

void appendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

std::string intText(std::int64_t value) {
  std::string text;
  appendInt(text, value);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Where a value sits, for findings only: a chain of nodes on the C++ stack, turned into a JSON
// Pointer only when a finding is made.

struct Path {
  const Path* parent = nullptr;
  std::string_view key{};
  std::size_t index = 0;
  bool isIndex = false;
};

void appendPointer(std::string& out, const Path& at) {
  if (at.parent == nullptr) return;
  appendPointer(out, *at.parent);
  if (at.isIndex) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, at.index).ptr;
    appendPointerToken(out, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  } else {
    appendPointerToken(out, at.key);
  }
}

// ---------------------------------------------------------------------------------------------
// Wording of findings

// A string value quoted for a message: escaped, and cut after 40 code points.
void appendQuoted(std::string& out, std::string_view text) {
  constexpr std::size_t maxCodePoints = 40;
  out.push_back('"');
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0u) != 0x80u && ++codePoints > maxCodePoints) {
      out += "\u2026";
      break;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0Fu]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

// A number as the document writes it (a double's text cut after 40 characters), or an
// integer's decimal text.
void appendNumber(std::string& out, Value number, NumberTexts& numbers) {
  char buffer[24];
  char* end = buffer;
  switch (number.kind()) {
    case Kind::int64:
      end = std::to_chars(buffer, buffer + sizeof buffer, number.int64()).ptr;
      break;
    case Kind::uint64:
      end = std::to_chars(buffer, buffer + sizeof buffer, number.uint64()).ptr;
      break;
    default: {
      constexpr std::size_t maxLength = 40;
      const std::string_view text = numbers.of(number.index());
      out += text.substr(0, maxLength);
      if (text.size() > maxLength) out += "\u2026";
      return;
    }
  }
  out.append(buffer, end);
}

// "a string", "an array", "null", ...: the kind alone, for values where a container belongs.
void appendKind(std::string& out, Value value) {
  switch (value.kind()) {
    case Kind::array: out += "an array"; break;
    case Kind::object: out += "an object"; break;
    case Kind::string: out += "a string"; break;
    case Kind::null: out += "null"; break;
    case Kind::trueValue: out += "true"; break;
    case Kind::falseValue: out += "false"; break;
    default: out += "a number"; break;
  }
}

// "the string \"12 \"", "the number 2.9", "null", ...: scalars with their value.
void appendValue(std::string& out, Value value, NumberTexts& numbers) {
  switch (value.kind()) {
    case Kind::string:
      out += "the string ";
      appendQuoted(out, value.string());
      break;
    case Kind::int64:
    case Kind::uint64:
    case Kind::real:
      out += "the number ";
      appendNumber(out, value, numbers);
      break;
    default: appendKind(out, value); break;
  }
}

// Keys compared loosely, to suggest the key a misspelt one was meant to be: ASCII case and the
// separators "_" and "-" are ignored.
bool looselyEqual(std::string_view a, std::string_view b) noexcept {
  auto next = [](std::string_view s, std::size_t& i) -> int {
    while (i < s.size() && (s[i] == '_' || s[i] == '-')) ++i;
    if (i == s.size()) return -1;
    char c = s[i++];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return static_cast<unsigned char>(c);
  };
  std::size_t i = 0, j = 0;
  for (;;) {
    const int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// ---------------------------------------------------------------------------------------------
// The records' keys, in declared order. A record's field bit is its index here.

template <std::size_t N>
using Keys = std::array<std::string_view, N>;

constexpr Keys<7> snapshotKeys{"generatedAt", "theme",    "days", "overdueCount",
                               "nearest",     "upcoming", "plans"};
constexpr Keys<2> dayKeys{"severity", "count"};
constexpr Keys<3> nearestKeys{"code", "daysLeft", "date"};
constexpr Keys<5> upcomingKeys{"code", "title", "daysLeft", "date", "severity"};
constexpr Keys<3> planDataKeys{"week", "month", "sudden"};
constexpr Keys<7> sectionKeys{"periodLabel", "rows", "overflow", "doneCount",
                              "total",       "pct",  "emptyText"};
constexpr Keys<4> weekRowKeys{"id", "title", "done", "sub"};
constexpr Keys<5> monthRowKeys{"id", "title", "done", "progress", "sub"};
constexpr Keys<4> suddenRowKeys{"id", "title", "time", "done"};

// The usual values of a severity, kept as literals rather than copied for every record.
constexpr Keys<4> severityWords{"normal", "overdue", "urgent", "plan"};

// Equality of short texts (keys, known words): up to 16 bytes are compared as two words that
// may overlap, both within the texts, with no loop and no library call.
[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  const auto same = [&]<typename Word>(std::size_t at) {
    Word u, v;
    std::memcpy(&u, x + at, sizeof u);
    std::memcpy(&v, y + at, sizeof v);
    return u == v;
  };
  if (n >= 8) {
    if (n > 16) return std::memcmp(x, y, n) == 0;
    return same.template operator()<std::uint64_t>(0) &&
           same.template operator()<std::uint64_t>(n - 8);
  }
  if (n >= 4) {
    return same.template operator()<std::uint32_t>(0) &&
           same.template operator()<std::uint32_t>(n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// The field index of `key`, or -1. Hosts usually write a record's keys in declared order, so
// the key after the previous match is tried first, then the others in order.

template <std::size_t N>
[[gnu::always_inline]] inline int keyIndex(std::string_view key, const Keys<N>& keys,
                                           int expected) noexcept {
  auto matches = [&key](std::string_view known) { return sameBytes(known, key); };
  if (expected >= 0 && static_cast<std::size_t>(expected) < N &&
      matches(keys[static_cast<std::size_t>(expected)])) {
    return expected;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (matches(keys[i])) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Key order of a map's members, for maps built whole

// A member's place in key order: its key's first 16 bytes as two big-endian words (zero after
// the key's end), which order most keys with integer compares and radix passes, its length, and
// where its value lies on the tape, which also orders members in document order.
struct KeyOrder {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint64_t length : 8 = 0;  // the key's length, 255 for any longer
  std::uint64_t value : 56 = 0;  // the tape index of the member's value
};

// The place of a key that lies in the parser's string buffer, where at least 16 bytes can be read
// from any string's start (each string is followed by a NUL, and the buffer by the reader's 64
// bytes of padding): its prefix is read as two words whatever its length.
KeyOrder keyOrder(std::string_view key, std::size_t value) noexcept {
  // The tape index fits: the reader refuses documents of 4 GiB and more.
  constexpr std::uint64_t valueMask = (std::uint64_t{1} << 56) - 1;
  const std::size_t n = key.size();
  std::uint64_t high = 0, low = 0;
  std::memcpy(&high, key.data(), sizeof high);
  std::memcpy(&low, key.data() + 8, sizeof low);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap64(high);
    low = __builtin_bswap64(low);
  }
  // Bytes beyond the key's end are zero.
  if (n < 8) high &= ~(~std::uint64_t{0} >> (8 * n));
  if (n < 16) low = n <= 8 ? 0 : low & ~(~std::uint64_t{0} >> (8 * (n - 8)));
  return {high, low, std::min<std::size_t>(n, 255) & 0xFFu, value & valueMask};
}

bool samePrefix(const KeyOrder& a, const KeyOrder& b) noexcept {
  return a.high == b.high && a.low == b.low;
}

// Byte `position` (0 the most significant) of the 16-byte prefix.
unsigned prefixByte(const KeyOrder& k, unsigned position) noexcept {
  const std::uint64_t word = position < 8 ? k.high : k.low;
  return static_cast<unsigned>(word >> (56 - 8 * (position % 8))) & 0xFFu;
}

// A permutation of members: document indices, in key order once sorted.
using Ranking = std::vector<std::uint32_t>;

// Sorts `ranking` stably by the prefixes of `order` when they differ in at most 32 bits,
// `differHigh` and `differLow` marking those bits: the bits all keys share cannot order them, so
// the others, gathered most significant first into one 32-bit number, order them as the whole
// prefixes do. Date keys differ in about 20 bits: a few hundred sort as plain numbers, more in
// two radix passes over 8-byte items, where the bytes of the prefixes would take six. Whether no
// two prefixes are equal.
bool sortByVaryingBits(const std::vector<KeyOrder>& order, Ranking& ranking,
                       std::uint64_t differHigh, std::uint64_t differLow) {
  // The runs of differing bits, most significant first: (word, lowest bit, length).
  struct Run {
    unsigned word, shift, length;
  };
  std::array<Run, 64> runs{};
  unsigned runCount = 0, bits = 0;
  const std::uint64_t masks[2] = {differHigh, differLow};
  for (unsigned w = 0; w < 2; ++w) {
    for (std::uint64_t mask = masks[w]; mask != 0;) {
      const auto top = static_cast<unsigned>(63 - std::countl_zero(mask));
      // The run ends one bit above the highest clear bit below `top`.
      const std::uint64_t clearBelow = ~mask & ((std::uint64_t{1} << top) - 1);
      const unsigned bottom =
          clearBelow == 0 ? 0 : static_cast<unsigned>(64 - std::countl_zero(clearBelow));
      runs[runCount++] = {w, bottom, top - bottom + 1};
      bits += top - bottom + 1;
      mask &= (std::uint64_t{1} << bottom) - 1;  // the bits below the run
    }
  }
  // Each member as its gathered bits above its document index: sorting these numbers sorts the
  // members stably.
  // Each run moved to its place in the gathered number, above the 32 bits of the index: the runs'
  // terms do not depend on each other.
  struct Move {
    std::uint64_t mask;  // the run's bits, in place in its word
    int shift;           // how far left they go (right when negative)
  };
  std::array<Move, 64> high{}, low{};
  unsigned highCount = 0, lowCount = 0;
  for (unsigned r = 0, above = bits; r < runCount; ++r) {
    above -= runs[r].length;  // the gathered bits below this run's
    const Move move{((std::uint64_t{1} << runs[r].length) - 1) << runs[r].shift,
                    static_cast<int>(32 + above) - static_cast<int>(runs[r].shift)};
    if (runs[r].word == 0) {
      high[highCount++] = move;
    } else {
      low[lowCount++] = move;
    }
  }
  const auto gather = [](std::uint64_t word, const Move* moves, unsigned count) {
    std::uint64_t out = 0;
    for (unsigned m = 0; m < count; ++m) {
      const std::uint64_t bitsOf = word & moves[m].mask;
      out |= moves[m].shift >= 0 ? bitsOf << moves[m].shift : bitsOf >> -moves[m].shift;
    }
    return out;
  };
  const std::size_t n = order.size();
  std::vector<std::uint64_t> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const KeyOrder& k = order[i];
    items[i] = gather(k.high, high.data(), highCount) | gather(k.low, low.data(), lowCount) | i;
  }
  if (n <= 256) {
    std::sort(items.begin(), items.end());
  } else {
    // Digits of up to 11 bits, about as many buckets as keys (a pass costs its buckets as well
    // as its keys), in as few passes as that allows, the bits shared out evenly among them.
    const unsigned widest = std::min(static_cast<unsigned>(std::bit_width(n)), 11u);
    const unsigned passes = (bits + widest - 1) / widest;
    const unsigned digitBits = (bits + passes - 1) / passes;
    const std::uint64_t digitMask = (std::uint64_t{1} << digitBits) - 1;
    std::vector<std::uint64_t> buffer(n);
    std::array<std::uint32_t, std::size_t{1} << 11> count;
    for (unsigned shift = 32; shift < 32 + bits; shift += digitBits) {
      std::fill_n(count.begin(), digitMask + 1, 0u);
      for (const std::uint64_t item : items) ++count[(item >> shift) & digitMask];
      std::uint32_t total = 0;
      for (std::size_t b = 0; b <= digitMask; ++b) total += std::exchange(count[b], total);
      for (const std::uint64_t item : items) buffer[count[(item >> shift) & digitMask]++] = item;
      items.swap(buffer);
    }
  }
  bool distinct = true;
  for (std::size_t i = 0; i < n; ++i) {
    ranking[i] = static_cast<std::uint32_t>(items[i]);
    distinct = distinct && (i == 0 || (items[i] >> 32) != (items[i - 1] >> 32));
  }
  return distinct;
}

// Each member's place in key order among the distinct keys `keyOf(order[i])`, by document
// index, or `repeatedKey` for a member whose key an earlier member has: of equal keys the first
// in document order wins.
//
// Zero-padded prefixes order keys as std::string does (unsigned bytes, a prefix first) wherever
// they differ, so a stable radix sort of the prefixes does nearly all the work in linear time:
// over the bits in which they differ when those are few (date keys), else one pass per byte
// position at which they differ at all. Runs of equal prefixes are then ordered by their whole
// keys.
constexpr std::uint32_t repeatedKey = 0xFFFFFFFF;

struct Places {
  std::vector<std::uint32_t> of;  // by document index
  std::uint32_t distinct = 0;     // how many keys differ
};

template <typename KeyOf>
Places placesByKey(const std::vector<KeyOrder>& order, KeyOf keyOf) {
  const std::size_t n = order.size();
  Places places;
  places.of.resize(n);
  Ranking ranking(n);
  for (std::size_t i = 0; i < n; ++i) ranking[i] = static_cast<std::uint32_t>(i);
  const auto prefixBelow = [](const KeyOrder& a, const KeyOrder& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  };
  const auto byPrefix = [&](std::uint32_t a, std::uint32_t b) {
    return prefixBelow(order[a], order[b]) || (samePrefix(order[a], order[b]) && a < b);
  };
  std::uint64_t differHigh = 0, differLow = 0;
  for (const KeyOrder& k : order) {
    differHigh |= k.high ^ order[0].high;
    differLow |= k.low ^ order[0].low;
  }
  if (n < 2 ||
      std::is_sorted(order.begin(), order.end(),
                     [&](const KeyOrder& a, const KeyOrder& b) { return prefixBelow(a, b); })) {
    // Keys written in key order need no sort.
  } else if (std::popcount(differHigh) + std::popcount(differLow) <= 32) {
    if (sortByVaryingBits(order, ranking, differHigh, differLow)) {
      // No two prefixes alike, so no two keys: the places are the ranks.
      for (std::size_t i = 0; i < n; ++i) places.of[ranking[i]] = static_cast<std::uint32_t>(i);
      places.distinct = static_cast<std::uint32_t>(n);
      return places;
    }
  } else if (n <= 64) {
    std::sort(ranking.begin(), ranking.end(), byPrefix);
  } else {
    {
      // Positions where all keys agree are skipped; one pass counts the bytes at the others.
      unsigned positions[16];
      unsigned used = 0;
      for (unsigned position = 16; position-- > 0;) {  // least significant first
        const std::uint64_t differ = position < 8 ? differHigh : differLow;
        if ((differ >> (56 - 8 * (position % 8))) & 0xFFu) positions[used++] = position;
      }
      std::vector<std::array<std::uint32_t, 256>> counts(used);
      for (const KeyOrder& k : order) {
        for (unsigned p = 0; p < used; ++p) ++counts[p][prefixByte(k, positions[p])];
      }
      Ranking buffer(n);
      for (unsigned p = 0; p < used; ++p) {
        const auto& count = counts[p];
        std::array<std::size_t, 256> start{};
        for (std::size_t b = 1; b < 256; ++b) start[b] = start[b - 1] + count[b - 1];
        for (const std::uint32_t i : ranking) {
          buffer[start[prefixByte(order[i], positions[p])]++] = i;
        }
        ranking.swap(buffer);
      }
    }
  }
  for (std::size_t i = 0; i + 1 < n;) {
    std::size_t end = i + 1;
    while (end < n && samePrefix(order[ranking[i]], order[ranking[end]])) ++end;
    if (end - i > 1) {
      std::stable_sort(
          ranking.begin() + static_cast<std::ptrdiff_t>(i),
          ranking.begin() + static_cast<std::ptrdiff_t>(end),
          [&](std::uint32_t a, std::uint32_t b) { return keyOf(order[a]) < keyOf(order[b]); });
    }
    i = end;
  }
  // Sorted stably, equal keys lie together in document order: the first of each run wins.
  for (std::size_t i = 0; i < n; ++i) {
    const KeyOrder& k = order[ranking[i]];
    const bool repeats = i > 0 && [&] {
      const KeyOrder& before = order[ranking[i - 1]];
      return samePrefix(before, k) && before.length == k.length &&
             (k.length <= 16 || keyOf(before) == keyOf(k));
    }();
    places.of[ranking[i]] = repeats ? repeatedKey : places.distinct++;
  }
  return places;
}

// The lists the days map is built through, one thread's, kept from one decode to the next.
struct DaysScratch {
  std::vector<DayMap::value_type> items;
  std::vector<KeyOrder> order;
};
thread_local DaysScratch daysScratch;

// ---------------------------------------------------------------------------------------------
// The walk. `Diagnose` false compiles every finding away, so a decode without a sink does no
// more than the rules themselves.

template <bool Diagnose>
class Decoder {
 public:
  Decoder(DecodeDiagnostics* diagnostics, detail::RecordArena& strings,
          NumberTexts& numbers) noexcept
      : diagnostics_(diagnostics), strings_(strings), numbers_(numbers) {}

  void snapshot(Object document, WidgetSnapshot& out) {
    const Path root{};
    unsigned seen = 0;
    for (const auto field : document) {
      const int k = claim(field.key, snapshotKeys, seen, root, "the snapshot");
      if (k < 0) continue;
      const Path at{&root, field.key};
      const Value value = field.value;
      switch (k) {
        case 0: out.generatedAt = optionalText(value, at); break;
        case 1: out.theme = optionalText(value, at); break;
        case 2:
          if (!days(value, at, out.days.emplace())) out.days.reset();
          break;
        case 3: out.overdueCount = optionalNumber(value, at); break;
        case 4:
          if (auto record = optionalRecord(value, at)) nearest(*record, at, out.nearest.emplace());
          break;
        case 5: {
          auto decode = [this](Object o, const Path& p, WidgetUpcoming& u) { upcoming(o, p, u); };
          if (!listOfRecords(value, at, out.upcoming.emplace(), decode,
                             "the whole upcoming list is dropped", "left out")) {
            out.upcoming.reset();
          }
          break;
        }
        case 6:
          if (auto record = optionalRecord(value, at)) plans(*record, at, out.plans.emplace());
          break;
        default: break;
      }
    }
  }

 private:
  DecodeDiagnostics* diagnostics_;
  detail::RecordArena& strings_;  // every string and list of the records
  NumberTexts& numbers_;          // the text of the doubles that need it
  std::string message_;           // the finding being written, pointer first

  // Records one finding: the pointer of `at`, then whatever `words` appends to the message.
  template <typename Words>
  void note(const Path& at, const char* rule, Words&& words) {
    if constexpr (Diagnose) {
      message_.clear();
      appendPointer(message_, at);
      const std::size_t pointerSize = message_.size();
      words(message_);
      diagnostics_->add(message_, pointerSize, rule);
    }
  }

  std::size_t mark() const noexcept {
    if constexpr (Diagnose) return diagnostics_->size();
    return 0;
  }
  void forgetSince(std::size_t count) noexcept {
    if constexpr (Diagnose) diagnostics_->truncate(count);
  }

  // The field index of `key`, or -1 after noting an unknown or repeated key. The first of
  // repeated keys wins; later ones are ignored whatever they hold.
  template <std::size_t N>
  int claim(std::string_view key, const Keys<N>& keys, unsigned& seen, const Path& record,
            const char* recordName) {
    // The bit above the highest claimed field is the expected next key.
    const int expected = seen == 0 ? 0 : 32 - __builtin_clz(seen);
    const int k = keyIndex(key, keys, expected);
    if (k < 0) {
      note(Path{&record, key}, "unknown-key", [&](std::string& m) {
        m += " is not a key of ";
        m += recordName;
        m += ": ignored";
        for (const auto known : keys) {
          if (looselyEqual(key, known)) {
            m += " (the key is \"";
            m += known;
            m += "\")";
            break;
          }
        }
      });
      return -1;
    }
    const unsigned bit = 1u << k;
    if (seen & bit) {
      note(Path{&record, key}, "duplicate-key", [&](std::string& m) {
        m += " appears again in the same object: the first one is used, this one is ignored";
      });
      return -1;
    }
    seen |= bit;
    return k;
  }

  // --- Field rules -----------------------------------------------------------------------------

  [[gnu::always_inline]] SharedString text(Value value, const Path& at) {
    if (value.kind() == Kind::string) return strings_.share(value.string());
    note(at, "text", [&](std::string& m) {
      m += " is ";
      appendValue(m, value, numbers_);
      m += ", not a string: read as an empty text";
    });
    return {};
  }

  // `fallback` is a literal, and `known` the words the field usually holds: both are shared,
  // not copied.
  template <std::size_t N = 0>
  void textWithDefault(Value value, const Path& at, SharedString& out, std::string_view fallback,
                       const Keys<N>& known = {}) {
    if (value.kind() == Kind::string) {
      const std::string_view s = value.string();
      if (!s.empty()) {
        out = sharedWord(s, known);
        return;
      }
      note(at, "text-default", [&](std::string& m) {
        m += " is an empty string: read as ";
        appendQuoted(m, fallback);
      });
    } else {
      note(at, "text-default", [&](std::string& m) {
        m += " is ";
        appendValue(m, value, numbers_);
        m += ", not a string: read as ";
        appendQuoted(m, fallback);
      });
    }
    out = SharedString::fromStatic(fallback);
  }

  // `text` as one of `known` when it is one (static, no copy), else copied into the records.
  template <std::size_t N>
  [[gnu::always_inline]] SharedString sharedWord(std::string_view text, const Keys<N>& known) {
    for (const std::string_view word : known) {
      if (sameBytes(word, text)) return SharedString::fromStatic(word);
    }
    return strings_.share(text);
  }

  [[gnu::always_inline]] std::optional<SharedString> optionalText(Value value, const Path& at) {
    if (value.kind() == Kind::string) return strings_.share(value.string());
    note(at, "optional-text", [&](std::string& m) {
      m += " is ";
      appendValue(m, value, numbers_);
      m += ", not a string: left out";
    });
    return std::nullopt;
  }

  // A number as the integer rules read it: integers exactly, a double that is not whole
  // truncated (its written value is not whole either), every other double from its text.
  IntegerReading integer(Value number) {
    switch (number.kind()) {
      case Kind::int64: return {number.int64(), false, false};
      case Kind::uint64:  // only values above INT64_MAX are stored unsigned
        return {int64Max, false, true};
      default: {
        const double d = number.real();
        const double t = std::trunc(d);
        if (t != d) return {static_cast<std::int64_t>(t), true, false};  // |d| below 2^52
        return readWritten(numbers_.of(number.index()));
      }
    }
  }

  // The number as the document writes it: for an identifier beyond the range.
  SharedString writtenNumber(Value number) {
    if (number.kind() == Kind::uint64) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, number.uint64()).ptr;
      return strings_.copy(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    return strings_.copy(numbers_.of(number.index()));
  }

  // Notes what truncation or saturation did to a number read as an integer.
  void noteIntegerReading(Value value, const Path& at, const char* rule,
                          const IntegerReading& reading, std::string_view readAs) {
    if (reading.fraction) {
      note(at, rule, [&](std::string& m) {
        m += " is ";
        appendValue(m, value, numbers_);
        m += ", not a whole number: read as ";
        m += readAs;
      });
    } else if (reading.saturated) {
      note(at, rule, [&](std::string& m) {
        m += " is ";
        appendValue(m, value, numbers_);
        m += ", beyond the 64-bit range: read as ";
        m += readAs;
      });
    }
  }

  std::int64_t safeInt(Value value, const Path& at) {
    const Kind type = value.kind();
    if (isNumber(type)) {
      const IntegerReading reading = integer(value);
      if constexpr (Diagnose) {
        noteIntegerReading(value, at, "safe-int", reading, intText(reading.value));
      }
      return reading.value;
    }
    if (type == Kind::string) {
      const std::string_view s = value.string();
      if (s.empty()) {
        note(at, "safe-int", [&](std::string& m) { m += " is an empty string: read as 0"; });
        return 0;
      }
      const detail::DecimalParse parsed = detail::parseDecimalInt64(s);
      if (parsed.status == detail::DecimalParse::ok) return parsed.value;
      note(at, "safe-int", [&](std::string& m) {
        m += " is ";
        appendValue(m, value, numbers_);
        m += parsed.status == detail::DecimalParse::outOfRange
                 ? ", beyond the 64-bit range: read as 0"
                 : ", not a decimal integer: read as 0";
      });
      return 0;
    }
    note(at, "safe-int", [&](std::string& m) {
      m += " is ";
      appendValue(m, value, numbers_);
      m += ", not an integer: read as 0";
    });
    return 0;
  }

  std::optional<std::int64_t> optionalNumber(Value value, const Path& at) {
    if (isNumber(value.kind())) {
      const IntegerReading reading = integer(value);
      if constexpr (Diagnose) {
        noteIntegerReading(value, at, "optional-number", reading, intText(reading.value));
      }
      return reading.value;
    }
    note(at, "optional-number", [&](std::string& m) {
      m += " is ";
      appendValue(m, value, numbers_);
      m += ", not a number: left out";
    });
    return std::nullopt;
  }

  bool flag(Value value, const Path& at) {
    const Kind type = value.kind();
    if (value.isBool()) return value.boolean();
    bool saturated = false;
    if (isNumber(type)) {
      const IntegerReading reading = integer(value);
      if (!reading.fraction && !reading.saturated) return reading.value != 0;
      saturated = reading.saturated;
    }
    note(at, "flag", [&](std::string& m) {
      m += " is ";
      appendValue(m, value, numbers_);
      m += saturated ? ", beyond the 64-bit range: read as false" : ", not a flag: read as false";
    });
    return false;
  }

  void safeId(Value value, const Path& at, SharedString& out) {
    const Kind type = value.kind();
    if (type == Kind::string) {
      const std::string_view s = value.string();
      if (!s.empty()) {
        out = strings_.share(s);
        return;
      }
    } else if (isNumber(type)) {
      const IntegerReading reading = integer(value);
      if (reading.saturated) {
        // Beyond the range: the number as written, so that two such identities stay apart.
        out = writtenNumber(value);
      } else {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, reading.value).ptr;
        out = strings_.copy(std::string_view(digits, static_cast<std::size_t>(end - digits)));
      }
      if constexpr (Diagnose) {
        std::string quoted = reading.saturated ? "its text " : "";
        appendQuoted(quoted, out);
        noteIntegerReading(value, at, "safe-id", reading, quoted);
      }
      return;
    }
    note(at, "safe-id", [&](std::string& m) {
      if (type == Kind::string) {
        m += " is an empty string";
      } else {
        m += " is ";
        appendValue(m, value, numbers_);
        m += ", not an identifier";
      }
      m += ": a random identity is drawn at every load";
    });
    out = strings_.copy(platform::randomUuidString());
  }

  // A row without an `id` key gets a random identity as well.
  void missingId(const Path& row, SharedString& out) {
    note(Path{&row, "id"}, "safe-id",
         [&](std::string& m) { m += " is missing: a random identity is drawn at every load"; });
    out = strings_.copy(platform::randomUuidString());
  }

  std::optional<Object> optionalRecord(Value value, const Path& at) {
    if (value.kind() == Kind::object) return value.object();
    note(at, "optional-record", [&](std::string& m) {
      m += " is ";
      appendKind(m, value);
      m += ", not an object: left out";
    });
    return std::nullopt;
  }

  // Decodes every Value into `out`; false, with `out` emptied, when the value is not an array
  // or any Value is not an object.
  template <typename T, typename DecodeElement>
  bool listOfRecords(Value value, const Path& at, RecordVector<T>& out, DecodeElement decode,
                     std::string_view whenAnElementIsNotAnObject, std::string_view whenNotAnArray) {
    if (value.kind() != Kind::array) {
      note(at, "list-of-records", [&](std::string& m) {
        m += " is ";
        appendKind(m, value);
        m += ", not an array: ";
        m += whenNotAnArray;
      });
      return false;
    }
    const Array elements = value.array();
    out.reserve(elements.size());
    const std::size_t findingsBefore = mark();
    std::size_t index = 0;
    for (const Value item : elements) {
      const Path itemAt{&at, {}, index++, true};
      if (item.kind() != Kind::object) {
        forgetSince(findingsBefore);  // nothing said about the dropped elements still holds
        note(itemAt, "list-of-records", [&](std::string& m) {
          m += " is ";
          appendKind(m, item);
          m += ", not an object: ";
          m += whenAnElementIsNotAnObject;
        });
        out.clear();
        return false;
      }
      decode(item.object(), itemAt, out.emplace_back());
    }
    return true;
  }

  // --- Records ----------------------------------------------------------------------------------

  // The map is built whole: its keys are read in document order, as the tape lies; one sort of
  // them gives the map's order, and the records are then decoded in document order, each into
  // its place. The first of equal keys wins, so a later duplicate is ignored whatever it holds
  // (its contents give no findings); a first occurrence that is not an object discards the map.
  // Findings come in document order.
  bool days(Value value, const Path& at, DayMap& out) {
    if (value.kind() != Kind::object) {
      note(at, "map-of-records", [&](std::string& m) {
        m += " is ";
        appendKind(m, value);
        m += ", not an object: left out";
      });
      return false;
    }
    const Object members = value.object();
    // A member's key is the string just before its value.
    const auto keyOf = [&](const KeyOrder& k) { return value.at(k.value - 1).string(); };
    if constexpr (!Diagnose) return daysInOnePass(members, keyOf, out);
    std::vector<KeyOrder> order;
    order.reserve(members.size());
    for (const Member member : members) order.push_back(keyOrder(member.key, member.value.index()));
    const Places places = placesByKey(order, keyOf);
    // The records are decoded in document order, as the tape lies, each into its place in key
    // order: no tree, no insertion, no walk across the tape. Each place is made first as a
    // default item and then made anew, its old value holding nothing.
    DayMap::container_type items(places.distinct);
    const std::size_t findingsBefore = mark();
    std::size_t document = 0;
    // The places lie scattered over the map, so each is fetched a few members ahead of its use.
    constexpr std::size_t ahead = 32;
    const std::size_t count = places.of.size();
    for (const Member member : members) {
      if (document + ahead < count && places.of[document + ahead] != repeatedKey) {
        __builtin_prefetch(&items[places.of[document + ahead]], 1);
      }
      const std::uint32_t place = places.of[document++];
      const Path memberAt{&at, member.key};
      if (place == repeatedKey) {
        note(memberAt, "duplicate-key", [&](std::string& m) {
          m += " appears again in the same object: the first one is used, this one is ignored";
        });
        continue;
      }
      if (member.value.kind() != Kind::object) {
        forgetSince(findingsBefore);
        note(memberAt, "map-of-records", [&](std::string& m) {
          m += " is ";
          appendKind(m, member.value);
          m += ", not an object: the whole days map is dropped";
        });
        return false;
      }
      std::construct_at(&items[place], strings_.share(member.key),
                        day(member.value.object(), memberAt));
    }
    out = DayMap(sortedUnique, std::move(items));
    return true;
  }

  // Without findings to keep in document order, every member is decoded as its key is read, in
  // one walk over the tape, into a scratch list in document order; the sort then gives each its
  // place, and the map takes the first of each key from the list in key order.
  template <typename KeyOf>
  bool daysInOnePass(Object members, KeyOf keyOf, DayMap& out) {
    // Kept from one decode to the next on the thread: its pages are in memory already.
    auto& scratch = daysScratch.items;
    auto& order = daysScratch.order;
    struct Clear {
      ~Clear() {
        daysScratch.items.clear();
        daysScratch.order.clear();
      }
    } clearAfter;
    const Path nowhere{};
    bool objects = true;  // every member is an object
    for (const Member member : members) {
      order.push_back(keyOrder(member.key, member.value.index()));
      if (member.value.kind() == Kind::object) {
        scratch.emplace_back(strings_.share(member.key), day(member.value.object(), nowhere));
      } else {
        scratch.emplace_back();
        objects = false;
      }
    }
    const Places places = placesByKey(order, keyOf);
    std::vector<std::uint32_t> byPlace(places.distinct);
    for (std::size_t document = 0; document < places.of.size(); ++document) {
      const std::uint32_t place = places.of[document];
      if (place == repeatedKey) continue;
      // The first member of a key that is not an object discards the map.
      if (!objects && members.at(order[document].value).kind() != Kind::object) return false;
      byPlace[place] = static_cast<std::uint32_t>(document);
    }
    DayMap::container_type items;
    items.reserve(places.distinct);
    // Taken in key order from all over the list, so each is fetched a few items ahead.
    constexpr std::size_t ahead = 16;
    for (std::size_t place = 0; place < byPlace.size(); ++place) {
      if (place + ahead < byPlace.size()) __builtin_prefetch(&scratch[byPlace[place + ahead]]);
      items.push_back(std::move(scratch[byPlace[place]]));
    }
    out = DayMap(sortedUnique, std::move(items));
    return true;
  }

  [[gnu::always_inline]] WidgetDayInfo day(Object record, const Path& at) {
    // The shape hosts write, {"severity": "urgent", "count": 3}, which no rule changes, read
    // straight; everything else goes through the rules below.
    if (record.size() == 2) {
      auto member = record.begin();
      const Member severity = *member;
      const Member count = *++member;
      if (severity.value.kind() == Kind::string && count.value.kind() == Kind::int64 &&
          sameBytes(severity.key, dayKeys[0]) && sameBytes(count.key, dayKeys[1]) &&
          !severity.value.string().empty()) {
        return {sharedWord(severity.value.string(), severityWords), count.value.int64()};
      }
    }
    WidgetDayInfo out;
    dayByTheRules(record, at, out);
    return out;
  }

  void dayByTheRules(Object record, const Path& at, WidgetDayInfo& out) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, dayKeys, seen, at, "a day");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: textWithDefault(field.value, fieldAt, out.severity, "normal", severityWords); break;
        case 1: out.count = safeInt(field.value, fieldAt); break;
        default: break;
      }
    }
  }

  void nearest(Object record, const Path& at, WidgetNearest& out) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, nearestKeys, seen, at, "the nearest deadline");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: out.code = text(field.value, fieldAt); break;
        case 1: out.daysLeft = safeInt(field.value, fieldAt); break;
        case 2: out.date = text(field.value, fieldAt); break;
        default: break;
      }
    }
  }

  void upcoming(Object record, const Path& at, WidgetUpcoming& out) {
    // The shape hosts write, every field in declared order with its own kind and a non-empty
    // severity, which no rule changes, read straight; everything else goes through the rules.
    if (record.size() == upcomingKeys.size()) {
      auto member = record.begin();
      const Member fields[] = {*member, *++member, *++member, *++member, *++member};
      const auto is = [&](std::size_t k, Kind kind) __attribute__((always_inline)) {
        return fields[k].value.kind() == kind && sameBytes(fields[k].key, upcomingKeys[k]);
      };
      if (is(0, Kind::string) && is(1, Kind::string) && is(2, Kind::int64) && is(3, Kind::string) &&
          is(4, Kind::string) && !fields[4].value.string().empty()) {
        out.code = strings_.share(fields[0].value.string());
        out.title = strings_.share(fields[1].value.string());
        out.daysLeft = fields[2].value.int64();
        out.date = strings_.share(fields[3].value.string());
        out.severity = sharedWord(fields[4].value.string(), severityWords);
        return;
      }
    }
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, upcomingKeys, seen, at, "an upcoming deadline");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: out.code = text(field.value, fieldAt); break;
        case 1: out.title = text(field.value, fieldAt); break;
        case 2: out.daysLeft = safeInt(field.value, fieldAt); break;
        case 3: out.date = text(field.value, fieldAt); break;
        case 4: textWithDefault(field.value, fieldAt, out.severity, "normal", severityWords); break;
        default: break;
      }
    }
  }

  void plans(Object record, const Path& at, PlanData& out) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, planDataKeys, seen, at, "the plans");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      const auto section = optionalRecord(field.value, fieldAt);
      if (!section) continue;
      switch (k) {
        case 0:
          planSection(*section, fieldAt, out.week.emplace(), "the weekly plan",
                      [this](Object o, const Path& p, PlanRow& r) { weekRow(o, p, r); });
          break;
        case 1:
          planSection(*section, fieldAt, out.month.emplace(), "the monthly plan",
                      [this](Object o, const Path& p, PlanMonthRow& r) { monthRow(o, p, r); });
          break;
        case 2:
          planSection(*section, fieldAt, out.sudden.emplace(), "the ad-hoc plan",
                      [this](Object o, const Path& p, PlanSuddenRow& r) { suddenRow(o, p, r); });
          break;
        default: break;
      }
    }
  }

  template <typename Section, typename DecodeRow>
  void planSection(Object record, const Path& at, Section& out, const char* name,
                   DecodeRow decodeRow) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, sectionKeys, seen, at, name);
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: out.periodLabel = text(field.value, fieldAt); break;
        case 1:
          listOfRecords(field.value, fieldAt, out.rows, decodeRow,
                        "the whole rows list is read as empty", "read as an empty list");
          break;
        case 2: out.overflow = safeInt(field.value, fieldAt); break;
        case 3: out.doneCount = safeInt(field.value, fieldAt); break;
        case 4: out.total = safeInt(field.value, fieldAt); break;
        case 5: out.pct = safeInt(field.value, fieldAt); break;
        case 6:
          textWithDefault(field.value, fieldAt, out.emptyText, Section::defaultEmptyText);
          break;
        default: break;
      }
    }
  }

  void weekRow(Object record, const Path& at, PlanRow& out) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, weekRowKeys, seen, at, "a weekly plan row");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: safeId(field.value, fieldAt, out.id); break;
        case 1: out.title = text(field.value, fieldAt); break;
        case 2: out.done = flag(field.value, fieldAt); break;
        case 3: out.sub = optionalText(field.value, fieldAt); break;
        default: break;
      }
    }
    if (!(seen & 1u)) missingId(at, out.id);
  }

  void monthRow(Object record, const Path& at, PlanMonthRow& out) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, monthRowKeys, seen, at, "a monthly plan row");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: safeId(field.value, fieldAt, out.id); break;
        case 1: out.title = text(field.value, fieldAt); break;
        case 2: out.done = flag(field.value, fieldAt); break;
        case 3: out.progress = optionalNumber(field.value, fieldAt); break;
        case 4: out.sub = optionalText(field.value, fieldAt); break;
        default: break;
      }
    }
    if (!(seen & 1u)) missingId(at, out.id);
  }

  void suddenRow(Object record, const Path& at, PlanSuddenRow& out) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, suddenRowKeys, seen, at, "an ad-hoc plan row");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: safeId(field.value, fieldAt, out.id); break;
        case 1: out.title = text(field.value, fieldAt); break;
        case 2: out.time = optionalText(field.value, fieldAt); break;
        case 3: out.done = flag(field.value, fieldAt); break;
        default: break;
      }
    }
    if (!(seen & 1u)) missingId(at, out.id);
  }
};

// ---------------------------------------------------------------------------------------------
// The reader

// simdjson counts only non-empty arrays and objects against its depth limit, and admits N - 1
// of them for a limit of N. A parser limited to `maxNestingDepth` therefore accepts every
// document of up to 512 levels except those with 512 non-empty levels, which it refuses with
// DEPTH_ERROR; those are checked exactly and read again by a parser one level deeper.
constexpr std::size_t fastParserDepth = maxNestingDepth;
constexpr std::size_t deepParserDepth = maxNestingDepth + 1;

// A simdjson parser whose document writes its strings into a block of ours, which a decode then
// adopts: the records' strings view the reader's own unescaped bytes, and nothing is copied.
//
// simdjson owns the document's string buffer as a unique_ptr<uint8_t[]> (a member its doc/
// lists as the document's own) and would delete[] it when it grows the document or goes; a
// block of ours is therefore put in only once the document has its capacity, and taken out
// before anything could free it. The buffer is as large as simdjson makes it.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { dropStrings(); }

  simdjson::dom::parser& parser() noexcept { return parser_; }

  // Gives back every buffer; the next parse allocates anew.
  void release() noexcept {
    dropStrings();
    parser_ = simdjson::dom::parser{};
  }

  // Parses as `parse` does, into a block of ours when the document's strings fit one.
  simdjson::error_code parse(std::size_t depth, std::string_view json, bool padded) noexcept {
    // Set the depth before the first parse: a parser left to allocate itself would take
    // simdjson's default depth instead.
    const std::size_t capacity = std::max<std::size_t>(json.size(), 4096);
    // What simdjson's parse makes sure of, growing the document if it must.
    const std::size_t needed = std::max(json.size(), simdjson::dom::MINIMAL_DOCUMENT_CAPACITY);
    if (parser_.max_depth() != depth || parser_.capacity() < needed) {
      const auto error = parser_.allocate(capacity, depth);
      if (error != simdjson::SUCCESS) return error;
    }
    if (parser_.doc.capacity() < needed) {
      dropStrings();
      const auto error = parser_.doc.allocate(capacity);
      if (error != simdjson::SUCCESS) return error;
    }
    if (strings_ == nullptr) installStrings();
    return parser_.parse(json.data(), json.size(), !padded).error();
  }

  // The block the last parse wrote its strings into, taken for a decode to adopt (the next
  // parse writes into another); none when that parse used simdjson's own buffer.
  detail::SharedBlock* takeStrings() noexcept {
    if (strings_ == nullptr) return nullptr;
    (void)parser_.doc.string_buf.release();
    return std::exchange(strings_, nullptr);
  }

 private:
  // simdjson's size of a document's string buffer (document::allocate).
  static std::size_t stringCapacity(std::size_t capacity) noexcept {
    return (5 * capacity / 3 + simdjson::SIMDJSON_PADDING + 63) & ~std::size_t{63};
  }

  void installStrings() noexcept {
    const std::size_t bytes = stringCapacity(parser_.doc.capacity());
    // Strings lie within 32 bits of their block's start: a larger buffer stays simdjson's, and
    // the decode copies its strings.
    if (bytes > detail::maxSharedOffset - sizeof(detail::SharedBlock)) return;
    detail::SharedBlock* block = detail::takeKeptBlock(bytes);
    if (block == nullptr) {
      try {
        block = detail::newSharedBlock(bytes);
      } catch (const std::bad_alloc&) {
        return;  // simdjson's own buffer serves, and the strings are copied
      }
    }
    parser_.doc.string_buf.reset(reinterpret_cast<std::uint8_t*>(block->bytes()));
    strings_ = block;
  }

  void dropStrings() noexcept {
    if (strings_ == nullptr) return;
    (void)parser_.doc.string_buf.release();
    detail::freeSharedBlock(std::exchange(strings_, nullptr));
  }

  simdjson::dom::parser parser_;
  detail::SharedBlock* strings_ = nullptr;  // ours, in `parser_.doc.string_buf`
};

// One reader per thread: its buffers are reused by every later decode on the same thread, grown
// when a document needs more, and never shared between threads.
Reader& threadReader() {
  thread_local Reader reader;
  return reader;
}

std::size_t firstNonWhitespace(std::string_view json) noexcept {
  std::size_t i = 0;
  while (i < json.size() &&
         (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r')) {
    ++i;
  }
  return i;
}

// Parses with `parser` set to `depth`, leaving the tree in the parser's document.
// `padded` (for `Reader::parse`): `readerPadding` bytes after the text may be read, and the
// reader reads it in place rather than copying it into a padded buffer of its own.

DecodeFailure failureOf(simdjson::error_code error, std::string_view json) {
  if (error == simdjson::MEMALLOC || error == simdjson::CAPACITY) {
    return DecodeFailure{simdjson::error_message(error), 0};
  }
  return DecodeFailure{simdjson::error_message(error),
                       detail::locateSyntaxError(json, maxNestingDepth)};
}

// The records of the tree `reader` holds, which adopt the block it wrote its strings into.
DecodeResult decodeTree(Reader& reader, std::string_view json, DecodeDiagnostics* diagnostics) {
  const simdjson::dom::document& document = reader.parser().doc;
  const Tape tape{document.tape.get(), document.string_buf.get()};
  const Value root(tape, 1);  // after the tape's opening root word
  if (root.kind() != Kind::object) {
    std::string reason = "the top-level value is ";
    appendKind(reason, root);
    reason += ", not an object";
    return DecodeFailure{std::move(reason), firstNonWhitespace(json)};
  }
  DecodeResult result{std::in_place_type<WidgetSnapshot>};
  auto& snapshot = std::get<WidgetSnapshot>(result);
  // The records usually take less than the document (their strings lie in the adopted block):
  // the arena's first block takes twice the document.
  detail::RecordArena strings{2 * json.size()};
  if (detail::SharedBlock* written = reader.takeStrings()) strings.adopt(written);
  const detail::ArenaScope lists{strings};
  NumberTexts numbers{tape, json};
  if (diagnostics != nullptr) {
    Decoder<true>(diagnostics, strings, numbers).snapshot(root.object(), snapshot);
  } else {
    Decoder<false>(nullptr, strings, numbers).snapshot(root.object(), snapshot);
  }
  return result;
}

// The text the reader reads: the document, or once it has refused a number, the document with
// the numbers it might refuse written as zeros (see Numbers). Either way the decoder reads
// numbers' texts from the document itself.
class ReaderInput {
 public:
  ReaderInput(std::string_view json, bool padded) noexcept : json_(json), padded_(padded) {}

  // Parses as `parse` does; refused for a number, parses the document again with its numbers
  // held, once.
  simdjson::error_code parseWith(Reader& reader, std::size_t depth) {
    if (!held_.empty()) return reader.parse(depth, held_, false);
    auto error = reader.parse(depth, json_, padded_);
    if ((error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) &&
        !rewritten_) {
      rewritten_ = true;
      held_ = withNumbersTheReaderHolds(json_);
      if (!held_.empty()) error = reader.parse(depth, held_, false);
    }
    return error;
  }

 private:
  std::string_view json_;
  bool padded_;
  std::string held_;  // empty until a number was refused, and when no number needed holding
  bool rewritten_ = false;
};

static_assert(readerPadding >= simdjson::SIMDJSON_PADDING);

DecodeResult decodeChecked(std::string_view json, bool padded, DecodeDiagnostics* diagnostics) {
  // A snapshot this thread dropped gives its blocks back first, for this decode to reuse.
  detail::releasePendingReferences();
  Reader& reader = threadReader();
  ReaderInput input{json, padded};
  const auto error = input.parseWith(reader, fastParserDepth);
  if (error == simdjson::SUCCESS) return decodeTree(reader, json, diagnostics);
  if (error != simdjson::DEPTH_ERROR) return failureOf(error, json);
  // Refused for depth: within 512 levels by the exact count (no fault before the end) it is a
  // document with 512 non-empty levels. Rare, so its reader is not kept.
  const std::size_t fault = detail::locateSyntaxError(json, maxNestingDepth);
  if (fault != json.size()) return DecodeFailure{simdjson::error_message(error), fault};
  Reader deep;
  const auto deepError = input.parseWith(deep, deepParserDepth);
  if (deepError != simdjson::SUCCESS) return failureOf(deepError, json);
  return decodeTree(deep, json, diagnostics);
}

}  // namespace

DecodeResult decodeSnapshot(std::string_view json, DecodeDiagnostics* diagnostics) noexcept {
  return detail::decodeText(json, false, diagnostics);
}

void releaseDecoderMemory() noexcept {
  detail::releasePendingReferences();
  threadReader().release();
  daysScratch = DaysScratch{};
  detail::releaseKeptBlocks();
}

namespace detail {

DecodeResult decodeText(std::string_view json, bool padded,
                        DecodeDiagnostics* diagnostics) noexcept {
  try {
    return decodeChecked(json, padded, diagnostics);
  } catch (...) {  // std::bad_alloc while building the records: no partial snapshot
    return DecodeFailure{"out of memory", 0};  // short enough to need no allocation
  }
}

}  // namespace detail

}  // namespace tazu
