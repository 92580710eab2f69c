// Whole-file byte reads that never block and never take in more than their cap; the real-path
// rule for reads inside a folder, checked on the descriptor that is read.
#include "platform/foundation/data_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace platform {
namespace detail {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool liesInside(const std::filesystem::path& target, const std::filesystem::path& root) {
  const auto [rootEnd, targetAt] =
      std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return rootEnd == root.end() && targetAt != target.end();
}

std::optional<std::filesystem::path> pathBeneath(const std::filesystem::path& path,
                                                 const std::filesystem::path& folder) {
  const auto [folderEnd, rest] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  if (folderEnd != folder.end() || rest == path.end()) return std::nullopt;
  std::filesystem::path relative;
  for (auto part = rest; part != path.end(); ++part) {
    if (*part == "..") return std::nullopt;
    if (!part->empty() && *part != ".") relative /= *part;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

}  // namespace detail

namespace {

using detail::FileDescriptor;
using detail::OpenFailure;
using detail::OpenFile;

OpenFailure failureFromErrno(int error) noexcept {
  return error == ENOENT || error == ENOTDIR ? OpenFailure::missing : OpenFailure::unreadable;
}

std::string procPath(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return link;
}

// Where the open descriptor `fd` leads, as the kernel names the file it opened; none without
// /proc, or when the file went in the meantime.
std::optional<std::filesystem::path> pathOf(int fd) {
  const std::string link = procPath(fd);
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      // An absolute path, unless the file went (" (deleted)" is appended then).
      if (!target.empty() && target.front() == '/' && !target.ends_with(" (deleted)"))
        return std::filesystem::path{std::move(target)};
      return std::nullopt;
    }
    if (target.size() >= (std::size_t{1} << 16)) return std::nullopt;
    target.resize(2 * target.size());
  }
}

// The path opened without being read: it neither blocks nor opens a device or FIFO.
FileDescriptor openPath(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor{fd};
}

// Where `path` really leads, every link on the way followed; none when it does not resolve. The
// kernel names the file it opened (two calls and a close, where resolving the path a component at
// a time reads every component as a link); std::filesystem::canonical where it cannot.
std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  const FileDescriptor fd = openPath(path);
  if (fd.get() < 0) return std::nullopt;
  if (auto named = pathOf(fd.get())) return named;
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The file behind the O_PATH descriptor `at`, opened for reading: through /proc, the very file
// checked; without /proc by its path again, kept only when it is still that file.
std::variant<OpenFile, OpenFailure> reopen(const FileDescriptor& at, const struct stat& checked,
                                           const std::filesystem::path& path, bool viaProc) {
  FileDescriptor fd;
  do {
    fd = FileDescriptor{::open(viaProc ? procPath(at.get()).c_str() : path.c_str(), readFlags)};
  } while (fd.get() < 0 && errno == EINTR);
  if (fd.get() < 0) return failureFromErrno(errno);
  const auto size = [](const struct stat& s) {
    return static_cast<std::uint64_t>(s.st_size > 0 ? s.st_size : 0);
  };
  if (viaProc) return OpenFile{std::move(fd), size(checked)};  // the same file, by its descriptor
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return OpenFailure::unreadable;
  if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino)
    return OpenFailure::unreadable;  // the path now leads elsewhere
  return OpenFile{std::move(fd), size(info)};
}

// `relative` opened with `flags` from the folder `at`, resolved by the kernel without ever
// leaving that folder: it refuses (EXDEV) a link that is absolute or climbs out of it.
FileDescriptor openBeneath(int at, const std::filesystem::path& relative, int flags) {
  struct open_how how {};
  how.flags = static_cast<decltype(how.flags)>(static_cast<unsigned int>(flags));
  how.resolve = RESOLVE_BENEATH;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, at, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor{static_cast<int>(fd)};
}

// The regular file `path` names, when it is written as `root` followed by a path that the kernel
// resolves without leaving `root`: then it lies inside, and where it leads needs no reading back.
// The file is opened without reading first, as by its path, then opened for reading the same way
// and kept only when that is the same file. None for every other case (a path written
// otherwise, a link out of `root` or an absolute one, no such file, not a regular file, a kernel
// without openat2), for the check by where the file leads to decide alone.
std::optional<OpenFile> openRegularBeneath(const std::filesystem::path& path,
                                           const std::filesystem::path& root) {
  const auto relative = detail::pathBeneath(path, root);
  if (!relative) return std::nullopt;
  FileDescriptor folder;
  do {
    folder = FileDescriptor{::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  } while (folder.get() < 0 && errno == EINTR);
  if (folder.get() < 0) return std::nullopt;
  const FileDescriptor at = openBeneath(folder.get(), *relative, O_PATH | O_CLOEXEC);
  struct stat checked {};
  if (at.get() < 0 || ::fstat(at.get(), &checked) != 0 || !S_ISREG(checked.st_mode))
    return std::nullopt;
  FileDescriptor fd = openBeneath(folder.get(), *relative, readFlags);
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || info.st_dev != checked.st_dev ||
      info.st_ino != checked.st_ino)
    return std::nullopt;
  return OpenFile{std::move(fd), static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0)};
}

// The bytes of an open regular file, at most `maxBytes`.
std::optional<std::string> readAll(int fd, std::uint64_t hinted, std::size_t maxBytes) {
  if (hinted > maxBytes) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(hinted));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    if (n > maxBytes - bytes.size()) return std::nullopt;  // grew past the cap while reading
    bytes.append(buffer, n);
  }
  return bytes;
}

}  // namespace

namespace detail {

std::variant<OpenFile, OpenFailure> openInside(const std::filesystem::path& path,
                                               const std::filesystem::path& root) noexcept {
  try {
    if (auto beneath = openRegularBeneath(path, root)) return std::move(*beneath);
    const FileDescriptor at = openPath(path);
    if (at.get() < 0) return failureFromErrno(errno);
    struct stat checked {};
    if (::fstat(at.get(), &checked) != 0) return OpenFailure::unreadable;
    auto target = pathOf(at.get());
    const bool viaProc = target.has_value();
    if (!viaProc) {
      std::error_code error;
      target = std::filesystem::canonical(path, error);
      if (error) return OpenFailure::unreadable;
    }
    if (!liesInside(*target, root)) return OpenFailure::outside;
    if (!S_ISREG(checked.st_mode)) return OpenFailure::notRegular;
    return reopen(at, checked, path, viaProc);
  } catch (...) {  // allocation failure: not read
    return OpenFailure::unreadable;
  }
}

}  // namespace detail

std::optional<std::string> readFileBytes(const std::filesystem::path& path,
                                         std::size_t maxBytes) noexcept {
  try {
    // O_NONBLOCK keeps a FIFO from blocking the open; fstat then rejects it.
    const FileDescriptor fd(::open(path.c_str(), readFlags));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return readAll(fd.get(), static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0),
                   maxBytes);
  } catch (...) {  // allocation failure: the read fails
    return std::nullopt;
  }
}

std::optional<std::string> readFileBytesInside(const std::filesystem::path& path,
                                               const std::filesystem::path& root,
                                               std::size_t maxBytes) noexcept {
  try {
    auto opened = detail::openInside(path, root);
    auto* file = std::get_if<OpenFile>(&opened);
    if (file == nullptr) return std::nullopt;
    return readAll(file->fd.get(), file->sizeHint, maxBytes);
  } catch (...) {  // allocation failure: the read fails
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> resolvedFolder(const std::filesystem::path& folder) noexcept {
  try {
    return realPath(folder);
  } catch (...) {  // allocation failure: nothing resolves
    return std::nullopt;
  }
}

}  // namespace platform
