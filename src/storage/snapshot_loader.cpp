// The snapshot loader: container file, else shared defaults, then the lenient decoder.
#include "storage/snapshot_loader.h"

#include <variant>

#include "platform/extension_process.h"
#include "platform/text_file.h"
#include "snapshot/decode.h"
#include "storage/app_group.h"

namespace tazu {
namespace {

SnapshotLoad message(std::string_view text) { return {std::nullopt, std::string(text)}; }

}  // namespace

SnapshotLoad loadWidgetSnapshot(const platform::ExtensionProcess& process) noexcept {
  try {
    const std::string& group = appGroupId(process);
    const auto container = process.containerURL(group);
    if (!container) return message(statusNoAppGroup);
    const auto defaults = process.userDefaults(group);
    if (!defaults) return message(statusNoAppGroup);

    std::string text;
    bool fromFile = false;
    if (const auto file = container->appendingPathComponent(snapshotFileName)) {
      auto read = platform::readUtf8Text(*file, maxSnapshotBytes);
      if (auto* contents = std::get_if<std::string>(&read)) {
        text = std::move(*contents);
        fromFile = true;
      } else if (std::get<platform::ReadFailure>(read) == platform::ReadFailure::tooLarge) {
        return message(statusBadFormat);  // a snapshot, but one too large to decode here
      }
    }
    if (!fromFile) {
      auto stored = defaults->string(snapshotDefaultsKey);
      if (!stored) return message(statusNoData);
      if (stored->size() > maxSnapshotBytes) return message(statusBadFormat);
      text = std::move(*stored);
    }
    if (text.empty()) return message(statusNoData);
    if (!fromFile && !platform::isValidUtf8(text)) return message(statusNoData);

    auto decoded = decodeSnapshot(text);
    if (auto* snapshot = std::get_if<WidgetSnapshot>(&decoded)) return {std::move(*snapshot), std::nullopt};
    return message(statusBadFormat);
  } catch (...) {
    // Only an allocation failure gets here, while taking in or decoding a text: the document
    // could not be read as a snapshot.
    return message(statusBadFormat);
  }
}

}  // namespace tazu
