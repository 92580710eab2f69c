// Device folders in a temporary directory, built by hand or copied from examples/device, for
// tests that resolve and load against them, and their fingerprints.
//
//   support::DeviceTree device;
//   device.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));
//   device.entitle({"group.vn.tazu.tazu"});
//   auto box = device.container("6F2A…", "group.vn.tazu.tazu");
//   device.write(box / "tazu-widget-snapshot.json", "{}");
//   platform::ExtensionProcess process(support::processOptions(device));
//
//   const support::DeviceTree example(support::exampleDevice);
//   const auto before = example.fingerprint();
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/data_file.h"
#include "platform/foundation/extension_process.h"
#include "platform/foundation/property_list.h"
#include "support/temp_dir.h"

namespace support {

namespace fs = std::filesystem;

// A signing profile: an XML property list between envelope bytes, written by hand so a test
// controls every marker.
struct ProfileSpec {
  std::string head = "0\x82\x1f\x4a\x06\x09*\x86H\x86\xf7\r\x01\x07\x02";  // CMS-looking bytes
  bool xmlDeclaration = true;
  std::string teamIdentifierXml;  // the value element after <key>TeamIdentifier</key>, or none
  std::string entitlementsXml;    // the value element after <key>Entitlements</key>, or none
  bool closePlist = true;
  std::string tail = "\xa0\x82\x0e/0\x82\x06\x32";
};

inline std::string textArrayXml(const std::vector<std::string>& items) {
  std::string xml = "<array>";
  for (const auto& item : items) xml += "<string>" + item + "</string>";
  return xml + "</array>";
}

// <dict> with application groups (when given) and a team identifier (when given).
inline std::string entitlementsXml(const std::optional<std::vector<std::string>>& groups,
                                   const std::optional<std::string>& team = std::nullopt) {
  std::string xml =
      "<dict><key>application-identifier</key><string>T.vn.tazu.tazu.TazuWidget</string>";
  if (team) xml += "<key>com.apple.developer.team-identifier</key><string>" + *team + "</string>";
  if (groups) xml += "<key>com.apple.security.application-groups</key>" + textArrayXml(*groups);
  return xml + "</dict>";
}

inline std::string profileBytes(const ProfileSpec& desc) {
  std::string bytes = desc.head;
  if (desc.xmlDeclaration) bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  bytes +=
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  bytes += "<plist version=\"1.0\"><dict><key>AppIDName</key><string>Tazu</string>";
  if (!desc.teamIdentifierXml.empty())
    bytes += "<key>TeamIdentifier</key>" + desc.teamIdentifierXml;
  if (!desc.entitlementsXml.empty()) bytes += "<key>Entitlements</key>" + desc.entitlementsXml;
  bytes += "<key>Version</key><integer>1</integer></dict>";
  if (desc.closePlist) bytes += "</plist>";
  return bytes + desc.tail;
}

struct InfoSpec {
  std::optional<std::string> bundleId;
  std::optional<platform::PropertyList> altAppGroups;
  platform::PropertyListFormat format = platform::PropertyListFormat::xml;
};

inline InfoSpec infoSpec(std::optional<std::string> bundleId,
                         std::optional<platform::PropertyList> altAppGroups = std::nullopt,
                         platform::PropertyListFormat format = platform::PropertyListFormat::xml) {
  InfoSpec desc;
  desc.bundleId = std::move(bundleId);
  desc.altAppGroups = std::move(altAppGroups);
  desc.format = format;
  return desc;
}

// Every path under `root`, never following links, with its type, mode, size, modification time
// (nanoseconds), link target and contents: equal fingerprints mean nothing was created,
// changed or removed.
inline std::map<std::string, std::string> fingerprint(const fs::path& root) {
  std::map<std::string, std::string> seen;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path path = pending.back();
    pending.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      seen[path.string()] = "unreadable";
      continue;
    }
    std::string facts = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                        std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
    std::error_code ec;
    if (S_ISLNK(info.st_mode)) {
      facts += " -> " + fs::read_symlink(path, ec).string();
    } else if (S_ISREG(info.st_mode)) {
      facts += " " + platform::readFileBytes(path, std::size_t{1} << 30).value_or("(unreadable)");
    } else if (S_ISDIR(info.st_mode)) {
      for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        pending.push_back(it->path());
    }
    seen[fs::relative(path, root, ec).string()] = facts;
  }
  return seen;
}

