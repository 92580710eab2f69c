// Reading a whole file as bytes, as the platform's Data(contentsOf:) does.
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
std::optional<std::string> readFileBytes(const std::filesystem::path& path, std::size_t maxBytes) noexcept;

}  // namespace platform
