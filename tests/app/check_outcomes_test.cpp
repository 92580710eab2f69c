// `tazu-widgets check` when the widgets can use nothing: every outcome is one finding, in the text
// and in the JSON form, naming the status message the widgets show (the same one `timeline`
// gives), why, and for sizes the size and the cap; exit 3. `check FILE` reads FILE exactly as
// `--snapshot FILE check` does, and "-" reads standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "platform/foundation/text_file.h"
#include "support/cli.h"
#include "support/device.h"
#include "support/names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::badFormat;
using support::noAppGroup;
using support::noData;
using support::with;

// Runs the command line program on unusable snapshots and checks how it explains each of them. A
// table row prepares a fresh `Scratch` and returns a `Made` holding the arguments to pass and the
// finding to expect. The parameterised test compares the JSON report whole, looks for the same
// finding in the text report, and asks `timeline` which status message the widgets show. A
// separate test pipes or redirects input through a shell to cover "-". The arguments here pin the
// time and zone for the table's runs.
const std::vector<std::string> demo = {"--now", "2025-03-05T09:41", "--time-zone",
                                       "Asia/Ho_Chi_Minh"};
// Taken from the library rather than written out, so the size rows follow the build's setting.
const std::size_t cap = platform::defaultMaxTextBytes;
const std::string key = "tazu.widget.snapshot";

// The text under "statusMessage" of a timeline answer.
std::string statusMessage(const std::string& answer) {
  // The marker includes the value's opening quote, so a null or missing message yields "(none)",
  // which matches no expected status. The value is cut at the next quote without unescaping, which
  // suits messages that contain no quotes.
  const std::string marker = "\"statusMessage\":\"";
  const auto at = answer.find(marker);
  if (at == std::string::npos) return "(none)";
  const auto start = at + marker.size();
  return answer.substr(start, answer.find('"', start) - start);
}

// Where one row's snapshot is: a copy of the example device to change, and a scratch folder.
struct Scratch {
  support::DeviceTree device{support::exampleDevice};
  support::TempDir dir;
  fs::path container() const { return device.firstContainer(); }
  fs::path file() const { return container() / "tazu-widget-snapshot.json"; }
  fs::path defaults() const {
    return container() / "Library" / "Preferences" / "group.vn.tazu.tazu.plist";
  }
  // Const because only files on disk change, not the object; this lets rows take a `const
  // Scratch&`.
  void defaultsText(const std::string& text) const {
    device.defaults(container(), "group.vn.tazu.tazu", key, platform::PropertyList::makeText(text));
  }
};

// What a row sets up and what the check must say.
struct Made {
  std::vector<std::string> globals;  // before the command: --device D or --snapshot F
  std::optional<std::string> file;   // check's FILE; timeline reads it through --snapshot
  std::string status;                // the message the widgets show
  std::string rule;
  std::string reason;  // the finding's message after "<status>: "
  // Absent when no text was found at all; the JSON report then gives null as its source.
  std::optional<std::string> source;
  std::uintmax_t bytes = 0;
  // Starts with its own comma, so an empty string leaves the expected JSON well formed.
  std::string extra;  // JSON members after "message"
};

struct Outcome {
  const char* name;
  // A function rather than ready data, because the paths in the expected messages exist only once
  // the row's scratch folder does.
  std::function<Made(const Scratch&)> make;
};