// Asks DeviceTree for a copy of examples/device.
inline constexpr struct ExampleDevice {
} exampleDevice{};

// The names a device tree gives the extension's bundle, as the extension itself names it.
inline const platform::ExtensionBundleName extensionBundle{"TazuWidget.appex", ".TazuWidget"};

class DeviceTree {
 public:
  DeviceTree() = default;  // an empty device
  explicit DeviceTree(ExampleDevice) {
    fs::copy(fs::path(TAZU_SOURCE_DIR) / "examples" / "device", root(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  const fs::path& root() const { return dir_.path(); }
  fs::path bundle() const { return root() / extensionBundle.folder; }
  fs::path appGroups() const { return root() / "Containers" / "Shared" / "AppGroup"; }
  // The first container folder under AppGroup/ in name order (the example device has one).
  fs::path firstContainer() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(appGroups())) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders.empty() ? fs::path() : folders.front();
  }

  void write(const fs::path& path, const std::string& bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void writePlist(const fs::path& path, const platform::PropertyList& list,
                  platform::PropertyListFormat format = platform::PropertyListFormat::xml) const {
    write(path, platform::writePropertyList(list, format));
  }

  // The bundle's Info.plist.
  void info(const InfoSpec& desc) const {
    auto dict = platform::PropertyList::makeDictionary();
    dict.set("CFBundleName", platform::PropertyList::makeText("TazuWidget"));
    if (desc.bundleId)
      dict.set("CFBundleIdentifier", platform::PropertyList::makeText(*desc.bundleId));
    if (desc.altAppGroups) dict.set("ALTAppGroups", *desc.altAppGroups);
    writePlist(bundle() / "Info.plist", dict, desc.format);
  }
  void profile(const std::string& bytes) const {
    write(bundle() / "embedded.mobileprovision", bytes);
  }
  // The archived entitlements, granting `groups`.
  void entitle(const std::vector<std::string>& groups) const {
    auto dict = platform::PropertyList::makeDictionary();
    dict.set("com.apple.security.application-groups",
             platform::PropertyList::makeTextArray(groups));
    writePlist(bundle() / "archived-expanded-entitlements.xcent", dict);
  }
  // A container folder under AppGroup/, with metadata naming `metadataId` when given.
  fs::path container(const std::string& folder,
                     const std::optional<std::string>& metadataId) const {
    const fs::path path = appGroups() / folder;
    fs::create_directories(path);
    if (metadataId) {
      auto dict = platform::PropertyList::makeDictionary();
      dict.set("MCMMetadataIdentifier", platform::PropertyList::makeText(*metadataId));
      dict.set("MCMMetadataContentClass", platform::PropertyList::makeInteger(7));
      writePlist(path / ".com.apple.mobile_container_manager.metadata.plist", dict,
                 platform::PropertyListFormat::binary);
    }
    return path;
  }
  // The group's shared defaults in a container, holding `key` → `value`.
  void defaults(const fs::path& container, const std::string& group, const std::string& key,
                const platform::PropertyList& value,
                platform::PropertyListFormat format = platform::PropertyListFormat::xml) const {
    auto dict = platform::PropertyList::makeDictionary();
    dict.set(key, value);
    writePlist(container / "Library" / "Preferences" / (group + ".plist"), dict, format);
  }

  // The fingerprint of the whole device (support::fingerprint).
  std::map<std::string, std::string> fingerprint() const { return support::fingerprint(root()); }

 private:
  TempDir dir_;
};

// Options for a process on `device`, with B replaced when `base` is given.
inline platform::ProcessOptions processOptions(const DeviceTree& device,
                                               std::optional<std::string> base = std::nullopt) {
  platform::ProcessOptions options;
  options.device = device.root();
  options.extensionBundle = extensionBundle;
  options.baseBundleId = std::move(base);
  options.timeZone = platform::TimeZone::utc();
  return options;
}

}  // namespace support
