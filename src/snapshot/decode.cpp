// The lenient snapshot decoder: one strict simdjson DOM parse, then one walk of the tree.
#include "snapshot/decode.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/uuid.h"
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

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

constexpr double two63 = 9223372036854775808.0;  // 2^63, exactly representable
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// ---------------------------------------------------------------------------------------------
// Numbers

// A JSON number as the integer-reading rules see it.
struct IntegerReading {
  std::int64_t value = 0;
  bool fraction = false;   // the number had a fractional part that was cut off
  bool saturated = false;  // beyond the signed 64-bit range: clamped to its nearest end
};

// Integers exactly; others truncated toward zero; beyond the signed range saturated.
IntegerReading readInteger(element number) noexcept {
  switch (number.type()) {
    case element_type::INT64:
      return {number.get_int64().value_unsafe(), false, false};
    case element_type::UINT64:  // only values above INT64_MAX are stored unsigned
      return {int64Max, false, true};
    default: {
      const double d = number.get_double().value_unsafe();
      const double t = std::trunc(d);
      if (t >= two63) return {int64Max, false, true};
      if (t < -two63) return {int64Min, false, true};
      return {static_cast<std::int64_t>(t), t != d, false};
    }
  }
}

// The value when the number is whole and within the signed 64-bit range.
std::optional<std::int64_t> wholeInt64(element number) noexcept {
  switch (number.type()) {
    case element_type::INT64:
      return number.get_int64().value_unsafe();
    case element_type::UINT64:
      return std::nullopt;
    default: {
      const double d = number.get_double().value_unsafe();
      if (std::trunc(d) != d || d >= two63 || d < -two63) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
  }
}

bool isNumber(element_type type) noexcept {
  return type == element_type::INT64 || type == element_type::UINT64 ||
         type == element_type::DOUBLE;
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

void appendNumber(std::string& out, element number) {
  char buffer[40];
  char* end = buffer;
  switch (number.type()) {
    case element_type::INT64:
      end = std::to_chars(buffer, buffer + sizeof buffer, number.get_int64().value_unsafe()).ptr;
      break;
    case element_type::UINT64:
      end = std::to_chars(buffer, buffer + sizeof buffer, number.get_uint64().value_unsafe()).ptr;
      break;
    default:
      end = std::to_chars(buffer, buffer + sizeof buffer, number.get_double().value_unsafe()).ptr;
      break;
  }
  out.append(buffer, end);
}

// "a string", "an array", "null", ...: the kind alone, for values where a container belongs.
void appendKind(std::string& out, element value) {
  switch (value.type()) {
    case element_type::ARRAY: out += "an array"; break;
    case element_type::OBJECT: out += "an object"; break;
    case element_type::STRING: out += "a string"; break;
    case element_type::NULL_VALUE: out += "null"; break;
    case element_type::BOOL: out += value.get_bool().value_unsafe() ? "true" : "false"; break;
    default: out += "a number"; break;
  }
}

// "the string \"12 \"", "the number 2.9", "null", ...: scalars with their value.
void appendValue(std::string& out, element value) {
  switch (value.type()) {
    case element_type::STRING:
      out += "the string ";
      appendQuoted(out, value.get_string().value_unsafe());
      break;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      out += "the number ";
      appendNumber(out, value);
      break;
    default:
      appendKind(out, value);
      break;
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

constexpr Keys<7> snapshotKeys{"generatedAt", "theme",    "days",  "overdueCount",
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

// The field index of `key`, or -1. Hosts usually write a record's keys in declared order, so
// the key after the previous match is tried first; the rest are screened by length and first
// byte before their bytes are compared.
template <std::size_t N>
int keyIndex(std::string_view key, const Keys<N>& keys, int expected) noexcept {
  auto matches = [&key](std::string_view known) {
    if (known.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {  // keys are a dozen bytes: no library call
      if (known[i] != key[i]) return false;
    }
    return true;
  };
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
// the key's end), so that most comparisons are two integer compares, and its document index.
struct KeyOrder {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint32_t index = 0;
};

std::uint64_t bigEndianWord(std::string_view key, std::size_t from) noexcept {
  if (from >= key.size()) return 0;
  unsigned char bytes[8] = {};
  std::memcpy(bytes, key.data() + from, std::min<std::size_t>(8, key.size() - from));
  std::uint64_t word = 0;
  for (const unsigned char b : bytes) word = word << 8 | b;  // compiles to one load and bswap
  return word;
}

KeyOrder keyOrder(std::string_view key, std::size_t index) noexcept {
  return {bigEndianWord(key, 0), bigEndianWord(key, 8), static_cast<std::uint32_t>(index)};
}

// Zero-padded words order keys as std::string does (unsigned bytes, a prefix first) wherever they
// differ; equal words fall back to the whole keys, which `keyOf(index)` gives.
template <typename KeyOf>
int compareKeys(const KeyOrder& a, const KeyOrder& b, const KeyOf& keyOf) noexcept {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  const std::string_view x = keyOf(a.index), y = keyOf(b.index);
  return x < y ? -1 : x == y ? 0 : 1;
}

// Puts `order` in key order, equal keys in document order. True when no key is there twice.
template <typename KeyOf>
bool sortByKey(std::vector<KeyOrder>& order, const KeyOf& keyOf) {
  // Hosts that write their keys sorted, each once, need no sort: one pass tells.
  bool unique = true;
  bool sorted = true;
  for (std::size_t i = 1; i < order.size() && sorted; ++i) {
    const int c = compareKeys(order[i - 1], order[i], keyOf);
    sorted = c <= 0;
    unique = unique && c != 0;
  }
  if (sorted) return unique;
  std::sort(order.begin(), order.end(), [&keyOf](const KeyOrder& a, const KeyOrder& b) {
    const int c = compareKeys(a, b, keyOf);
    return c != 0 ? c < 0 : a.index < b.index;
  });
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (compareKeys(order[i - 1], order[i], keyOf) == 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The walk. `Diagnose` false compiles every finding away, so a decode without a sink does no
// more than the rules themselves.

template <bool Diagnose>
class Decoder {
 public:
  explicit Decoder(DecodeDiagnostics* diagnostics) noexcept : diagnostics_(diagnostics) {}

  void snapshot(object document, WidgetSnapshot& out) {
    const Path root{};
    unsigned seen = 0;
    for (const auto field : document) {
      const int k = claim(field.key, snapshotKeys, seen, root, "the snapshot");
      if (k < 0) continue;
      const Path at{&root, field.key};
      const element value = field.value;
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
          auto decode = [this](object o, const Path& p, WidgetUpcoming& u) { upcoming(o, p, u); };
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

  // Records one finding: the pointer of `at`, then whatever `words` appends to the message.
  template <typename Words>
  void note(const Path& at, const char* rule, Words&& words) {
    if constexpr (Diagnose) {
      DecodeFinding finding;
      appendPointer(finding.pointer, at);
      finding.rule = rule;
      finding.message = finding.pointer;
      words(finding.message);
      diagnostics_->add(std::move(finding));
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

  std::string text(element value, const Path& at) {
    if (value.type() == element_type::STRING) return std::string(value.get_string().value_unsafe());
    note(at, "text", [&](std::string& m) {
      m += " is ";
      appendValue(m, value);
      m += ", not a string: read as an empty text";
    });
    return {};
  }

  void textWithDefault(element value, const Path& at, std::string& out,
                       std::string_view fallback) {
    if (value.type() == element_type::STRING) {
      const std::string_view s = value.get_string().value_unsafe();
      if (!s.empty()) {
        out.assign(s);
        return;
      }
      note(at, "text-default", [&](std::string& m) {
        m += " is an empty string: read as ";
        appendQuoted(m, fallback);
      });
    } else {
      note(at, "text-default", [&](std::string& m) {
        m += " is ";
        appendValue(m, value);
        m += ", not a string: read as ";
        appendQuoted(m, fallback);
      });
    }
    out.assign(fallback);
  }

  std::optional<std::string> optionalText(element value, const Path& at) {
    if (value.type() == element_type::STRING) return std::string(value.get_string().value_unsafe());
    note(at, "optional-text", [&](std::string& m) {
      m += " is ";
      appendValue(m, value);
      m += ", not a string: left out";
    });
    return std::nullopt;
  }

  // Notes what truncation or saturation did to a number read as an integer.
  void noteIntegerReading(element value, const Path& at, const char* rule,
                          const IntegerReading& reading, std::string_view readAs) {
    if (reading.fraction) {
      note(at, rule, [&](std::string& m) {
        m += " is ";
        appendValue(m, value);
        m += ", not a whole number: read as ";
        m += readAs;
      });
    } else if (reading.saturated) {
      note(at, rule, [&](std::string& m) {
        m += " is ";
        appendValue(m, value);
        m += ", beyond the 64-bit range: read as ";
        m += readAs;
      });
    }
  }

  std::int64_t safeInt(element value, const Path& at) {
    const element_type type = value.type();
    if (isNumber(type)) {
      const IntegerReading reading = readInteger(value);
      if constexpr (Diagnose) {
        noteIntegerReading(value, at, "safe-int", reading, intText(reading.value));
      }
      return reading.value;
    }
    if (type == element_type::STRING) {
      const std::string_view s = value.get_string().value_unsafe();
      if (s.empty()) {
        note(at, "safe-int", [&](std::string& m) { m += " is an empty string: read as 0"; });
        return 0;
      }
      const detail::DecimalParse parsed = detail::parseDecimalInt64(s);
      if (parsed.status == detail::DecimalParse::ok) return parsed.value;
      note(at, "safe-int", [&](std::string& m) {
        m += " is ";
        appendValue(m, value);
        m += parsed.status == detail::DecimalParse::outOfRange
                 ? ", beyond the 64-bit range: read as 0"
                 : ", not a decimal integer: read as 0";
      });
      return 0;
    }
    note(at, "safe-int", [&](std::string& m) {
      m += " is ";
      appendValue(m, value);
      m += ", not an integer: read as 0";
    });
    return 0;
  }

  std::optional<std::int64_t> optionalNumber(element value, const Path& at) {
    if (isNumber(value.type())) {
      const IntegerReading reading = readInteger(value);
      if constexpr (Diagnose) {
        noteIntegerReading(value, at, "optional-number", reading, intText(reading.value));
      }
      return reading.value;
    }
    note(at, "optional-number", [&](std::string& m) {
      m += " is ";
      appendValue(m, value);
      m += ", not a number: left out";
    });
    return std::nullopt;
  }

  bool flag(element value, const Path& at) {
    const element_type type = value.type();
    if (type == element_type::BOOL) return value.get_bool().value_unsafe();
    if (isNumber(type)) {
      if (const auto whole = wholeInt64(value)) return *whole != 0;
    }
    note(at, "flag", [&](std::string& m) {
      m += " is ";
      appendValue(m, value);
      m += isNumber(type) && readInteger(value).saturated ? ", beyond the 64-bit range: read as false"
                                                          : ", not a flag: read as false";
    });
    return false;
  }

  void safeId(element value, const Path& at, std::string& out) {
    const element_type type = value.type();
    if (type == element_type::STRING) {
      const std::string_view s = value.get_string().value_unsafe();
      if (!s.empty()) {
        out.assign(s);
        return;
      }
    } else if (isNumber(type)) {
      const IntegerReading reading = readInteger(value);
      out.clear();
      appendInt(out, reading.value);
      if constexpr (Diagnose) {
        std::string quoted;
        appendQuoted(quoted, out);
        noteIntegerReading(value, at, "safe-id", reading, quoted);
      }
      return;
    }
    note(at, "safe-id", [&](std::string& m) {
      if (type == element_type::STRING) {
        m += " is an empty string";
      } else {
        m += " is ";
        appendValue(m, value);
        m += ", not an identifier";
      }
      m += ": a random identity is drawn at every load";
    });
    out = platform::randomUuidString();
  }

  // A row without an `id` key gets a random identity as well.
  void missingId(const Path& row, std::string& out) {
    note(Path{&row, "id"}, "safe-id", [&](std::string& m) {
      m += " is missing: a random identity is drawn at every load";
    });
    out = platform::randomUuidString();
  }

  std::optional<object> optionalRecord(element value, const Path& at) {
    if (value.type() == element_type::OBJECT) return value.get_object().value_unsafe();
    note(at, "optional-record", [&](std::string& m) {
      m += " is ";
      appendKind(m, value);
      m += ", not an object: left out";
    });
    return std::nullopt;
  }

  // Decodes every element into `out`; false, with `out` emptied, when the value is not an array
  // or any element is not an object.
  template <typename T, typename DecodeElement>
  bool listOfRecords(element value, const Path& at, std::vector<T>& out, DecodeElement decode,
                     std::string_view whenAnElementIsNotAnObject,
                     std::string_view whenNotAnArray) {
    if (value.type() != element_type::ARRAY) {
      note(at, "list-of-records", [&](std::string& m) {
        m += " is ";
        appendKind(m, value);
        m += ", not an array: ";
        m += whenNotAnArray;
      });
      return false;
    }
    const array elements = value.get_array().value_unsafe();
    out.reserve(elements.size());
    const std::size_t findingsBefore = mark();
    std::size_t index = 0;
    for (const element item : elements) {
      const Path itemAt{&at, {}, index++, true};
      if (item.type() != element_type::OBJECT) {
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
      decode(item.get_object().value_unsafe(), itemAt, out.emplace_back());
    }
    return true;
  }

  // --- Records ----------------------------------------------------------------------------------

  // The members are read in document order, as the tape lies, into a vector; one sort of their
  // keys then gives the map's order, and the map is built whole: no tree, no insertion. The
  // first of equal keys wins, so a later duplicate is ignored whatever it holds; a first
  // occurrence that is not an object discards the map.
  bool days(element value, const Path& at, DayMap& out) {
    if (value.type() != element_type::OBJECT) {
      note(at, "map-of-records", [&](std::string& m) {
        m += " is ";
        appendKind(m, value);
        m += ", not an object: left out";
      });
      return false;
    }
    const object members = value.get_object().value_unsafe();
    const std::size_t count = members.size();
    std::vector<KeyOrder> order;
    order.reserve(count);
    DayMap::container_type items;  // in document order
    items.reserve(count);

    if constexpr (!Diagnose) {
      std::vector<std::uint32_t> notObjects;  // document indices; rare
      for (const auto member : members) {
        const std::size_t index = items.size();
        order.push_back(keyOrder(member.key, index));
        auto& item = items.emplace_back(std::piecewise_construct, std::forward_as_tuple(member.key),
                                        std::forward_as_tuple());
        if (member.value.type() == element_type::OBJECT) {
          day(member.value.get_object().value_unsafe(), Path{&at, member.key}, item.second);
        } else {
          notObjects.push_back(static_cast<std::uint32_t>(index));
        }
      }
      const auto keyOf = [&items](std::uint32_t i) -> std::string_view { return items[i].first; };
      if (sortByKey(order, keyOf) && notObjects.empty()) {
        out = DayMap(sortedUnique, inKeyOrder(items, order));
        return true;
      }
      // The first of each key decides; a later one is left out.
      std::vector<KeyOrder> firsts;
      firsts.reserve(order.size());
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && compareKeys(order[i - 1], order[i], keyOf) == 0) continue;
        if (std::binary_search(notObjects.begin(), notObjects.end(), order[i].index)) return false;
        firsts.push_back(order[i]);
      }
      out = DayMap(sortedUnique, inKeyOrder(items, firsts));
      return true;
    } else {
      // Findings come in document order and say nothing of a repeated member's content, so the
      // repeats are found first, from the keys alone.
      std::vector<std::string_view> keys;
      keys.reserve(count);
      for (const auto member : members) {
        order.push_back(keyOrder(member.key, keys.size()));
        keys.push_back(member.key);
      }
      const auto keyOf = [&keys](std::uint32_t i) { return keys[i]; };
      std::vector<bool> repeated(keys.size(), false);
      if (!sortByKey(order, keyOf)) {
        for (std::size_t i = 1; i < order.size(); ++i) {
          if (compareKeys(order[i - 1], order[i], keyOf) == 0) repeated[order[i].index] = true;
        }
      }
      const std::size_t findingsBefore = mark();
      std::vector<KeyOrder> firsts;  // the ones read, by their place in `items`
      firsts.reserve(order.size());
      std::vector<std::uint32_t> slot(keys.size(), 0);
      std::size_t index = 0;
      for (const auto member : members) {
        const Path memberAt{&at, member.key};
        if (repeated[index]) {
          note(memberAt, "duplicate-key", [&](std::string& m) {
            m += " appears again in the same object: the first one is used, this one is ignored";
          });
        } else if (member.value.type() != element_type::OBJECT) {
          forgetSince(findingsBefore);
          note(memberAt, "map-of-records", [&](std::string& m) {
            m += " is ";
            appendKind(m, member.value);
            m += ", not an object: the whole days map is dropped";
          });
          return false;
        } else {
          slot[index] = static_cast<std::uint32_t>(items.size());
          auto& item = items.emplace_back(std::piecewise_construct,
                                          std::forward_as_tuple(member.key), std::forward_as_tuple());
          day(member.value.get_object().value_unsafe(), memberAt, item.second);
        }
        ++index;
      }
      for (const KeyOrder& rank : order) {
        if (!repeated[rank.index]) firsts.push_back({rank.high, rank.low, slot[rank.index]});
      }
      out = DayMap(sortedUnique, inKeyOrder(items, firsts));
      return true;
    }
  }

  // The elements of `items` that `order` names, in its order (moved out of `items`).
  static DayMap::container_type inKeyOrder(DayMap::container_type& items,
                                           const std::vector<KeyOrder>& order) {
    bool identity = order.size() == items.size();
    for (std::size_t i = 0; identity && i < order.size(); ++i) identity = order[i].index == i;
    if (identity) return std::move(items);
    DayMap::container_type sorted;
    sorted.reserve(order.size());
    for (const KeyOrder& rank : order) sorted.push_back(std::move(items[rank.index]));
    return sorted;
  }

  void day(object record, const Path& at, WidgetDayInfo& out) {
    unsigned seen = 0;
    for (const auto field : record) {
      const int k = claim(field.key, dayKeys, seen, at, "a day");
      if (k < 0) continue;
      const Path fieldAt{&at, field.key};
      switch (k) {
        case 0: textWithDefault(field.value, fieldAt, out.severity, "normal"); break;
        case 1: out.count = safeInt(field.value, fieldAt); break;
        default: break;
      }
    }
  }

  void nearest(object record, const Path& at, WidgetNearest& out) {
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

  void upcoming(object record, const Path& at, WidgetUpcoming& out) {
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
        case 4: textWithDefault(field.value, fieldAt, out.severity, "normal"); break;
        default: break;
      }
    }
  }

  void plans(object record, const Path& at, PlanData& out) {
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
                      [this](object o, const Path& p, PlanRow& r) { weekRow(o, p, r); });
          break;
        case 1:
          planSection(*section, fieldAt, out.month.emplace(), "the monthly plan",
                      [this](object o, const Path& p, PlanMonthRow& r) { monthRow(o, p, r); });
          break;
        case 2:
          planSection(*section, fieldAt, out.sudden.emplace(), "the ad-hoc plan",
                      [this](object o, const Path& p, PlanSuddenRow& r) { suddenRow(o, p, r); });
          break;
        default: break;
      }
    }
  }

  template <typename Section, typename DecodeRow>
  void planSection(object record, const Path& at, Section& out, const char* name,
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
        case 6: textWithDefault(field.value, fieldAt, out.emptyText, Section::defaultEmptyText); break;
        default: break;
      }
    }
  }

  void weekRow(object record, const Path& at, PlanRow& out) {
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

  void monthRow(object record, const Path& at, PlanMonthRow& out) {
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

  void suddenRow(object record, const Path& at, PlanSuddenRow& out) {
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

// One parser per thread: its buffers are reused by the next decode on the same thread and never
// shared between threads.
simdjson::dom::parser& threadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

std::size_t firstNonWhitespace(std::string_view json) noexcept {
  std::size_t i = 0;
  while (i < json.size() &&
         (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r')) {
    ++i;
  }
  return i;
}

// Parses with `parser` set to `depth`, leaving the tree's root in `root`.
simdjson::error_code parse(simdjson::dom::parser& parser, std::size_t depth, std::string_view json,
                           element& root) noexcept {
  // Set the depth before the first parse: a parser left to allocate itself would take
  // simdjson's default depth instead.
  if (parser.max_depth() != depth || parser.capacity() < json.size()) {
    const auto error = parser.allocate(std::max<std::size_t>(json.size(), 4096), depth);
    if (error != simdjson::SUCCESS) return error;
  }
  return parser.parse(json.data(), json.size(), true).get(root);
}

DecodeFailure failureOf(simdjson::error_code error, std::string_view json) {
  if (error == simdjson::MEMALLOC || error == simdjson::CAPACITY) {
    return DecodeFailure{simdjson::error_message(error), 0};
  }
  return DecodeFailure{simdjson::error_message(error), detail::locateSyntaxError(json, maxNestingDepth)};
}

DecodeResult decodeTree(element root, std::string_view json, DecodeDiagnostics* diagnostics) {
  if (root.type() != element_type::OBJECT) {
    std::string reason = "the top-level value is ";
    appendKind(reason, root);
    reason += ", not an object";
    return DecodeFailure{std::move(reason), firstNonWhitespace(json)};
  }
  DecodeResult result{std::in_place_type<WidgetSnapshot>};
  auto& snapshot = std::get<WidgetSnapshot>(result);
  if (diagnostics != nullptr) {
    Decoder<true>(diagnostics).snapshot(root.get_object().value_unsafe(), snapshot);
  } else {
    Decoder<false>(nullptr).snapshot(root.get_object().value_unsafe(), snapshot);
  }
  return result;
}

// Gives the thread's parser buffers back when a document made them larger than is worth keeping.
struct ParserTrim {
  simdjson::dom::parser& parser;
  ~ParserTrim() {
    if (parser.capacity() > keptParserCapacity) parser = simdjson::dom::parser{};
  }
};

DecodeResult decodeChecked(std::string_view json, DecodeDiagnostics* diagnostics) {
  simdjson::dom::parser& parser = threadParser();
  const ParserTrim trim{parser};
  element root;
  const auto error = parse(parser, fastParserDepth, json, root);
  if (error == simdjson::SUCCESS) return decodeTree(root, json, diagnostics);
  if (error != simdjson::DEPTH_ERROR) return failureOf(error, json);
  // Refused for depth: within 512 levels by the exact count (no fault before the end) it is a
  // document with 512 non-empty levels. Rare, so its parser is not kept.
  const std::size_t fault = detail::locateSyntaxError(json, maxNestingDepth);
  if (fault != json.size()) return DecodeFailure{simdjson::error_message(error), fault};
  simdjson::dom::parser deep;
  const auto deepError = parse(deep, deepParserDepth, json, root);
  if (deepError != simdjson::SUCCESS) return failureOf(deepError, json);
  return decodeTree(root, json, diagnostics);
}

}  // namespace

DecodeResult decodeSnapshot(std::string_view json, DecodeDiagnostics* diagnostics) noexcept {
  try {
    return decodeChecked(json, diagnostics);
  } catch (...) {  // std::bad_alloc while building the records: no partial snapshot
    return DecodeFailure{"out of memory", 0};  // short enough to need no allocation
  }
}

}  // namespace tazu
