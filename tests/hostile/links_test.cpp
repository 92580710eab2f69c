// Links on a device, against the sandbox's rule: a file read from a container or from the bundle
// must lie inside it where its links lead; the device's own structure (its AppGroup/ path, the
// .appex it names) may be links. Each row loads in-process and leaves the device as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "platform/foundation/extension_process.h"
#include "platform/foundation/property_list.h"
#include "storage/app_group.h"
#include "storage/snapshot_loader.h"
#include "support/device.h"
#include "support/names.h"

namespace {

namespace fs = std::filesystem;
using platform::PropertyList;

const std::string& G = hostile::appGroup;
const std::string planted = R"({"theme":"planted"})";

// A device whose extension is entitled to G, with G's container under a UUID folder and no
// snapshot file: what a row plants decides what loads.
struct Device : hostile::EntitledDevice {
  fs::path outside() const { return tree.root() / "outside"; }
  fs::path preferences() const { return box / "Library" / "Preferences"; }
  // A defaults file holding a snapshot whose theme is `theme`, at `path`.
  void defaultsAt(const fs::path& path, const std::string& theme) const {
    auto dict = PropertyList::makeDictionary();
    dict.set("tazu.widget.snapshot", PropertyList::makeText(R"({"theme":")" + theme + R"("})"));
    tree.writePlist(path, dict);
  }
  // A metadata plist naming `group`, at `path`.
  void metadataAt(const fs::path& path, const std::string& group) const {
    auto dict = PropertyList::makeDictionary();
    dict.set("MCMMetadataIdentifier", PropertyList::makeText(group));
    tree.writePlist(path, dict);
  }
  fs::path metadataFile() const {
    return box / ".com.apple.mobile_container_manager.metadata.plist";
  }
};

struct Outcome {
  std::string group;                   // the resolved app group
  std::optional<std::string> theme;    // the snapshot's theme, when one loads
  std::optional<std::string> message;  // else the status message
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.group << " / " << o.theme.value_or("-") << " / " << o.message.value_or("-");
}

Outcome load(const Device& device) {
  platform::ExtensionProcess process(support::processOptions(device.tree));
  const auto loaded = tazu::loadWidgetSnapshot(process);
  Outcome got{tazu::appGroupId(process), std::nullopt, loaded.statusMessage};
  if (loaded.snapshot) got.theme = std::string{loaded.snapshot->theme.value_or("(none)")};
  return got;
}

struct LinkCase {
  std::string name;
  std::function<void(const Device&)> setup;
  Outcome expected;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const std::string other = "group.vn.tazu.tazu.other";

const std::vector<LinkCase> linkCases = {
    // The shared defaults, with no snapshot file: a link out of the container is an empty suite.
    {"DefaultsFileLinkedOutIsNotRead",
     [](const Device& d) {
       d.defaultsAt(d.outside() / "stolen.plist", "stolen");
       fs::create_directories(d.preferences());
       fs::create_symlink(d.outside() / "stolen.plist", d.defaultsFile());
     },
     {G, {}, support::noData}},
    {"LibraryLinkedOutIsNotRead",
     [](const Device& d) {
       d.defaultsAt(d.outside() / "Library" / "Preferences" / (G + ".plist"), "stolen");
       fs::create_directory_symlink(d.outside() / "Library", d.box / "Library");
     },
     {G, {}, support::noData}},
    {"PreferencesLinkedOutIsNotRead",
     [](const Device& d) {
       d.defaultsAt(d.outside() / (G + ".plist"), "stolen");
       fs::create_directories(d.box / "Library");
       fs::create_directory_symlink(d.outside(), d.preferences());
     },
     {G, {}, support::noData}},
    {"DefaultsFileLinkedWithinIsRead",
     [](const Device& d) {
       d.defaultsAt(d.box / "Library" / "published.plist", "linked");
       fs::create_directories(d.preferences());
       fs::create_symlink(fs::path("..") / "published.plist", d.defaultsFile());
     },
     {G, "linked", {}}},
    {"LibraryLinkedWithinIsRead",
     [](const Device& d) {
       d.defaultsAt(d.box / "Shared" / "Preferences" / (G + ".plist"), "linked");
       fs::create_directory_symlink("Shared", d.box / "Library");
     },
     {G, "linked", {}}},
    // The metadata: a plist that leads out of its folder names no group.
    {"MetadataLinkedOutNamesNothing",
     [](const Device& d) {
       fs::remove(d.metadataFile());
       d.metadataAt(d.outside() / "metadata.plist", G);
       fs::create_symlink(d.outside() / "metadata.plist", d.metadataFile());
       d.defaultsAt(d.defaultsFile(), "container");
     },
     {G, {}, support::noData}},
    {"MetadataLinkedWithinIsRead",
     [](const Device& d) {
       fs::remove(d.metadataFile());
       d.metadataAt(d.box / "Library" / "metadata.plist", G);
       fs::create_symlink(fs::path("Library") / "metadata.plist", d.metadataFile());
       d.defaultsAt(d.defaultsFile(), "container");
     },
     {G, "container", {}}},
    // The bundle: Info.plist, the profile and the entitlements are read only inside it.
    {"InfoPlistLinkedOutIsNotRead",
     [](const Device& d) {
       // The outside Info.plist would add `other` as the first candidate.
       d.tree.entitle({G, other});
       d.tree.write(d.tree.container("OTHER", other) / "tazu-widget-snapshot.json", planted);
       d.tree.writePlist(d.outside() / "Info.plist", [] {
         auto info = PropertyList::makeDictionary();
         info.set("ALTAppGroups", PropertyList::makeTextArray({other}));
         return info;
       }());
       fs::remove(d.tree.bundle() / "Info.plist");
       fs::create_symlink(d.outside() / "Info.plist", d.tree.bundle() / "Info.plist");
       d.defaultsAt(d.defaultsFile(), "container");
     },
     {G, "container", {}}},
    {"InfoPlistLinkedWithinIsRead",
     [](const Device& d) {
       d.tree.entitle({G, other});
       d.tree.write(d.tree.container("OTHER", other) / "tazu-widget-snapshot.json",
                    R"({"theme":"other"})");
       auto info = PropertyList::makeDictionary();
       info.set("ALTAppGroups", PropertyList::makeTextArray({other}));
       d.tree.writePlist(d.tree.bundle() / "Base.lproj" / "Info.plist", info);
       fs::remove(d.tree.bundle() / "Info.plist");
       fs::create_symlink(fs::path("Base.lproj") / "Info.plist", d.tree.bundle() / "Info.plist");
     },
     {other, "other", {}}},
    {"EntitlementsLinkedOutAreNotRead",
     [](const Device& d) {
       // Read, the outside entitlements would grant only `other`; unread, the profile grants G.
       const fs::path xcent = d.tree.bundle() / "archived-expanded-entitlements.xcent";
       auto grants = PropertyList::makeDictionary();
       grants.set("com.apple.security.application-groups", PropertyList::makeTextArray({other}));
       d.tree.writePlist(d.outside() / "stolen.xcent", grants);
       fs::remove(xcent);
       fs::create_symlink(d.outside() / "stolen.xcent", xcent);
       support::ProfileSpec desc;
       desc.entitlementsXml = support::entitlementsXml(std::vector<std::string>{G});
       d.tree.profile(support::profileBytes(desc));
       d.defaultsAt(d.defaultsFile(), "container");
     },
     {G, "container", {}}},
    {"ProfileLinkedOutIsNotRead",
     [](const Device& d) {
       // The outside profile would make `other` the first candidate and grant it.
       fs::remove(d.tree.bundle() / "archived-expanded-entitlements.xcent");
       d.tree.write(d.tree.container("OTHER", other) / "tazu-widget-snapshot.json", planted);
       support::ProfileSpec desc;
       desc.entitlementsXml = support::entitlementsXml(std::vector<std::string>{other, G});
       d.tree.write(d.outside() / "embedded.mobileprovision", support::profileBytes(desc));
       fs::create_symlink(d.outside() / "embedded.mobileprovision",
                          d.tree.bundle() / "embedded.mobileprovision");
     },
     {G, {}, support::noAppGroup}},
    // The device's own structure: links there are followed.
    {"BundleFolderThatIsALinkIsFollowed",
     [](const Device& d) {
       fs::rename(d.tree.bundle(), d.outside());
       fs::create_directory_symlink(d.outside(), d.tree.bundle());
       d.defaultsAt(d.defaultsFile(), "container");
     },
     {G, "container", {}}},
    {"AppGroupFolderThatIsALinkIsFollowed",
     [](const Device& d) {
       d.defaultsAt(d.defaultsFile(), "container");
       fs::rename(d.tree.appGroups(), d.outside());
       fs::create_directory_symlink(d.outside(), d.tree.appGroups());
     },
     {G, "container", {}}},
};

class HostileLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(HostileLinks, FollowTheSandboxRuleAndChangeNothing) {
  Device device;
  fs::create_directories(device.outside());
  GetParam().setup(device);
  const auto before = support::fingerprint(device.tree.root());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(load(device), GetParam().expected);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(support::underSanitizer ? 10 : 1));
  EXPECT_EQ(support::fingerprint(device.tree.root()), before);
}

INSTANTIATE_TEST_SUITE_P(Devices, HostileLinks, ::testing::ValuesIn(linkCases), support::caseName);

// The containers' metadata is read once per process: what a later query answers is what the
// first one read, even when the device changes in between.
TEST(ContainerMetadata, ReadOncePerProcess) {
  Device device;
  platform::ExtensionProcess process(support::processOptions(device.tree));
  const auto first = process.containerURL(G);
  ASSERT_TRUE(first && first->folder());
  EXPECT_EQ(*first->folder(), device.box);
  fs::remove(device.metadataFile());
  const auto later = process.containerURL(G);
  ASSERT_TRUE(later && later->folder());
  EXPECT_EQ(*later->folder(), device.box);
  // A new process reads the device afresh.
  platform::ExtensionProcess fresh(support::processOptions(device.tree));
  ASSERT_TRUE(fresh.containerURL(G));
  EXPECT_FALSE(fresh.containerURL(G)->folder());
}

}  // namespace
