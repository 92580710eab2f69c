// Standard output and files, written and checked.
#include "app/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "app/command.h"
#include "app/errors.h"

namespace app {
namespace {

std::atomic<int> firstError{0};  // errno of the first failed write; 0: none seen

// The exchange succeeds only while `firstError` is 0, so ENOSPC followed by EPIPE stays ENOSPC. An
// `error` of 0 becomes EIO, since 0 means no failure.
void remember(int error) {
  int none = 0;
  firstError.compare_exchange_strong(none, error == 0 ? EIO : error);
}

}  // namespace

void print(std::string_view text) {
  if (text.empty()) return;
  // Cleared so that a stale errno is not taken for this write's reason.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) remember(errno);
}

void finishOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) remember(errno);
  // The stream's error flag stays set, so this also catches an earlier direct write that failed.
  if (std::ferror(stdout) != 0) remember(errno);
  if (const int error = firstError.load(); error != 0) {
    throw Failure(exitFailure, "cannot write to standard output: " + systemReason(error));
  }
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  const auto fail = [&](int error) {
    throw Failure(exitFailure, "cannot write " + echo(path.string()) + ": " + systemReason(error));
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno);
  // A write may be partial: if 4 of 10 bytes go out, the next starts at offset 4.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close, which may change errno.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) fail(errno);
}

}  // namespace app
