// The snapshot decoded through nlohmann::json: the usual C++ way, the benchmarks' alternative.
//
// The same records and the same lenient rules as `tazu::decodeSnapshot`: the document is parsed
// into an nlohmann::json tree, then each record is built from it field by field. Used only to
// compare against; the extension never calls it.
#pragma once

#include <optional>
#include <string_view>

#include "snapshot/snapshot.h"

namespace bench {

// The snapshot, or nothing when the bytes are not JSON or the top level is not an object.
//
//   auto snapshot = bench::decodeWithNlohmann(R"({"overdueCount": 3})");
std::optional<tazu::WidgetSnapshot> decodeWithNlohmann(std::string_view json) noexcept;

}  // namespace bench
