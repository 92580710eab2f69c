// The snapshot loader on a stand-in container whose file is text held in memory (the preview
// page's editor): read by the rules of a file, with no shared defaults behind it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/extension_process.h"
#include "storage/snapshot_loader.h"
#include "storage/snapshot_source.h"
#include "support/device.h"
#include "support/names.h"

namespace {

using support::badFormat;
using support::noData;

struct Row {
  const char* name;
  std::string bytes;
  std::size_t cap;
  std::optional<std::string> theme;  // the snapshot's theme, when it loads
  std::string message;               // the status message otherwise
};

TEST(SnapshotStandInText, ReadAsAFileOfTheContainerWouldBe) {
  support::DeviceTree device;
  device.info(
      support::infoSpec("vn.tazu.tazu.TazuWidget"));  // no entitlements: every group granted
  const std::string doc = R"({"theme":"dark"})";
  const std::vector<Row> rows = {
      {"a snapshot", doc, 1000, "dark", ""},
      {"one BOM is stripped", "\xEF\xBB\xBF" + doc, 1000, "dark", ""},
      {"exactly the cap", doc, doc.size(), "dark", ""},
      {"over the cap is a format error", doc, doc.size() - 1, std::nullopt, badFormat},
      {"empty", "", 1000, std::nullopt, noData},
      // An unreadable file falls back to the shared defaults, which are empty here.
      {"not UTF-8", "{\"theme\":\"\xFF\"}", 1000, std::nullopt, noData},
      {"not a snapshot", "[]", 1000, std::nullopt, badFormat},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto options = support::processOptions(device);
    options.maxSnapshotBytes = row.cap;
    options.containerStandIn.emplace();
    options.containerStandIn->emplace(std::string(tazu::snapshotFileName),
                                      std::make_shared<const std::string>(row.bytes));
    const platform::ExtensionProcess process(std::move(options));
    const auto loaded = tazu::loadWidgetSnapshot(process);
    if (row.theme) {
      ASSERT_TRUE(loaded.snapshot.has_value()) << loaded.statusMessage.value_or("");
      EXPECT_EQ(loaded.snapshot->theme, row.theme);
    } else {
      EXPECT_EQ(loaded.statusMessage, row.message);
    }
    // The search names no file: the text has no place on disk.
    const auto source = tazu::locateSnapshotText(process);
    EXPECT_FALSE(source.file.has_value());
    EXPECT_FALSE(source.defaultsFile.has_value());
  }
}

}  // namespace
