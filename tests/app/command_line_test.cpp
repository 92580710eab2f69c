// The conventions every command keeps: one error line that starts with the program's name and
// says why; output that could not be written is a failure; one letter-case rule for option
// words; TZ and --os refused as their options are; the --now rule; every command's --help shows
// the global options.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using support::TempDir;
using support::with;

// Fixes the moment and the zone, so that commands whose output depends on the time print the same
// text on any day and machine.
const std::vector<std::string> demo = {"--now", "2025-03-05T09:41", "--time-zone",
                                       "Asia/Ho_Chi_Minh"};
const std::string example = "examples/tazu-widget-snapshot.json";

// Runs the program with the given arguments and extra environment entries. The list is taken by
// value, so adding to it leaves the caller's untouched.
support::Run runCli(const std::vector<std::string>& args,
                    std::vector<std::string> environment = {}) {
  // In a build with the leak sanitizer, its summary of matched suppressions would land on stderr,
  // which these tests compare as a whole; this setting silences it.
  environment.push_back("LSAN_OPTIONS=print_suppressions=0");
  return support::run(args, {.environment = environment});
}

// "decode, resolve, …": the commands under "Subcommands:" in the program's --help, in order.
std::string commandList() {
  // The names are read from the program itself, so a new command needs no change in the expected
  // error lines. If the heading is missing, both searches end in npos and the list comes back
  // empty.
  const std::string help = support::run({"--help"}).out;
  std::string list;
  // A match is a newline with two spaces after it; the first one begins with the newline that ends
  // the heading. The scan goes on to the end of the text, so no later line may be indented by
  // exactly two spaces.
  for (auto at = help.find("\n  ", help.find("\nSubcommands:\n")); at != std::string::npos;
       at = help.find("\n  ", at + 1)) {
    if (help[at + 3] == ' ') continue;  // a description's next line
    // The name starts three characters after the match and runs to the next space: with the
    // newline at 10 and the space at 19, six characters from 13 are taken, the length of "decode".
    const std::size_t end = help.find(' ', at + 3);
    list += (list.empty() ? "" : ", ") + help.substr(at + 3, end - at - 3);
  }
  return list;
}

// Counts newline characters, so a last line without one is not counted.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// OUT in an argument is replaced by a scratch folder; FILE by a plain file in it. COMMANDS in the
// line is the program's list of commands, as its --help gives them.
struct ErrorCase {
  std::string name;
  std::vector<std::string> args;
  int exitCode;
  std::string line;  // the whole line on stderr, without the program's prefix and the newline
};

// Has no members of its own; it ties the case type to the parameterized test below.
class ErrorLine : public testing::TestWithParam<ErrorCase> {};

