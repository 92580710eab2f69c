// Reading the binary property-list form ("bplist00") straight into a `PropertyList` tree.
//
// libplist 2.2.0's binary reader aborts the process on some hostile files (an assertion on a
// dictionary key holding a NUL byte), copies a shared object at every place it is referenced
// (a file of a few hundred bytes can expand into billions of nodes) and has length checks that
// later releases had to fix. A property list in the shared container is written by other
// software, so its binary form is read here instead, with every length checked against the
// file before anything is allocated.
//
// Reading rules, field by field:
//   - header "bplist00"; trailer in the last 32 bytes: offset size and reference size 1 to 8
//     bytes, at least one object, the top object among them, the offset table inside the file
//     after the header; every object offset points between the header and the table;
//   - objects: false, true; integers of 1, 2, 4 or 8 bytes (8 bytes signed, the others
//     unsigned) and of 16 bytes (its low 64 bits, as libplist reads them); reals of 4 or 8
//     bytes; dates (seconds since 2001, kept whole, truncated toward zero); data; ASCII strings
//     (bytes as they are, NUL included); UTF-16BE strings (to UTF-8, a lone surrogate becomes
//     U+FFFD); UIDs of 1 to 8 bytes; arrays; dictionaries whose keys are strings;
//   - null, fill, sets, other markers, a dictionary key that is not a string, and any length
//     reaching past the file fail the whole list;
//   - a reference to an object that is still being read (a cycle) fails;
//   - nesting deeper than `maxPropertyListDepth` fails;
//   - a shared object is copied at every place it is used, as libplist does, but the whole
//     tree may hold at most `maxPropertyListNodes` nodes (the budget of both forms) and
//     `maxBinaryPropertyListBytes` plus the file's length in texts and data together; beyond
//     that the list fails.
//   - in a dictionary that repeats a key, both are kept and lookups take the last one.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/foundation/property_list.h"

namespace platform {

inline constexpr std::size_t maxBinaryPropertyListBytes = std::size_t{1} << 20;

namespace detail {

// Whether `bytes` starts as the binary form does.
constexpr bool isBinaryPropertyList(std::string_view bytes) noexcept {
  return bytes.substr(0, 8) == "bplist00";
}

// Parses the binary form; absent when it breaks a rule above.
std::optional<PropertyList> parseBinaryPropertyList(std::string_view bytes) noexcept;

}  // namespace detail
}  // namespace platform
