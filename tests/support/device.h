// Device folders built in a temporary directory, for tests that resolve and load against them.
//
//   test::DeviceTree device;
//   device.info(test::infoSpec("vn.tazu.tazu.TazuWidget"));
//   device.entitle({"group.vn.tazu.tazu"});
//   auto box = device.container("6F2A…", "group.vn.tazu.tazu");
//   device.write(box / "tazu-widget-snapshot.json", "{}");
//   platform::ExtensionProcess process(test::processOptions(device));
#pragma once

#include <cstdlib>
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

namespace test {

namespace fs = std::filesystem;

// A signing profile: an XML property list between envelope bytes, written by hand so a test
// controls every marker.
struct ProfileSpec {
  std::string head = "0\x82\x1f\x4a\x06\x09*\x86H\x86\xf7\r\x01\x07\x02";  // CMS-looking bytes
  bool xmlDeclaration = true;
  std::string teamIdentifierXml;   // the value element after <key>TeamIdentifier</key>, or none
  std::string entitlementsXml;     // the value element after <key>Entitlements</key>, or none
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
  std::string xml = "<dict><key>application-identifier</key><string>T.vn.tazu.tazu.TazuWidget</string>";
  if (team) xml += "<key>com.apple.developer.team-identifier</key><string>" + *team + "</string>";
  if (groups) xml += "<key>com.apple.security.application-groups</key>" + textArrayXml(*groups);
  return xml + "</dict>";
}

inline std::string profileBytes(const ProfileSpec& desc) {
  std::string bytes = desc.head;
  if (desc.xmlDeclaration) bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  bytes += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  bytes += "<plist version=\"1.0\"><dict><key>AppIDName</key><string>Tazu</string>";
  if (!desc.teamIdentifierXml.empty()) bytes += "<key>TeamIdentifier</key>" + desc.teamIdentifierXml;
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

class DeviceTree {
 public:
  DeviceTree() {
    std::string pattern = (fs::temp_directory_path() / "tazu-device-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;
  ~DeviceTree() {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  const fs::path& root() const { return root_; }
  fs::path bundle() const { return root_ / "TazuWidget.appex"; }
  fs::path appGroups() const { return root_ / "Containers" / "Shared" / "AppGroup"; }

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
    if (desc.bundleId) dict.set("CFBundleIdentifier", platform::PropertyList::makeText(*desc.bundleId));
    if (desc.altAppGroups) dict.set("ALTAppGroups", *desc.altAppGroups);
    writePlist(bundle() / "Info.plist", dict, desc.format);
  }
  void profile(const std::string& bytes) const { write(bundle() / "embedded.mobileprovision", bytes); }
  // The archived entitlements, granting `groups`.
  void entitle(const std::vector<std::string>& groups) const {
    auto dict = platform::PropertyList::makeDictionary();
    dict.set("com.apple.security.application-groups", platform::PropertyList::makeTextArray(groups));
    writePlist(bundle() / "archived-expanded-entitlements.xcent", dict);
  }
  // A container folder under AppGroup/, with metadata naming `metadataId` when given.
  fs::path container(const std::string& folder, const std::optional<std::string>& metadataId) const {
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

  // Every path under the root with its type, size, contents and modification time: equal
  // fingerprints mean nothing was created, changed or removed.
  std::map<std::string, std::string> fingerprint() const {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const auto status = it->symlink_status();
      std::string facts = std::to_string(static_cast<int>(status.type()));
      if (status.type() == fs::file_type::regular) {
        facts.append(":").append(platform::readFileBytes(it->path(), std::size_t{1} << 30).value_or("?"));
        facts.append(":").append(std::to_string(fs::last_write_time(it->path()).time_since_epoch().count()));
      }
      seen[fs::relative(it->path(), root_).string()] = facts;
    }
    return seen;
  }

 private:
  fs::path root_;
};

// Options for a process on `device`, with B replaced when `base` is given.
inline platform::ProcessOptions processOptions(const DeviceTree& device,
                                               std::optional<std::string> base = std::nullopt) {
  platform::ProcessOptions options;
  options.device = device.root();
  options.baseBundleId = std::move(base);
  options.timeZone = platform::TimeZone::utc();
  return options;
}

}  // namespace test
