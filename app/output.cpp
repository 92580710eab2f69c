// Standard output, written and checked.
#include "app/output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "app/command.h"
#include "app/errors.h"

namespace app {
namespace {

std::atomic<int> firstError{0};  // errno of the first failed write; 0: none seen

void remember(int error) {
  int none = 0;
  firstError.compare_exchange_strong(none, error == 0 ? EIO : error);
}

}  // namespace

void print(std::string_view text) {
  if (text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) remember(errno);
}

void finishOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) remember(errno);
  if (std::ferror(stdout) != 0) remember(errno);
  if (const int error = firstError.load(); error != 0) {
    throw Failure(exitFailure, "cannot write to standard output: " + systemReason(error));
  }
}

}  // namespace app
