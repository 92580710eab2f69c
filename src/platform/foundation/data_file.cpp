// Whole-file byte reads that never block and never take in more than their cap; the real-path
// rule for reads inside a folder.
#include "platform/foundation/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace platform {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Where `path` really leads, every link on the way followed; none when it does not resolve. The
// kernel names the file it opened (two calls and a close, where resolving the path a component at
// a time reads every component as a link); std::filesystem::canonical where it cannot.
std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  const FileDescriptor fd{::open(path.c_str(), O_PATH | O_CLOEXEC)};
  if (fd.get() < 0) return std::nullopt;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd.get());
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link, target.data(), target.size());
    if (n < 0) break;  // no /proc: resolved below
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      // An absolute path, unless the file went in the meantime (" (deleted)" is appended then).
      if (!target.empty() && target.front() == '/' && !target.ends_with(" (deleted)")) {
        return std::filesystem::path{std::move(target)};
      }
      break;
    }
    if (target.size() >= (std::size_t{1} << 16)) break;
    target.resize(2 * target.size());
  }
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

}  // namespace

std::optional<std::string> readFileBytes(const std::filesystem::path& path,
                                         std::size_t maxBytes) noexcept {
  try {
    // O_NONBLOCK keeps a FIFO from blocking the open; fstat then rejects it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    std::string bytes;
    const auto hinted = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : std::size_t{0};
    if (hinted > maxBytes) return std::nullopt;
    bytes.reserve(hinted);
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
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
  } catch (...) {  // allocation failure: the read fails
    return std::nullopt;
  }
}

bool resolvesInside(const std::filesystem::path& path,
                    const std::filesystem::path& folder) noexcept {
  try {
    const auto target = realPath(path);
    if (!target) return true;
    const auto root = realPath(folder);
    if (!root) return false;
    const auto [rootEnd, targetAt] =
        std::mismatch(root->begin(), root->end(), target->begin(), target->end());
    return rootEnd == root->end() && targetAt != target->end();
  } catch (...) {  // allocation failure: not read
    return false;
  }
}

}  // namespace platform
