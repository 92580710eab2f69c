// Lenient decoding of the snapshot document (bytes in, `WidgetSnapshot` or failure out).
//
// The reader and the lenient field rules are documented in full by the implementation's
// owner below this line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "snapshot/snapshot.h"

namespace tazu {

// Why a document did not decode: the JSON reader's own words and the byte offset it stopped
// at. Never shown to widget users (the loader shows its fixed message instead).
struct DecodeFailure {
  std::string reason;
  std::size_t offset = 0;
};

class DecodeDiagnostics;  // optional sink of every substitution the lenient rules make

using DecodeResult = std::variant<WidgetSnapshot, DecodeFailure>;

// Decodes one document. Never throws.
DecodeResult decodeSnapshot(std::string_view json, DecodeDiagnostics* diagnostics = nullptr) noexcept;

}  // namespace tazu
