// Hostile property lists in every place the extension reads one — Info.plist, the archived
// entitlements, the signing profile's payload, a container's metadata, the shared defaults — and
// a device crowded with junk containers. Each row is run through `timeline`, `resolve`, `check`
// and `render` (one widget, as the host asks for it): none may crash, each ends within a second
// and 30 MB, the source contributes nothing (the row's outcome), and the device is unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/extension_process.h"
#include "storage/snapshot_loader.h"
#include "support/device.h"
#include "support/names.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string uuid = "6F2A1C3E-8B4D-4E7A-9C15-2D3B4A5F6E70";
const std::string G = "group.vn.tazu.tazu";

// What the example device loads when the source contributes nothing.
enum class Outcome { snapshot, noAppGroup, noData };

// A place the extension reads a property list from, in a copy of the example device.
struct Source {
  std::string name;
  fs::path file;    // relative to the device
  std::size_t cap;  // the most bytes read
  Outcome withoutIt;
  std::string envelope = "";  // bytes around the list (the profile's CMS envelope)
};

const std::string container = "Containers/Shared/AppGroup/" + uuid;
const std::vector<Source> sources = {
    {"InfoPlist", "TazuWidget.appex/Info.plist", platform::maxInfoPlistBytes, Outcome::snapshot},
    {"Entitlements", "TazuWidget.appex/archived-expanded-entitlements.xcent",
     platform::maxEntitlementsBytes, Outcome::noAppGroup},
    {"Profile", "TazuWidget.appex/embedded.mobileprovision", platform::defaultMaxPropertyListBytes,
     Outcome::snapshot, "0\x82\x1f\x4a\x06\x09*\x86H\x86\xf7\r\x01\x07\x02"},
    {"Metadata", container + "/.com.apple.mobile_container_manager.metadata.plist",
     platform::maxContainerMetadataBytes, Outcome::noData},
    // With the snapshot file removed, so that the defaults are what a load reads.
    {"Defaults", container + "/Library/Preferences/" + G + ".plist",
     2 * tazu::maxSnapshotBytes + (64 << 10), Outcome::noData},
};

// A list written as head, `unit` repeated, tail.
struct Shape {
  std::string name;
  std::string head, unit, tail;
};

// Entities defined in an internal subset, each ten of the one before: a billion "a" if expanded.
std::string entityExpansion() {
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e0 \"aaaaaaaaaa\">";
  for (int i = 1; i < 9; ++i) {
    xml += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) xml += "&e" + std::to_string(i - 1) + ";";
    xml += "\">";
  }
  return xml + "]><plist><dict><key>k</key><string>&e8;</string></dict>";
}

// Each shape fills its source up to the cap (less 64 bytes for the envelope).
const std::vector<Shape> shapes = {
    {"NestedArrays", "<plist>", "<array>", "</plist>"},
    {"NestedDictionaries", "<plist>", "<dict><key>k</key>", "</plist>"},
    {"FlatTrues", "<plist><array>", "<true/>", "</array></plist>"},
    {"ManyKeys", "<plist><dict>", "<key>k</key><string/>", "</dict></plist>"},
    {"OneLongText", "<plist><dict><key>k</key><string>", "&amp;", "</string></dict></plist>"},
    {"EntityExpansion", entityExpansion(), "", "</plist>"},
    {"UnclosedComment", "<plist><!--", "-", "</plist>"},
};

