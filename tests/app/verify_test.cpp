// `tazu-widgets verify`: goldens against a changed snapshot, --update, missing and extra goldens,
// overflow, the report and its files, and the option values it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::isPng;
using support::lines;
using support::readFile;
using support::TempDir;
using support::with;

// Starts the program with LeakSanitizer's list of matched suppressions turned off. In a sanitizer
// build that list goes to stderr, where it would break the tests that expect stderr to be empty or
// exactly one line.
support::Run runCli(const std::vector<std::string>& args,
                    const std::string& workingDirectory = {}) {
  return support::run(args, {.workingDirectory = workingDirectory,
                             .environment = {"LSAN_OPTIONS=print_suppressions=0"}});
}

// Counts matches that do not overlap, since each search resumes past the previous match: "aa"
// occurs twice in "aaaa". `part` must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// The three light calendar images, named widget, family, appearance. Output lines are expected in
// this order: small, medium, large.
const std::string small = "TazuCalendarWidget-systemSmall-light.png";
const std::string medium = "TazuCalendarWidget-systemMedium-light.png";
const std::string large = "TazuCalendarWidget-systemLarge-light.png";

// The example snapshot in a folder of its own, with goldens and a report beside it; the calendar
// at scale 1, which is quick.
class Goldens {
 public:
  // Works on a copy, so the tests can edit the snapshot without touching the example. Neither the
  // golden folder nor the report folder is created here; several tests depend on their being
  // absent at first.
  Goldens() {
    snapshot_ = dir_.write("snapshot.json", readFile(fs::path(TAZU_SOURCE_DIR) / "examples" /
                                                     "tazu-widget-snapshot.json"));
  }
  // Five deadlines overdue on 3 March instead of two: another count in every calendar's summary.
  void changeSnapshot() {
    // The text must match the example file character for character, spaces included, or replace()
    // records a failure and changes nothing.
    replace(R"("2025-03-03": {"severity": "overdue", "count": 2})",
            R"("2025-03-03": {"severity": "overdue", "count": 5})");
  }
  // Changes the first occurrence only and writes the file back under its old name, so the path
  // verify() passes stays right. ASSERT_NE needs a void function and leaves only this one: the
  // calling test goes on after a failure.
  void replace(const std::string& from, const std::string& to) {
    std::string text = readFile(snapshot_);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    dir_.write("snapshot.json", text);
  }
  // Where verify()'s arguments hold the golden folder, the widget and the report folder.
  static constexpr std::size_t dirAt = 7, widgetAt = 9, reportAt = 13;
  // The index constants count from "--now" at 0, which puts the golden folder at 7, the widget at
  // 9 and the report folder at 13. An argument inserted before any of these shifts them, so extra
  // ones belong in `more`, behind the fixed part.
  std::vector<std::string> verify(const std::vector<std::string>& more = {}) const {
    return with({"--now", "2025-03-05T09:00", "--time-zone", "Asia/Ho_Chi_Minh", "--snapshot",
                 snapshot_, "verify", goldens().string(), "--widget", "TazuCalendarWidget",
                 "--scale", "1", "--report", report().string()},
                more);
  }
  fs::path goldens() const { return dir_ / "goldens"; }
  fs::path report() const { return dir_ / "report"; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string snapshot_;
};

// One story told in order: add goldens, match them, change the snapshot, see the differences,
// accept them, match again. Each step uses the folders the previous one left, so the steps cannot
// be reordered.
TEST(Verify, AChangedSnapshotFailsWithADifferenceAndUpdateThenPasses) {
  Goldens g;
  const auto added = runCli(g.verify({"--update"}));
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(lines(added.out),
            (std::vector<std::string>{
                "added     " + small, "added     " + medium, "added     " + large,
                "goldens in " + g.goldens().string() + ": 0 updated, 3 added, 0 unchanged"}));
  EXPECT_TRUE(isPng(g.goldens() / small));
  EXPECT_FALSE(fs::exists(g.report())) << "--update writes no report";

  const auto same = runCli(g.verify());
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(lines(same.out).front(), "match     " + small);
  EXPECT_EQ(lines(same.out).back(),
            "3 images: 3 match; report: " + (g.report() / "report.html").string());

  g.changeSnapshot();
  // Kept from before the failing run, to show later that plain verify left the file as it was and
  // that --update rewrote it.
  const std::string before = readFile(g.goldens() / small);
  const auto changed = runCli(g.verify());
  EXPECT_EQ(changed.exitCode, 1) << changed.err;
  const auto out = lines(changed.out);
  ASSERT_EQ(out.size(), 4u) << changed.out;
  // The first element spells out std::pair so that the list's type can be deduced; the others can
  // then be bare braces.
  for (const auto& [line, name] : {std::pair{out[0], small}, {out[1], medium}, {out[2], large}}) {
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(line.rfind("differs   " + name + ": ", 0), 0u) << line;
    EXPECT_NE(line.find(" pixels ("), std::string::npos) << line;
    EXPECT_NE(line.find(" inside solid 3 × 3 patches ("), std::string::npos) << line;
    // Dropping the last 4 characters removes ".png", so "…-light.png" becomes "…-light.diff.png".
    EXPECT_TRUE(isPng(g.report() / (name.substr(0, name.size() - 4) + ".diff.png"))) << name;
    EXPECT_TRUE(isPng(g.report() / (name.substr(0, name.size() - 4) + ".actual.png"))) << name;
  }
  EXPECT_EQ(out[3],
            "3 images: 0 match, 3 differ; report: " + (g.report() / "report.html").string());
  const std::string report = readFile(g.report() / "report.html");
  // 3 images with 3 pictures each make 9. The pictures are embedded in the page as data URIs,
  // which is why counting that prefix counts pictures.
  EXPECT_EQ(count(report, "src=\"data:image/png;base64,"), 9u)
      << "golden, actual and difference of each";
  EXPECT_NE(report.find(small), std::string::npos);
  EXPECT_EQ(readFile(g.goldens() / small), before) << "verify leaves the goldens alone";

  // The tolerance decides, but no share of pixels lets a solid patch through: the new digit is one.
  for (const auto& [tolerance, exitCode] : {std::pair{"255,0", 0}, {"8,100%", 1}, {"0,1", 1}}) {
    // With "255,0" no channel can differ by more than 255, so no pixel counts as different and
    // even a share of 0 passes. "8,100%" and "0,1" both let every pixel differ, one written as a
    // percentage and one as a fraction, yet the solid patch still fails them.
    const auto r = runCli(g.verify({"--tolerance", tolerance}));
    EXPECT_EQ(r.exitCode, exitCode) << tolerance << "\n" << r.out;
  }

  const auto updated = runCli(g.verify({"--update"}));
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  // The text after the first ": " of the earlier "differs" line is the measured difference.
  // --update must report the same one, as neither the goldens nor the snapshot has changed since.
  EXPECT_EQ(lines(updated.out).front(),
            "updated   " + small + ": " + out[0].substr(out[0].find(": ") + 2));
  EXPECT_NE(readFile(g.goldens() / small), before);

  const auto passes = runCli(g.verify());
  EXPECT_EQ(passes.exitCode, 0) << passes.out;
  // The failing runs above wrote these files into the same report folder, so their absence shows
  // that a later run removes them.
  EXPECT_FALSE(fs::exists(g.report() / "TazuCalendarWidget-systemSmall-light.diff.png"))
      << "a passing image leaves no stale difference in the report";
  EXPECT_FALSE(fs::exists(g.report() / "TazuCalendarWidget-systemSmall-light.actual.png"));
  EXPECT_EQ(count(readFile(g.report() / "report.html"), "data:image/png"), 0u);
}

TEST(Verify, ADotOfAnotherColourFailsByDefault) {
  // The dot of 10 March turns from orange to red: fewer pixels than the default lets differ
  // (0.05 %), but a solid patch, never antialiasing.
  Goldens g;
  ASSERT_EQ(runCli(g.verify({"--family", "small", "--update"})).exitCode, 0);
  // The pattern stops before the count, so only the severity changes and the digits drawn from
  // counts stay out of the comparison.
  g.replace(R"("2025-03-10": {"severity": "urgent")", R"("2025-03-10": {"severity": "overdue")");
  const auto r = runCli(g.verify({"--family", "small"}));
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const std::string line = lines(r.out).front();
  EXPECT_EQ(line.rfind("differs   " + small + ": ", 0), 0u) << line;
  // The 12 allowed pixels are the default share applied to this image: 0.05 % of about 24,000
  // pixels.
  EXPECT_NE(line.find(" inside solid 3 × 3 patches (12 allowed, none in patches)"),
            std::string::npos)
      << line;
}

TEST(Verify, MissingExtraAndUnreadableGoldensFail) {
  Goldens g;
  ASSERT_EQ(runCli(g.verify({"--update"})).exitCode, 0);
  fs::remove(g.goldens() / small);
  // A valid PNG under a name no image has, so it is reported for its name and not its content.
  fs::copy_file(g.goldens() / medium, g.goldens() / "stray.png");
  g.dir().write("goldens/" + large, "not a picture");
  g.dir().write("goldens/notes.txt", "not a golden: only PNGs are");

  const auto r = runCli(g.verify());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // An unreadable golden counts as differing, not missing, because its file exists. The three
  // drawn images add up to 1 match, 1 differs and 1 missing; the extra golden is counted apart,
  // and notes.txt appears nowhere.
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{
                "missing   " + small + ": no golden of this name", "match     " + medium,
                "differs   " + large + ": the golden cannot be read: not a PNG image",
                "extra     stray.png: a golden this run does not draw",
                "3 images: 1 match, 1 differs, 1 missing; 1 extra golden; report: " +
                    (g.report() / "report.html").string()}));
  EXPECT_TRUE(isPng(g.report() / "TazuCalendarWidget-systemSmall-light.actual.png"))
      << "the report shows what a missing golden would be";
  const std::string report = readFile(g.report() / "report.html");
  EXPECT_NE(report.find("stray.png"), std::string::npos);
  EXPECT_NE(report.find("no golden"), std::string::npos);

  // --update adds the missing one and rewrites the unreadable one, but removes nothing.
  const auto updated = runCli(g.verify({"--update"}));
  // Both writes succeed, but the stray golden left in place still makes the run fail. Once it is
  // deleted below, verify passes.
  EXPECT_EQ(updated.exitCode, 1);
  EXPECT_EQ(lines(updated.out).back(),
            "goldens in " + g.goldens().string() +
                ": 1 updated, 1 added, 1 unchanged; 1 extra golden left in place");
  EXPECT_TRUE(fs::exists(g.goldens() / "stray.png"));
  fs::remove(g.goldens() / "stray.png");
  EXPECT_EQ(runCli(g.verify()).exitCode, 0);
}