const std::vector<Outcome> outcomes = {
    {"file not UTF-8",
     [](const Scratch& s) {
       // The size counts the 3-byte byte order mark but the offset does not: 3 + 6 + 1 + 2 = 12
       // bytes in all, while 0xFF is at byte 9 of the file and byte 6 of the text after the mark.
       const std::string f = s.dir.write("bad.json", "\xEF\xBB\xBF{\"a\":\"\xFF\"}");
       return Made{{}, f,  noData,         "unreadable", f + ": not valid UTF-8 (byte 6)",
                   f,  12, ",\"offset\":6"};
     }},
    {"file missing",
     [](const Scratch& s) {
       const std::string f = (s.dir.path() / "missing.json").string();
       return Made{{}, f, noData, "unreadable", f + ": No such file or directory", f, 0, ""};
     }},
    {"file a folder",
     [](const Scratch& s) {
       const std::string f = s.dir.path().string();
       return Made{{}, f, noData, "unreadable", f + ": not a regular file", f, 0, ""};
     }},
    {"file over the cap",
     [](const Scratch& s) {
       // One byte past the cap is the smallest refused size. Spaces are valid UTF-8, so length is
       // the reason reported, although the text would not decode either.
       const std::string f = s.dir.write("big.json", std::string(cap + 1, ' '));
       return Made{{},
                   f,
                   badFormat,
                   "too-large",
                   "the text is " + std::to_string(cap + 1) + " bytes, over the cap of " +
                       std::to_string(cap) + " bytes",
                   f,
                   cap + 1,
                   ",\"cap\":" + std::to_string(cap)};
     }},
    {"file empty",
     [](const Scratch& s) {
       const std::string f = s.dir.write("empty.json", "");
       return Made{{}, f, noData, "no-data", "the text is empty", f, 0, ""};
     }},
    {"file undecodable",
     [](const Scratch& s) {
       // Well-formed JSON of the wrong shape: the refusal comes from the top-level type, and the
       // offset points at the opening bracket.
       const std::string f = s.dir.write("array.json", "[]");
       return Made{{},
                   f,
                   badFormat,
                   "undecodable",
                   "the top-level value is an array, not an object (byte 0)",
                   f,
                   2,
                   ",\"offset\":0"};
     }},
    {"device file over the cap",
     [](const Scratch& s) {
       // The loader does not fall back past a file it refuses for its size.
       s.device.write(s.file(), std::string(cap + 10, ' '));
       return Made{{"--device", s.device.root().string()},
                   std::nullopt,
                   badFormat,
                   "too-large",
                   "the text is " + std::to_string(cap + 10) + " bytes, over the cap of " +
                       std::to_string(cap) + " bytes",
                   s.file().string(),
                   cap + 10,
                   ",\"cap\":" + std::to_string(cap)};
     }},
    {"device defaults over the cap",
     [](const Scratch& s) {
       // The file has to go first; while it is readable, the defaults' text is not consulted.
       fs::remove(s.file());
       s.defaultsText(std::string(cap + 1, ' '));
       // The text sits inside a property list, so the source is that file's path, "#" and the key,
       // and the size is that of the text rather than of the property list.
       return Made{{"--device", s.device.root().string()},
                   std::nullopt,
                   badFormat,
                   "too-large",
                   "the text under " + key + " is " + std::to_string(cap + 1) +
                       " bytes, over the cap of " + std::to_string(cap) + " bytes",
                   s.defaults().string() + "#" + key,
                   cap + 1,
                   ",\"cap\":" + std::to_string(cap)};
     }},
    {"device without entitlements",
     [](const Scratch& s) {
       // With both files gone the row expects no candidate to get a container. Resolution then
       // falls back to the default group, which is the one the reason names, and nothing is read,
       // hence no source and 0 bytes.
       fs::remove(s.device.bundle() / "archived-expanded-entitlements.xcent");
       fs::remove(s.device.bundle() / "embedded.mobileprovision");
       return Made{{"--device", s.device.root().string()},
                   std::nullopt,
                   noAppGroup,
                   "no-app-group",
                   "the app group group.vn.tazu.tazu has no container",
                   std::nullopt,
                   0,
                   ""};
     }},
    {"device with neither file nor text",
     [](const Scratch& s) {
       fs::remove(s.file());
       fs::remove(s.defaults());
       // The path appears in the reason only; the source stays absent because there is no text to
       // point to.
       return Made{{"--device", s.device.root().string()},
                   std::nullopt,
                   noData,
                   "no-data",
                   "there is no " + s.file().string() +
                       ", and the shared defaults of group.vn.tazu.tazu hold no text under " + key,
                   std::nullopt,
                   0,
                   ""};
     }},
    {"device file not UTF-8",
     [](const Scratch& s) {
       // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte. The offset names the
       // opening byte: 6 bytes come before it, and the file has 10 in all.
       s.device.write(s.file(), "{\"a\":\"\xC3\x28\"}");
       // Text in the defaults would be used in place of the bad file, so it is removed to make the
       // fallback fail too. The finding keeps the file's rule and gives both reasons.
       fs::remove(s.defaults());
       return Made{{"--device", s.device.root().string()},
                   std::nullopt,
                   noData,
                   "unreadable",
                   s.file().string() +
                       ": not valid UTF-8 (byte 6), and the shared defaults of group.vn.tazu.tazu "
                       "hold no text under " +
                       key,
                   s.file().string(),
                   10,
                   ",\"offset\":6"};
     }},
};

class CheckOutcome : public testing::TestWithParam<Outcome> {};

