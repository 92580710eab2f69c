// Text shaping, measuring and drawing with Pango and HarfBuzz, Inter standing in for the system font.
//
// What a text looks like:
//   - glyphs: Inter (Debian's fonts-inter) at regular 400, semibold 600 and bold 700, shaped by
//     HarfBuzz with the Vietnamese language set, so precomposed letters such as "ị", "ế", "ộ"
//     take their own glyphs; characters Inter lacks fall back to other installed fonts;
//   - vertical metrics: the system font's, not Inter's. Line i (from 0) of a text whose box starts
//     at y has its baseline at y + i × systemLineHeight × size + systemAscender × size, and the
//     box is lines × systemLineHeight × size high, whatever the fallback fonts' own metrics;
//   - widths: unhinted, unrounded glyph advances, so a layout does not depend on the scale it is
//     drawn at; the width reported is the longest laid-out line, rounded up to a pixel at the
//     given scale (a scale that is not positive leaves it unrounded). A soft wrap's trailing
//     spaces do not count;
//   - wrapping: offered a width, lines break at word boundaries, and a word longer than the
//     width breaks between characters; with no width, one line per paragraph ("\n", "\r\n" and
//     U+2029 end paragraphs);
//   - line limit: at most n lines (n < 1 means no limit). A text that needs more has its last
//     shown line cut after the longest prefix that, without its trailing spaces and followed by
//     "…" (U+2026), fits the width; the cut falls between characters (grapheme clusters). With no
//     width that line keeps its whole paragraph and takes the "…";
//   - an empty text or a font size that is not positive measures 0 × 0 with no lines and draws
//     nothing.
//
// Threads: every function may be called from any number of threads at once. Each thread keeps
// its own Pango font map and context (with its own copy of the fonts it has loaded), made on
// first use and freed when the thread ends; fontconfig is initialised once per process. Each
// thread also keeps the layouts of the texts it last measured or drew, at most
// `detail::keptLayoutCapacity()` of them, least recently used going first: measuring or drawing
// a text again with the same arguments, in the same render or a later one on that thread, reuses
// its layout instead of shaping it again, with the same result. Nothing is logged and nothing
// throws.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/color.h"
#include "platform/text_measure.h"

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
  // From the text's one-line layout at full size: the narrowest width at which wrapping at its
  // break opportunities, as a line's words advance there, gives at most `lineLimit` lines, and
  // `maxWidth` over it. None for a text of several paragraphs.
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

// The fonts Pango picked for a text, as "Family weight" in order of first use ("Inter 600").
// A check that the stand-in font is installed and that no character falls back.
std::vector<std::string> fontsUsed(std::string_view text, const Font& font);

namespace detail {
// The layouts this thread keeps for its latest texts, and their bound.
std::size_t keptLayouts();
std::size_t keptLayoutCapacity();
// Whether this thread keeps a layout for these arguments (the kind `measure` takes).
bool keepsLayout(std::string_view text, const Font& font, std::optional<double> maxWidth,
                 std::optional<int> lineLimit);
// Forgets them: the thread then shapes every text anew, as a newly started process does.
void forgetKeptLayouts();
// Whether this thread takes the shortcuts that spare work without changing any result (a long
// text at a small width laid out only as far as its shown lines; the cut line's "…" search
// starting where the lines put it). On by default; tests turn them off to compare. Returns the
// previous setting.
bool useLayoutShortcuts(bool on);

// What the sanitizers are told to overlook in the text and graphics libraries, for any program
// that shapes text (pango_text.cpp says why). A program that reaches them through a module it
// opens says so itself, since the sanitizers ask only the program.
inline constexpr const char* leakSuppressions = "leak:libfontconfig.so\n";
inline constexpr const char* raceSuppressions =
    "called_from_lib:libfontconfig.so\n"
    "called_from_lib:libglib-2.0.so\n"
    "called_from_lib:libgobject-2.0.so\n"
    "called_from_lib:libpango-1.0.so\n"
    "called_from_lib:libpangoft2-1.0.so\n"
    "called_from_lib:libpangocairo-1.0.so\n"
    "called_from_lib:libharfbuzz.so\n"
    "called_from_lib:libcairo.so\n"
    "called_from_lib:libpixman-1.so\n"
    "called_from_lib:libfreetype.so\n";
}  // namespace detail

}  // namespace platform