TEST(Verify, TheReportGoesToTheWorkingFolderByDefault) {
  Goldens g;
  auto args = g.verify({"--update"});
  ASSERT_EQ(runCli(args).exitCode, 0);
  args = g.verify();
  // reportAt is the index of the value, so the half-open range from one before it to one past it
  // removes "--report" and its folder together.
  args.erase(args.begin() + Goldens::reportAt - 1,
             args.begin() + Goldens::reportAt + 1);  // no --report
  const TempDir cwd;
  const auto r = runCli(args, cwd.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out).back(), "3 images: 3 match; report: verify-report/report.html");
  EXPECT_TRUE(fs::exists(cwd / "verify-report" / "report.html"));
}

TEST(Verify, OverflowFailsOnlyWhenAsked) {
  // On 390x844 before 17.0 the small calendar's six weeks overflow (by 10 points at scale 1);
  // at 18.0 the plans fit.
  Goldens g;
  // Overflow alone does not fail this run, so the golden records the overflowing drawing and the
  // next run matches it pixel for pixel.
  ASSERT_EQ(runCli(g.verify({"--family", "small", "--os", "16.4", "--update"})).exitCode, 0);
  const auto quiet = runCli(g.verify({"--family", "small", "--os", "16.4"}));
  EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
  EXPECT_NE(quiet.err.find("overflows its widget"), std::string::npos)
      << "a warning, as render gives";

  const auto strict = runCli(g.verify({"--family", "small", "--os", "16.4", "--fail-on-overflow"}));
  EXPECT_EQ(strict.exitCode, 1);
  // The image still equals its golden, but with the flag its line reads "overflows" instead of
  // "match". The finding moves to stdout, leaving stderr empty.
  EXPECT_EQ(lines(strict.out).front(),
            "overflows " + small + ": content overflows by 0 × 10 points (width × height)");
  EXPECT_EQ(strict.err, "");

  auto fits = g.verify({"--update", "--fail-on-overflow"});
  fits[Goldens::widgetAt] = "TazuPlanWeekWidget";
  // A folder of its own keeps the calendar golden from being counted as extra, which would fail
  // the run whether or not the plans fit.
  fits[Goldens::dirAt] = (g.dir() / "plans").string();
  EXPECT_EQ(runCli(fits).exitCode, 0);
}

