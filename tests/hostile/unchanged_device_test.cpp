// Nothing changes on the device: `timeline`, `render`, `tree` and `resolve` on a read-only copy
// of the example device load its snapshot and leave every file's contents, mode and
// modification time as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostile/hostile_fixture.h"
#include "support/device.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Takes the write bits off every entry below `root`, then off `root` itself. The other mode bits
// stay, so a file of mode 0644 ends as 0444 and directories can still be entered.
void makeReadOnly(const fs::path& root) {
  constexpr auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // fs::permissions follows symlinks, so a link would pass the change on to its target, which
    // may lie outside the tree.
    if (!it->is_symlink()) fs::permissions(it->path(), write, fs::perm_options::remove);
  }
  // The recursive iterator yields what is below `root`, not `root` itself.
  fs::permissions(root, write, fs::perm_options::remove);
}

TEST(UnchangedDevice, ReadOnlyDeviceLoadsAndStaysByteForByte) {
  const support::DeviceTree example(support::exampleDevice);
  const support::TempDir scratch;  // where the images go
  const fs::path& device = example.root();
  makeReadOnly(device);
  // Taken after the modes change, or the removed write bits would count as a difference at the
  // end.
  const auto before = support::fingerprint(device);
  // With a nearly empty tree the final comparison would prove nothing.
  ASSERT_GT(before.size(), 5u);

  const std::string dir = device.string();
  const std::string now = "2025-03-05T09:00";
  const auto timeline = hostile::runBounded({"timeline", "--device", dir, "--now", now});
  EXPECT_EQ(timeline.exitCode, 0) << timeline.err;
  EXPECT_TRUE(hostile::hasSnapshot(timeline)) << timeline.out.substr(0, 300);

  const auto render =
      hostile::runBounded({"render", "--device", dir, "--now", now, "--color-scheme", "both",
                           "--out", (scratch / "images").string()});
  EXPECT_EQ(render.exitCode, 0) << render.err;
  EXPECT_FALSE(fs::is_empty(scratch / "images"));

  for (const std::string widget : {"TazuCalendarWidget", "TazuPlanSuddenWidget"}) {
    const auto tree = hostile::runBounded(
        {"tree", "--device", dir, "--now", now, "--widget", widget, "--family", "large"});
    EXPECT_EQ(tree.exitCode, 0) << tree.err;
  }
  EXPECT_EQ(hostile::runBounded({"resolve", "--device", dir}).exitCode, 0);

  // A process run as root can write despite the modes, so this comparison, not a failed write, is
  // the proof.
  EXPECT_EQ(support::fingerprint(device), before);
}

}  // namespace
