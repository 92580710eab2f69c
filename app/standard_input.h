// "-" for standard input, where a command reads a snapshot file (`decode -`, `check -`,
// `--snapshot -`), read exactly as a file is.
//
// The readers take a path and read only regular files, at most the cap, refusing a longer file
// from its size. So standard input is given to them as a path to a regular file: itself when it
// is one (`< file`), else an anonymous in-memory file (memfd) holding what was read from it. Only
// the cap and one byte more are kept; the rest is counted, not kept, and the file is given the
// whole length (a hole, taking no memory), so a reader refuses it from its size as it would the
// same bytes in a file. Standard input is read at most once per process.
//
//   const std::string path = app::isStandardInput(name) ? app::standardInputFile() : name;
//   auto text = platform::readUtf8Text(path);
#pragma once

#include <string>
#include <string_view>

namespace app {

// Whether a file operand names standard input.
constexpr bool isStandardInput(std::string_view name) { return name == "-"; }

// How a file operand is named in what the program prints: "standard input" for "-".
std::string displayName(std::string_view name);

// A path through which standard input reads as a regular file ("/proc/self/fd/N"). Throws
// app::Failure(exitFailure, …) when standard input cannot be read.
const std::string& standardInputFile();

// `name`, or standardInputFile() for "-".
std::string readablePath(const std::string& name);

}  // namespace app