TEST(Verify, GoldensOfDatesCarryTheirDay) {
  Goldens g;
  const auto added =
      runCli(g.verify({"--family", "small", "--dates", "2025-03-05..2025-03-06", "--update"}));
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_TRUE(fs::exists(g.goldens() / "TazuCalendarWidget-systemSmall-light-2025-03-05.png"));
  EXPECT_TRUE(fs::exists(g.goldens() / "TazuCalendarWidget-systemSmall-light-2025-03-06.png"));

  // Moving the two-day range on by one gives each outcome once: the 6th is in both ranges and
  // matches, the 7th has no golden, and the 5th is no longer drawn. With the summary that makes
  // four lines.
  const auto shifted = runCli(g.verify({"--family", "small", "--dates", "2025-03-06..2025-03-07"}));
  EXPECT_EQ(shifted.exitCode, 1);
  const auto out = lines(shifted.out);
  ASSERT_EQ(out.size(), 4u) << shifted.out;
  EXPECT_EQ(out[0], "match     TazuCalendarWidget-systemSmall-light-2025-03-06.png");
  EXPECT_EQ(
      out[1],
      "missing   TazuCalendarWidget-systemSmall-light-2025-03-07.png: no golden of this name");
  EXPECT_EQ(out[2],
            "extra     TazuCalendarWidget-systemSmall-light-2025-03-05.png: a golden this run does "
            "not draw");
}

