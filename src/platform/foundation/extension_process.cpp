// The extension's process on a device folder: entitlements, containers, shared defaults.
#include "platform/foundation/extension_process.h"

#include <algorithm>
#include <system_error>

#include "platform/foundation/data_file.h"
#include "platform/foundation/text_file.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view applicationGroupsKey = "com.apple.security.application-groups";
constexpr std::string_view metadataFileName = ".com.apple.mobile_container_manager.metadata.plist";
// A shared defaults file may carry a whole snapshot text, plus the list's own framing: twice the
// text's cap, as the binary form writes a text with any non-ASCII character in UTF-16.
constexpr std::size_t maxDefaultsBytes(std::size_t maxTextBytes) {
  return 2 * maxTextBytes + (std::size_t{64} << 10);
}

// The XML property list inside a signing profile's envelope: what signing applies is the
// payload, from "<?xml" (else "<plist") through the first "</plist>" after it.
std::optional<std::string_view> profilePayload(std::string_view profile) {
  auto start = profile.find("<?xml");
  if (start == std::string_view::npos) start = profile.find("<plist");
  if (start == std::string_view::npos) return std::nullopt;
  constexpr std::string_view endMarker = "</plist>";
  const auto end = profile.find(endMarker, start);
  if (end == std::string_view::npos) return std::nullopt;
  return profile.substr(start, end + endMarker.size() - start);
}

std::optional<std::vector<std::string>> groupsOf(const std::optional<PropertyList>& entitlements) {
  if (!entitlements || !entitlements->isDictionary()) return std::nullopt;
  const PropertyList* groups = entitlements->find(applicationGroupsKey);
  if (groups == nullptr) return std::nullopt;
  return groups->textList();
}

std::optional<std::vector<std::string>> readEntitledGroups(const Bundle& bundle) {
  if (auto xcent = bundle.urlForResource("archived-expanded-entitlements", "xcent")) {
    const auto bytes = bundle.contentsOf(*xcent, maxEntitlementsBytes);
    return groupsOf(bytes ? parsePropertyList(*bytes) : std::nullopt);
  }
  auto profile = bundle.urlForResource("embedded", "mobileprovision");
  if (!profile) return std::nullopt;
  const auto bytes = bundle.contentsOf(*profile, defaultMaxPropertyListBytes);
  if (!bytes) return std::nullopt;
  const auto payload = profilePayload(*bytes);
  if (!payload) return std::nullopt;
  const auto root = parsePropertyList(*payload);
  if (!root || !root->isDictionary()) return std::nullopt;
  const PropertyList* entitlements = root->find("Entitlements");
  if (entitlements == nullptr) return std::nullopt;
  return groupsOf(*entitlements);
}

// A real directory, not a symbolic link to one.
bool isRealFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// The group a container folder's metadata names, when it does; `root` is where the folder leads.
std::optional<std::string> metadataIdentifier(const std::optional<fs::path>& root) {
  if (!root) return std::nullopt;
  const auto bytes =
      readFileBytesInside(*root / metadataFileName, *root, maxContainerMetadataBytes);
  if (!bytes) return std::nullopt;
  const auto metadata = parsePropertyList(*bytes);
  if (!metadata) return std::nullopt;
  const PropertyList* id = metadata->find("MCMMetadataIdentifier");
  if (id == nullptr || id->text() == nullptr) return std::nullopt;
  return *id->text();
}

}  // namespace

