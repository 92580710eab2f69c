// Text shaping, measuring and drawing with Pango and HarfBuzz, Inter standing in for the system
// font.
//
// What a text looks like:
//   - glyphs: Inter (Debian's fonts-inter) at regular 400, semibold 600 and bold 700, shaped by
//     HarfBuzz with the Vietnamese language set, so precomposed letters such as "ị", "ế", "ộ"
//     take their own glyphs; characters Inter lacks fall back to other installed fonts; a
//     character no font has takes its room and shows nothing;
//   - Pango: a plain text (paragraphs between line feeds of Latin and Vietnamese letters,
//     digits, spaces, the punctuation of numbers and dates, "-", "–", "…", "·", "○" and "✓", all
//     in Inter) is shaped and broken without it, by HarfBuzz and the line-breaking rules such a text reaches, with the
//     same glyphs, positions and break opportunities Pango gives it; every other text goes
//     through Pango, opened the first time one comes (pango_library.h);
//   - shaping: each paragraph is shaped once, as one line, and its glyphs keep their shapes and
//     advances on whatever line they land (outlines and advances are unhinted, so a text shaped
//     at one size is the same text, scaled, at every other; sizes beyond 4096 points are 4096);
//   - vertical metrics: the system font's, not Inter's. Line i (from 0) of a text whose box starts
//     at y has its baseline at y + i × systemLineHeight × size + systemAscender × size, and the
//     box is lines × systemLineHeight × size high, whatever the fallback fonts' own metrics;
//   - widths: the sum of the glyphs' advances, unrounded, so a layout does not depend on the
//     scale it is drawn at; the width reported is the longest laid-out line, rounded up to a
//     pixel at the given scale (a scale that is not positive leaves it unrounded). A soft wrap's
//     trailing spaces (spaces, tabs and other space separators but the no-break space) do not
//     count;
//   - wrapping: offered a width (below 0 is 0), a line ends at the furthest line-break
//     opportunity (Unicode's, as Pango finds them) whose text, trailing spaces aside, fits; a
//     word wider than the width breaks between characters, and a line holds at least one
//     character cluster. With no width, one line per paragraph ("\n", "\r\n" and U+2029 end
//     paragraphs). Lines are leading-aligned; within a line, runs written right to left keep the
//     visual order of their paragraph;
//   - line limit: at most n lines (n < 1 means no limit). A text that needs more has its last
//     shown line run on to the end of its paragraph, cut after the longest prefix that, without
//     its trailing spaces and followed by "…" (U+2026), fits the width; the cut falls between
//     grapheme clusters, and the "…" follows the line's end (its start, in a paragraph written
//     right to left). With no width that line keeps its whole paragraph and takes the "…";
//   - an empty text or a font size that is not positive measures 0 × 0 with no lines and draws
//     nothing.
//
// Fonts are looked up in a fontconfig configuration of the process's own that holds Inter's three
// files alone (no configuration file is read, no folder scanned); a text with a character Inter
// lacks is shaped in the system's configuration, loaded the first time such a text comes. When
// FONTCONFIG_FILE or FONTCONFIG_PATH is set, the configuration they name serves every text.
//
// Threads: every function may be called from any number of threads at once. Inter's faces for
// plain texts are made once per process and shared. Each thread keeps its own Pango font maps
// and contexts (with its own copy of the fonts it has loaded), made when it first shapes a text
// that needs Pango and freed when the thread ends; each configuration is loaded once per process.
// Each thread also keeps the shapings of the texts it last measured or drew, one per text and
// weight, at most `detail::shapedTextCapacity()` of them, least recently used going first:
// measuring or drawing a text again in the same weight, at any size, width or line limit, in the
// same render or a later one on that thread, breaks the kept shaping into lines instead of shaping
// the text again, with the same result. Nothing is logged and nothing throws.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/views/color.h"
#include "platform/views/text_measure.h"

