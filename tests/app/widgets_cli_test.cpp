// `tazu-widgets widgets`, `tree`, `render` and `gallery`: their output, the files they write,
// and their errors.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::isPng;
using support::lines;
using support::readFile;
using support::TempDir;
using support::with;

// The program, with the leak checker of sanitizer builds kept from listing on stderr the
// suppressions it used (fontconfig's one-time allocations).
support::Run runCli(const std::vector<std::string>& args) {
  return support::run(args, {.environment = {"LSAN_OPTIONS=print_suppressions=0"}});
}

// The example is made for Wednesday 5 March 2025 in Ho Chi Minh City.
const std::vector<std::string> demo = {"--now", "2025-03-05T09:00", "--time-zone",
                                       "Asia/Ho_Chi_Minh"};

// The comparison is with the exact bytes, so the order of widgets, the order of keys and the
// unescaped Vietnamese text are all part of what is tested. The calendar is the one widget that
// offers `systemSmall`.
TEST(WidgetsCommand, ListsTheBundleInOrder) {
  const auto r = runCli(with(demo, {"widgets"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      R"([{"kind":"TazuCalendarWidget","displayName":"Lịch hạn hồ sơ","description":"Lịch tháng với chấm hạn: đỏ quá hạn, cam sắp hạn, xanh còn xa.","families":["systemSmall","systemMedium","systemLarge"]},)"
      R"({"kind":"TazuPlanWeekWidget","displayName":"Kế hoạch tuần","description":"Việc kế hoạch tuần này và tiến độ hoàn thành.","families":["systemMedium","systemLarge"]},)"
      R"({"kind":"TazuPlanMonthWidget","displayName":"Kế hoạch tháng","description":"Mục tiêu kế hoạch tháng và tiến độ hoàn thành.","families":["systemMedium","systemLarge"]},)"
      R"({"kind":"TazuPlanSuddenWidget","displayName":"Kế hoạch đột xuất","description":"Việc đột xuất theo giờ của ngày gần nhất.","families":["systemMedium","systemLarge"]}])"
      "\n");
}

// The short family name `large` comes back as `systemLarge`, and the requested scheme, version and
// screen must show in the result: the large family on 430x932 is 364 by 382 points.
TEST(TreeCommand, PrintsTheLaidOutTreeOfOneEntry) {
  const auto r =
      runCli(with(demo, {"tree", "--widget", "TazuPlanMonthWidget", "--family", "large",
                         "--color-scheme", "dark", "--os", "16.4", "--screen", "430x932"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The parser owns the memory that `tree` points into, so it has to outlive the element and must
  // not parse again while the element is in use.
  simdjson::dom::parser parser;
  simdjson::dom::element tree;
  ASSERT_EQ(parser.parse(r.out).get(tree), simdjson::SUCCESS);
  // These conversions throw if a key is missing or has another type, which ends the test as a
  // failure.
  EXPECT_EQ(std::string_view(tree["widget"]), "TazuPlanMonthWidget");
  EXPECT_EQ(std::string_view(tree["family"]), "systemLarge");
  EXPECT_EQ(std::string_view(tree["colorScheme"]), "dark");
  EXPECT_EQ(std::string_view(tree["os"]), "16.4");
  EXPECT_EQ(double(tree["size"]["width"]), 364);
  EXPECT_EQ(double(tree["size"]["height"]), 382);
  EXPECT_EQ(std::string_view(tree["url"]), "tazu://ke-hoach-thang");
  // `overflow` is present but null when the content fits; it is not left out of the object.
  EXPECT_TRUE(tree["overflow"].is_null());
  EXPECT_EQ(std::string_view(tree["root"]["type"]), "widgetURL");
  // The progress text and the colour sit deep in the tree, so they are searched for in the raw
  // output. That keeps the test independent of where the layout puts them.
  EXPECT_NE(r.out.find(R"("text":"2/10 · 20%")"), std::string::npos);  // the example's progress
  EXPECT_NE(r.out.find(R"("fill":"#12222b")"), std::string::npos);     // dark background
}

// `with` places `--snapshot` after the example's options and before the command, where the global
// options belong.
TEST(TreeCommand, TakesTheGlobalOptions) {
  // A missing snapshot file loads as "no data": the calendar's summary shows the message (cut
  // to the one line the small widget leaves it, the whole of it as the text's content).
  const auto r = runCli(with(demo, {"--snapshot", "tests/no-such-snapshot.json", "tree", "--widget",
                                    "TazuCalendarWidget", "--family", "systemSmall"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A text node that is cut shows the shortened string as `text` and the whole string as
  // `content`, so the search is for the latter.
  EXPECT_NE(r.out.find(R"("content":"Mở app Tazu để cập nhật dữ liệu")"), std::string::npos);
}

// One command line that must be refused as a usage error. `args` must not be empty, because the
// test looks at its first element.
struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  // This need not be the argument as typed: `treeFamilyNotOffered` passes `small`, and the message
  // must name `systemSmall`.
  std::string mentions;  // the bad value named on stderr
};

// The fixture has no members; every case gets its own scratch folder in the test body.
class WidgetUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(WidgetUsage, OneLineOnStderrAndExitTwo) {
  const auto& c = GetParam();
  // Stands in for OUT and is checked at the end: a refused command must leave it empty.
  TempDir dir;
  // Cases that set a global option themselves run without the example's.
  auto args = c.args.front().rfind("--", 0) == 0 ? c.args : with(demo, c.args);
  // An argument is replaced when it equals OUT as a whole.
  for (auto& arg : args) {
    if (arg == "OUT") arg = dir.path().string();
  }
  const auto r = runCli(args);
  // Exit code 2 is for a command line that cannot be accepted. A valid command whose output cannot
  // be written ends with 1, as the render and gallery tests below show.
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.out, "");
  // An assertion and not an expectation, since the search for the bad value is only useful in a
  // single-line message.
  ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A complete, valid `tree` command. The cases append one bad option to it, so that option is the
// one thing that can be refused.
const std::vector<std::string> tree = {"tree", "--widget", "TazuCalendarWidget", "--family",
                                       "small"};
// The valid counterpart for `render`. OUT becomes the scratch folder when the test runs.
const std::vector<std::string> render = {"render", "--out", "OUT"};

// Some values are bad only for one command or only in part. `both` is refused by `tree`, which
// prints a single entry, but accepted by `render`. `390x845` has the right form but misses the
// known screen 390x844 by one point. `3x` starts with a number and must still be refused as a
// whole.
INSTANTIATE_TEST_SUITE_P(
    Errors, WidgetUsage,
    testing::Values(
        UsageCase{"treeFamilyNotOffered",
                  {"tree", "--widget", "TazuPlanWeekWidget", "--family", "small"},
                  "systemSmall"},
        UsageCase{"treeUnknownWidget",
                  {"tree", "--widget", "TazuClock", "--family", "small"},
                  "TazuClock"},
        UsageCase{"treeUnknownFamily",
                  {"tree", "--widget", "TazuCalendarWidget", "--family", "huge"},
                  "huge"},
        UsageCase{"treeScheme", with(tree, {"--color-scheme", "both"}), "both"},
        UsageCase{"treeScreen", with(tree, {"--screen", "100x100"}), "100x100"},
        UsageCase{"treeOs", with(tree, {"--os", "seventeen"}), "seventeen"},
        UsageCase{"treeZone",
                  {"--time-zone", "Mars/Olympus", "tree", "--widget", "TazuCalendarWidget",
                   "--family", "small"},
                  "Mars/Olympus"},
        UsageCase{"renderFamilyNotOffered",
                  with(render, {"--widget", "TazuPlanSuddenWidget", "--family", "small"}), "small"},
        UsageCase{"renderUnknownWidget", with(render, {"--widget", "TazuClock"}), "TazuClock"},
        UsageCase{"renderScheme", with(render, {"--color-scheme", "sepia"}), "sepia"},
        UsageCase{"renderScaleZero", with(render, {"--scale", "0"}), "0"},
        UsageCase{"renderScaleNegative", with(render, {"--scale", "-2"}), "-2"},
        UsageCase{"renderScaleAbsurd", with(render, {"--scale", "100000"}), "100000"},
        UsageCase{"renderScaleText", with(render, {"--scale", "3x"}), "3x"},
        UsageCase{"renderFormat", with(render, {"--format", "gif"}), "gif"},
        UsageCase{"renderScreen", with(render, {"--screen", "390x845"}), "390x845"},
        UsageCase{"renderNow", {"--now", "yesterday", "render", "--out", "OUT"}, "yesterday"},
        UsageCase{"galleryExtension", {"gallery", "--out", "OUT/sheet.gif"}, "sheet.gif"},
        UsageCase{"widgetsZone", {"--time-zone", "Nowhere", "widgets"}, "Nowhere"}),
    support::caseName);

// Without `--widget` or `--family`, `render` draws what the bundle offers: 3 + 2 + 2 + 2 = 9
// families, which in two schemes makes 18 files.
TEST(RenderCommand, WritesEveryWidgetFamilyAndSchemeAndReportsOverflow) {
  TempDir dir;
  const auto r = runCli(with(demo, {"render", "--color-scheme", "both", "--screen", "320x568",
                                    "--out", dir.path().string()}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto written = lines(r.out);
  std::vector<std::string> expected;
  // This is a vector of pairs and not a map because its order matters: it gives the order in which
  // the paths must be printed.
  const std::vector<std::pair<std::string, std::vector<std::string>>> bundle = {
      {"TazuCalendarWidget", {"systemSmall", "systemMedium", "systemLarge"}},
      {"TazuPlanWeekWidget", {"systemMedium", "systemLarge"}},
      {"TazuPlanMonthWidget", {"systemMedium", "systemLarge"}},
      {"TazuPlanSuddenWidget", {"systemMedium", "systemLarge"}}};
  for (const auto& [kind, families] : bundle) {
    for (const auto& family : families) {
      for (const char* scheme : {"light", "dark"}) {
        // File names have the form widget, full family name, scheme, joined by hyphens, for
        // example `TazuPlanWeekWidget-systemLarge-dark.png`. Light comes before dark for the same
        // family.
        expected.push_back((dir.path() / (kind + "-" + family + "-" + scheme + ".png")).string());
      }
    }
  }
  EXPECT_EQ(written, expected);  // in bundle order, whatever order the threads finished in
  for (const auto& path : written) EXPECT_TRUE(isPng(path)) << path;

  // On the smallest screen at 18.0 the example's calendar (a six-week month at the design's
  // metrics) reaches past every size, and the medium plans (four rows, the overflow line and
  // the progress line) past theirs; the large plans fit. One line per image, naming its file,
  // in job order, so the light and dark images each have theirs.
  const auto warnings = lines(r.err);
  // Six images in two schemes make twelve expected warnings, built in the same nested order as the
  // files above.
  std::vector<std::string> overflowing;
  for (const char* image :
       {"TazuCalendarWidget-systemSmall", "TazuCalendarWidget-systemMedium",
        "TazuCalendarWidget-systemLarge", "TazuPlanWeekWidget-systemMedium",
        "TazuPlanMonthWidget-systemMedium", "TazuPlanSuddenWidget-systemMedium"}) {
    // One operand has to be a `std::string`, since two C strings cannot be joined with `+`.
    for (const char* scheme : {"-light.png", "-dark.png"})
      overflowing.push_back(image + std::string(scheme));
  }
  // The sizes must agree before the loop, because it uses one index for both lists.
  ASSERT_EQ(warnings.size(), overflowing.size()) << r.err;
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    // Matching at position 0 checks the start of the line up to the amount. The number of points
    // is left open, so a small change in the metrics does not break this test.
    EXPECT_EQ(warnings[i].rfind("tazu-widgets: warning: " + (dir.path() / overflowing[i]).string() +
                                    ": content overflows its widget by ",
                                0),
              0u)
        << warnings[i];
  }
}

// Two orders are at work here. The widgets follow the command line, so the week plan comes before
// the calendar, against the bundle's order. The families follow the bundle, so the calendar's
// small comes before its large although `large` was asked for first.
TEST(RenderCommand, ChoosesWidgetsFamiliesSchemeAndFormat) {
  TempDir dir;
  // The week plan does not offer `small`, yet the command succeeds and gives it `large` only: the
  // calendar, also chosen, does offer it. Asking for `small` with a single widget that lacks it is
  // a usage error, as in `renderFamilyNotOffered`.
  const auto r = runCli(
      with(demo, {"render", "--widget", "TazuPlanWeekWidget", "--widget", "TazuCalendarWidget",
                  "--family", "large", "--family", "small", "--color-scheme", "dark", "--format",
                  "svg", "--screen", "430x932", "--out", (dir.path() / "made" / "here").string()}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Stderr is not required to be empty here, because the small calendar may warn about overflow.
  // The check is just that no large image is named.
  EXPECT_EQ(r.err.find("systemLarge"), std::string::npos) << r.err;  // large fits this screen
  // Neither `made` nor `here` exists beforehand, so the command has to create the whole path.
  const fs::path out = dir.path() / "made" / "here";
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{(out / "TazuPlanWeekWidget-systemLarge-dark.svg").string(),
                                      (out / "TazuCalendarWidget-systemSmall-dark.svg").string(),
                                      (out / "TazuCalendarWidget-systemLarge-dark.svg").string()}));
  // Looks into the file, since the extension alone would not show that SVG was written.
  EXPECT_NE(readFile(out / "TazuPlanWeekWidget-systemLarge-dark.svg").find("<svg"),
            std::string::npos);
}

TEST(RenderCommand, AnUnwritableOutputIsExitOne) {
  TempDir dir;
  // A regular file where a folder is needed: nothing can be created below it, whatever rights the
  // test runs with.
  const auto file = dir.write("plain-file", "x");
  const auto r = runCli(with(demo, {"render", "--out", file + "/images"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  // The one line has to name the path that failed.
  EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
}

// The extension of `--out` chooses the form: `.png` gives a single image, `.html` a page. Another
// extension, such as `.gif`, is refused in the usage cases above.
TEST(GalleryCommand, WritesAPngOrASelfContainedPage) {
  TempDir dir;
  const auto png = (dir.path() / "gallery.png").string();
  const auto r = runCli(with(demo, {"gallery", "--out", png}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // On success stdout holds the path written and nothing else.
  EXPECT_EQ(r.out, png + "\n");
  EXPECT_TRUE(isPng(png));

  const auto html = (dir.path() / "gallery.html").string();
  const auto h = runCli(with(demo, {"gallery", "--out", html}));
  ASSERT_EQ(h.exitCode, 0) << h.err;
  const std::string page = readFile(html);
  // The names and a description must stand in the page as readable UTF-8 text, not only inside the
  // images.
  for (const char* name : {"Lịch hạn hồ sơ", "Kế hoạch tuần", "Kế hoạch tháng", "Kế hoạch đột xuất",
                           "Việc đột xuất theo giờ của ngày gần nhất."}) {
    EXPECT_NE(page.find(name), std::string::npos) << name;
  }
  std::size_t images = 0;
  // Counts the embedded PNG images. Each search begins one character after the last match, so the
  // loop moves on and ends when none is left.
  for (auto at = page.find("data:image/png;base64,iVBORw0KGgo"); at != std::string::npos;
       at = page.find("data:image/png;base64,iVBORw0KGgo", at + 1)) {
    ++images;
  }
  EXPECT_EQ(images, 18u);  // 9 families offered, light and dark
  // No `src` may point to the web: the page has to show its images without a network.
  EXPECT_EQ(page.find("src=\"http"), std::string::npos);

  // As with `render`, a plain file in the place of a folder makes the output impossible to write,
  // which is exit code 1 with one line.
  const auto blocked = dir.write("blocker", "x");
  const auto b = runCli(with(demo, {"gallery", "--out", blocked + "/g.png"}));
  EXPECT_EQ(b.exitCode, 1);
  EXPECT_EQ(lines(b.err).size(), 1u) << b.err;
}

}  // namespace
