// The loader's search for the snapshot text, with what each step found.
#include "storage/snapshot_source.h"

#include <system_error>
#include <variant>

#include "platform/foundation/extension_process.h"
#include "storage/app_group.h"
#include "storage/snapshot_loader.h"

namespace tazu {

// Fills one `SnapshotSource` on the way down the search, so an early return still tells what the
// earlier steps found. The group identifier comes first because the container, the defaults suite
// and the defaults file name all depend on it. The defaults' text is consulted only when reading
// the container file fails for a reason other than size. The result holds either a text or a
// status message, never both.
SnapshotSource locateSnapshotText(const platform::ExtensionProcess& process) noexcept {
  SnapshotSource source;
  try {
    source.groupId = appGroupId(process);
    const auto container = process.containerURL(source.groupId);
    if (!container) {
      source.statusMessage = statusNoAppGroup;
      return source;
    }
    source.hasContainer = true;
    if (container->folder()) {
      source.defaultsFile =
          *container->folder() / "Library" / "Preferences" / (source.groupId + ".plist");
    }
    // The suite is required even when the file alone would do: without it the search ends before
    // the file is read.
    const auto defaults = process.userDefaults(source.groupId);
    if (!defaults) {
      source.statusMessage = statusNoAppGroup;
      return source;
    }

    source.file = container->appendingPathComponent(snapshotFileName);
    auto read = container->readText(snapshotFileName, process.maxSnapshotBytes());
    if (auto* contents = std::get_if<std::string>(&read)) {
      source.origin = SnapshotOrigin::containerFile;
      source.text = std::move(*contents);
    } else {
      source.fileFailure = std::get<platform::ReadFailure>(read);
      if (source.fileFailure == platform::ReadFailure::tooLarge) {
        // A snapshot, but one too large to decode within the host's memory: no fallback.
        source.statusMessage = statusBadFormat;
        std::error_code error;
        // On failure this overload returns the largest `uintmax_t` instead of throwing, so 0 is
        // recorded in its place.
        const auto size = source.file ? std::filesystem::file_size(*source.file, error) : 0;
        source.overCap =
            OverCap{SnapshotOrigin::containerFile, error ? 0 : size, process.maxSnapshotBytes()};
        return source;
      }
    }
    if (!source.text) {
      auto stored = defaults->string(snapshotDefaultsKey);
      // Validity is tested before length, so an overlong text that is not UTF-8 is no data, not
      // bad format.
      if (!stored || !platform::isValidUtf8(*stored)) {
        source.statusMessage = statusNoData;
        return source;
      }
      if (stored->size() > process.maxSnapshotBytes()) {
        source.statusMessage = statusBadFormat;
        source.overCap =
            OverCap{SnapshotOrigin::sharedDefaults, stored->size(), process.maxSnapshotBytes()};
        return source;
      }
      source.origin = SnapshotOrigin::sharedDefaults;
      source.text = std::move(*stored);
    }
    // `origin` is kept, so it still tells where the empty text was.
    if (source.text->empty()) {
      source.text.reset();
      source.statusMessage = statusNoData;
    }
    return source;
  } catch (...) {
    source.origin = SnapshotOrigin::none;
    source.text.reset();
    source.overCap.reset();
    source.statusMessage = statusNoData;
    return source;
  }
}

}  // namespace tazu
