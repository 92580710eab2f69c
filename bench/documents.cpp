// The benchmarks' snapshot documents (see documents.h).
#include "bench/documents.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "bench/snapshot_generator.h"
#include "platform/foundation/text_file.h"
#include "snapshot/decode.h"

namespace bench {

// Tries the top of examples/ first and walks the tree only when that fails. Filesystem errors go
// into `error` instead of being thrown, so a tree without examples/ gives an empty path.
std::string exampleSnapshotPath() {
  // The bundled example: at the top of examples/, else wherever the example device keeps it.
  const std::filesystem::path examples = std::filesystem::path{TAZU_SOURCE_DIR} / "examples";
  const auto top = examples / "tazu-widget-snapshot.json";
  std::error_code error;
  if (std::filesystem::is_regular_file(top, error)) return top.string();
  // A range-for would advance with the throwing `++`, so the loop is written out to use
  // `increment(error)`.
  for (std::filesystem::recursive_directory_iterator it{examples, error}, end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() == "tazu-widget-snapshot.json" && it->is_regular_file(error)) {
      return it->path().string();
    }
  }
  return {};
}

namespace {

// simdjson's depth limit is exclusive, hence the + 1, as in the decoder.
constexpr std::size_t parserDepth = tazu::maxNestingDepth + 1;

bool parseWith(simdjson::dom::parser& parser, const simdjson::padded_string& text) {
  // A new parser has capacity 0 and so allocates here; a reused one skips this until a longer text
  // arrives. Texts under 4096 bytes still get room for 4096.
  if ((parser.max_depth() != parserDepth || parser.capacity() < text.size()) &&
      parser.allocate(std::max<std::size_t>(text.size(), 4096), parserDepth) != simdjson::SUCCESS) {
    return false;
  }
  // `root` points into the parser's own buffers, so only its type is read and nothing of it is
  // returned.
  const auto root = parser.parse(text);
  return root.error() == simdjson::SUCCESS &&
         root.value_unsafe().type() == simdjson::dom::element_type::OBJECT;
}

}  // namespace

bool parseReused(const simdjson::padded_string& text) {
  thread_local simdjson::dom::parser parser;
  return parseWith(parser, text);
}

bool parseFresh(const simdjson::padded_string& text) {
  simdjson::dom::parser parser;
  return parseWith(parser, text);
}

std::string asTheLoaderReadsIt(std::string_view text) {
  std::string out;
  // Reserving first matters: `assign` then fills the larger buffer, leaving `readerPadding` spare
  // bytes after the text.
  out.reserve(text.size() + tazu::readerPadding);
  out.assign(text);
  return out;
}

const std::vector<Document>& snapshotDocuments() {
  static const std::vector<Document> documents = [] {
    std::vector<Document> all;
    if (const std::string path = exampleSnapshotPath(); !path.empty()) {
      // An unreadable example is left out, and the generated documents still follow. Moving the
      // string hands over its buffer, spare capacity included.
      if (auto text = platform::readUtf8Text(path); auto* bytes = std::get_if<std::string>(&text)) {
        all.push_back({"example", std::move(*bytes)});
      }
    }
    constexpr std::size_t kB = 1024;
    for (const auto& [name, size] : {std::pair{"10KB", 10 * kB}, std::pair{"100KB", 100 * kB},
                                     std::pair{"1MB", kB * kB}, std::pair{"10MB", 10 * kB * kB}}) {
      all.push_back({name, asTheLoaderReadsIt(generateSnapshotOfSize(size))});
    }
    return all;
  }();
  return documents;
}

}  // namespace bench
