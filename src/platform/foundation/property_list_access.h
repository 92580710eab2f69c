// Inside access to `PropertyList`, for the readers that build one (libplist's and the binary one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"

namespace platform {

struct PropertyListAccess {
  static PropertyList make(PropertyList::Kind kind) {
    PropertyList list;
    list.kind_ = kind;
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

}  // namespace platform
