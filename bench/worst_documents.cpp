// `tazu_worst_documents OUT_DIR [CAP_BYTES]`: writes the documents that cost the most memory per
// byte, at most CAP_BYTES long (the loader's cap unless given), as OUT_DIR/NAME.json, and prints
// one line per document: its name, its size in bytes and what it holds, tab-separated.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/snapshot_generator.h"
#include "storage/snapshot_loader.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tazu_worst_documents OUT_DIR [CAP_BYTES]\n");
    return 2;
  }
  const std::size_t cap = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : tazu::maxSnapshotBytes;
  int status = 0;
  for (const auto& worst : bench::worstDocuments(cap)) {
    const std::string path = std::string{argv[1]} + "/" + worst.name + ".json";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(worst.bytes.data(), 1, worst.bytes.size(),
                                                       out) == worst.bytes.size();
    if (out == nullptr || std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "tazu_worst_documents: cannot write %s\n", path.c_str());
      status = 1;
      continue;
    }
    std::printf("%s\t%zu\t%s\n", worst.name.c_str(), worst.bytes.size(), worst.what.c_str());
  }
  return status;
}