// Fills in the placeholders, runs the command and compares stderr as a whole, so a second line, a
// usage text or a sanitizer message would fail as surely as a wrong word.
TEST_P(ErrorLine, OneLineNamingTheProgramAndWhy) {
  const auto& c = GetParam();
  const TempDir dir;
  // An existing plain file serves two kinds of case: it is no folder itself, and a path that goes
  // through it, such as FILE/g.png, can't be created.
  const std::string file = dir.write("plain", "x");
  std::vector<std::string> args = c.args;
  std::string expected = c.line;
  // Each round searches again from the start, so the scratch path put in must not contain the word
  // FILE itself, or the loop would not end.
  for (auto at = expected.find("FILE"); at != std::string::npos; at = expected.find("FILE"))
    expected.replace(at, 4, file);
  // Asking for the command list starts the program once more, so it is done just for the lines
  // that need it.
  if (const auto at = expected.find("COMMANDS"); at != std::string::npos) {
    expected.replace(at, 8, commandList());
  }
  for (auto& arg : args) {
    // The word may be a part of the argument, as in FILE/images, and the rest of the argument is
    // kept.
    if (auto at = arg.find("FILE"); at != std::string::npos) arg.replace(at, 4, file);
    if (arg == "OUT") arg = dir.path().string();
  }
  const auto r = runCli(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  // Nothing may reach standard output on a failure, so a script reading it can't mistake an error
  // for a result.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tazu-widgets: " + expected + "\n");
}

// Far longer than an error line shows. The case longValueCut expects the first 39 letters, an
// ellipsis and the last 40, which makes 80 characters.
const std::string longZone(300, 'z');

// Exit code 2 stands for a command line that can't be carried out and 1 for a file that can't be
// read or written. A missing --device or --bundle folder counts as the former, a missing file for
// decode as the latter. "rendr" is close enough to a command to get a suggestion, "paint" gets the
// whole list. An unknown option before the command is still blamed on that command, and a newline
// inside a value is printed as \n, which keeps the error on one line.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorLine,
    testing::Values(
        ErrorCase{"unknownCommand",
                  {"rendr"},
                  2,
                  "unknown command 'rendr' (did you mean 'render'? see tazu-widgets --help)"},
        ErrorCase{"unlikeAnyCommand",
                  {"paint"},
                  2,
                  "unknown command 'paint' (commands: COMMANDS; see tazu-widgets --help)"},
        ErrorCase{
            "noCommand", {}, 2, "no command given (commands: COMMANDS; see tazu-widgets --help)"},
        ErrorCase{"unknownGlobalOption",
                  {"--colour"},
                  2,
                  "unknown option '--colour' (see tazu-widgets --help)"},
        ErrorCase{"unknownOption",
                  {"render", "--bogus"},
                  2,
                  "unknown option '--bogus' for render (see tazu-widgets render --help)"},
        ErrorCase{"unknownOptionBeforeCommand",
                  {"--bogus", "render"},
                  2,
                  "unknown option '--bogus' for render (see tazu-widgets render --help)"},
        ErrorCase{"secondCommandName",
                  {"timeline", "render"},
                  2,
                  "unexpected argument 'render' for timeline"},
        ErrorCase{"commandAfterJoinedValue",
                  {"--time-zone=Mars/Olympus", "timeline"},
                  2,
                  "unknown time zone: Mars/Olympus"},
        ErrorCase{"extraArgument",
                  {"check", "a.json", "b.json"},
                  2,
                  "unexpected argument 'b.json' for check"},
        ErrorCase{"missingValue", {"timeline", "--now"}, 2, "--now needs a value"},
        ErrorCase{
            "notANumber", {"serve", "--port", "eighty"}, 2, "--port takes a number, not 'eighty'"},
        ErrorCase{"unknownRequest",
                  {"timeline", "--request", "widget"},
                  2,
                  "unknown request: widget (use timeline, snapshot or placeholder)"},
        ErrorCase{"longValueCut",
                  {"--time-zone", longZone, "timeline"},
                  2,
                  "unknown time zone: " + std::string(39, 'z') + "…" + std::string(40, 'z')},
        ErrorCase{"controlsEscaped",
                  {"--now", "2025-03-05\nT09:41", "timeline"},
                  2,
                  "not an ISO 8601 date and time: 2025-03-05\\nT09:41"},
        ErrorCase{"deviceMissing",
                  {"--device", "no/such/device", "resolve"},
                  2,
                  "no such device folder: no/such/device: No such file or directory"},
        ErrorCase{"bundleAFile",
                  {"--bundle", "FILE", "resolve"},
                  2,
                  "no such bundle folder: FILE: Not a directory"},
        ErrorCase{"decodeMissing",
                  {"decode", "no/such.json"},
                  1,
                  "cannot read no/such.json: No such file or directory"},
        ErrorCase{
            "decodeFolder", {"decode", "examples"}, 1, "cannot read examples: not a regular file"},
        ErrorCase{"galleryThroughAFile", with(demo, {"gallery", "--out", "FILE/g.png"}), 1,
                  "cannot write FILE/g.png: Not a directory"},
        ErrorCase{
            "datedGalleryThroughAFile",
            with(demo, {"gallery", "--dates", "2025-03-05..2025-03-06", "--out", "FILE/g.png"}), 1,
            "cannot write FILE/g.png: Not a directory"},
        ErrorCase{"renderThroughAFile",
                  with(demo, {"render", "--widget", "TazuPlanWeekWidget", "--out", "FILE/images"}),
                  1, "cannot write to FILE/images: Not a directory"}),
    support::caseName);

