// The parts of the command line that every command shares: how a command defines its options,
// the global options in every command's --help, the exit codes, and parse errors said as one line
// in the program's words.
//
//   app::describeGlobalOptions(root);   // after every command is added
//   catch (const CLI::ParseError& e) {  // not --help or --version
//     std::fputs(app::errorLine(app::explainParseError(root, e)).c_str(), stderr);
//   }
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace app {

// What a command's definition adds to its subcommand: options, arguments and the callback that
// runs it. The command files define their options through this rather than through the parser
// itself, so that the parser's header is compiled in two files only (this one's and main's):
// every file that includes it builds the parser's validators again when the program starts.
//
//   command.option("--out", options->out, "FILE.png or FILE.html (default: gallery.png)")
//       .flag("--json", options->json, "Print the outcome as JSON")
//       .callback([options] { … });
class CommandDefinition {
 public:
  enum class Presence { optional, required };

  explicit CommandDefinition(CLI::App& command) noexcept : command_(&command) {}

  // "--name VALUE", or a positional argument when `name` has no leading dash. The value's type
  // names it in --help (TEXT, INT); a vector takes the option as often as it is given.
  CommandDefinition& option(const std::string& name, std::string& value, const std::string& help,
                            Presence presence = Presence::optional);
  CommandDefinition& option(const std::string& name, std::optional<std::string>& value,
                            const std::string& help);
  CommandDefinition& option(const std::string& name, std::vector<std::string>& values,
                            const std::string& help);
  CommandDefinition& option(const std::string& name, int& value, const std::string& help);
  // "--name", true when given.
  CommandDefinition& flag(const std::string& name, bool& value, const std::string& help);
  // What runs once the whole command line is parsed and this is the command it names.
  CommandDefinition& callback(std::function<void()> run);

 private:
  CLI::App* command_;
};

// Adds the command `name` to `root`, with `description` for the program's --help; `define` adds
// its options, arguments and callback to it. The parser calls `define` once it meets the
// command's name, before it reads what follows: a run defines only the command it runs, not
// every command's options, which would otherwise cost every run more than its own parsing.
//
//   addCommand(root, "decode", "Decode a snapshot file …", [&ctx](CommandDefinition& command) {
//     command.option("FILE", …, CommandDefinition::Presence::required)
//         .callback([&ctx] { … });
//   });
void addCommand(CLI::App& root, const std::string& name, const std::string& description,
                std::function<void(CommandDefinition&)> define);

// The documented exit codes, for the program's --help (README "Exit codes" says the same).
inline constexpr const char* exitCodesHelp =
    "Exit codes: 0 success; 1 the input could not be read or decoded, a file or the output could\n"
    "not be written, or check found something; 2 a usage error or a bad option value; 3 check\n"
    "found nothing the widgets can use. Every failure is one line on stderr.";

// Adds to every command's --help the global options `root` takes (before or after the command's
// name), as `root`'s --help lists them.
void describeGlobalOptions(CLI::App& root);

// One line, without the program's prefix, for a parse error of `root`:
//   "unknown command 'rendr' (did you mean 'render'? see tazu-widgets --help)"
//   "unknown option '--bogus' for render (see tazu-widgets render --help)"
//   "unexpected argument 'extra' for check"
//   "no command given (commands: decode, resolve, …; see tazu-widgets --help)"
//   "--device needs a value"
// Others keep the parser's own words; every value the user gave is echoed (app/errors.h).
std::string explainParseError(const CLI::App& root, const CLI::ParseError& error);

}  // namespace app
