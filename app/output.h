// What the commands print on standard output, and the check that it was all written; the files
// they write.
//
// A write to standard output can fail (`tazu-widgets timeline >/dev/full`, a full disk, a closed
// pipe's reader when SIGPIPE is ignored). The commands print through `print`, which remembers the
// system's reason for the first failure; main calls `finishOutput` after the command, which
// flushes and turns any failure, of `print` or of a direct write to stdout, into
// app::Failure(exitFailure, "cannot write to standard output: <reason>").
//
//   app::print(json + "\n");
//   ...
//   app::finishOutput();  // in main, once the command is done
#pragma once

#include <filesystem>
#include <string_view>

namespace app {

// Writes `text` on stdout (buffered).
void print(std::string_view text);

// Flushes stdout; throws app::Failure(exitFailure, …) when anything written there was lost.
void finishOutput();

// Writes `bytes` to the file at `path`, made or emptied first; throws
// app::Failure(exitFailure, "cannot write PATH: <reason>") when any of it cannot be written.
//
//   app::writeFile(out / "sheet.png", bytes);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace app