// Every command, with what it needs to print something. OUT at the start of an argument is a
// scratch folder.
struct Printing {
  // A command line that succeeds when its output can be written, so that the full device is the
  // one reason left for it to fail.
  std::string name;
  std::vector<std::string> args;
};

class FullOutput : public testing::TestWithParam<Printing> {};

// Success must not be reported when the output was lost: a write that fails has to end in exit
// code 1 and one line giving the system's reason.
TEST_P(FullOutput, IsAFailureWithOneLine) {
  const TempDir dir;
  // The shell takes the argument after the script as $0, here the program's path, and the rest as
  // "$@". exec replaces the shell, so the exit code and the deadline concern the program itself.
  // Writes to /dev/full fail as on a full disk.
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", TAZU_CLI};
  for (std::string arg : GetParam().args) {
    // Matches the word alone or as the first part of a path, so OUT/g.html becomes a file in the
    // scratch folder and other arguments stay as they are.
    if (arg == "OUT" || arg.starts_with("OUT/")) arg.replace(0, 3, dir.path().string());
    args.push_back(arg);
  }
  // Calls support::run directly because runCli has no way to set the program or the deadline, and
  // so repeats the sanitizer setting.
  const auto r = support::run(args, {.program = "/bin/sh",
                                     .environment = {"LSAN_OPTIONS=print_suppressions=0"},
                                     .deadline = std::chrono::seconds(60)});
  // A server normally runs until it is stopped, so serve has to give up by itself when it can't
  // print; the deadline turns a hang into a failure.
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  // Text before the program's first message is dropped, but from there on nothing may follow the
  // one line. Without any such message find returns npos and substr throws, which fails the test
  // too.
  EXPECT_EQ(r.err.substr(r.err.find("tazu-widgets: ")),
            "tazu-widgets: cannot write to standard output: No space left on device\n")
      << r.err;
}

// Port 0 lets the system choose a free port, so serve can't fail over one already taken. Help and
// version texts are held to the same rule as the commands' results.
INSTANTIATE_TEST_SUITE_P(
    Commands, FullOutput,
    testing::Values(
        Printing{"decode", {"decode", example}}, Printing{"resolve", {"resolve"}},
        Printing{"timeline", with(demo, {"timeline"})}, Printing{"widgets", {"widgets"}},
        Printing{"tree",
                 with(demo, {"tree", "--widget", "TazuPlanWeekWidget", "--family", "medium"})},
        Printing{"render",
                 with(demo, {"render", "--widget", "TazuPlanWeekWidget", "--out", "OUT"})},
        Printing{"gallery", with(demo, {"gallery", "--out", "OUT/g.html"})},
        Printing{"check", with(demo, {"check"})}, Printing{"serve", {"serve", "--port", "0"}},
        Printing{"help", {"render", "--help"}}, Printing{"version", {"--version"}}),
    support::caseName);

