// Inside access to `PropertyList`, and what the two readers that build one (XML and binary) share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/property_list.h"

namespace platform {

struct PropertyListAccess {
  static PropertyList make(PropertyList::Kind kind) {
    PropertyList list;
    list.kind_ = kind;
    return list;
  }
  // A boolean (1 or 0), integer, uid or date (whole seconds since 2001) holding `value`.
  static PropertyList withInteger(PropertyList::Kind kind, std::int64_t value) {
    PropertyList list = make(kind);
    list.integer_ = value;
    return list;
  }
  // A text or data holding `bytes`.
  static PropertyList withBytes(PropertyList::Kind kind, std::string bytes) {
    PropertyList list = make(kind);
    list.bytes_ = std::move(bytes);
    return list;
  }
  static PropertyList withReal(double value) {
    PropertyList list = make(PropertyList::Kind::real);
    list.real_ = value;
    return list;
  }
  static std::string& bytes(PropertyList& l) { return l.bytes_; }
  static std::int64_t& integer(PropertyList& l) { return l.integer_; }
  static double& real(PropertyList& l) { return l.real_; }
  static std::vector<PropertyList>& children(PropertyList& l) { return l.children_; }
  static std::vector<std::string>& keys(PropertyList& l) { return l.keys_; }
  static const std::string& bytes(const PropertyList& l) { return l.bytes_; }
  static std::int64_t integer(const PropertyList& l) { return l.integer_; }
  static double real(const PropertyList& l) { return l.real_; }
};

namespace detail {

// Appends the code point `c` (at most U+10FFFF) to `out` as UTF-8: a character reference of the
// XML form, a UTF-16 string of the binary form.
inline void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace detail
}  // namespace platform
