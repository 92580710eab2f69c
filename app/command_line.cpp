// The global options in every command's help, and parse errors in the program's words.
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/errors.h"

namespace app {
namespace {

// Counted in columns from the left edge, indent included, so a longer option name leaves less room
// for the descriptions in the footer.
constexpr std::size_t kHelpWidth = 100;

// `words` wrapped to `width` columns, every line but the first indented by `indent` spaces.
std::string wrap(std::string_view words, std::size_t indent, std::size_t width) {
  // Greedy filling: each word goes on the current line if it still fits. The count starts at
  // `indent` because the caller has already written that many columns of the first line.
  std::string out;
  std::size_t column = indent;
  while (!words.empty()) {
    const std::size_t end = words.find(' ');
    const std::string_view word = words.substr(0, end);
    words = end == std::string_view::npos ? std::string_view{} : words.substr(end + 1);
    // The first test means the line already holds a word, so a word longer than the line gets one
    // to itself rather than a blank line before it. At width 100 and column 95, a word of 4 fits
    // (95 + 1 + 4 = 100) and one of 5 wraps.
    if (column > indent && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

// Compares the single name the parser returns, which is the long one when an option has both; "-h"
// matters only for an option without a long name.
bool isHelpOrVersion(const CLI::Option* option) {
  const std::string name = option->get_name();
  return name == "--help" || name == "--version" || name == "-h";
}

std::string commandList(const CLI::App& root) {
  std::string names;
  // The filter that accepts everything yields all the commands defined on `root`. Called without a
  // filter, as in explainParseError, the same method yields only those met on the command line.
  for (const CLI::App* sub : root.get_subcommands([](const CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return names;
}

// Edit distance of two short words, for suggesting a command.
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the usual edit-distance table is kept: after round i, row[j] is the distance from
  // the first i letters of `a` to the first j of `b`. Round 0 is j insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three choices are dropping a letter of `a`, inserting one of `b`, and matching or
      // replacing. The last needs the previous round's row[j - 1], already overwritten by now,
      // hence `diagonal`. "rendr" to "render" gives 1; two swapped letters cost 2.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string unknownCommand(const CLI::App& root, const std::string& given) {
  std::string closest;
  std::size_t best = 3;  // suggest only within two edits
  for (const CLI::App* sub : root.get_subcommands([](const CLI::App*) { return true; })) {
    const std::size_t d = distance(given, sub->get_name());
    // Strictly less, so of equally close commands the one added first is suggested, and `closest`
    // stays empty when all are three or more edits away, which lists the commands instead.
    if (d < best) {
      best = d;
      closest = sub->get_name();
    }
  }
  const std::string program(programName);
  return "unknown command '" + echo(given) + "' (" +
         (closest.empty() ? "commands: " + commandList(root) + "; see " + program + " --help)"
                          : "did you mean '" + closest + "'? see " + program + " --help)");
}

}  // namespace

// The parser keeps a reference to `value` and writes to it while parsing, so the variable must
// live until the callback has run. The same holds for the overloads below.
CommandDefinition& CommandDefinition::option(const std::string& name, std::string& value,
                                             const std::string& help, Presence presence) {
  CLI::Option* const added = command_->add_option(name, value, help);
  if (presence == Presence::required) added->required();
  return *this;
}

// Stays empty when the option is not given, which lets a command tell that from an empty value.
CommandDefinition& CommandDefinition::option(const std::string& name,
                                             std::optional<std::string>& value,
                                             const std::string& help) {
  command_->add_option(name, value, help);
  return *this;
}

CommandDefinition& CommandDefinition::option(const std::string& name,
                                             std::vector<std::string>& values,
                                             const std::string& help) {
  command_->add_option(name, values, help);
  return *this;
}

// Text that is not a number makes the parser throw a ConversionError, which explainParseError
// turns into "takes a number".
CommandDefinition& CommandDefinition::option(const std::string& name, int& value,
                                             const std::string& help) {
  command_->add_option(name, value, help);
  return *this;
}

CommandDefinition& CommandDefinition::flag(const std::string& name, bool& value,
                                           const std::string& help) {
  command_->add_flag(name, value, help);
  return *this;
}

CommandDefinition& CommandDefinition::callback(std::function<void()> run) {
  command_->callback(std::move(run));
  return *this;
}

void addCommand(CLI::App& root, const std::string& name, const std::string& description,
                std::function<void(CommandDefinition&)> define) {
  // The name and description are registered at once, since the program's --help, commandList and
  // unknownCommand need them even for commands whose options are never defined.
  CLI::App* const sub = root.add_subcommand(name, description);
  sub->preparse_callback([sub, define = std::move(define)](std::size_t) mutable {
    if (!define) return;  // defined already: a parser meets a command once per parse
    // Moved out and then cleared by hand, because a moved-from std::function need not be empty and
    // the test above relies on it. Defining the options twice would make the parser throw on the
    // repeated names.
    const auto once = std::move(define);
    define = nullptr;
    CommandDefinition command{*sub};
    once(command);
  });
}

void describeGlobalOptions(CLI::App& root) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t widest = 0;
  for (const CLI::Option* option : root.get_options()) {
    if (isHelpOrVersion(option)) continue;
    std::string name = option->get_name() + " " + option->get_type_name();
    widest = std::max(widest, name.size());
    rows.emplace_back(std::move(name), option->get_description());
  }
  // Two spaces before the longest name and two after it. With a longest name of 21 the
  // descriptions start at column 25, and a name of 10 is followed by 25 - 2 - 10 = 13 spaces.
  const std::size_t indent = 2 + widest + 2;
  std::string text = "Global options (before or after the command's name):\n";
  for (const auto& [name, description] : rows) {
    text += "  " + name + std::string(indent - 2 - name.size(), ' ') +
            wrap(description, indent, kHelpWidth) + "\n";
  }
  // Drops the last line break; the heading guarantees there is text to take it from.
  text.pop_back();
  for (CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) sub->footer(text);
}

std::string explainParseError(const CLI::App& root, const CLI::ParseError& error) {
  const std::vector<std::string> left = root.remaining();
  const std::vector<CLI::App*> chosen = root.get_subcommands();
  const std::string program(programName);
  // Only a missing command is handled here. When a command was chosen and lacks a required option,
  // `chosen` is not empty and the parser's own message is returned at the end.
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && chosen.empty()) {
    if (left.empty())
      return "no command given (commands: " + commandList(root) + "; see " + program + " --help)";
    if (left.front().starts_with('-')) {
      return "unknown option '" + echo(left.front()) + "' (see " + program + " --help)";
    }
    return unknownCommand(root, left.front());
  }
  // The check on `left` protects the front() calls below; without leftover words the parser's text
  // is used.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !left.empty()) {
    const std::string command = chosen.empty() ? std::string() : chosen.back()->get_name();
    const std::string where = command.empty() ? std::string() : " for " + command;
    // A lone "-" counts as an argument here, not as an option, and gets the "unexpected argument"
    // message.
    if (left.front().starts_with('-') && left.front() != "-") {
      return "unknown option '" + echo(left.front()) + "'" + where + " (see " + program +
             (command.empty() ? "" : " " + command) + " --help)";
    }
    return "unexpected argument '" + echo(left.front()) + "'" + where;
  }
  const std::string_view what = error.what();
  // Other argument mismatches do not end this way and keep the parser's wording. Cutting at the
  // first colon leaves just the option's name.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && what.ends_with(" missing")) {
    return std::string(what.substr(0, what.find(':'))) +
           " needs a value";  // "--device: 1 required TEXT missing"
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // "Could not convert: --port = abc"
    constexpr std::string_view lead = "Could not convert: ";
    const std::string_view rest = what.starts_with(lead) ? what.substr(lead.size()) : what;
    // Splits at the first " = ", so a value containing the same characters is echoed whole:
    // "--port = abc" becomes "--port takes a number, not 'abc'".
    const std::size_t equals = rest.find(" = ");
    if (equals != std::string_view::npos) {
      return std::string(rest.substr(0, equals)) + " takes a number, not '" +
             echo(rest.substr(equals + 3)) + "'";
    }
  }
  return std::string(what);
}

}  // namespace app
