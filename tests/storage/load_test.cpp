// The snapshot loader against device trees: file, shared defaults, the three messages, safety.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/extension_process.h"
#include "platform/foundation/property_list.h"
#include "storage/app_group.h"
#include "storage/snapshot_loader.h"
#include "support/device.h"
#include "support/names.h"

namespace {

namespace fs = std::filesystem;
using platform::PropertyList;

// The setups below read G when a case runs, not while the table of cases is being built.
const std::string G = "group.vn.tazu.tazu";
using support::badFormat;
using support::noAppGroup;
using support::noData;

// A device whose extension is signed for G, with G's container under a UUID folder.
struct Granted {
  support::DeviceTree device;
  fs::path box;
  // Stores no snapshot, so a case with an empty setup is a granted group with nothing in it.
  Granted() {
    device.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));
    device.entitle({G});
    // The folder's name says nothing about the group, so the container has to be found through its
    // metadata.
    box = device.container("0A1B2C3D-0000-4000-8000-000000000001", G);
  }
  // Gives the path without creating anything; the cases decide what, if anything, lies there.
  fs::path file() const { return box / "tazu-widget-snapshot.json"; }
  // const, because the setups receive a const Granted: they change the device tree on disk, not
  // this object.
  void stored(const PropertyList& value,
              platform::PropertyListFormat format = platform::PropertyListFormat::xml) const {
    device.defaults(box, G, "tazu.widget.snapshot", value, format);
  }
};

// A case sets exactly one of `theme` and `message`; the test takes a set `theme` to mean that a
// snapshot is expected.
struct LoadCase {
  const char* name;
  // Runs before the process object is made and before the tree is fingerprinted.
  std::function<void(const Granted&)> setup;
  std::optional<std::string> theme;    // the loaded snapshot's theme, when a snapshot is expected
  std::optional<std::string> message;  // the expected message otherwise
};

