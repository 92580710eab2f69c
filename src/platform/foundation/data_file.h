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
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// The file's bytes, or absent when it could not be read whole within the cap.
//
//   auto bytes = platform::readFileBytes(bundle / "embedded.mobileprovision", 1 << 20);
std::optional<std::string> readFileBytes(const std::filesystem::path& path,
                                         std::size_t maxBytes) noexcept;

// The sandbox's rule for a file the extension reads from a folder it owns (a container, its
// bundle): where the path really leads, every link on the way followed, must lie inside the
// folder, itself resolved the same way, and not be the folder itself.

// Where `folder` (or any path) really leads, every link on the way followed: what the reads below
// check a file against, resolved once for all the files read from that folder. Absent when it
// does not resolve (missing, a dangling link, a loop).
//
//   platform::resolvedFolder("examples/device/TazuWidget.appex")  // "/work/…/TazuWidget.appex"
std::optional<std::filesystem::path> resolvedFolder(const std::filesystem::path& folder) noexcept;

// readFileBytes of a file in the folder whose resolvedFolder is `root`, by the sandbox's rule:
// absent also when the file leads out of that folder (or to it). The file checked is the file
// read: the path is opened without reading (O_PATH), which neither blocks nor touches a device,
// checked where that descriptor leads, and only then reopened for reading through the
// descriptor, so a link swapped in after the check is never followed. A path written as `root`
// and more (`root / name`, as the folders' own reads name their files) is first opened from
// `root` by the kernel's rule that resolving it never leaves `root` (openat2 RESOLVE_BENEATH):
// a regular file found so lies inside, and is read without reading back where it leads; only a
// path that rule refuses (a link that is absolute or leads out) or finds nothing readable at is
// checked by where it leads.
//
//   const auto root = platform::resolvedFolder(box);
//   auto bytes = root ? platform::readFileBytesInside(box / "x.plist", *root, 1 << 16) : nullopt;
std::optional<std::string> readFileBytesInside(const std::filesystem::path& path,
                                               const std::filesystem::path& root,
                                               std::size_t maxBytes) noexcept;

namespace detail {

// An open file descriptor, closed when dropped.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

enum class OpenFailure {
  missing,     // no such file, or a dangling link
  notRegular,  // a directory, FIFO, socket or device
  unreadable,  // permission denied, a link loop, an I/O error
  outside,     // it leads out of the folder, or to the folder itself
};

struct OpenFile {
  FileDescriptor fd;        // open for reading, O_NONBLOCK
  std::uint64_t sizeHint;  // st_size when it was opened
};

// The regular file at `path` opened for reading, as readFileBytesInside opens it: only when it
// leads inside `root` (a resolvedFolder).
std::variant<OpenFile, OpenFailure> openInside(const std::filesystem::path& path,
                                               const std::filesystem::path& root) noexcept;

// Whether the real path `target` lies strictly inside the real path `root`.
bool liesInside(const std::filesystem::path& target, const std::filesystem::path& root);

// What follows `folder` in `path`, when `path` is written as `folder` and more with no ".." of
// its own ("a/./b" for "a/b"); none otherwise.
//
//   detail::pathBeneath("box/Library/x.plist", "box")  // "Library/x.plist"
std::optional<std::filesystem::path> pathBeneath(const std::filesystem::path& path,
                                                 const std::filesystem::path& folder);

}  // namespace detail
}  // namespace platform