namespace platform {

// The production measurer. Stateless: one instance can serve every thread.
//
//   platform::PangoTextMeasurer measurer;
//   auto m = measurer.measure("Lịch hạn hồ sơ", {13, platform::FontWeight::semibold},
//                             120.0, 1, 3.0);
//   // m.width is a multiple of 1/3, m.height == 13 * platform::systemLineHeight
class PangoTextMeasurer final : public TextMeasurer {
 public:
  MeasuredText measure(std::string_view text, const Font& font, std::optional<double> maxWidth,
                       std::optional<int> lineLimit, double pixelScale) const override;
  // Tells a cut from the line count alone, without working out the "…" line.
  std::optional<MeasuredText> measureUncut(std::string_view text, const Font& font,
                                           std::optional<double> maxWidth,
                                           std::optional<int> lineLimit,
                                           double pixelScale) const override;
  // Exact up to the rounding of widths to pixels: the narrowest width, at the font's size, at
  // which the text keeps to `lineLimit` lines, and `maxWidth` over it (a text has the same lines
  // at every size and the width scaled with it). 0 for a text of more paragraphs than lines.
  std::optional<double> fittingScaleEstimate(std::string_view text, const Font& font,
                                             double maxWidth, int lineLimit) const override;
};

// Draws a text laid out exactly as `measure` lays it out with the same text, font, width and line
// limit (the same lines, the same cut), leading-aligned in a box whose top-left corner is (x, y)
// in the drawing's user space (points), in the sRGB colour given. A clear colour draws nothing.
// The cairo context's state (path, source, transform) is left as it was.
//
//   platform::drawText(cr, 16, 16, "Tháng 3/2025", {17, platform::FontWeight::bold},
//                      std::nullopt, 1, platform::Color::white());
void drawText(cairo_t* cr, double x, double y, std::string_view text, const Font& font,
              std::optional<double> maxWidth, std::optional<int> lineLimit,
              const Color& color) noexcept;

// Where a text drawn by `drawText` with the same arguments puts ink: the union of its glyphs'
// outline boxes, in points; none when it draws nothing (or cannot be laid out). Antialiasing
// may touch the pixels around it.
struct InkBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};
std::optional<InkBox> inkExtents(double x, double y, std::string_view text, const Font& font,
                                 std::optional<double> maxWidth,
                                 std::optional<int> lineLimit) noexcept;

// Whether the process's own configuration holds Inter's three files (Debian's fonts-inter), so
// that texts Inter can show are shaped without the system's configuration. Loads it on first
// call; false when a file is missing or unreadable.
bool standInFontLoaded() noexcept;

// Absent when Pango, which every text that is not plain is shaped through, is there to be
// opened; else the line a program that draws text refuses to start with: "the text library
// Pango is not installed (…): install the Debian package libpangocairo-1.0-0".
std::optional<std::string> pangoProblem() noexcept;

// The fonts a text is shaped in, as "Family weight" in order of first use ("Inter 600").
// A check that the stand-in font is installed and that no character falls back.
std::vector<std::string> fontsUsed(std::string_view text, const Font& font);

namespace detail {
// The shapings this thread keeps for its latest texts, and their bound.
std::size_t shapedTextCount();
std::size_t shapedTextCapacity();
// Whether this thread keeps the shaping of `text` in `weight`.
bool keepsShapedText(std::string_view text, FontWeight weight);
// Forgets them: the thread then shapes every text anew, as a newly started process does.
void forgetShapedTexts();
// Whether this thread gives a paragraph of Latin and Vietnamese letters, digits and punctuation
// that the stand-in font has all of the one item Pango's itemization would make of it, without
// asking Pango (on by default; tests turn it off to compare). Returns the previous setting.
bool usePlainItems(bool on);
// Whether this thread's shaping of `text` in `weight` (made now when none is kept) was made
// without Pango: in the stand-in font alone, by HarfBuzz and the plain break rules.
bool shapedWithoutPango(std::string_view text, FontWeight weight);
// Per character of `text`, whether a line may start there, by the rules plain texts are broken
// by without Pango (whatever `usePlainItems` says); none for a text they do not cover.
std::optional<std::vector<bool>> plainLineBreaks(std::string_view text);
// Inter's three faces as fontconfig describes them (FcNameUnparse), in file order: taken from
// its cache of their folder, and queried from each file. Empty when that way is unavailable.
std::vector<std::string> interFacesFromCache();
std::vector<std::string> interFacesFromFiles();

}  // namespace detail

}  // namespace platform
