// How the commands of `tazu-widgets` plug into its command line.
//
// Each command lives in its own file (app/cmd_NAME.cpp) and adds itself to the parser through
// one function declared below; app/main.cpp lists them all, in the order --help shows them, and
// adds only the one a run names when its words tell it. A command's options are defined once the
// parser meets its name (app::addCommand, app/command_line.h):
//
//   void addDecodeCommand(CLI::App& root, Context& ctx) {
//     addCommand(root, "decode", "Decode a snapshot file and print it as JSON",
//                [&ctx](CommandDefinition& command) {
//                  ...
//                  command.callback([&ctx] { ctx.exitCode = runDecode(...); });
//                });
//   }
//
// A command reports failure by throwing `app::Failure`; main prints its message as one error line
// on stderr ("tazu-widgets: " + message, app/errors.h) and exits with its code. Nothing else is
// ever printed on stderr except warnings the command documents (app::warn).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace app {

// Documented exit codes.
enum ExitCode : int {
  exitOk = 0,
  exitFailure = 1,        // the input could not be read or decoded, or the command found problems
  exitUsage = 2,          // a bad option, option value or argument
  exitNothingUsable = 3,  // `check`: nothing the widgets can use (they show a status message)
};

// Options every command takes; filled in by the parser before any command runs.
struct GlobalOptions {
  std::optional<std::string> device;        // --device DIR
  std::optional<std::string> bundle;        // --bundle DIR
  std::optional<std::string> snapshot;      // --snapshot FILE
  std::optional<std::string> now;           // --now TIME
  std::optional<std::string> timeZone;      // --time-zone NAME
  std::optional<std::string> baseBundleId;  // --base-bundle-id B
};

struct Context {
  GlobalOptions global;
  int exitCode = exitOk;
};

// A failure to report as one line on stderr.
struct Failure : std::runtime_error {
  Failure(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

// Each adds one command (the subcommand of its name) to `root`; its callback runs it against `ctx`.
void addDecodeCommand(CLI::App& root, Context& ctx);    // decode FILE
void addResolveCommand(CLI::App& root, Context& ctx);   // resolve
void addTimelineCommand(CLI::App& root, Context& ctx);  // timeline
void addWidgetsCommand(CLI::App& root, Context& ctx);   // widgets
void addTreeCommand(CLI::App& root, Context& ctx);      // tree
void addLayoutCommand(CLI::App& root, Context& ctx);    // layout FILE
void addRenderCommand(CLI::App& root, Context& ctx);    // render
void addGalleryCommand(CLI::App& root, Context& ctx);   // gallery
void addCheckCommand(CLI::App& root, Context& ctx);     // check [FILE]
void addServeCommand(CLI::App& root, Context& ctx);     // serve
void addVerifyCommand(CLI::App& root, Context& ctx);    // verify DIR

}  // namespace app