const std::vector<LoadCase> loadCases = {
    {"FileIsRead",
     [](const Granted& g) { g.device.write(g.file(), R"({"theme":"file"})"); },
     "file",
     {}},
    {"FileWithByteOrderMarkIsRead",
     [](const Granted& g) { g.device.write(g.file(), "\xEF\xBB\xBF{\"theme\":\"bom\"}"); },
     "bom",
     {}},
    {"FileWinsOverDefaults",
     [](const Granted& g) {
       // The two sources hold different themes, so the theme that comes back tells which one was
       // read.
       g.device.write(g.file(), R"({"theme":"file"})");
       g.stored(PropertyList::makeText(R"({"theme":"defaults"})"));
     },
     "file",
     {}},
    {"MissingFileFallsBackToDefaults",
     [](const Granted& g) { g.stored(PropertyList::makeText(R"({"theme":"defaults"})")); },
     "defaults",
     {}},
    {"BinaryDefaultsAreRead",
     [](const Granted& g) {
       g.stored(PropertyList::makeText(R"({"theme":"binary"})"),
                platform::PropertyListFormat::binary);
     },
     "binary",
     {}},
    {"InvalidUtf8FileFallsBackToDefaults",
     [](const Granted& g) {
       // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. A file that is not
       // valid UTF-8 is passed over like a missing one, not reported as a format error.
       g.device.write(g.file(), "{\"theme\":\"\xC3\x28\"}");
       g.stored(PropertyList::makeText(R"({"theme":"defaults"})"));
     },
     "defaults",
     {}},
    {"DirectoryAtTheFilePathFallsBackToDefaults",
     [](const Granted& g) {
       // Creates a directory under the file's own name, so the path exists but holds no readable
       // text.
       fs::create_directories(g.file());
       g.stored(PropertyList::makeText(R"({"theme":"defaults"})"));
     },
     "defaults",
     {}},
    {"FifoAtTheFilePathFallsBackWithoutBlocking",
     [](const Granted& g) {
       // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a
       // loader that opened it that way would hang the test.
       ASSERT_EQ(::mkfifo(g.file().c_str(), 0600), 0);
       g.stored(PropertyList::makeText(R"({"theme":"defaults"})"));
     },
     "defaults",
     {}},
    {"EmptyFileIsNoDataEvenWithDefaults",
     [](const Granted& g) {
       // An empty file still counts as found: it ends the search with no data, although the
       // defaults hold a good snapshot.
       g.device.write(g.file(), "");
       g.stored(PropertyList::makeText(R"({"theme":"defaults"})"));
     },
     {},
     noData},
    {"NothingStoredIsNoData", [](const Granted&) {}, {}, noData},
    {"EmptyDefaultsTextIsNoData",
     [](const Granted& g) { g.stored(PropertyList::makeText("")); },
     {},
     noData},
    {"DefaultsValueThatIsNotTextIsNoData",
     [](const Granted& g) { g.stored(PropertyList::makeData(R"({"theme":"data"})")); },
     {},
     noData},
    {"DefaultsUnderAnotherKeyAreNoData",
     [](const Granted& g) {
       // Container and suite are the right ones and the value would decode; the key alone differs.
       g.device.defaults(g.box, G, "tazu.widget.other", PropertyList::makeText(R"({"theme":"x"})"));
     },
     {},
     noData},
    {"CorruptDefaultsFileIsNoData",
     [](const Granted& g) {
       // Takes the place of the group's defaults file. It begins like a binary property list, but
       // what follows cannot be parsed, and that must end as no data and not as a format error.
       g.device.write(g.box / "Library" / "Preferences" / (G + ".plist"),
                      "bplist00\x01\x02garbage");
     },
     {},
     noData},
    {"WhiteSpaceOnlyIsAFormatError",
     [](const Granted& g) { g.device.write(g.file(), " \n\t "); },
     {},
     badFormat},
    {"BareNumberIsAFormatError",
     [](const Granted& g) { g.device.write(g.file(), "42"); },
     {},
     badFormat},
    {"BrokenJsonIsAFormatError",
     [](const Granted& g) { g.device.write(g.file(), R"({"theme":)"); },
     {},
     badFormat},
    {"BrokenJsonInDefaultsIsAFormatError",
     [](const Granted& g) { g.stored(PropertyList::makeText("[1,2]")); },
     {},
     badFormat},
    {"MetadataFolderWinsOverTheNamedFolder",
     [](const Granted& g) {
       g.device.write(g.file(), R"({"theme":"metadata"})");
       // Without a group to record, this folder matches by its name alone, while the UUID folder
       // matches by metadata.
       const auto named = g.device.container(G, std::nullopt);
       g.device.write(named / "tazu-widget-snapshot.json", R"({"theme":"named"})");
     },
     "metadata",
     {}},
    {"FirstMetadataFolderInNameOrderWins",
     [](const Granted& g) {
       g.device.write(g.file(), R"({"theme":"second"})");
       // "0000-EARLIER" sorts before "0A1B2C3D-..." because '0' comes before 'A' at the second
       // character. It is created later, so creation order would pick the other folder.
       const auto earlier = g.device.container("0000-EARLIER", G);
       g.device.write(earlier / "tazu-widget-snapshot.json", R"({"theme":"first"})");
     },
     "first",
     {}},
    {"SymlinkedContainerFolderIsNotUsed",
     [](const Granted& g) {
       const auto outside = g.device.root() / "outside";
       g.device.write(outside / "tazu-widget-snapshot.json", R"({"theme":"outside"})");
       // With the real container gone, the link named after the group is the one remaining
       // candidate. Following it would give the theme "outside" in place of no data.
       fs::remove_all(g.box);
       fs::create_directory_symlink(outside, g.device.appGroups() / G);
     },
     {},
     noData},
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

// The fixture holds no state; each case builds its own device tree here.
TEST_P(LoadTest, SnapshotOrMessageAndTheDeviceIsUnchanged) {
  const auto& c = GetParam();
  Granted g;
  c.setup(g);
  // Taken after the setup but before the process object exists, so a change made by constructing
  // it or by loading shows in the comparison at the end.
  const auto before = g.device.fingerprint();
  platform::ExtensionProcess process(support::processOptions(g.device));

  for (int round = 0; round < 2; ++round) {  // nothing is cached between loads
    const auto loaded = tazu::loadWidgetSnapshot(process);
    // Two differing flags mean that exactly one of snapshot and message is set.
    EXPECT_NE(loaded.snapshot.has_value(), loaded.statusMessage.has_value());
    if (c.theme) {
      ASSERT_TRUE(loaded.snapshot) << loaded.statusMessage.value_or("");
      EXPECT_EQ(loaded.snapshot->theme, c.theme);
    } else {
      // If a snapshot came back by mistake, the message is unset and differs from the expected
      // one, so this check catches that too.
      EXPECT_EQ(loaded.statusMessage, c.message);
    }
  }
  EXPECT_EQ(g.device.fingerprint(), before);
}

// caseName turns each case's name into the test's name, which GoogleTest requires to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Devices, LoadTest, ::testing::ValuesIn(loadCases), support::caseName);

TEST(Load, EachLoadReadsTheStorageAfresh) {
  Granted g;
  // The same process object serves both loads, so the second result shows that the first miss was
  // not remembered.
  platform::ExtensionProcess process(support::processOptions(g.device));
  EXPECT_EQ(tazu::loadWidgetSnapshot(process).statusMessage, noData);
  g.device.write(g.file(), R"({"theme":"later"})");
  EXPECT_EQ(tazu::loadWidgetSnapshot(process).snapshot->theme, "later");
}

TEST(Load, WithoutAGrantedGroupEveryLoadIsNoAppGroup) {
  struct Row {
    const char* name;
    std::function<void(const support::DeviceTree&)> setup;
  };
  const std::vector<Row> rows = {
      {"no entitlements",
       [](const support::DeviceTree& d) { d.info(support::infoSpec("vn.tazu.tazu.TazuWidget")); }},
      {"entitled elsewhere",
       [](const support::DeviceTree& d) { d.entitle({"group.someone.else"}); }},
      {"unparsable xcent beats the profile",
       [](const support::DeviceTree& d) {
         // The dictionary is never closed, so this does not parse. The profile written next does
         // grant G, yet the expected result is still no group: a broken xcent is not skipped in
         // favour of the profile.
         d.write(d.bundle() / "archived-expanded-entitlements.xcent", "<plist><dict>");
         support::ProfileSpec desc;
         desc.entitlementsXml = support::entitlementsXml(std::vector<std::string>{G});
         d.profile(support::profileBytes(desc));
       }},
      {"no bundle at all", [](const support::DeviceTree&) {}},
  };
  for (const auto& row : rows) {
    support::DeviceTree device;
    row.setup(device);
    // The container and a valid file are present in every row, so the missing grant is what must
    // stop the load.
    const auto box = device.container("C", G);
    device.write(box / "tazu-widget-snapshot.json", "{}");
    platform::ExtensionProcess process(support::processOptions(device));
    // The identifier is known even without a bundle; knowing it does not amount to being granted
    // it.
    EXPECT_EQ(tazu::appGroupId(process), G) << row.name;
    const auto loaded = tazu::loadWidgetSnapshot(process);
    EXPECT_EQ(loaded.statusMessage, noAppGroup) << row.name;
    EXPECT_FALSE(loaded.snapshot) << row.name;
  }
}

// A group whose suite the platform refuses (the extension's own identifier, the global domain)
// has a container but no shared defaults.
TEST(Load, GroupNamedLikeARefusedSuiteIsNoAppGroup) {
  // The loop variable is a std::string built from each literal, as the calls below combine it with
  // strings and lists.
  for (const std::string group : {"vn.tazu.tazu.TazuWidget", "NSGlobalDomain"}) {
    support::DeviceTree device;
    // The second argument names the group in the extension's info, so this name is used instead of
    // G.
    device.info(support::infoSpec("vn.tazu.tazu.TazuWidget", PropertyList::makeTextArray({group})));
    device.entitle({group});
    device.write(device.container("C", group) / "tazu-widget-snapshot.json", "{}");
    platform::ExtensionProcess process(support::processOptions(device));
    // Without this the load could fail over a different group, and the refusal of the suite would
    // go untested.
    ASSERT_EQ(tazu::appGroupId(process), group);
    EXPECT_EQ(tazu::loadWidgetSnapshot(process).statusMessage, noAppGroup) << group;
  }
}

TEST(SafePathComponent, Table) {
  struct Row {
    std::string name;
    bool safe;
  };
  // Dots are refused only when they make up the whole name, as "." or "..", so "a..b" passes. The
  // last row needs its explicit length of 3: cut at the NUL it would be plain "a".
  const std::vector<Row> rows = {
      {"group.vn.tazu.tazu", true},
      {"..group", true},
      {"a..b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(platform::isSafePathComponent(row.name), row.safe) << row.name;
}

TEST(SnapshotStandIn, FileReadAsTheContainersWithEmptyDefaults) {
  support::DeviceTree device;
  device.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));  // no entitlements at all
  const auto file = device.root() / "elsewhere.json";
  auto options = support::processOptions(device);
  // Makes the optional hold an empty map first; the next line maps the snapshot's file name to a
  // path outside any container.
  options.containerStandIn.emplace();
  options.containerStandIn->emplace("tazu-widget-snapshot.json", file);

  {
    platform::ExtensionProcess process(options);
    // The message is no data and not the one for a missing group, although this device has no
    // entitlements.
    EXPECT_EQ(tazu::loadWidgetSnapshot(process).statusMessage, noData);  // missing file
    // The process object stays the same while the file appears and changes, so each load must read
    // the path again.
    device.write(file, "nope");
    EXPECT_EQ(tazu::loadWidgetSnapshot(process).statusMessage, badFormat);
    device.write(file, R"({"theme":"standin"})");
    EXPECT_EQ(tazu::loadWidgetSnapshot(process).snapshot->theme, "standin");
  }
}

}  // namespace
