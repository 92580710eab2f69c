// The snapshot loader: container file, else shared defaults, then the lenient decoder.
#include "storage/snapshot_loader.h"

#include <variant>

#include "snapshot/decode.h"
#include "storage/snapshot_source.h"

namespace tazu {
namespace {

SnapshotLoad message(std::string_view text) { return {std::nullopt, std::string(text)}; }

}  // namespace

SnapshotLoad loadWidgetSnapshot(const platform::ExtensionProcess& process) noexcept {
  try {
    auto source = locateSnapshotText(process);
    if (!source.text) return message(source.statusMessage.value_or(statusNoData));
    auto decoded = decodeSnapshot(*source.text);
    if (auto* snapshot = std::get_if<WidgetSnapshot>(&decoded))
      return {std::move(*snapshot), std::nullopt};
    return message(statusBadFormat);
  } catch (...) {
    // Only an allocation failure gets here, while decoding a text: the document could not be
    // read as a snapshot.
    return message(statusBadFormat);
  }
}

}  // namespace tazu
