// Reading a whole file as bytes, as the platform's Data(contentsOf:) does, and where the sandbox
// lets such a read lead.
//
// Rules:
//   - only a regular file is read; a directory, FIFO, socket or device is a failed read, and
//     opening never blocks (O_NONBLOCK);
//   - symbolic links are followed; a dangling link or a loop is a failed read;
//   - at most `maxBytes` are taken in, never the whole file first; a longer file is a failed
//     read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The file's bytes, or absent when it could not be read whole within the cap.
//
//   auto bytes = platform::readFileBytes(bundle / "embedded.mobileprovision", 1 << 20);
std::optional<std::string> readFileBytes(const std::filesystem::path& path,
                                         std::size_t maxBytes) noexcept;

// The sandbox's rule for a file the extension reads from a folder it owns (a container, its
// bundle): where the path really leads, every link on the way followed, must lie inside the
// folder (itself resolved the same way). False when it leads out, to the folder itself, or when
// the folder does not resolve. A path that does not resolve (missing, a dangling link, a loop)
// counts as inside, so that its read fails with its own reason.
//
//   if (platform::resolvesInside(box / "Library/Preferences/g.plist", box)) read(…);
bool resolvesInside(const std::filesystem::path& path,
                    const std::filesystem::path& folder) noexcept;

}  // namespace platform
