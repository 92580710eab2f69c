// `tazu_floor_timeline FILE`: the floor of a whole `timeline` process. It reads a snapshot file,
// parses it strictly (simdjson's DOM, as the decoder does) and prints it back as compact JSON,
// and nothing else: no bundle, no app group, no records, no clock or zone.
//
// Exit 0 when the file parses, 1 when it cannot be read or is not JSON.
#include <simdjson.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tazu_floor_timeline FILE\n");
    return 2;
  }
  auto text = simdjson::padded_string::load(argv[1]);
  if (text.error() != simdjson::SUCCESS) return 1;
  simdjson::dom::parser parser;
  const auto root = parser.parse(text.value_unsafe());
  if (root.error() != simdjson::SUCCESS) return 1;
  const std::string out = simdjson::minify(root.value_unsafe());
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
