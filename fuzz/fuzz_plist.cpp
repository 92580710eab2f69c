// Fuzzes property-list reading (XML and binary, chosen by the first bytes, each by the project's
// own bounded reader) and what the extension reads of one: an Info.plist's keys and a shared
// defaults suite's text. Any tree read must keep within the readers' limits; inputs reach 4 MiB
// (scripts/fuzz), the largest list the extension reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/extension_process.h"
#include "platform/foundation/property_list.h"

namespace {

// Nodes of a tree (values and dictionary keys), and its depth; traps past the limits.
std::size_t checkedNodes(const platform::PropertyList& list, int depth) {
  if (depth > platform::maxPropertyListDepth) __builtin_trap();
  std::size_t nodes = 1 + list.keys().size();
  for (const auto& child : list.elements()) nodes += checkedNodes(child, depth + 1);
  return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto list = platform::parsePropertyList(bytes);
  if (!list) return 0;
  if (checkedNodes(*list, 0) > platform::maxPropertyListNodes) __builtin_trap();

  // Info.plist.
  if (const auto* groups = list->find("ALTAppGroups")) (void)groups->textList();
  if (const auto* id = list->find("CFBundleIdentifier")) (void)id->text();
  // The container metadata.
  if (const auto* id = list->find("MCMMetadataIdentifier")) (void)id->text();
  // Entitlements.
  if (const auto* groups = list->find("com.apple.security.application-groups"))
    (void)groups->textList();
  // Shared defaults.
  const platform::UserDefaults defaults(*list);
  (void)defaults.string("tazu.widget.snapshot");

  // A parsed list survives a round trip through the writer in both forms.
  for (auto format : {platform::PropertyListFormat::xml, platform::PropertyListFormat::binary}) {
    const std::string written = platform::writePropertyList(*list, format);
    if (!written.empty()) (void)platform::parsePropertyList(written);
  }
  return 0;
}
