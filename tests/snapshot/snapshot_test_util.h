// Decoding helpers shared by the snapshot tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "snapshot/decode.h"
#include "snapshot/diagnostics.h"

namespace snapshot_test {

// The snapshot of a document that must decode; an empty snapshot after a test failure otherwise.
inline tazu::WidgetSnapshot decodeOk(std::string_view json, tazu::DecodeDiagnostics* d = nullptr) {
  auto result = tazu::decodeSnapshot(json, d);
  if (auto* failure = std::get_if<tazu::DecodeFailure>(&result)) {
    ADD_FAILURE() << "did not decode: " << json << "\n  " << failure->reason << " at "
                  << failure->offset;
    return {};
  }
  return std::get<tazu::WidgetSnapshot>(std::move(result));
}

inline bool fails(std::string_view json) {
  return std::holds_alternative<tazu::DecodeFailure>(tazu::decodeSnapshot(json));
}

// `value` placed at one field of an otherwise valid document: "{...VALUE...}".
inline std::string with(std::string_view before, std::string_view value, std::string_view after) {
  return std::string(before) + std::string(value) + std::string(after);
}

}  // namespace snapshot_test
