// What `render` says about the images it writes: each widget and family once however often it
// is named, each note on stderr naming its image, and with --json a manifest of every image.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::lines;
using support::with;

// Runs the render command for a fixed moment and time zone, writes into a temporary folder and
// compares what the program reports with the images it was asked for. Both tests join the fixed
// options to their own and go through one helper that keeps stderr countable. The first checks the
// plain output, where stdout lists paths and stderr carries one warning per image in the same
// order. The second parses the JSON output and matches it entry by entry against a table.
const std::vector<std::string> demo = {"--now", "2025-03-05T09:00", "--time-zone",
                                       "Asia/Ho_Chi_Minh"};

// LeakSanitizer would otherwise print its matched suppressions to stderr, and the tests below
// count the lines there.
support::Run runCli(const std::vector<std::string>& args) {
  return support::run(args, {.environment = {"LSAN_OPTIONS=print_suppressions=0"}});
}

// The repeated widget and family must collapse, and TazuPlanWeekWidget yields no small image, so
// six remain: calendar in two families and two schemes, plus the week in medium in two schemes.
TEST(RenderOutput, EachImageOnceEachNoteNamingItsFile) {
  const support::TempDir dir;
  const auto r =
      runCli(with(demo, {"render", "--widget", "TazuCalendarWidget", "--widget",
                         "TazuCalendarWidget", "--widget", "TazuPlanWeekWidget", "--family",
                         "small", "--family", "medium", "--family", "small", "--color-scheme",
                         "both", "--os", "16.4", "--out", dir.path().string()}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto path = [&](const char* name) { return (dir.path() / name).string(); };
  // Stdout is compared in order: by widget, then family, then scheme.
  const std::vector<std::string> images = {path("TazuCalendarWidget-systemSmall-light.png"),
                                           path("TazuCalendarWidget-systemSmall-dark.png"),
                                           path("TazuCalendarWidget-systemMedium-light.png"),
                                           path("TazuCalendarWidget-systemMedium-dark.png"),
                                           path("TazuPlanWeekWidget-systemMedium-light.png"),
                                           path("TazuPlanWeekWidget-systemMedium-dark.png")};
  EXPECT_EQ(lines(r.out), images);
  // Before 17.0 every one of these overflows at this screen: one note per image, naming it, in
  // job order, and never the same line twice.
  const auto notes = lines(r.err);
  // Fatal on a mismatch, because the loop indexes images by the position of the note.
  ASSERT_EQ(notes.size(), images.size()) << r.err;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // rfind with position 0 can match only at the start, so this is a prefix test; the height is
    // left open here.
    EXPECT_EQ(notes[i].rfind("tazu-widgets: warning: " + images[i] +
                                 ": content overflows its widget by 0 points in width and ",
                             0),
              0u)
        << notes[i];
  }
  EXPECT_EQ(notes[0],
            "tazu-widgets: warning: " + images[0] +
                ": content overflows its widget by 0 points in width and 10.6667 in height");
}

// Two widgets in two families give three images rather than four, as TazuPlanMonthWidget has no
// small one.
TEST(RenderOutput, JsonIsAManifestOfEveryImage) {
  const support::TempDir dir;
  const auto r =
      runCli(with(demo, {"render", "--json", "--widget", "TazuCalendarWidget", "--widget",
                         "TazuPlanMonthWidget", "--family", "small", "--family", "large",
                         "--format", "svg", "--screen", "320x568", "--out", dir.path().string()}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  // The parser owns the memory that manifest points into, so it must outlive every element read
  // below.
  simdjson::dom::parser parser;
  simdjson::dom::element manifest;
  ASSERT_EQ(parser.parse(r.out).get(manifest), simdjson::SUCCESS) << r.out;
  struct Image {
    const char* file;
    const char* widget;
    const char* family;
    double width, height;
    bool overflows;
    const char* url;
  };
  const std::vector<Image> expected = {
      {"TazuCalendarWidget-systemSmall-light.svg", "TazuCalendarWidget", "systemSmall", 141, 141,
       true, "tazu://calendar"},
      {"TazuCalendarWidget-systemLarge-light.svg", "TazuCalendarWidget", "systemLarge", 292, 311,
       true, "tazu://calendar"},
      {"TazuPlanMonthWidget-systemLarge-light.svg", "TazuPlanMonthWidget", "systemLarge", 292, 311,
       false, "tazu://ke-hoach-thang"},
  };
  const auto images = manifest.get_array().value();
  // Fatal on a mismatch, since the loop takes the expected entry by position without a bounds
  // check.
  ASSERT_EQ(images.size(), expected.size());
  std::size_t i = 0;
  for (const auto image : images) {
    const Image& want = expected[i++];
    SCOPED_TRACE(want.file);
    // These conversions throw when a key is missing or has another type, which fails the test.
    const std::string file{std::string_view(image["file"])};
    EXPECT_EQ(file, (dir.path() / want.file).string());
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(std::string_view(image["widget"]), want.widget);
    EXPECT_EQ(std::string_view(image["family"]), want.family);
    EXPECT_EQ(std::string_view(image["scheme"]), "light");
    EXPECT_EQ(double(image["size"]["width"]), want.width);
    EXPECT_EQ(double(image["size"]["height"]), want.height);
    EXPECT_EQ(image["overflow"].is_null(), !want.overflows);
    if (want.overflows) {
      EXPECT_GT(double(image["overflow"]["height"]), 0);
    }
    EXPECT_EQ(std::string_view(image["url"]), want.url);
  }
  // One note for each of the two calendar entries marked as overflowing.
  EXPECT_EQ(lines(r.err).size(), 2u) << r.err;  // the notes still go to stderr
}

}  // namespace
