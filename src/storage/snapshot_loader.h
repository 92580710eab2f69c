// Loading the snapshot from the app group's shared storage (WidgetSnapshot.load()).
//
// In order:
//   1. the process's app group (resolved now when this is the first load, see app_group.h);
//   2. no container for it: `statusNoAppGroup`;
//   3. no shared defaults suite for it: `statusNoAppGroup`;
//   4. the text of "tazu-widget-snapshot.json" in the container, read as UTF-8 (only a regular
//      file; a missing, unreadable or non-UTF-8 file fails the read); on failure the text
//      under the shared defaults key "tazu.widget.snapshot"; when that is absent or not text:
//      `statusNoData`. A text longer than the process's cap (`maxSnapshotBytes` unless the process
//      sets another), in the file or in the defaults, is `statusBadFormat`: it could not be decoded
//      within the host's memory budget, so it is refused before it is read whole (the file) or
//      decoded (the defaults);
//   5. an empty text: `statusNoData` (an empty file does not fall back to the defaults);
//   6. defaults text that is not valid UTF-8: `statusNoData`;
//   7. a text that does not decode (snapshot/decode.h): `statusBadFormat`;
//   8. otherwise the snapshot.
// Exactly one of the pair is present. Nothing is cached: every load reads and decodes afresh.
// Loads may run on several threads at once. The device is only read.
//
//   auto [snapshot, message] = tazu::loadWidgetSnapshot(process);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/text_file.h"
#include "snapshot/snapshot.h"

namespace platform {
class ExtensionProcess;
}

namespace tazu {

inline constexpr std::string_view snapshotFileName = "tazu-widget-snapshot.json";
inline constexpr std::string_view snapshotDefaultsKey = "tazu.widget.snapshot";
// The longest snapshot text decoded by default (the build setting TAZU_MAX_SNAPSHOT_BYTES, see
// platform/foundation/text_file.h for how it was chosen); a process may set another.
inline const std::size_t& maxSnapshotBytes = platform::defaultMaxTextBytes;

// No shared container or no shared defaults for the group.
inline constexpr std::string_view statusNoAppGroup =
    "Chưa có quyền App Group (khi ký bằng iLoader/SideStore cần bật giữ Extension & App Group)";
// No snapshot text, or an empty one.
inline constexpr std::string_view statusNoData = "Mở app Tazu để cập nhật dữ liệu";
// A text that is not a decodable snapshot.
inline constexpr std::string_view statusBadFormat = "Lỗi định dạng dữ liệu đồng bộ";

struct SnapshotLoad {
  std::optional<WidgetSnapshot> snapshot;
  std::optional<std::string> statusMessage;
};

// WidgetSnapshot.load() for one process. Never fails and never throws.
SnapshotLoad loadWidgetSnapshot(const platform::ExtensionProcess& process) noexcept;

}  // namespace tazu