struct Row {
  std::string name;
  const Source* source;
  std::function<void(const fs::path& file)> write;
  std::size_t extraFolders = 0;  // junk containers beside the real one
  std::function<void(const fs::path& file)> writeJunk;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// `shape` sized to `bytes` in all, between `envelope` bytes.
std::function<void(const fs::path&)> filled(const Shape& shape, std::size_t bytes,
                                            const std::string& envelope) {
  return [=](const fs::path& file) {
    const std::size_t fixed = 2 * envelope.size() + shape.head.size() + shape.tail.size();
    const std::size_t count =
        shape.unit.empty() || bytes <= fixed ? 0 : (bytes - fixed) / shape.unit.size();
    hostile::writeRepeated(file, envelope + shape.head, shape.unit, count, shape.tail + envelope);
  };
}

// `unit` repeated `count` times after `head`, between `envelope` bytes; `tail` closes the list.
std::function<void(const fs::path&)> repeated(std::string head, std::string unit, std::size_t count,
                                              std::string tail, const std::string& envelope) {
  return [=](const fs::path& file) {
    hostile::writeRepeated(file, envelope + head, unit, count, tail + envelope);
  };
}

std::vector<Row> rows() {
  std::vector<Row> all;
  for (const auto& source : sources) {
    // Every shape just under the source's cap, where it is read and parsed.
    for (const auto& shape : shapes)
      all.push_back({source.name + shape.name + "AtTheCap",
                     &source,
                     filled(shape, source.cap - 64, source.envelope),
                     0,
                     {}});
    // Just over it (by one unit at least): refused from its size, never read.
    all.push_back({source.name + "OverTheCap",
                   &source,
                   filled(shapes[2], source.cap + 8, source.envelope),
                   0,
                   {}});
  }
  const Source& info = sources[0];
  const Source& xcent = sources[1];
  const Source& profile = sources[2];
  const Source& metadata = sources[3];
  // The audit's inputs: 200,000 nested <array> (3 MB) crashed every command; 590,000 <true/>
  // (4 MB) took 130 MB, and 1 MiB of them as metadata 39 MB.
  for (const Source* source : {&info, &xcent, &profile}) {
    all.push_back({source->name + "Audit200000NestedArrays",
                   source,
                   repeated("<plist>", "<array>", 200'000, "</plist>", source->envelope),
                   0,
                   {}});
    all.push_back(
        {source->name + "Audit590000Trues",
         source,
         repeated("<plist><array>", "<true/>", 590'000, "</array></plist>", source->envelope),
         0,
         {}});
  }
  all.push_back(
      {"MetadataAuditMegabyteOfTrues",
       &metadata,
       repeated("<plist><array>", "<true/>", (std::size_t{1} << 20) / 7, "</array></plist>", ""),
       0,
       {}});
  // 40 more containers, their metadata 1 MiB of junk each (12.8 s per timeline when each query
  // reread them), or each as much dense XML as its cap lets be parsed: the real container is
  // still found, each metadata read once.
  const auto keep = [](const fs::path&) {};
  all.push_back(
      {"FortyJunkContainersOfAMegabyte", &metadata, keep, 40,
       repeated("<plist><array>", "<true/>", (std::size_t{1} << 20) / 7, "</array></plist>", "")});
  all.push_back({"FortyJunkContainersAtTheMetadataCap", &metadata, keep, 40,
                 filled(shapes[2], platform::maxContainerMetadataBytes - 64, "")});
  return all;
}

// Checks the bounds, and records the figures in the test report (--gtest_output=xml).
bool expectBounded(const support::Run& run, const std::string& what) {
  ::testing::Test::RecordProperty(what + "_peak_kB", std::to_string(run.peakKilobytes));
  ::testing::Test::RecordProperty(
      what + "_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(run.elapsed).count()));
  EXPECT_FALSE(run.timedOut) << what;
  EXPECT_LT(run.exitCode, 128) << what << " died: " << run.err;
  EXPECT_LT(run.elapsed, std::chrono::seconds(support::underSanitizer ? 10 : 1)) << what;
  if (!support::underSanitizer) {
    EXPECT_LE(run.peakKilobytes, hostile::memoryBudgetKilobytes) << what;
  }
  return !run.timedOut && run.exitCode < 128;
}

class HostilePropertyLists : public ::testing::TestWithParam<Row> {};

TEST_P(HostilePropertyLists, ContributeNothingWithinTheBudget) {
  const Row& row = GetParam();
  support::TempDir scratch;
  const fs::path device = scratch / "device";
  fs::copy(TAZU_SOURCE_DIR "/examples/device", device, fs::copy_options::recursive);
  const Source& source = *row.source;
  if (source.name == "Defaults") fs::remove(device / container / "tazu-widget-snapshot.json");
  row.write(device / source.file);
  for (std::size_t i = 0; i < row.extraFolders; ++i) {
    // Named to sort both before and after the real container.
    const fs::path folder =
        device / "Containers/Shared/AppGroup" / ((i % 2 ? "0000-" : "ZZZZ-") + std::to_string(i));
    fs::create_directories(folder);
    row.writeJunk(folder / ".com.apple.mobile_container_manager.metadata.plist");
  }
  const auto before = support::fingerprint(device);

  const std::string dir = device.string();
  const std::vector<std::string> now = {"--device",         dir,           "--now",
                                        "2025-03-05T09:00", "--time-zone", "Asia/Ho_Chi_Minh"};
  const auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = now;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };

  const Outcome expected = row.extraFolders > 0 ? Outcome::snapshot : source.withoutIt;
  const auto timeline = hostile::runBounded(with({"timeline"}));
  if (expectBounded(timeline, "timeline")) {
    EXPECT_EQ(timeline.exitCode, 0) << timeline.err;
    switch (expected) {
      case Outcome::snapshot:
        EXPECT_TRUE(hostile::hasSnapshot(timeline)) << timeline.out.substr(0, 300);
        break;
      case Outcome::noAppGroup: EXPECT_EQ(hostile::statusOf(timeline), support::noAppGroup); break;
      case Outcome::noData: EXPECT_EQ(hostile::statusOf(timeline), support::noData); break;
    }
  }
  const auto resolve = hostile::runBounded(with({"resolve"}));
  if (expectBounded(resolve, "resolve")) {
    EXPECT_EQ(resolve.exitCode, 0) << resolve.err;
    EXPECT_NE(resolve.out.find("\"appGroupId\":\"" + G + "\""), std::string::npos) << resolve.out;
  }
  // check answers 0 for the example's snapshot (no findings that day), 3 for a status message:
  // nothing the widgets can use.
  const auto check = hostile::runBounded(with({"check"}));
  if (expectBounded(check, "check")) {
    EXPECT_EQ(check.exitCode, expected == Outcome::snapshot ? 0 : 3) << check.out;
  }
  const auto render =
      hostile::runBounded(with({"render", "--widget", "TazuCalendarWidget", "--family", "large",
                                "--out", (scratch / "out").string()}));
  if (expectBounded(render, "render")) {
    EXPECT_EQ(render.exitCode, 0) << render.err;
  }

  EXPECT_EQ(support::fingerprint(device), before);
}

INSTANTIATE_TEST_SUITE_P(Sources, HostilePropertyLists, ::testing::ValuesIn(rows()),
                         support::caseName);

}  // namespace
