// Random identities: RFC 4122 version-4 UUIDs drawn from the operating system's random source.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The 16 bytes of a version-4 UUID: 122 random bits from getrandom(2), the version nibble set to
// 4 and the variant bits to 10 (RFC 4122 §4.4). Safe to call from any number of threads.
std::array<std::uint8_t, 16> randomUuidBytes() noexcept;

// `bytes` in the 36-character upper-case text form the platform's `uuidString` gives:
// five groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by "-".
//
//   platform::uuidString(platform::randomUuidBytes());  // "1B4E28BA-2FA1-41D2-883F-0016D3CCA427"
std::string uuidString(const std::array<std::uint8_t, 16>& bytes);

// A fresh random version-4 UUID in its upper-case text form; a new one at every call.
std::string randomUuidString();

// Whether `text` has the shape `uuidString` writes: 36 characters, upper-case hexadecimal digits
// and "-" at offsets 8, 13, 18 and 23 (the version and variant are not checked).
bool isUuidString(std::string_view text) noexcept;

}  // namespace platform
