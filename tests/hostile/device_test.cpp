// Hostile devices: what sits at the snapshot's path, damaged profiles and defaults, metadata and
// group identifiers written to mislead. Every load ends in its documented outcome within a
// second, and leaves the device as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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
using namespace std::string_literals;

const std::string& G = hostile::appGroup;

// A device whose extension is entitled to G, with G's container and, on request, shared defaults
// holding a snapshot whose theme is "defaults".
struct Device : hostile::EntitledDevice {
  fs::path file() const { return box / "tazu-widget-snapshot.json"; }
  void storeDefaults(
      platform::PropertyListFormat format = platform::PropertyListFormat::xml) const {
    tree.defaults(box, G, "tazu.widget.snapshot", PropertyList::makeText(R"({"theme":"defaults"})"),
                  format);
  }
};

struct Outcome {
  std::optional<std::string> theme;    // the snapshot's theme, when one loads
  std::optional<std::string> message;  // else the status message
};

Outcome load(const Device& device) {
  platform::ExtensionProcess process(support::processOptions(device.tree));
  auto loaded = tazu::loadWidgetSnapshot(process);
  if (loaded.snapshot)
    return {std::string{loaded.snapshot->theme.value_or("(none)")}, std::nullopt};
  return {std::nullopt, loaded.statusMessage};
}

struct DeviceCase {
  std::string name;
  std::function<void(const Device&)> setup;
  Outcome expected;
};

// A binary property list of one dictionary from text keys to texts or lists of texts, written
// by hand so that texts may hold any byte (libplist's writer stops at NUL).
std::string binaryPlist(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& entries, bool listValues) {
  std::vector<std::string> objects(1);
  auto text = [&](const std::string& s) {
    std::string object(1, static_cast<char>(0x5F));
    object += static_cast<char>(0x10);
    object += static_cast<char>(s.size());
    object += s;
    objects.push_back(object);
    return static_cast<char>(objects.size() - 1);
  };
  std::string keys, values;
  for (const auto& [key, items] : entries) {
    keys += text(key);
    if (listValues) {
      std::string array(1, static_cast<char>(0xA0 | items.size()));
      for (const auto& item : items) array += text(item);
      objects.push_back(array);
      values += static_cast<char>(objects.size() - 1);
    } else {
      values += text(items.front());
    }
  }
  objects[0] = static_cast<char>(0xD0 | entries.size()) + keys + values;
  std::string out = "bplist00";
  std::string table;
  for (const auto& object : objects) {
    table += static_cast<char>(out.size());
    out += object;
  }
  const auto tableOffset = out.size();
  out += table;
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = static_cast<char>(objects.size());
  trailer[31] = static_cast<char>(tableOffset);
  return out + trailer;
}

const std::string planted = R"({"theme":"planted"})";

const std::vector<DeviceCase> deviceCases = {
    // What sits at the snapshot's path: nothing to read there, so the shared defaults.
    {"DirectoryAtThePath",
     [](const Device& d) {
       fs::create_directories(d.file());
       d.storeDefaults();
     },
     {"defaults", {}}},
    {"FifoAtThePathDoesNotBlock",
     [](const Device& d) {
       ASSERT_EQ(::mkfifo(d.file().c_str(), 0644), 0);
       d.storeDefaults();
     },
     {"defaults", {}}},
    {"FifoAtThePathWithoutDefaults",
     [](const Device& d) { ASSERT_EQ(::mkfifo(d.file().c_str(), 0644), 0); },
     {{}, support::noData}},
    {"DanglingSymlink",
     [](const Device& d) {
       fs::create_symlink(d.box / "gone.json", d.file());
       d.storeDefaults();
     },
     {"defaults", {}}},
    {"SymlinkLoop",
     [](const Device& d) {
       fs::create_symlink(d.box / "b.json", d.file());
       fs::create_symlink(d.file(), d.box / "b.json");
     },
     {{}, support::noData}},
    // The sandbox: a link may lead to another file of the container, never out of it.
    {"SymlinkOutOfTheContainerIsNotRead",
     [](const Device& d) {
       d.tree.write(d.tree.root() / "outside.json", planted);
       fs::create_symlink(d.tree.root() / "outside.json", d.file());
       d.storeDefaults();
     },
     {"defaults", {}}},
    {"SymlinkWithinTheContainerIsRead",
     [](const Device& d) {
       d.tree.write(d.box / "Library" / "published.json", R"({"theme":"linked"})");
       fs::create_symlink(fs::path("Library") / "published.json", d.file());
       d.storeDefaults();
     },
     {"linked", {}}},
    {"CharacterDeviceAtThePath",
     [](const Device& d) {
       fs::create_symlink("/dev/zero", d.file());  // would never end if it were read
       d.storeDefaults();
     },
     {"defaults", {}}},
    {"InvalidUtf8MidFileFallsBackToDefaults",
     [](const Device& d) {
       d.tree.write(d.file(),
                    "{\"theme\":\"a\xF5\x80\x80\x80"
                    "b\"}");
       d.storeDefaults();
     },
     {"defaults", {}}},
    // Shared defaults that are damaged: an empty suite.
    {"TruncatedBinaryDefaults",
     [](const Device& d) {
       d.storeDefaults(platform::PropertyListFormat::binary);
       fs::resize_file(d.defaultsFile(), fs::file_size(d.defaultsFile()) - 9);
     },
     {{}, support::noData}},
    {"CorruptBinaryDefaultsOffsetTable",
     [](const Device& d) {
       d.storeDefaults(platform::PropertyListFormat::binary);
       std::string bytes = platform::readFileBytes(d.defaultsFile(), 1 << 20).value();
       for (std::size_t i = bytes.size() - 40; i < bytes.size() - 32; ++i) bytes[i] = '\xFF';
       d.tree.write(d.defaultsFile(), bytes);
     },
     {{}, support::noData}},
    {"DefaultsLongerThanTheCapIsAFormatError",
     [](const Device& d) {
       d.tree.defaults(d.box, G, "tazu.widget.snapshot",
                       PropertyList::makeText(R"({"theme":")" +
                                              std::string(tazu::maxSnapshotBytes, 'x') + R"("})"));
     },
     {{}, support::badFormat}},
    // Two containers' metadata name the same group: the first folder in byte order is its.
    {"MetadataNamingTheGroupTwice",
     [](const Device& d) {
       d.tree.write(d.file(), R"({"theme":"second"})");
       d.tree.write(d.tree.container("0000-FIRST", G) / "tazu-widget-snapshot.json",
                    R"({"theme":"first"})");
       d.tree.write(d.tree.container("ZZZZ-THIRD", G) / "tazu-widget-snapshot.json",
                    R"({"theme":"third"})");
     },
     {"first", {}}},
};

class HostileDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(HostileDevice, EndsInItsOutcomeAndChangesNothing) {
  Device device;
  GetParam().setup(device);
  const auto before = support::fingerprint(device.tree.root());
  const auto start = std::chrono::steady_clock::now();
  const Outcome got = load(device);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(support::underSanitizer ? 10 : 1));
  EXPECT_EQ(got.theme, GetParam().expected.theme) << got.message.value_or("");
  EXPECT_EQ(got.message, GetParam().expected.message);
  EXPECT_EQ(support::fingerprint(device.tree.root()), before);
}

INSTANTIATE_TEST_SUITE_P(Devices, HostileDevice, ::testing::ValuesIn(deviceCases),
                         support::caseName);

// A profile of 100 MB is not read (it is over the profile cap), so it contributes nothing; the
// same profile within the cap is what makes its group win. The file is sparse, so that the test
// stays fast: only its size matters.
TEST(HostileProfile, HundredMegabytesContributesNothing) {
  for (const bool huge : {false, true}) {
    Device device;
    const std::string group = "group.vn.tazu.tazu.PROFILE";
    device.tree.entitle({group, G});
    device.tree.write(device.file(), R"({"theme":"default group"})");
    device.tree.write(device.tree.container("P", group) / "tazu-widget-snapshot.json",
                      R"({"theme":"profile group"})");
    support::ProfileSpec desc;
    desc.entitlementsXml = support::entitlementsXml(std::vector<std::string>{group});
    device.tree.profile(support::profileBytes(desc));
    const fs::path profile = device.tree.bundle() / "embedded.mobileprovision";
    if (huge) fs::resize_file(profile, std::uintmax_t{100} << 20);

    const auto start = std::chrono::steady_clock::now();
    const Outcome got = load(device);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(got.theme, huge ? "default group" : "profile group");
  }
}

struct GroupIdCase {
  std::string name;
  std::string id;
};

// Group identifiers that try to leave AppGroup/: ".", "..", "/" and "../" as the entitlement
// lists them, and a NUL, which must not cut the identifier short into a folder's name.
const std::vector<GroupIdCase> groupIdCases = {
    {"Dot", "."},
    {"DotDot", ".."},
    {"Parent", "../escape"},
    {"ParentShared", "../Shared"},
    {"ParentsBackIntoAppGroup", "../../../Containers/Shared/AppGroup/planted"},
    {"DownAndUp", "a/../../escape"},
    {"ParentOfTheDefault", "group.vn.tazu.tazu/../planted"},
    {"Absolute", "/tmp"},
    {"TrailingSlash", "escape/"},
    {"Nul", "group.vn\0planted"s},
};

class HostileGroupId : public ::testing::TestWithParam<GroupIdCase> {};

