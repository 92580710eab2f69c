// Property lists written through libplist: the one part of this library that links it, in a file
// of its own so that a program that only reads property lists does not load libplist.
#include <cstdint>
#include <memory>
#include <string>

#include <plist/plist.h>

#include "platform/foundation/property_list.h"
#include "platform/foundation/property_list_access.h"

namespace platform {

namespace {

using Access = PropertyListAccess;
using Kind = PropertyList::Kind;

// plist_free releases a node together with its children, so one handle on the root owns the whole
// tree.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// Builds the libplist copy of `list` depth first. Appending or setting a child hands it to its
// parent, so the nodes inside need no handle; the caller must own the one returned.
plist_t toPlist(const PropertyList& list) {
  switch (list.kind()) {
    case Kind::text: return plist_new_string(Access::bytes(list).c_str());
    case Kind::boolean: return plist_new_bool(Access::integer(list) != 0 ? 1 : 0);
    case Kind::integer: return plist_new_uint(static_cast<std::uint64_t>(Access::integer(list)));
    case Kind::uid: return plist_new_uid(static_cast<std::uint64_t>(Access::integer(list)));
    case Kind::real: return plist_new_real(Access::real(list));
    case Kind::date: return plist_new_date(static_cast<std::int32_t>(Access::integer(list)), 0);
    // Passed with its length, so zero bytes inside the data are kept.
    case Kind::data: return plist_new_data(Access::bytes(list).data(), Access::bytes(list).size());
    case Kind::array: {
      plist_t array = plist_new_array();
      for (const auto& element : list.elements()) plist_array_append_item(array, toPlist(element));
      return array;
    }
    case Kind::dictionary: {
      plist_t dict = plist_new_dict();
      // Keys and elements run in parallel: key i names element i. For a repeated key libplist
      // replaces the earlier item, so the last one wins.
      for (std::size_t i = 0; i < list.keys().size(); ++i)
        plist_dict_set_item(dict, list.keys()[i].c_str(), toPlist(list.elements()[i]));
      return dict;
    }
  }
  return plist_new_dict();
}

}  // namespace

std::string writePropertyList(const PropertyList& list, PropertyListFormat format) {
  PlistHandle handle(toPlist(list));
  char* out = nullptr;
  std::uint32_t length = 0;
  if (format == PropertyListFormat::xml) {
    plist_to_xml(static_cast<plist_t>(handle.get()), &out, &length);
  } else {
    plist_to_bin(static_cast<plist_t>(handle.get()), &out, &length);
  }
  // `out` is still null when libplist produced nothing; the caller then gets an empty string.
  if (out == nullptr) return {};
  std::string bytes(out, length);
  // The copy is made, so libplist's buffer goes back through the call that matches its format.
  if (format == PropertyListFormat::xml) {
    plist_to_xml_free(out);
  } else {
    plist_to_bin_free(out);
  }
  return bytes;
}

}  // namespace platform
