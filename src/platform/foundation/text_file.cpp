// Reading a file as UTF-8 text: regular files only, capped, one BOM stripped, validated.
#include "platform/foundation/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/foundation/data_file.h"

#ifndef TAZU_MAX_SNAPSHOT_BYTES
#error "TAZU_MAX_SNAPSHOT_BYTES must be defined by the build"
#endif

namespace platform {

const std::size_t defaultMaxTextBytes = TAZU_MAX_SNAPSHOT_BYTES;

namespace {

ReadFailure failureFromErrno(int error) noexcept {
  switch (error) {
    case ENOENT:
    case ENOTDIR:  // a path component is not a folder: nothing exists there
      return ReadFailure::missing;
    default:  // EACCES, ELOOP, EIO, ENAMETOOLONG, ...
      return ReadFailure::unreadable;
  }
}


// Length of the run of ASCII bytes at the start of [p, end), eight at a time.
const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end) noexcept {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & 0x8080808080808080u) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

std::variant<std::string, ReadFailure> readChecked(const std::filesystem::path& path,
                                                   std::size_t maxBytes);
std::variant<std::string, ReadFailure> readOpen(int fd, std::uint64_t hinted,
                                                std::size_t maxBytes);

}  // namespace

std::string_view describe(ReadFailure failure) {
  switch (failure) {
    case ReadFailure::missing: return "no such file";
    case ReadFailure::notRegular: return "not a regular file";
    case ReadFailure::unreadable: return "cannot be read";
    case ReadFailure::tooLarge: return "too large";
    case ReadFailure::invalidUtf8: return "not valid UTF-8";
  }
  return "cannot be read";
}

bool isValidUtf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    p = skipAscii(p, end);
    if (p == end) break;
    const std::size_t length = utf8SequenceLength(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::string_view stripByteOrderMark(std::string_view text) noexcept {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  return text;
}

std::variant<std::string, ReadFailure> readUtf8Text(const std::filesystem::path& path,
                                                    std::size_t maxBytes) {
  try {
    return readChecked(path, maxBytes);
  } catch (...) {  // std::bad_alloc for a file the process cannot hold
    return ReadFailure::unreadable;
  }
}

std::variant<std::string, ReadFailure> readUtf8TextInside(const std::filesystem::path& path,
                                                          const std::filesystem::path& root,
                                                          std::size_t maxBytes) {
  try {
    auto opened = detail::openInside(path, root);
    if (auto* file = std::get_if<detail::OpenFile>(&opened))
      return readOpen(file->fd.get(), file->sizeHint, maxBytes);
    switch (std::get<detail::OpenFailure>(opened)) {
      case detail::OpenFailure::missing: return ReadFailure::missing;
      case detail::OpenFailure::notRegular: return ReadFailure::notRegular;
      case detail::OpenFailure::unreadable:
      case detail::OpenFailure::outside: return ReadFailure::unreadable;
    }
    return ReadFailure::unreadable;
  } catch (...) {  // std::bad_alloc for a file the process cannot hold
    return ReadFailure::unreadable;
  }
}

std::variant<std::string, ReadFailure> utf8Text(std::string_view bytes, std::size_t maxBytes) {
  if (bytes.size() > maxBytes) return ReadFailure::tooLarge;
  const std::string_view body = stripByteOrderMark(bytes);
  if (!isValidUtf8(body)) return ReadFailure::invalidUtf8;
  try {
    return std::string(body);
  } catch (...) {  // std::bad_alloc, as for a file the process cannot hold
    return ReadFailure::unreadable;
  }
}

namespace {
std::variant<std::string, ReadFailure> readChecked(const std::filesystem::path& path,
                                                   std::size_t maxBytes) {
  // stat first, so that a FIFO or device is never even opened; fstat again after opening in case
  // the path was swapped in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failureFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return ReadFailure::notRegular;

  detail::FileDescriptor file;
  do {
    file = detail::FileDescriptor{
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  } while (file.get() < 0 && errno == EINTR);
  if (file.get() < 0) return failureFromErrno(errno);
  if (::fstat(file.get(), &info) != 0) return ReadFailure::unreadable;
  if (!S_ISREG(info.st_mode)) return ReadFailure::notRegular;
  return readOpen(file.get(), static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0),
                  maxBytes);
}

// The text of the open regular file `fd`, whose size was `hinted` when it was opened.
std::variant<std::string, ReadFailure> readOpen(int fd, std::uint64_t hinted,
                                                std::size_t maxBytes) {
  // The size is only a hint (the file may change while it is read); the cap is enforced on what
  // is actually read, one byte past it telling a file that is too long.
  if (hinted > maxBytes) return ReadFailure::tooLarge;
  std::string text;
  // Room after the text for a JSON reader's padding (64 bytes), so that the snapshot decoder
  // can read it in place.
  text.reserve(static_cast<std::size_t>(hinted) + 1 + 64);
  text.resize(static_cast<std::size_t>(hinted) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (used > maxBytes) return ReadFailure::tooLarge;
      const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
      text.resize(std::min(limit, std::max<std::size_t>(used * 2, 4096)));
    }
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return ReadFailure::unreadable;
    }
  }
  if (used > maxBytes) return ReadFailure::tooLarge;
  text.resize(used);

  const std::string_view body = stripByteOrderMark(text);
  if (!isValidUtf8(body)) return ReadFailure::invalidUtf8;
  if (body.size() != text.size()) text.erase(0, text.size() - body.size());
  return text;
}
}  // namespace

}  // namespace platform