bool isSafePathComponent(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> ContainerLocation::appendingPathComponent(std::string_view name) const {
  if (!isSafePathComponent(name)) return std::nullopt;
  if (standIns_ != nullptr) {
    const auto found = standIns_->find(name);
    if (found == standIns_->end()) return std::nullopt;
    if (const auto* file = std::get_if<fs::path>(&found->second)) return *file;
    return std::nullopt;
  }
  if (!folder_) return std::nullopt;
  return *folder_ / std::string(name);
}

std::variant<std::string, ReadFailure> ContainerLocation::readText(std::string_view name,
                                                                   std::size_t maxBytes) const {
  if (standIns_ != nullptr) {
    const auto found = standIns_->find(name);
    if (found != standIns_->end()) {
      if (const auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&found->second)) {
        return *bytes ? utf8Text(**bytes, maxBytes) : ReadFailure::missing;
      }
    }
  }
  const auto file = appendingPathComponent(name);
  if (!file) return ReadFailure::missing;
  if (standIns_ != nullptr) return readUtf8Text(*file, maxBytes);
  // Where the file really is: a link's target must lie inside the container's own folder. The
  // file is named from where that folder leads, for the read to find it there without reading
  // back where it leads.
  if (!root_) return ReadFailure::unreadable;
  return readUtf8TextInside(*root_ / std::string(name), *root_, maxBytes);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  std::optional<PropertyList> read;
  const std::optional<PropertyList>* values = &values_;
  if (file_) {
    try {
      if (const auto bytes = readFileBytesInside(*file_, root_, maxBytes_))
        read = parsePropertyList(*bytes);
    } catch (...) {  // an allocation failure reads as an empty suite
      read.reset();
    }
    if (read && !read->isDictionary()) read.reset();
    values = &read;
  }
  if (!*values) return std::nullopt;
  const PropertyList* value = (*values)->find(key);
  if (value == nullptr || value->text() == nullptr) return std::nullopt;
  return *value->text();
}

ExtensionProcess::ExtensionProcess(ProcessOptions options)
    : options_(std::move(options)),
      clock_(options_.clock != nullptr ? options_.clock : &systemClock()),
      zone_(options_.timeZone ? *options_.timeZone : TimeZone::device()) {
  try {
    if (const auto folder = options_.bundle
                                ? options_.bundle
                                : findExtensionBundle(options_.device, options_.extensionBundle))
      bundle_ = Bundle::at(*folder);
    groups_ = readEntitledGroups(bundle_);
  } catch (...) {  // an allocation failure leaves the process without bundle or entitlements
    bundle_ = Bundle();
    groups_.reset();
  }
}

const std::vector<ExtensionProcess::ContainerFolder>& ExtensionProcess::containerFolders() const {
  return containerFolders_.get([&] {
    std::vector<ContainerFolder> found;
    try {
      const fs::path root = options_.device / "Containers" / "Shared" / "AppGroup";
      std::error_code ec;
      fs::directory_iterator it(root, ec), end;
      for (; !ec && it != end; it.increment(ec))
        if (isRealFolder(it->path())) found.push_back({it->path(), std::nullopt, std::nullopt});
      std::sort(found.begin(), found.end(), [](const ContainerFolder& a, const ContainerFolder& b) {
        return a.folder.filename().native() < b.folder.filename().native();
      });
      for (auto& container : found) {
        container.root = resolvedFolder(container.folder);
        container.metadataId = metadataIdentifier(container.root);
      }
    } catch (...) {  // an allocation failure lists no containers
      found.clear();
    }
    return found;
  });
}

std::optional<ContainerLocation> ExtensionProcess::containerURL(std::string_view groupId) const {
  try {
    ContainerLocation location;
    if (options_.containerStandIn) {
      location.standIns_ = &*options_.containerStandIn;
      return location;
    }
    if (!groups_ || std::find(groups_->begin(), groups_->end(), groupId) == groups_->end())
      return std::nullopt;
    if (!isSafePathComponent(groupId)) return location;
    // By metadata first, then by name.
    const auto& folders = containerFolders();
    auto named = std::find_if(folders.begin(), folders.end(),
                              [&](const ContainerFolder& c) { return c.metadataId == groupId; });
    if (named == folders.end())
      named = std::find_if(folders.begin(), folders.end(), [&](const ContainerFolder& c) {
        return c.folder.filename().native() == groupId;
      });
    if (named != folders.end()) {
      location.folder_ = named->folder;
      location.root_ = named->root;
    }
    return location;
  } catch (...) {  // an allocation failure grants nothing
    return std::nullopt;
  }
}

std::optional<UserDefaults> ExtensionProcess::userDefaults(std::string_view suiteName) const {
  try {
    const auto own = bundle_.bundleIdentifier();
    if (suiteName == "NSGlobalDomain" || (own && suiteName == *own)) return std::nullopt;
    if (options_.containerStandIn) return UserDefaults();
    const auto location = containerURL(suiteName);
    if (!location || !location->folder() || !location->root_) return UserDefaults();
    return UserDefaults(
        *location->root_ / "Library" / "Preferences" / (std::string(suiteName) + ".plist"),
        *location->root_, maxDefaultsBytes(options_.maxSnapshotBytes));
  } catch (...) {  // an allocation failure reads as an empty suite
    return UserDefaults();
  }
}

}  // namespace platform
