// Helpers of the hostile-input tests: the command line run under a deadline with its peak
// memory measured, big files written without holding them in memory, the outcomes, and a device
// whose extension is entitled to one group.
//
//   const auto run = hostile::runBounded({"timeline", "--snapshot", file});
//   EXPECT_FALSE(run.timedOut);
//   EXPECT_LE(run.peakKilobytes, hostile::memoryBudgetKilobytes);
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/device.h"
#include "support/process.h"

namespace hostile {

namespace fs = std::filesystem;

// The real host kills a widget extension at about 30 MB.
inline constexpr long memoryBudgetKilobytes = 30 * 1024;
inline constexpr auto deadline = std::chrono::seconds(support::underSanitizer ? 60 : 10);

// Runs `tazu-widgets ARGS…`, killing it at the deadline.
inline support::Run runBounded(const std::vector<std::string>& args,
                               std::chrono::seconds limit = deadline) {
  return support::run(args, {.deadline = limit});
}

// The status message a `timeline` answer carries, or "" when it carries a snapshot.
inline std::string statusOf(const support::Run& run) {
  constexpr std::string_view key = "\"statusMessage\":\"";
  const auto at = run.out.find(key);
  if (at == std::string::npos) return "";
  const auto end = run.out.find('"', at + key.size());
  return run.out.substr(at + key.size(), end - at - key.size());
}
inline bool hasSnapshot(const support::Run& run) {
  return run.out.find("\"snapshot\":{") != std::string::npos;
}

// Writes head, `unit` repeated `count` times, and tail, through a buffer.
inline void writeRepeated(const fs::path& path, std::string_view head, std::string_view unit,
                          std::size_t count, std::string_view tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  std::string block;
  const std::size_t perBlock =
      std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(1, unit.size()));
  for (std::size_t i = 0; i < perBlock; ++i) block += unit;
  std::size_t left = count;
  while (left >= perBlock) {
    out << block;
    left -= perBlock;
  }
  for (std::size_t i = 0; i < left; ++i) out << unit;
  out << tail;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
  writeRepeated(path, bytes, "", 0, "");
}

// The app group of `EntitledDevice`.
inline const std::string appGroup = "group.vn.tazu.tazu";

// A device whose extension is entitled to `appGroup`, with that group's container under a UUID
// folder and nothing in it yet.
struct EntitledDevice {
  support::DeviceTree tree;
  fs::path box;
  EntitledDevice() {
    tree.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));
    tree.entitle({appGroup});
    box = tree.container("6F2A1C3E-8B4D-4E7A-9C15-2D3B4A5F6E70", appGroup);
  }
  // Where the group's shared defaults are kept in the container.
  fs::path defaultsFile() const { return box / "Library" / "Preferences" / (appGroup + ".plist"); }
};

}  // namespace hostile
