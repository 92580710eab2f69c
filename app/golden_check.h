// What `tazu-widgets verify` says about each image: the verdict on one rendering against its
// golden PNG, its one-line summary, the --tolerance option and the HTML report.
//
// Verdicts, and the word that starts each image's line:
//   match      the golden matches within the tolerance (platform/drawing/image_compare.h);
//   differs    it does not: the line says how (size, or how many pixels differ, by how much and
//              where), or why the golden cannot be read;
//   missing    there is no golden of that name;
//   extra      a PNG in the golden folder that this run does not draw;
//   overflows  with --fail-on-overflow: the pixels match but the content overflows the widget;
//   updated, added   with --update: a golden that differed was rewritten, a missing one written.
// A differing image that also overflows under --fail-on-overflow says both.
//
// --tolerance C,F: a pixel differs when a channel is off by more than C levels (0 to 255); an
// image matches when at most F of its pixels differ, F a fraction from 0 to 1 or a percentage
// ("0.05%"), and none of them lies inside a solid 3 × 3 patch of differing pixels (the rules of
// platform/drawing/image_compare.h). Default "8,0.05%", as the project's own golden tests:
// antialiasing noise only.
//
//   const auto tolerance = app::parseToleranceOption("8,0.05%");
//   std::puts(app::verdictLine(verdict).c_str());
//   // differs  TazuCalendarWidget-systemSmall-light.png: 512 of 224676 pixels (0.23 %) …
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/image_compare.h"
#include "platform/views/layout.h"

namespace app {

inline constexpr const char* defaultTolerance = "8,0.05%";

// --tolerance C,F by the rules above; throws app::Failure(exitUsage, …) for a bad value.
platform::PixelTolerance parseToleranceOption(std::string_view text);

// "8 levels, 0.05 % of pixels".
std::string toleranceText(const platform::PixelTolerance& tolerance);

enum class Verdict { match, differs, missing, extra, overflows, updated, added };
inline constexpr std::size_t verdictCount = 7;

// "match", "differs", … as above.
std::string_view name(Verdict verdict);

// Whether a verdict fails the run.
constexpr bool fails(Verdict verdict) {
  return verdict == Verdict::differs || verdict == Verdict::missing || verdict == Verdict::extra ||
         verdict == Verdict::overflows;
}

// One image's outcome.
struct ImageCheck {
  std::string name;  // the file name, in the golden folder and the report
  Verdict verdict = Verdict::match;
  std::optional<platform::ImageComparison> comparison;  // absent for missing and extra goldens
  std::optional<platform::Size> overflow;               // when the content overflows, in points
  bool overflowFails = false;                           // --fail-on-overflow
};

// What differs, without the name: "512 of 224676 pixels (0.23 %) differ by up to 255 levels,
// within x 12–139, y 30–65, 40 inside solid 3 × 3 patches (112 allowed, none in patches)";
// empty for a match.
std::string differenceText(const ImageCheck& check);

// The image's line: the verdict's word, padded, the name, and what differs after a colon.
std::string verdictLine(const ImageCheck& check);

// What the report shows beside the checks.
struct ReportContext {
  std::string title;     // "2 of 9 images differ"
  std::string subtitle;  // the goldens, the options, the moment
  std::filesystem::path goldens;
  std::filesystem::path folder;  // where the actual and difference images are
  double pixelScale = 3;         // to show images at their size in points
};

// The report's file names for an image: "NAME.actual.png" and "NAME.diff.png" (NAME without
// its ".png").
std::string actualFileName(std::string_view name);
std::string differenceFileName(std::string_view name);

// One HTML page that needs nothing else: every failing image with its golden, the rendering and
// the difference image side by side, read from `goldens` and `folder` and embedded as data URIs;
// then the names of those that match.
std::string reportHtml(const ReportContext& context, const std::vector<ImageCheck>& checks);

}  // namespace app