TEST(OptionWords, AreMatchedIgnoringLetterCaseAndPrintedInTheirOwnSpelling) {
  const TempDir dir;
  // The family is given twice in different case and must count once: one family in two colour
  // schemes makes two files, the light one first. The file names use the program's own spelling,
  // not the one typed.
  auto r = runCli(with(demo, {"render", "--widget", "tazuCALENDARwidget", "--family", "Large",
                              "--family", "LARGE", "--color-scheme", "Both", "--format", "SVG",
                              "--screen", "430X932", "--out", dir.path().string()}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (dir.path() / "TazuCalendarWidget-systemLarge-light.svg").string() + "\n" +
                       (dir.path() / "TazuCalendarWidget-systemLarge-dark.svg").string() + "\n");
  // "SystemMedium" and the "medium" used by other tests are both accepted for the family; the
  // output has the full name, systemMedium.
  r = runCli(with(demo, {"tree", "--widget", "TazuPlanWeekWidget", "--family", "SystemMedium",
                         "--color-scheme", "DARK"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      r.out.rfind(R"({"widget":"TazuPlanWeekWidget","family":"systemMedium","colorScheme":"dark")",
                  0),
      0u);
  r = runCli(with(demo, {"timeline", "--request", "PlaceHolder"}));
  EXPECT_EQ(r.out, "{\"request\":\"placeholder\",\"date\":\"2025-03-05T09:41:00+07:00\"}\n")
      << r.err;
  // The ending .HTML must be recognised like .html, while the path, which is the user's own, is
  // printed back unchanged.
  const std::string page = (dir.path() / "G.HTML").string();
  r = runCli(with(demo, {"gallery", "--out", page}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, page + "\n");
  // Names from outside the program keep their own case.
  r = runCli({"--time-zone", "asia/ho_chi_minh", "timeline"});
  // Zone names come from the system's database, so a spelling in the wrong case is refused, not
  // corrected.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "tazu-widgets: unknown time zone: asia/ho_chi_minh\n");
}

// The same bad name is given once as an option and once through the environment. The exit code
// must match, and the message differs by a note that points to TZ, since the user may not know it
// is set.
TEST(TimeZoneFromTz, IsRefusedAsABadOptionIs) {
  auto option = runCli({"--time-zone", "Mars/Olympus", "timeline"});
  auto tz = runCli({"timeline"}, {"TZ=Mars/Olympus"});
  EXPECT_EQ(option.exitCode, 2);
  EXPECT_EQ(tz.exitCode, 2);
  EXPECT_EQ(option.err, "tazu-widgets: unknown time zone: Mars/Olympus\n");
  EXPECT_EQ(tz.err, "tazu-widgets: unknown time zone: Mars/Olympus (from TZ)\n");
  // The forms TZ takes, and an empty TZ, which means the system's zone.
  for (const char* value : {"TZ=Asia/Ho_Chi_Minh", "TZ=:Asia/Ho_Chi_Minh",
                            "TZ=:/usr/share/zoneinfo/Asia/Ho_Chi_Minh"}) {
    // The time has no offset, so the +07:00 in the output can come only from the zone in TZ. The
    // three values name one zone: plainly, with a leading colon, and as a path into the zone
    // database.
    const auto r =
        runCli({"--now", "2025-03-05T09:41", "timeline", "--request", "placeholder"}, {value});
    EXPECT_EQ(r.out, "{\"request\":\"placeholder\",\"date\":\"2025-03-05T09:41:00+07:00\"}\n")
        << value << r.err;
  }
  // The machine's own zone isn't known here, so the exit code is checked and the printed date is
  // not.
  EXPECT_EQ(runCli({"timeline", "--request", "placeholder"}, {"TZ="}).exitCode, 0);
}

TEST(SystemVersion, BelowTheExtensionsMinimumIsRefused) {
  const std::vector<std::string> tree =
      with(demo, {"tree", "--widget", "TazuPlanWeekWidget", "--family", "medium"});
  // Versions have to be compared number by number: as text, "9.3.5" would sort after "15.2" and
  // pass. A bare "15" has no minor number and ranks below 15.2.
  for (const char* os : {"15.1", "15", "14.8", "9.3.5"}) {
    const auto r = runCli(with(tree, {"--os", os}));
    EXPECT_EQ(r.exitCode, 2) << os;
    EXPECT_EQ(r.err, "tazu-widgets: the widgets need iOS 15.2 or later: " + std::string(os) + "\n");
  }
  // The minimum itself is accepted, as are a patch release of it and a later major version.
  for (const char* os : {"15.2", "15.2.1", "16.4"}) {
    const auto r = runCli(with(tree, {"--os", os}));
    EXPECT_EQ(r.exitCode, 0) << os << r.err;
  }
  const TempDir dir;
  // The commands that write images must refuse an old version just as tree does.
  EXPECT_EQ(runCli(with(demo, {"render", "--os", "15.0", "--out", dir.path().string()})).exitCode,
            2);
  EXPECT_EQ(
      runCli(with(demo, {"gallery", "--os", "13.0", "--out", (dir / "g.png").string()})).exitCode,
      2);
}

// A local --now time the zone skips or repeats: a skipped one is the moment of the transition, a
// repeated one its first occurrence; an offset picks either.
TEST(NowRule, SkippedAndRepeatedLocalTimes) {
  // A zone, the local time passed to --now and the full date the program must print for it.
  struct Row {
    const char* zone;
    const char* now;
    const char* date;
  };
  // In New York the clocks go from 02:00 to 03:00 on 9 March, so 02:30 becomes 03:00, not 03:30.
  // On 2 November 01:30 comes first at -04:00 and again at -05:00. Lord Howe moves by half an
  // hour: 02:15 falls in the gap before 02:30, and 01:45 in April is repeated, so a rule that
  // assumed whole hours would fail.
  const Row rows[] = {
      {"America/New_York", "2025-03-09T02:30",
       "2025-03-09T03:00:00-04:00"},  // skipped: 02:00-02:59
      {"America/New_York", "2025-03-09T02:00", "2025-03-09T03:00:00-04:00"},
      {"America/New_York", "2025-03-09T03:00", "2025-03-09T03:00:00-04:00"},
      {"America/New_York", "2025-11-02T01:30", "2025-11-02T01:30:00-04:00"},  // repeated: first
      {"America/New_York", "2025-11-02T01:30-05:00",
       "2025-11-02T01:30:00-05:00"},  // the second, by offset
      {"Australia/Lord_Howe", "2025-10-05T02:15", "2025-10-05T02:30:00+11:00"},  // a half-hour gap
      {"Australia/Lord_Howe", "2025-04-06T01:45",
       "2025-04-06T01:45:00+11:00"},  // a half-hour repeat
  };
  for (const Row& row : rows) {
    // The placeholder answer holds a single date and no timeline entries, so the moment taken from
    // --now can be compared directly.
    const auto r =
        runCli({"--time-zone", row.zone, "--now", row.now, "timeline", "--request", "placeholder"});
    EXPECT_EQ(r.out, std::string("{\"request\":\"placeholder\",\"date\":\"") + row.date + "\"}\n")
        << row.now << r.err;
  }
  // --help and the README state the rule in the same words.
  const std::string rule =
      "a local time the clocks skip becomes the moment of the transition, one they repeat its "
      "first occurrence";
  // The search is for the exact text, so neither the help nor the README may break the sentence
  // across lines.
  EXPECT_NE(runCli({"--help"}).out.find(rule), std::string::npos);
  std::ifstream readme(std::string(TAZU_SOURCE_DIR) + "/README.md");
  // The braces matter: with parentheses this would declare a function instead of reading the file.
  // If the file can't be opened the text is empty and the next check fails.
  const std::string text{std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find(rule), std::string::npos);
}

// The command names are written out here, so a new command has to be added to the list to be
// covered.
TEST(Help, EveryCommandShowsTheGlobalOptions) {
  for (const char* command : {"decode", "resolve", "timeline", "widgets", "tree", "render",
                              "gallery", "check", "serve"}) {
    const auto r = runCli({command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_NE(r.out.find("Usage: tazu-widgets " + std::string(command)), std::string::npos)
        << r.out;
    const auto globals = r.out.find("Global options (before or after the command's name):\n");
    // An ASSERT, because the searches below start from this position and mean nothing without it.
    ASSERT_NE(globals, std::string::npos) << r.out;
    for (const char* option : {"--device DIR", "--bundle DIR", "--snapshot FILE", "--now TIME",
                               "--time-zone NAME", "--base-bundle-id B"}) {
      // Starting at the heading keeps a mention higher up in the help from counting, and the line
      // must begin with the option and have a space after it.
      EXPECT_NE(r.out.find("\n  " + std::string(option) + " ", globals), std::string::npos)
          << command << " " << option;
    }
  }
  const auto root = runCli({"--help"});
  EXPECT_NE(root.out.find("Exit codes: 0 success;"), std::string::npos);
  // The newline inside the text is where the help wraps its line, so rewording or rewrapping that
  // paragraph means changing this string as well.
  EXPECT_NE(root.out.find("3 check\nfound nothing the widgets can use"), std::string::npos)
      << root.out;
  const auto check = runCli({"check", "--help"});
  EXPECT_NE(check.out.find(
                "Exit 0 without findings, 1 with findings, 3 when the widgets can use nothing"),
            std::string::npos)
      << check.out;
  // Scripts can read the version as a single line, which must end in a newline to be counted.
  EXPECT_EQ(lineCount(runCli({"--version"}).out), 1u);
}

}  // namespace
