// The bash completion (app/completion/tazu-widgets.bash) against the program it completes: every
// command and every option its --help lists, and the words the options take.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Asks the bash completion for its offers in a real shell and compares them with what the program
// prints about itself. complete() turns a list of words into a completion request and returns the
// replies as a set, so their order and repeats do not count. optionsIn() and commandsIn() read the
// expected names out of --help text, so a command or option added to the program fails the test
// until the script offers it too. The values options take are compared with lists written here,
// except the widget kinds, which come from the widgets command.
const std::string script = std::string(TAZU_SOURCE_DIR) + "/app/completion/tazu-widgets.bash";

// What the completion offers for the words typed so far (the last one being completed).
std::set<std::string> complete(const std::vector<std::string>& words) {
  // bash -c takes the argument after the command string as $0, so the script's path reaches source
  // without being quoted into the line.
  std::string line = "source \"$0\"; COMP_WORDS=(";
  // Single quotes keep an empty word as a word of its own; a word must not contain a single quote
  // itself.
  for (const auto& word : words) line += "'" + word + "' ";
  // The word being completed is the last one: for {"tazu-widgets", ""} the array has two words and
  // COMP_CWORD is 1.
  line +=
      "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tazu_widgets; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const auto r =
      support::run({"-c", line, script}, {.program = "/bin/bash", .workingDirectory = "/"});
  std::set<std::string> offered;
  std::istringstream in(r.out);
  for (std::string word; std::getline(in, word);) {
    // With no replies printf still prints one blank line, which must not count as an offer.
    if (!word.empty()) offered.insert(word);
  }
  return offered;
}

// The long options a --help text lists, in its "Options:" and "Global options" parts.
std::set<std::string> optionsIn(const std::string& help) {
  std::set<std::string> options;
  // Exactly two spaces of indent mark an option's line; "  -h,--help" matches through the optional
  // group, and group 3 is the long name alone.
  const std::regex option("(^|\\n)  (-h,)?(--[a-z-]+)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert((*it)[3]);
  }
  return options;
}

std::vector<std::string> commandsIn(const std::string& help) {
  std::vector<std::string> commands;
  // Without the heading find() gives npos and substr() throws, so a changed help layout fails the
  // test instead of giving an empty list.
  const auto list = help.substr(help.find("\nSubcommands:\n"));
  const std::regex name("\\n  ([a-z]+) ");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator();
       ++it) {
    commands.push_back((*it)[1]);
  }
  return commands;
}

TEST(Completion, OffersEveryCommandAndEveryOptionTheProgramLists) {
  const auto root = support::run({"--help"});
  const auto commands = commandsIn(root.out);
  // With no commands the loop below would check nothing and still pass.
  ASSERT_FALSE(commands.empty()) << root.out;
  EXPECT_EQ(complete({"tazu-widgets", ""}),
            std::set<std::string>(commands.begin(), commands.end()));
  EXPECT_EQ(complete({"tazu-widgets", "--"}), optionsIn(root.out));
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    const auto help = support::run({command, "--help"});
    EXPECT_EQ(complete({"tazu-widgets", command, "--"}), optionsIn(help.out));
    // The command is found after global options and their values.
    EXPECT_EQ(complete({"tazu-widgets", "--now", "2025-03-05T09:41", command, "--"}),
              optionsIn(help.out));
  }
  EXPECT_EQ(complete({"tazu-widgets", "ren"}), std::set<std::string>{"render"});
}

TEST(Completion, OffersTheWordsTheOptionsTake) {
  EXPECT_EQ(complete({"tazu-widgets", "render", "--family", ""}),
            (std::set<std::string>{"small", "medium", "large", "systemSmall", "systemMedium",
                                   "systemLarge"}));
  EXPECT_EQ(complete({"tazu-widgets", "render", "--color-scheme", ""}),
            (std::set<std::string>{"light", "dark", "both"}));
  EXPECT_EQ(complete({"tazu-widgets", "tree", "--color-scheme", ""}),
            (std::set<std::string>{"light", "dark"}));
  EXPECT_EQ(complete({"tazu-widgets", "render", "--format", ""}),
            (std::set<std::string>{"png", "svg", "pdf"}));
  EXPECT_EQ(complete({"tazu-widgets", "timeline", "--request", ""}),
            (std::set<std::string>{"timeline", "snapshot", "placeholder"}));
  EXPECT_EQ(complete({"tazu-widgets", "--time-zone", "Asia/Ho_Chi"}),
            std::set<std::string>{"Asia/Ho_Chi_Minh"});

  // The widget kinds are the bundle's.
  const auto widgets = support::run({"widgets"});
  std::set<std::string> kinds;
  const std::regex kind("\"kind\":\"([A-Za-z]+)\"");
  for (auto it = std::sregex_iterator(widgets.out.begin(), widgets.out.end(), kind);
       it != std::sregex_iterator(); ++it) {
    kinds.insert((*it)[1]);
  }
  EXPECT_EQ(complete({"tazu-widgets", "tree", "--widget", ""}), kinds);
}

}  // namespace
