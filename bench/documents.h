// The snapshot documents the benchmarks run on: the example device's, and generated ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Document {
  std::string name;   // "example", "10KB", "100KB", "1MB", "10MB"
  std::string bytes;  // the document's UTF-8 JSON text
};

// The example snapshot when the source tree has one, then the four generated sizes; built once.
const std::vector<Document>& snapshotDocuments();

// The parse floor: strict parsing into simdjson's tape as the decoder does it (one parser per
// thread, allocated for the document's size and the decoder's depth limit, the input copied into
// its padded buffer, the buffers given back after a document above `tazu::keptParserCapacity`
// as the decoder gives them back), with nothing built from it. Whether the top level is an
// object.
bool parseOnly(std::string_view bytes);

// The example device's snapshot file, or empty when the source tree has none.
std::string exampleSnapshotPath();

}  // namespace bench
