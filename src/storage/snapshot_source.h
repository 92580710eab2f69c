// Where the snapshot loader finds its text, told step by step for tools that explain a load.
//
// `locateSnapshotText` is the loader's search for its text (`loadWidgetSnapshot` in
// snapshot_loader.h decodes what it finds), telling what each step found: the app group, its
// container, the file it read or why it could not, the shared defaults it fell back to, and the
// text itself. Without a text it gives the loader's answer instead: no app group or no data, or
// bad format for a text over the process's cap (`ProcessOptions::maxSnapshotBytes`), with where
// that text is and how long. It only reads the device.
//
//   const auto source = tazu::locateSnapshotText(process);
//   if (source.text) check(*source.text);           // what the loader would decode
//   else std::puts(source.statusMessage->data());   // `statusNoAppGroup` or `statusNoData`
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/text_file.h"

namespace platform {
class ExtensionProcess;
}

namespace tazu {

enum class SnapshotOrigin {
  none,           // no text: see `statusMessage`
  containerFile,  // "tazu-widget-snapshot.json" in the group's container
  sharedDefaults  // the text under "tazu.widget.snapshot" in the group's shared defaults
};

// A text refused for its length: the loader does not look further (no fallback to the defaults).
struct OverCap {
  SnapshotOrigin origin = SnapshotOrigin::containerFile;  // the file, or the defaults' text
  std::uintmax_t bytes = 0;                               // its length (a file's size)
  std::size_t cap = 0;                                    // the process's cap
};

struct SnapshotSource {
  std::string groupId;                               // the process's app group
  bool hasContainer = false;                         // the platform granted a container
  std::optional<std::filesystem::path> file;         // where the container file is (or would be)
  std::optional<platform::ReadFailure> fileFailure;  // why that file was not used
  // The shared defaults file of the group (Library/Preferences/<group id>.plist in the
  // container); absent when the container has no folder.
  std::optional<std::filesystem::path> defaultsFile;
  SnapshotOrigin origin = SnapshotOrigin::none;
  std::optional<std::string> text;  // the text the loader decodes (no BOM)
  std::optional<std::string_view>
      statusMessage;               // no app group, no data or bad format (too large) without a text
  std::optional<OverCap> overCap;  // set with bad format: the text too long to read
};

// The loader's search for its text. Never throws (running out of memory gives no text and no data).
SnapshotSource locateSnapshotText(const platform::ExtensionProcess& process) noexcept;

}  // namespace tazu
