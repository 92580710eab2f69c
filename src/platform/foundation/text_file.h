// Reading a file as UTF-8 text, as the platform's String(contentsOf:encoding: .utf8) does.
//
// Rules:
//   - only a regular file is read; a directory, FIFO, socket or device counts as a failed
//     read, and opening never blocks (O_NONBLOCK);
//   - symbolic links are followed; a dangling link or a loop is a failed read;
//   - at most `maxBytes` are read, never the whole file first; a longer file fails with
//     `tooLarge`;
//   - one leading byte-order mark (EF BB BF) is stripped;
//   - text that is not valid UTF-8 (overlong forms, surrogates, code points above U+10FFFF,
//     truncated sequences) fails the read. NUL bytes are valid UTF-8 and are kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

enum class ReadFailure {
  missing,      // no such file, or a dangling link
  notRegular,   // a directory, FIFO, socket or device
  unreadable,   // permission denied, a link loop, an I/O error
  tooLarge,     // longer than the cap
  invalidUtf8,  // not UTF-8 text
};

std::string_view describe(ReadFailure failure);  // "not valid UTF-8", …

// The default cap on what one read takes in, and the cap on the snapshot text: the build
// setting TAZU_MAX_SNAPSHOT_BYTES (CMake cache variable of the same name), 64 KiB unless set.
//
// The limits are a widget process's: a `timeline` within 10 MiB, a `render` of all nine widget
// images within 25 MiB (the host kills an extension above about 30 MB). Decoding builds records
// much larger than the text that names them: an element "{}" of three bytes becomes a monthly
// plan row with a random identity, about 116 bytes. Measured peaks (Release, glibc) at the
// costliest documents of 64 KiB (bench/worst_documents.cpp): 8.3 MiB for `timeline` and
// 22.6 MiB for `render`, against 5.1 MiB and 22.0 MiB for the example snapshot. At 128 KiB the
// same documents took 11.2 MiB and 25.6 MiB, past both limits, so 64 KiB is the largest power of
// two that keeps them; it is eleven times the example snapshot's size. A longer snapshot is a
// format error for the loader, never a read of the whole file.
#ifndef TAZU_MAX_SNAPSHOT_BYTES
#define TAZU_MAX_SNAPSHOT_BYTES 65536
#endif
inline constexpr std::size_t defaultMaxTextBytes = TAZU_MAX_SNAPSHOT_BYTES;

// The file's text without a leading BOM, or why it could not be read.
//
//   auto text = platform::readUtf8Text("/dev/shm/x.json");
//   if (auto* s = std::get_if<std::string>(&text)) use(*s);
std::variant<std::string, ReadFailure> readUtf8Text(const std::filesystem::path& path,
                                                    std::size_t maxBytes = defaultMaxTextBytes);

// The length of the well-formed UTF-8 sequence starting at `p` (before `end`), or 0. The allowed
// second bytes per lead byte (Unicode Table 3-7) exclude overlong forms, the surrogates
// D800-DFFF and everything above U+10FFFF.
//
//   const unsigned char e[] = {0xE1, 0xBB, 0x87};      // "ệ"
//   platform::utf8SequenceLength(e, e + 3) == 3
constexpr std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char lead = *p;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;  // ASCII, a continuation byte, C0, C1 or F5..FF in lead position
  }
  if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0u) != 0x80u) return 0;
  }
  return length;
}

// Whether `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes) noexcept;

// `text` without one leading byte-order mark.
std::string_view stripByteOrderMark(std::string_view text) noexcept;

}  // namespace platform
