// Property lists (Foundation's NSPropertyListSerialization), read by the project's own bounded
// readers and written through libplist.
//
// A parsed list is a plain value tree, `PropertyList`: it owns its contents and can be copied
// and shared across threads.
//
// Reading rules:
//   - the XML form and the binary form ("bplist00") are both read; which one is decided by the
//     first bytes, as the platform does. Neither goes through libplist, whose 2.2.0 readers
//     crash or explode on hostile files: XML is read by "platform/foundation/xml_property_list.h",
//     binary by "platform/foundation/binary_property_list.h", each within a depth limit and a
//     node budget checked before anything is built;
//   - the text of a string is its bytes as the file gives them, NUL bytes included;
//   - in a dictionary that repeats a key, the last value wins (XML parsers of the platform set
//     each key in turn);
//   - a tree nested deeper than `maxPropertyListDepth` fails the whole list, so that a hostile
//     file cannot exhaust the stack (neither while reading nor when the tree is destroyed);
//   - a tree of more than `maxPropertyListNodes` nodes fails the whole list, checked before the
//     node is built, so that a hostile file cannot exhaust memory;
//   - a list longer than 4 GiB fails.
//
// Typed access follows what the extension accepts as a value of a kind: `textList()` counts a
// list only when every element is text, and `dictionary` lookups only apply to a dictionary
// (whose keys are always text here: the readers yield nothing else).
//
//   auto info = platform::parsePropertyList(bytes);
//   if (info && info->isDictionary())
//     if (auto groups = info->find("ALTAppGroups")) use(groups->textList());
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int maxPropertyListDepth = 256;

// The most nodes (values and dictionary keys together) one list may hold, in either form. A node
// takes 104 bytes of tree, so a list at the budget takes under 3 MB while it is built, its
// arrays' growth included, against the host's 30 MB. Real lists of an extension hold tens to a
// few hundred nodes (a signing profile with a hundred devices: about 300).
inline constexpr std::size_t maxPropertyListNodes = std::size_t{1} << 14;

class PropertyList {
 public:
  enum class Kind { text, boolean, integer, real, date, data, uid, array, dictionary };

  Kind kind() const { return kind_; }
  bool isText() const { return kind_ == Kind::text; }
  bool isArray() const { return kind_ == Kind::array; }
  bool isDictionary() const { return kind_ == Kind::dictionary; }

  // The text of a string; absent for every other kind.
  const std::string* text() const { return kind_ == Kind::text ? &bytes_ : nullptr; }
  // The elements of an array when every one is text; absent otherwise (also for a non-array).
  std::optional<std::vector<std::string>> textList() const;
  // An array's elements; empty for other kinds.
  const std::vector<PropertyList>& elements() const { return children_; }
  // A dictionary's value for `key` (the last one when the key repeats); absent when this is not
  // a dictionary or has no such key.
  const PropertyList* find(std::string_view key) const;
  // A dictionary's keys, parallel to `elements()`.
  const std::vector<std::string>& keys() const { return keys_; }

  // Builders, for tests and for the writer below.
  static PropertyList makeText(std::string text);
  static PropertyList makeInteger(std::int64_t value);
  static PropertyList makeBoolean(bool value);
  static PropertyList makeData(std::string bytes);
  static PropertyList makeArray(std::vector<PropertyList> elements = {});
  static PropertyList makeTextArray(const std::vector<std::string>& texts);
  static PropertyList makeDictionary();
  // Appends `key` → `value` to a dictionary (a no-op on other kinds).
  PropertyList& set(std::string key, PropertyList value);

 private:
  friend struct PropertyListAccess;
  Kind kind_ = Kind::dictionary;
  std::string bytes_;         // text, or data bytes
  std::int64_t integer_ = 0;  // integer, boolean, uid, date (seconds)
  double real_ = 0;
  std::vector<PropertyList> children_;  // array elements, dictionary values
  std::vector<std::string> keys_;       // dictionary keys
};

// Parses a property list in XML or binary form. Absent when it does not parse.
std::optional<PropertyList> parsePropertyList(std::string_view bytes) noexcept;

// Reads and parses a property-list file. Only regular files are read, opening never blocks, and
// a file longer than `maxBytes` counts as unreadable (refused from its size, never read). Absent
// on any failure. Each caller passes the cap that fits what the file holds.
inline constexpr std::size_t defaultMaxPropertyListBytes = std::size_t{4} << 20;
std::optional<PropertyList> readPropertyList(
    const std::filesystem::path& path, std::size_t maxBytes = defaultMaxPropertyListBytes) noexcept;

// Serialises a list, for building device folders (tests, examples). Empty on failure.
enum class PropertyListFormat { xml, binary };
std::string writePropertyList(const PropertyList& list, PropertyListFormat format);

}  // namespace platform
