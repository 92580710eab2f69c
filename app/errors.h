// The lines `tazu-widgets` writes on stderr: one per failure or warning, each starting with the
// program's name, and the pieces they are made of.
//
// Rules:
//   - every line starts with "tazu-widgets: " (a warning with "tazu-widgets: warning: ") and is
//     one line: main adds the prefix to a failure's message (app::Failure), so messages are
//     written without it;
//   - a value the user gave (an option value, a path, a command name) is echoed through `echo`,
//     the one place that keeps it short and on one line: control characters are written as
//     escapes (\n, \t, \xNN), and a value longer than `echoLimit` characters keeps its start
//     and its end around one "…";
//   - a failure the system reports is said with the system's own reason (`systemReason`):
//     "cannot write out/x.png: Not a directory".
//
//   throw app::Failure(app::exitUsage, "unknown time zone: " + app::echo(name));
//   app::warn("--snapshot " + app::echo(file) + " does not exist");
//   std::fputs(app::errorLine(failure.what()).c_str(), stderr);  // main's part
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view programName = "tazu-widgets";

// Characters (code points) an echoed value keeps at most, the "…" included.
inline constexpr std::size_t echoLimit = 80;

// `value` as an error line echoes it: control characters escaped; when longer than `echoLimit`
// characters, its first and last characters around "…". Never splits a UTF-8 sequence.
//
//   app::echo("rendr")               // "rendr"
//   app::echo("a\nb")                // "a\\nb"
std::string echo(std::string_view value);

// The system's reason for the error number `error` (strerror): "No such file or directory".
std::string systemReason(int error);

// "tazu-widgets: " + `message` + "\n"; a message that already starts with the prefix keeps it
// once.
std::string errorLine(std::string_view message);

// "tazu-widgets: warning: " + `message` + "\n".
std::string warningLine(std::string_view message);

// Writes warningLine(message) on stderr.
void warn(std::string_view message);

}  // namespace app
