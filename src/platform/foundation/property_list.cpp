// Property lists: the detached `PropertyList` tree, read by the bounded readers (the writer is in
// property_list_writer.cpp).
#include "platform/foundation/property_list.h"

#include <limits>
#include <memory>
#include <utility>

#include "platform/foundation/binary_property_list.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/property_list_access.h"
#include "platform/foundation/xml_property_list.h"

namespace platform {

namespace {
using Access = PropertyListAccess;
using Kind = PropertyList::Kind;
}  // namespace

std::optional<std::vector<std::string>> PropertyList::textList() const {
  if (kind_ != Kind::array) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(children_.size());
  // One element of another kind makes the whole result absent rather than shorter, while an empty
  // array gives an empty list. The kind is checked before bytes_ is copied because data values
  // keep their bytes there too.
  for (const auto& child : children_) {
    if (!child.isText()) return std::nullopt;
    texts.push_back(child.bytes_);
  }
  return texts;
}

const PropertyList* PropertyList::find(std::string_view key) const {
  if (kind_ != Kind::dictionary) return nullptr;
  // Searching from the back makes the last duplicate win: with keys a, b, a, looking up a returns
  // index 2. The test comes before the decrement, so the unsigned index never wraps inside the
  // body, even with no keys. The returned pointer refers into children_, so a later set() on this
  // dictionary may invalidate it.
  for (std::size_t i = keys_.size(); i-- > 0;)
    if (keys_[i] == key) return &children_[i];
  return nullptr;
}

PropertyList PropertyList::makeText(std::string text) {
  auto list = Access::make(Kind::text);
  list.bytes_ = std::move(text);
  return list;
}
PropertyList PropertyList::makeInteger(std::int64_t value) {
  auto list = Access::make(Kind::integer);
  list.integer_ = value;
  return list;
}
PropertyList PropertyList::makeBoolean(bool value) {
  auto list = Access::make(Kind::boolean);
  // Shares integer_ with integer values, so only kind_ tells true from the number 1.
  list.integer_ = value ? 1 : 0;
  return list;
}
PropertyList PropertyList::makeData(std::string bytes) {
  auto list = Access::make(Kind::data);
  list.bytes_ = std::move(bytes);
  return list;
}
PropertyList PropertyList::makeArray(std::vector<PropertyList> elements) {
  auto list = Access::make(Kind::array);
  list.children_ = std::move(elements);
  return list;
}
PropertyList PropertyList::makeTextArray(const std::vector<std::string>& texts) {
  auto list = Access::make(Kind::array);
  for (const auto& text : texts) list.children_.push_back(makeText(text));
  return list;
}
PropertyList PropertyList::makeDictionary() { return Access::make(Kind::dictionary); }

PropertyList& PropertyList::set(std::string key, PropertyList value) {
  if (kind_ == Kind::dictionary) {
    // Both vectors grow together because find() pairs a key with its value by index. An existing
    // key is not replaced: the new pair is appended and hides the earlier one from find(), while
    // keys() and elements() still show both.
    keys_.push_back(std::move(key));
    children_.push_back(std::move(value));
  }
  return *this;
}

std::optional<PropertyList> parsePropertyList(std::string_view bytes) noexcept {
  // The longest input accepted is 4294967295 bytes; one more is refused before either reader sees
  // it.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  // Neither form reaches libplist: see binary_property_list.h and xml_property_list.h.
  if (detail::isBinaryPropertyList(bytes)) return detail::parseBinaryPropertyList(bytes);
  // XML is the fallback for whatever is not recognised as binary, so no separate XML signature is
  // checked here.
  return detail::parseXmlPropertyList(bytes);
}

std::optional<PropertyList> readPropertyList(const std::filesystem::path& path,
                                             std::size_t maxBytes) noexcept {
  auto bytes = readFileBytes(path, maxBytes);
  // An unreadable file and one that does not parse both come back absent, so the caller cannot
  // tell them apart.
  if (!bytes) return std::nullopt;
  return parsePropertyList(*bytes);
}

}  // namespace platform
