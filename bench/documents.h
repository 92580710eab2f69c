// The snapshot documents the benchmarks run on: the example device's, and generated ones.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Document {
  std::string name;   // "example", "10KB", "100KB", "1MB", "10MB"
  std::string bytes;  // the document's UTF-8 JSON text
};

// `text` in a string with room after it for the JSON reader's padding, as the loader reads a
// snapshot file (platform::readUtf8Text): the decoder reads such a text in place.
std::string asTheLoaderReadsIt(std::string_view text);

// The example snapshot when the source tree has one, then the four generated sizes, each as the
// loader reads it; built once.
const std::vector<Document>& snapshotDocuments();

// The parse floor, the least any decoder of the document pays: simdjson's strict DOM parse at
// the decoder's depth limit of a text already in a padded buffer, by one parser per thread
// that keeps its buffers from one parse to the next, with nothing built from it. Whether the
// top level is an object.
bool parseReused(const simdjson::padded_string& text);

// The same parse by a parser made for it and dropped after it: its buffers allocated, and
// their pages faulted in, at every parse.
bool parseFresh(const simdjson::padded_string& text);

// The example device's snapshot file, or empty when the source tree has none.
std::string exampleSnapshotPath();

}  // namespace bench
