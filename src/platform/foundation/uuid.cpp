// Version-4 UUIDs from getrandom(2).
#include "platform/foundation/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>

namespace platform {
namespace {

// Fills `out` from the kernel's random source. getrandom only fails on signals (retried) or on
// kernels without it; then /dev/urandom is read, and as a last resort a time-seeded generator
// keeps identities distinct within the process (they stay unique, only not unpredictable).
void fillRandom(std::uint8_t* out, std::size_t size) noexcept {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got == size) return;
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    got += std::fread(out + got, 1, size - got, f);
    std::fclose(f);
  }
  if (got == size) return;
  static thread_local std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&state);
  for (; got < size; ++got) {  // splitmix64, one byte per step
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    out[got] = static_cast<std::uint8_t>(z ^ (z >> 31));
  }
}

}  // namespace

std::array<std::uint8_t, 16> randomUuidBytes() noexcept {
  std::array<std::uint8_t, 16> bytes{};
  fillRandom(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0Fu) | 0x40u);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3Fu) | 0x80u);  // variant 10
  return bytes;
}

std::string uuidString(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0Fu]);
  }
  return text;
}

std::string randomUuidString() { return uuidString(randomUuidBytes()); }

bool isUuidString(std::string_view text) noexcept {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace platform
