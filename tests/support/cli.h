// Small helpers of the tests that run the program: argument lists put together, its output cut
// into lines, and the files it wrote read back.
//
//   const auto r = support::run(support::with(demo, {"render", "--out", dir}));
//   for (const auto& path : support::lines(r.out)) EXPECT_TRUE(support::isPng(path)) << path;
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace support {

// `args` followed by `more`.
inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The lines of `text`, without their "\n"; a last line without one counts too.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Whether the file at `path` starts with the PNG signature.
inline bool isPng(const std::filesystem::path& path) {
  return readFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

}  // namespace support
