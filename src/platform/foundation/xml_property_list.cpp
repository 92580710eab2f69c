// The XML property-list reader: one pass over the bytes, depth and nodes counted before each is
// built, building the detached tree directly.
#include "platform/foundation/xml_property_list.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/property_list_access.h"

namespace platform::detail {
namespace {

using Access = PropertyListAccess;
using Kind = PropertyList::Kind;

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Narrows the view without copying. Text of white space alone becomes empty, which the number and
// date parsers refuse.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// <integer>: optional sign, decimal or "0x" hexadecimal, within 64 bits.
std::optional<std::int64_t> integerValue(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // At least one character must follow the prefix. A bare "0x" stays decimal, stops at the "x" and
  // is refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // Read unsigned so that the magnitude of the lowest value, 9223372036854775808, fits although it
  // is one more than INT64_MAX.
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // from_chars stops at the first character it cannot use, so "12a" parses as 12 with `end` short
  // of the text; comparing `end` refuses it. A second sign fails too, since an unsigned parse
  // takes none.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(magnitude);  // above INT64_MAX: its bits
  // Exactly 2^63 is allowed, as it negates to INT64_MIN; anything larger has no negative in 64
  // bits.
  if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
  // Two's complement negation done unsigned, which cannot overflow: 5 becomes 0xFFFFFFFFFFFFFFFB,
  // read back as -5.
  return static_cast<std::int64_t>(~magnitude + 1);
}

// <real>: a decimal number within a double's range, "inf", "infinity" or "nan", optional sign.
std::optional<double> realValue(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars accepts a minus of its own for a double, so without this test "--1" or "+-1" would
  // pass.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters are refused, and so is a number out of range such as "1e999".
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

// <date>: YYYY-MM-DDTHH:MM:SSZ, as whole seconds since 2001-01-01T00:00:00Z.
std::optional<std::int64_t> dateValue(std::string_view text) {
  using namespace std::chrono;
  text = trimmed(text);
  std::size_t at = 0;
  // Reads up to `maxDigits` digits at `at` and moves past them; absent when fewer than `minDigits`
  // are there. Both lambdas share `at`, so the calls below must follow the order of the format.
  const auto number = [&](std::size_t minDigits, std::size_t maxDigits) -> std::optional<int> {
    int value = 0;
    std::size_t n = 0;
    while (at < text.size() && n < maxDigits && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
      ++n;
    }
    if (n < minDigits) return std::nullopt;
    return value;
  };
  const auto literal = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  const bool negative = literal('-');
  const auto y = number(1, 5);
  if (!y || !literal('-')) return std::nullopt;
  const auto mo = number(2, 2);
  if (!mo || !literal('-')) return std::nullopt;
  const auto d = number(2, 2);
  if (!d || !literal('T')) return std::nullopt;
  const auto h = number(2, 2);
  if (!h || !literal(':')) return std::nullopt;
  const auto mi = number(2, 2);
  if (!mi || !literal(':')) return std::nullopt;
  const auto s = number(2, 2);
  if (!s || !literal('Z') || at != text.size()) return std::nullopt;
  const year_month_day ymd{year{negative ? -*y : *y}, month{static_cast<unsigned>(*mo)},
                           day{static_cast<unsigned>(*d)}};
  // ok() refuses days the calendar lacks, such as 2023-02-29. Second 60 is let through for a leap
  // second and counts as the first second of the next minute.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  constexpr sys_days reference = sys_days{year{2001} / January / 1};
  // Dividing the day difference by one second gives a plain count. 2001-01-02T00:01:05Z is 86400 +
  // 65 = 86465; dates before 2001 come out negative.
  return (sys_days{ymd} - reference) / seconds{1} + ((*h * 60 + *mi) * 60 + *s);
}

// <data>: base64, characters outside the alphabet skipped, "=" ending it.
std::string dataValue(std::string_view text) {
  std::string bytes;
  // Four characters carry three bytes. This is only a capacity, so skipped characters merely leave
  // some of it unused.
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      continue;
    // Each character adds six bits at the low end; four of them make 24 bits, written as three
    // bytes from the top, each cast keeping the low eight.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      bytes += static_cast<char>(bits >> 16);
      bytes += static_cast<char>(bits >> 8);
      bytes += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // A short last group: two characters hold 12 bits (shift 4) for one byte, three hold 18 (shifts
  // 10 and 2) for two. "TWE=" leaves 79236, giving 77 and 97, "Ma". One leftover character has too
  // few bits for a byte and is dropped.
  if (count >= 2) bytes += static_cast<char>(bits >> (6 * count - 8));
  if (count == 3) bytes += static_cast<char>(bits >> 2);
  return bytes;
}

// A recursive-descent reader over one cursor, `at_`, which must not pass the end of `s_`. value()
// dispatches on the element name, and array() and dictionary() call it again for their children.
// Each step leaves the cursor behind what it consumed. After a failure the cursor may stand
// anywhere, so callers give up at once and never try an alternative. An instance serves for one
// read().
class XmlReader {
 public:
  explicit XmlReader(std::string_view bytes) : s_(bytes) {}

  std::optional<PropertyList> read() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    if (!prolog()) return std::nullopt;
    Tag tag;
    if (!startTag(tag)) return std::nullopt;
    // The <plist> wrapper is optional: a bare <dict> is itself the root, at level 0.
    if (tag.name != "plist") return value(tag, 0);
    if (tag.empty || !misc()) return std::nullopt;
    Tag inner;
    if (!startTag(inner)) return std::nullopt;
    auto root = value(inner, 0);
    // One value fills the wrapper. A second element there makes endTag fail, and the document is
    // refused.
    if (!root || !misc() || !endTag("plist")) return std::nullopt;
    return root;
  }

 private:
  struct Tag {
    // A view into the input, valid as long as those bytes are.
    std::string_view name;
    bool empty = false;  // written <name/>
  };

  // substr shortens at the end of the input, so a prefix longer than what is left compares
  // unequal.
  bool startsWith(std::string_view prefix) const { return s_.substr(at_, prefix.size()) == prefix; }

  // Moves past the first `end` from here; false when there is none.
  bool skipPast(std::string_view end) {
    const auto found = s_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  // A comment or a processing instruction at the current position, skipped. Absent when there
  // is neither; false when one is not closed.
  std::optional<bool> skipCommentOrInstruction() {
    if (startsWith("<!--")) {
      // Moving past the opener first keeps its own dashes from closing it, as they would in
      // "<!-->".
      at_ += 4;
      return skipPast("-->");
    }
    if (startsWith("<?")) {
      at_ += 2;
      return skipPast("?>");
    }
    return std::nullopt;
  }

  // White space, comments and processing instructions.
  bool misc() {
    for (;;) {
      while (at_ < s_.size() && isSpace(s_[at_])) ++at_;
      const auto skipped = skipCommentOrInstruction();
      // Neither white space nor anything else to skip is left, which is the normal way out.
      if (!skipped) return true;
      if (!*skipped) return false;
    }
  }

  // What may come before the top element, one DOCTYPE included.
  bool prolog() {
    bool doctype = false;
    for (;;) {
      if (!misc()) return false;
      if (!startsWith("<!DOCTYPE")) return true;
      if (doctype) return false;
      doctype = true;
      at_ += 9;
      // Up to its '>', quoted identifiers skipped whole; an internal subset is refused.
      for (;;) {
        if (at_ >= s_.size()) return false;
        const char c = s_[at_++];
        if (c == '>') break;
        // With no internal subset no entities can be declared, so reference() needs only the five
        // predefined names.
        if (c == '[') return false;
        // A ">" inside a quoted identifier must not end the DOCTYPE.
        if (c == '"' || c == '\'') {
          const auto close = s_.find(c, at_);
          if (close == std::string_view::npos) return false;
          at_ = close + 1;
        }
      }
    }
  }

  // A start tag at the current position: its name, its attributes skipped.
  bool startTag(Tag& tag) {
    if (!startsWith("<") || startsWith("</") || startsWith("<!")) return false;
    const std::size_t start = ++at_;
    while (at_ < s_.size() && !isSpace(s_[at_]) && s_[at_] != '>' && s_[at_] != '/') ++at_;
    tag.name = s_.substr(start, at_ - start);
    if (tag.name.empty()) return false;
    // Attributes are passed over unread. Quoted values are jumped whole, so a "/" or ">" inside
    // one does not end the tag.
    for (;;) {
      if (at_ >= s_.size()) return false;
      const char c = s_[at_++];
      if (c == '>') return true;
      if (c == '/') {
        if (!startsWith(">")) return false;
        ++at_;
        tag.empty = true;
        return true;
      }
      if (c == '"' || c == '\'') {
        const auto close = s_.find(c, at_);
        if (close == std::string_view::npos) return false;
        at_ = close + 1;
      }
    }
  }

  // The end tag of `name` at the current position.
  bool endTag(std::string_view name) {
    if (!startsWith("</") || s_.substr(at_ + 2, name.size()) != name) return false;
    at_ += 2 + name.size();
    while (at_ < s_.size() && isSpace(s_[at_])) ++at_;
    // This also refuses a longer name: for "dict", "</dictx>" matches so far but has "x" where ">"
    // is due.
    if (!startsWith(">")) return false;
    ++at_;
    return true;
  }

  // Counts a node before it is built; false once the limit is exceeded. A dictionary entry costs
  // two, its key and its value.
  bool count() { return ++nodes_ <= maxPropertyListNodes; }

  // The text inside the element `tag`, through its end tag.
  std::optional<std::string> text(const Tag& tag) {
    std::string out;
    if (tag.empty) return out;
    for (;;) {
      // Plain runs are copied in one piece up to the next "<" or "&", the two characters that need
      // a decision.
      const auto special = s_.find_first_of("<&", at_);
      if (special == std::string_view::npos) return std::nullopt;
      out.append(s_.data() + at_, special - at_);
      at_ = special;
      if (s_[at_] == '&') {
        if (!reference(out)) return std::nullopt;
      } else if (startsWith("<![CDATA[")) {
        // CDATA is copied as it stands; an "&" in it is not a reference.
        at_ += 9;
        const auto close = s_.find("]]>", at_);
        if (close == std::string_view::npos) return std::nullopt;
        out.append(s_.data() + at_, close - at_);
        at_ = close + 3;
      } else if (const auto skipped = skipCommentOrInstruction()) {
        if (!*skipped) return std::nullopt;
      } else {
        // Any other "<" must begin this element's end tag, so a child element inside text fails
        // here.
        if (!endTag(tag.name)) return std::nullopt;
        return out;
      }
    }
  }

  // An entity or character reference at the current position, appended.
  bool reference(std::string& out) {
    // The longest reference read is "&#x10FFFF;"; a search no longer than that stays linear.
    const auto semicolon = s_.substr(0, at_ + 12).find(';', at_);
    // The window also limits padding: "&#x0000000041;" is 14 characters long and is refused.
    if (semicolon == std::string_view::npos) return false;
    const std::string_view name = s_.substr(at_ + 1, semicolon - at_ - 1);
    at_ = semicolon + 1;
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t c = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
      if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        return false;
      // appendUtf8 checks nothing itself, so zero, surrogates and values above U+10FFFF must stop
      // here. "&#x1EC7;" passes and becomes the bytes E1 BB 87.
      if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
      appendUtf8(out, c);
    } else {
      return false;
    }
    return true;
  }

  // The value of the element whose start tag `tag` was just read, at nesting level `depth`.
  std::optional<PropertyList> value(const Tag& tag, int depth) {
    // Tested before any recursion or allocation, so hostile nesting cannot exhaust the stack and
    // the node limit bounds the tree. The root is level 0, and a value at exactly the maximum
    // depth is still read.
    if (depth > maxPropertyListDepth || !count()) return std::nullopt;
    const std::string_view name = tag.name;
    if (name == "dict") return dictionary(tag, depth);
    if (name == "array") return array(tag, depth);
    if (name == "true" || name == "false") {
      // "<true></true>" is as good as "<true/>", with nothing but white space, comments or
      // instructions between the tags.
      if (!tag.empty && (!misc() || !endTag(name))) return std::nullopt;
      return Access::withInteger(Kind::boolean, name == "true" ? 1 : 0);
    }
    // The remaining kinds are leaves, so their text is read first and the name decides what it
    // means. Strings keep their surrounding white space; numbers and dates are trimmed by their
    // parsers.
    auto content = text(tag);
    if (!content) return std::nullopt;
    if (name == "string") return Access::withBytes(Kind::text, std::move(*content));
    if (name == "integer") {
      const auto number = integerValue(*content);
      if (!number) return std::nullopt;
      return Access::withInteger(Kind::integer, *number);
    }
    if (name == "real") {
      const auto number = realValue(*content);
      if (!number) return std::nullopt;
      return Access::withReal(*number);
    }
    if (name == "date") {
      const auto seconds = dateValue(*content);
      if (!seconds) return std::nullopt;
      return Access::withInteger(Kind::date, *seconds);
    }
    if (name == "data") return Access::withBytes(Kind::data, dataValue(*content));
    return std::nullopt;  // <key> outside a dictionary, or an element no property list has
  }

  std::optional<PropertyList> array(const Tag& tag, int depth) {
    auto list = Access::make(Kind::array);
    if (tag.empty) return list;
    auto& children = Access::children(list);
    for (;;) {
      // Stray text between elements is not skipped by misc() and then fails in startTag.
      if (!misc()) return std::nullopt;
      if (startsWith("</")) {
        if (!endTag("array")) return std::nullopt;
        return list;
      }
      Tag element;
      if (!startTag(element)) return std::nullopt;
      auto child = value(element, depth + 1);
      if (!child) return std::nullopt;
      children.push_back(std::move(*child));
    }
  }

  std::optional<PropertyList> dictionary(const Tag& tag, int depth) {
    auto list = Access::make(Kind::dictionary);
    if (tag.empty) return list;
    auto& keys = Access::keys(list);
    auto& values = Access::children(list);
    for (;;) {
      if (!misc()) return std::nullopt;
      if (startsWith("</")) {
        if (!endTag("dict")) return std::nullopt;
        return list;
      }
      Tag keyTag;
      // Keys count as nodes too, so a dictionary cannot grow past the limit through its keys.
      if (!startTag(keyTag) || keyTag.name != "key" || !count()) return std::nullopt;
      auto key = text(keyTag);
      if (!key || !misc()) return std::nullopt;
      Tag element;
      if (!startTag(element) || element.name == "key") return std::nullopt;
      auto child = value(element, depth + 1);
      if (!child) return std::nullopt;
      // Both are added only once the value has been read, which keeps keys and values the same
      // length and in document order. Repeated keys are all kept.
      keys.push_back(std::move(*key));
      values.push_back(std::move(*child));
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::size_t nodes_ = 0;
};

}  // namespace

// The tree owns copies of its text, so `bytes` need only outlive the call. Malformed input and
// exhausted memory give the same empty result.
std::optional<PropertyList> parseXmlPropertyList(std::string_view bytes) noexcept {
  try {
    return XmlReader(bytes).read();
  } catch (...) {  // allocation failure
    return std::nullopt;
  }
}

}  // namespace platform::detail
