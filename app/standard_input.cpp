// Standard input as a regular file.
#include "app/standard_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/command.h"
#include "app/errors.h"
#include "platform/foundation/text_file.h"

namespace app {
namespace {

// A regular file holding standard input's bytes, or the errno of the failure.
struct Copied {
  int fd = -1;
  int error = 0;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Copied copyStandardInput() {
  struct stat info {};
  if (::fstat(0, &info) != 0) return {-1, errno};
  if (S_ISREG(info.st_mode)) return {0, 0};  // read where it is, from its start

  const int fd = ::memfd_create("standard input", MFD_CLOEXEC);
  if (fd < 0) return {-1, errno};
  const std::size_t keep = platform::defaultMaxTextBytes + 1;
  off_t total = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return {-1, error};
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    const auto kept = static_cast<std::size_t>(total);
    if (kept < keep) {
      const std::size_t take = std::min(got, keep - kept);
      if (!writeAll(fd, buffer, take)) {
        const int error = errno;
        ::close(fd);
        return {-1, error};
      }
    }
    total += static_cast<off_t>(got);
  }
  // The whole length, past what was kept as a hole, so that its size refuses it.
  if (::ftruncate(fd, total) != 0) {
    const int error = errno;
    ::close(fd);
    return {-1, error};
  }
  return {fd, 0};
}

}  // namespace

std::string displayName(std::string_view name) {
  return isStandardInput(name) ? std::string("standard input") : std::string(name);
}

const std::string& standardInputFile() {
  static const Copied copied = copyStandardInput();
  static const std::string path = "/proc/self/fd/" + std::to_string(copied.fd);
  if (copied.fd < 0) {
    throw Failure(exitFailure, "cannot read standard input: " + systemReason(copied.error));
  }
  return path;
}

std::string readablePath(const std::string& name) {
  return isStandardInput(name) ? standardInputFile() : name;
}

}  // namespace app
