// The README's command and exit-code sections say what the program does: every command and every
// option its --help lists is in the README's tables, and the exit codes are the same.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

std::string readme() {
  std::ifstream in(std::string(TAZU_SOURCE_DIR) + "/README.md");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The README's table row that starts with "| `<first>", or "" when there is none.
std::string row(const std::string& text, const std::string& first) {
  const auto at = text.find("\n| `" + first);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The long options of a --help text, but --help itself; the global options part left out.
std::vector<std::string> ownOptions(std::string help) {
  help = help.substr(0, help.find("\nGlobal options ("));
  std::vector<std::string> options;
  const std::regex option("\\n  (--[a-z-]+)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1] != "--help" && (*it)[1] != "--version") options.push_back((*it)[1]);
  }
  return options;
}

TEST(Readme, ListsEveryCommandAndOptionOfTheProgram) {
  const std::string text = readme();
  const auto root = support::run({"--help"});
  for (const auto& option : ownOptions(root.out)) {
    EXPECT_NE(row(text, option + " "), "") << "no row for the global option " << option;
  }
  const std::string list = root.out.substr(root.out.find("\nSubcommands:\n"));
  const std::regex name("\\n  ([a-z]+) ");
  int commands = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator();
       ++it, ++commands) {
    const std::string command = (*it)[1];
    const std::string line = row(text, command);
    ASSERT_NE(line, "") << "no row for the command " << command;
    const std::string synopsis =
        line.substr(0, line.find(" | "));  // "| `render [--widget KIND]… …`"
    for (const auto& option : ownOptions(support::run({command, "--help"}).out)) {
      EXPECT_NE(synopsis.find(option), std::string::npos)
          << command << " " << option << " is not in its README row";
    }
  }
  EXPECT_GT(commands, 0) << root.out;
}

TEST(Readme, ExitCodesAreTheProgramsOwn) {
  const std::string text = readme();
  for (const char* code :
       {"| 0 | success |", "| 1 | the input could not be read or decoded", "| 2 | a usage error",
        "| 3 | `check` found nothing the widgets can use"}) {
    EXPECT_NE(text.find(code), std::string::npos) << code;
  }
  const auto help = support::run({"--help"});
  for (const char* code : {"0 success;", "1 the input could not be read or decoded",
                           "2 a usage error", "3 check\nfound nothing the widgets can use"}) {
    EXPECT_NE(help.out.find(code), std::string::npos) << code;
  }
}

}  // namespace