TEST(Verify, BadValuesAreUsageErrorsAndWriteNothing) {
  Goldens g;
  const std::string file = g.dir().write("file.png", "x");
  struct Row {
    const char* name;
    std::vector<std::string> more;  // after the fixture's verify arguments
    std::string named;              // in the one line on stderr
  };
  // The date range includes both ends: 365 days of 2025 plus 1 and 2 January 2026 make 367.
  const std::vector<Row> rows = {
      {"no fraction", {"--tolerance", "8"}, "8"},
      {"channel too large", {"--tolerance", "256,0"}, "256,0"},
      {"negative channel", {"--tolerance", "-1,0"}, "-1,0"},
      {"fraction over one", {"--tolerance", "8,1.5"}, "8,1.5"},
      {"percentage over 100", {"--tolerance", "8,150%"}, "8,150%"},
      {"words", {"--tolerance", "some,little"}, "some,little"},
      {"reversed dates", {"--dates", "2025-03-06..2025-03-05"}, "2025-03-06..2025-03-05"},
      {"too many dates", {"--dates", "2025-01-01..2026-01-02"}, "367 days"},
      {"bad screen", {"--screen", "1x1"}, "1x1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With --update a missing golden folder is no error, so exit code 2 must come from the bad
    // value. It also means that a value wrongly accepted would leave files for the last checks to
    // find.
    const auto r = runCli(g.verify(with(row.more, {"--update"})));
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(row.named), std::string::npos) << r.err;
    // The first newline must be the last character. Empty output would pass too, as both sides
    // would then be npos, but the check above rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
  }
  // The golden folder: missing (without --update), a file, or the report's.
  auto missing = g.verify();
  const auto none = runCli(missing);
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("--update writes it"), std::string::npos) << none.err;
  missing[Goldens::dirAt] = file;
  EXPECT_EQ(runCli(missing).exitCode, 2);
  // The folder must exist here, so that the refusal is about sharing it with the report and not
  // about its absence. Creating it removes nothing, so the final emptiness check also covers the
  // runs above.
  fs::create_directories(g.goldens());
  auto same = g.verify();
  same[Goldens::reportAt] = g.goldens().string();
  const auto shared = runCli(same);
  EXPECT_EQ(shared.exitCode, 2);
  EXPECT_NE(shared.err.find("golden folder"), std::string::npos) << shared.err;
  EXPECT_FALSE(fs::exists(g.report()));
  EXPECT_TRUE(fs::is_empty(g.goldens()));
}

}  // namespace
