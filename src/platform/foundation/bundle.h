// The extension's bundle (Foundation's NSBundle.mainBundle, reduced to what the extension calls):
// a folder holding Info.plist and the extension's resources.
//
// Finding the bundle of an extension in a device folder, by the names the extension gives
// (`ExtensionBundleName`), in this order:
//   1. DEVICE/<folder>/, when it is a folder;
//   2. else the first DEVICE/Containers/Bundle/Application/*/*.app/PlugIns/*.appex folder whose
//      bundle identifier ends in <identifier suffix>, the candidates taken in byte order of their
//      paths (names starting with "." are skipped, as a shell's * does);
//   3. else none.
// An empty folder name skips the first step, an empty suffix the second.
// A command-line `--bundle DIR` replaces the search.
//
// The bundle folder itself may be reached through links (the device names its bundle). The files
// read from it — Info.plist and the resources — must lie inside it where their links lead
// (`readFileBytesInside`, data_file.h): one that leads out is not there, as the sandbox would
// refuse it. The bundle folder is resolved once, when the bundle is made.
//
//   auto bundle = platform::Bundle::at(
//       *platform::findExtensionBundle(device, {"Widget.appex", ".Widget"}));
//   auto profile = bundle.urlForResource("embedded", "mobileprovision");
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/property_list.h"

namespace platform {

// Real Info.plists of an extension are a few kilobytes; 256 KiB leaves a wide margin while a
// hostile one (at most about 37,000 nodes of `<true/>`) stays within a few megabytes, kept for
// the process's life. A longer file leaves the bundle without an Info.plist.
inline constexpr std::size_t maxInfoPlistBytes = std::size_t{256} << 10;

// How a device tells an extension's bundle apart: the folder it keeps at the device's top, and
// the suffix of its bundle identifier among the apps' plug-ins.
struct ExtensionBundleName {
  std::string folder;            // "Widget.appex"
  std::string identifierSuffix;  // ".Widget"
};

class Bundle {
 public:
  // A bundle with no folder: no resources, no Info.plist, no identifier.
  Bundle() = default;
  // The bundle in `folder`; its Info.plist (XML or binary) is read now. A missing or unreadable
  // Info.plist, one over `maxInfoPlistBytes`, one that leads out of the bundle, or one that is not
  // a dictionary leaves the bundle without one.
  static Bundle at(std::filesystem::path folder);

  const std::optional<std::filesystem::path>& location() const { return folder_; }

  // URLForResource:withExtension: the file "name.extension" at the top of the bundle, when
  // something exists there and it does not lead out of the bundle.
  std::optional<std::filesystem::path> urlForResource(std::string_view name,
                                                      std::string_view extension) const;

  // Data(contentsOf:) of a file in the bundle (readFileBytesInside, data_file.h): absent when it
  // leads out of the bundle or cannot be read whole within `maxBytes`.
  //
  //   if (auto url = bundle.urlForResource("embedded", "mobileprovision"))
  //     auto bytes = bundle.contentsOf(*url, 1 << 20);
  std::optional<std::string> contentsOf(const std::filesystem::path& file,
                                        std::size_t maxBytes) const;

  // objectForInfoDictionaryKey:
  const PropertyList* objectForInfoDictionaryKey(std::string_view key) const;
  // Whether the Info.plist was read as a dictionary.
  bool hasInfoDictionary() const { return info_.has_value(); }

  // bundleIdentifier: CFBundleIdentifier when it is text (possibly empty).
  std::optional<std::string> bundleIdentifier() const;

 private:
  std::optional<std::filesystem::path> folder_;
  std::optional<std::filesystem::path> root_;  // where folder_ really leads, resolved once
  std::optional<PropertyList> info_;
};

// The bundle of the extension `name` in a device folder, found as listed above.
std::optional<std::filesystem::path> findExtensionBundle(const std::filesystem::path& device,
                                                         const ExtensionBundleName& name);

}  // namespace platform