TEST_P(CheckOutcome, SaysWhatTheWidgetsShowAndWhy) {
  // Must live until the last run, since the arguments and expected messages name paths inside its
  // folders.
  const Scratch scratch;
  const Made s = GetParam().make(scratch);
  // The global options go before the command and FILE after it, as in "--device D check" or "check
  // FILE".
  std::vector<std::string> check = with(with(demo, s.globals), {"check"});
  if (s.file) check.push_back(*s.file);

  const auto json = support::run(with(check, {"--json"}));
  EXPECT_EQ(json.exitCode, 3) << json.err;
  EXPECT_EQ(json.err, "");
  // The whole output is compared, so a second finding or an unexpected member fails the row. The
  // empty pointer stands for the whole document.
  EXPECT_EQ(json.out,
            "{\"source\":" + (s.source ? app::json::quote(*s.source) : std::string("null")) +
                ",\"bytes\":" + std::to_string(s.bytes) +
                ",\"findings\":[{\"pointer\":\"\",\"rule\":\"" + s.rule + "\",\"message\":" +
                app::json::quote(s.status + ": " + s.reason) + s.extra + "}]}\n");

  const auto text = support::run(check);
  EXPECT_EQ(text.exitCode, 3);
  // Only the finding's paragraph is matched; the rest of the text report is left open here.
  EXPECT_NE(text.out.find("\nThe widgets show \"" + s.status + "\":\n  " + s.reason + "  [" +
                          s.rule + "]\n"),
            std::string::npos)
      << text.out;

  // What the widgets themselves show.
  std::vector<std::string> timeline = with(demo, s.globals);
  if (s.file) timeline = with(timeline, std::vector<std::string>{"--snapshot", *s.file});
  const auto answer = support::run(with(timeline, {"timeline"}));
  // Showing a status message is a normal answer for `timeline`, so it succeeds where `check` exits
  // with 3.
  EXPECT_EQ(answer.exitCode, 0) << answer.err;
  EXPECT_EQ(statusMessage(answer.out), s.status) << answer.out;

  // FILE is read exactly as the --snapshot file.
  if (s.file) {
    // Rows that name a file have no globals, so starting from `demo` alone gives an equivalent
    // command whose output must match byte for byte.
    const auto same = support::run(
        with(with(demo, std::vector<std::string>{"--snapshot", *s.file}), {"check", "--json"}));
    EXPECT_EQ(same.exitCode, 3);
    EXPECT_EQ(same.out, json.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CheckOutcome, testing::ValuesIn(outcomes), support::caseName);

// A shell that runs the program with standard input from `input`, through a pipe or as a file.
support::Run runWithInput(const std::string& script, const std::vector<std::string>& args) {
  // With `sh -c`, the argument after the script becomes `$0`, here the program, and `args` start
  // at `$1`. The scripts below take `$1` as the input file and shift it away, leaving `$@` as the
  // program's own arguments.
  std::vector<std::string> argv = {"-c", script, TAZU_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return support::run(argv, {.program = "/bin/sh"});
}

TEST(CheckOutcome, StandardInputIsReadAsAFile) {
  const support::TempDir dir;
  const std::string good = dir.write("good.json", R"({"theme":"Dark"})");
  const std::string big = dir.write("big.json", std::string(cap + 5, ' '));
  // A redirected file has a size that can be asked for in advance, while a pipe does not; both
  // must give the same results.
  for (const char* how : {"\"$0\" \"$@\" < \"$F\"", "cat \"$F\" | \"$0\" \"$@\""}) {
    SCOPED_TRACE(how);
    const std::string script = std::string("F=\"$1\"; shift; ") + how;
    auto r = runWithInput(script, {good, "--now", "2025-03-05T09:41", "check", "--json", "-"});
    // Exit 1 rather than 3: the snapshot has a finding but can still be used.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(
        r.out,
        R"({"source":"-","bytes":16,"findings":[{"pointer":"/theme","rule":"theme","message":"/theme is \"Dark\": read as light"}]})"
        "\n");
    r = runWithInput(script, {good, "decode", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Decoding keeps the unknown theme as written; reading it as light is something only the
    // finding mentions.
    EXPECT_EQ(r.out, "{\"theme\":\"Dark\"}\n");
    r = runWithInput(script, {good, "--snapshot", "-", "timeline", "--request", "snapshot"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(R"("snapshot":{"theme":"Dark"})"), std::string::npos) << r.out;
    // Over the cap, it is refused from its length, as a file is.
    r = runWithInput(script, {big, "check", "-"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // The exact length is expected even from the pipe, not just the fact that the cap was passed.
    EXPECT_NE(r.out.find("the text is " + std::to_string(cap + 5) + " bytes, over the cap"),
              std::string::npos)
        << r.out;
    // The text report spells out the source, where the JSON form above gives "-".
    EXPECT_NE(r.out.find("Snapshot: " + std::to_string(cap + 5) + " bytes from standard input\n"),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