// Each is granted and so wins over G, but names no folder: nothing planted around the
// containers is read, whatever a container's metadata or the folders around say.
TEST_P(HostileGroupId, NeverReachesOutsideTheContainers) {
  const std::string& hostileId = GetParam().id;
  Device device;
  // Written by hand, so that an identifier may hold any byte.
  device.tree.write(device.tree.bundle() / "archived-expanded-entitlements.xcent",
                    binaryPlist({{"com.apple.security.application-groups", {hostileId, G}}}, true));
  device.tree.write(
      device.tree.bundle() / "Info.plist",
      binaryPlist({{"ALTAppGroups", {hostileId}}, {"CFBundleIdentifier", {"x"}}}, true));
  const fs::path shared = device.tree.root() / "Containers" / "Shared";
  for (const fs::path& folder :
       {device.tree.appGroups() / "planted", device.tree.appGroups() / "group.vn",
        shared / "escape", shared, device.tree.appGroups()})
    device.tree.write(folder / "tazu-widget-snapshot.json", planted);
  // A container whose metadata names the identifier, with a snapshot and shared defaults (the
  // suite's file named by the identifier as far as a path can hold it, inside the container).
  const auto named = device.tree.container("M", hostileId);
  device.tree.write(named / "tazu-widget-snapshot.json", planted);
  auto suite = PropertyList::makeDictionary();
  suite.set("tazu.widget.snapshot", PropertyList::makeText(planted));
  device.tree.writePlist(
      named / "Library" / "Preferences" / fs::path(hostileId + ".plist").relative_path(), suite);
  device.tree.write(device.file(), R"({"theme":"granted default"})");

  platform::ExtensionProcess process(support::processOptions(device.tree));
  ASSERT_EQ(tazu::appGroupId(process), hostileId);
  const auto location = process.containerURL(hostileId);
  ASSERT_TRUE(location);
  EXPECT_FALSE(location->folder());
  const auto loaded = tazu::loadWidgetSnapshot(process);
  EXPECT_EQ(loaded.statusMessage, support::noData);
}

INSTANTIATE_TEST_SUITE_P(GroupIds, HostileGroupId, ::testing::ValuesIn(groupIdCases),
                         support::caseName);

// Run `body` as an unprivileged user when this process is root (as in CI, where permission bits
// do not stop root). Returns its exit status, or absent when no user could be taken.
std::optional<int> unprivileged(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
      ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == 100) return std::nullopt;
  return WEXITSTATUS(status);
}

TEST(HostilePermissions, UnreadableFileFallsBackToTheDefaults) {
  Device device;
  device.tree.write(device.file(), R"({"theme":"file"})");
  device.storeDefaults();
  // Everything readable by all, except the snapshot file.
  fs::permissions(device.tree.root(),
                  fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions(device.file(), fs::perms::none);
  const auto status = unprivileged([&] {
    const Outcome got = load(device);
    return got.theme == "defaults" ? 0 : got.theme == "file" ? 2 : 1;
  });
  if (!status) GTEST_SKIP() << "running as root and no unprivileged user (65534) could be taken";
  EXPECT_NE(*status, 2) << "an unreadable file was read";
  EXPECT_EQ(*status, 0);
}

}  // namespace

namespace {

// The shared defaults are capped as the file is: a defaults file as large as its cap, of the
// densest nodes, and the costliest snapshot text just under the text cap, each stay within the
// host's memory budget when the command line loads them.
TEST(HostileDefaults, AtTheirCapsWithinTheMemoryBudget) {
  const std::string head = R"({"plans":{"week":{"rows":[)", tail = "{}]}}}";
  std::string rows = head;
  for (std::size_t i = 0; i < (tazu::maxSnapshotBytes - head.size() - tail.size()) / 3; ++i)
    rows += "{},";
  rows += tail;
  ASSERT_LE(rows.size(), tazu::maxSnapshotBytes);

  struct Case {
    std::string name;
    std::function<void(const Device&)> write;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"CostliestSnapshotInXmlDefaults",
       [&](const Device& d) {
         d.tree.defaults(d.box, G, "tazu.widget.snapshot", PropertyList::makeText(rows));
       },
       true},
      {"CostliestSnapshotInBinaryDefaults",
       [&](const Device& d) {
         d.tree.defaults(d.box, G, "tazu.widget.snapshot", PropertyList::makeText(rows),
                         platform::PropertyListFormat::binary);
       },
       true},
      {"DefaultsOfTinyNodesAtTheFileCap",
       [&](const Device& d) {
         std::string xml =
             R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>x</key><array>)";
         while (xml.size() < 2 * tazu::maxSnapshotBytes + 60'000) xml += "<true/>";
         d.tree.write(d.defaultsFile(), xml + "</array></dict></plist>");
       },
       false},
  };
  for (const auto& c : cases) {
    Device device;
    c.write(device);
    const auto run = hostile::runBounded({"timeline", "--device", device.tree.root().string()});
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(hostile::hasSnapshot(run), c.loads) << c.name << ": " << run.out.substr(0, 200);
    if (!c.loads) {
      EXPECT_EQ(hostile::statusOf(run), support::noData) << c.name;
    }
    if (!support::underSanitizer) {
      EXPECT_LE(run.peakKilobytes, hostile::memoryBudgetKilobytes) << c.name;
    }
  }
}

}  // namespace
