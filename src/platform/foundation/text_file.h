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
// Only this library is compiled with the setting; text_file.cpp defines the value from it.
//
// The limits are a widget process's: a `timeline` within 10 MiB, a `render` of all nine widget
// images within 25 MiB (the host kills an extension above about 30 MB). Decoding builds records
// much larger than the text that names them: an element "{}" of three bytes becomes a monthly
// plan row with a random identity, about 116 bytes. Measured peaks (Release, glibc) at the
// costliest documents of 64 KiB (bench/worst_documents.cpp): about 8 MiB for `timeline` and
// 23 MiB for `render`, against about 5 MiB and 21 MiB for the example snapshot. At 128 KiB the
// same documents took about 11 MiB and 26 MiB, past both limits, so 64 KiB is the largest power of
// two that keeps them; it is eleven times the example snapshot's size. A longer snapshot is a
// format error for the loader, never a read of the whole file.
extern const std::size_t defaultMaxTextBytes;

// The file's text without a leading BOM, or why it could not be read.
//
//   auto text = platform::readUtf8Text("/dev/shm/x.json");
//   if (auto* s = std::get_if<std::string>(&text)) use(*s);
std::variant<std::string, ReadFailure> readUtf8Text(const std::filesystem::path& path,
                                                    std::size_t maxBytes = defaultMaxTextBytes);

// readUtf8Text of a file in the folder whose resolvedFolder (data_file.h) is `root`, by the
// sandbox's rule: a file that leads out of that folder, or to it, is `unreadable`. The file
// checked where it leads is the file read (see readFileBytesInside).
//
//   const auto root = platform::resolvedFolder(container);
//   auto text = platform::readUtf8TextInside(container / "snapshot.json", *root);
std::variant<std::string, ReadFailure> readUtf8TextInside(
    const std::filesystem::path& path, const std::filesystem::path& root,
    std::size_t maxBytes = defaultMaxTextBytes);

// The text of `bytes` by the same rules, as if they were a file's: longer than `maxBytes` is
// `tooLarge`, one leading BOM is stripped, and text that is not UTF-8 is `invalidUtf8`.
//
//   auto text = platform::utf8Text(edited, platform::defaultMaxTextBytes);
std::variant<std::string, ReadFailure> utf8Text(std::string_view bytes,
                                                std::size_t maxBytes = defaultMaxTextBytes);

namespace detail {

// What Unicode Table 3-7 allows for a sequence led by `lead`: its length (0 for a byte that leads
// none: ASCII, a continuation byte, C0, C1 or F5..FF) and the range of its second byte, which
// excludes overlong forms, the surrogates D800-DFFF and everything above U+10FFFF.
struct Utf8Lead {
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
};

constexpr Utf8Lead utf8Lead(unsigned char lead) noexcept {
  Utf8Lead out;
  if (lead >= 0xC2 && lead <= 0xDF) {
    out.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    out.length = 3;
    if (lead == 0xE0) out.low = 0xA0;
    if (lead == 0xED) out.high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    out.length = 4;
    if (lead == 0xF0) out.low = 0x90;
    if (lead == 0xF4) out.high = 0x8F;
  }
  return out;
}

// How many bytes from `p` (before `end`) begin a sequence Table 3-7 allows, at most `lead.length`.
constexpr std::size_t utf8WellFormedPrefix(const unsigned char* p, const unsigned char* end,
                                           Utf8Lead lead) noexcept {
  if (lead.length == 0) return 0;
  const auto available = static_cast<std::size_t>(end - p);
  if (available < 2 || p[1] < lead.low || p[1] > lead.high) return 1;
  std::size_t i = 2;
  while (i < lead.length && i < available && (p[i] & 0xC0u) == 0x80u) ++i;
  return i;
}

}  // namespace detail

// The length of the well-formed UTF-8 sequence starting at `p` (before `end`), or 0. The allowed
// second bytes per lead byte (Unicode Table 3-7) exclude overlong forms, the surrogates
// D800-DFFF and everything above U+10FFFF.
//
//   const unsigned char e[] = {0xE1, 0xBB, 0x87};      // "ệ"
//   platform::utf8SequenceLength(e, e + 3) == 3
constexpr std::size_t utf8SequenceLength(const unsigned char* p,
                                         const unsigned char* end) noexcept {
  const detail::Utf8Lead lead = detail::utf8Lead(*p);
  const std::size_t prefix = detail::utf8WellFormedPrefix(p, end, lead);
  return prefix == lead.length ? prefix : 0;
}

// Where no well-formed sequence starts at `p` (before `end`): the length of the maximal subpart
// there, the longest start of a well-formed sequence, or 1 for a byte that starts none. The
// Unicode standard's recommended practice replaces each maximal subpart by one U+FFFD.
//
//   const unsigned char t[] = {0xE1, 0xBB, 'x'};       // "ệ" cut short
//   platform::utf8MaximalSubpartLength(t, t + 3) == 2
//   const unsigned char o[] = {0xC0, 0xAF};            // an overlong "/": two subparts
//   platform::utf8MaximalSubpartLength(o, o + 2) == 1
constexpr std::size_t utf8MaximalSubpartLength(const unsigned char* p,
                                               const unsigned char* end) noexcept {
  const std::size_t prefix = detail::utf8WellFormedPrefix(p, end, detail::utf8Lead(*p));
  return prefix == 0 ? 1 : prefix;
}

// Whether `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes) noexcept;

// `text` without one leading byte-order mark.
std::string_view stripByteOrderMark(std::string_view text) noexcept;

}  // namespace platform
