// How the layout engine learns the size of a text without knowing how text is shaped.
//
// The layout engine asks a `TextMeasurer` (Pango in production, a fixed-advance fake in some
// tests); the renderer draws with the same shaping, so what is measured is what is drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class FontWeight { regular, semibold, bold };  // 400, 600, 700

constexpr std::string_view name(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return "regular";
    case FontWeight::semibold: return "semibold";
    case FontWeight::bold: return "bold";
  }
  return "regular";
}

// The system font at a point size.
struct Font {
  double size = 17;  // points
  FontWeight weight = FontWeight::regular;
  friend constexpr bool operator==(const Font&, const Font&) = default;
};

// Vertical metrics of the system font, as multiples of the point size. Text is measured with
// these, not with the stand-in font's own, so heights match the device.
inline constexpr double systemLineHeight = 1.19336;
inline constexpr double systemAscender = 0.95215;
inline constexpr double systemDescender = 0.24121;

// A text laid out in one font within an optional width and line limit.
struct MeasuredText {
  double width = 0;   // points: the longest laid-out line, rounded up to a pixel
  double height = 0;  // points: lines × systemLineHeight × size
  int lines = 0;
  bool truncated = false;  // some of the text was cut and ended with "…"
  std::string drawn;       // the text as drawn, "…" included when truncated
};

struct TextMeasurer {
  virtual ~TextMeasurer() = default;
  // Lays `text` out in `font`: unbounded width gives one line per paragraph at natural width;
  // a width wraps at word boundaries; at most `lineLimit` lines, the rest cut with a tail "…".
  // `pixelScale` is the render scale widths are rounded up to (3 gives thirds of a point).
  virtual MeasuredText measure(std::string_view text, const Font& font,
                               std::optional<double> maxWidth, std::optional<int> lineLimit,
                               double pixelScale) const = 0;

  // `measure`, when the text is not cut; none when it is. The layout engine asks this while it
  // searches for a scale at which a text fits, where a cut text is only rejected: a measurer
  // that can tell a cut before working out the "…" line overrides it to skip that work.
  virtual std::optional<MeasuredText> measureUncut(std::string_view text, const Font& font,
                                                   std::optional<double> maxWidth,
                                                   std::optional<int> lineLimit,
                                                   double pixelScale) const {
    MeasuredText m = measure(text, font, maxWidth, lineLimit, pixelScale);
    if (m.truncated) return std::nullopt;
    return m;
  }
  // An estimate of the largest scale, in [0, 1], at which `text` in `font` fits `lineLimit`
  // lines of `maxWidth` without a cut (0: at none): where the layout engine's search for a scale
  // looks first, and below 1, a sign that full size need not be tried first. Only a hint: the
  // engine checks it by measuring, and finds the same scale without it whenever a text that
  // fits at one scale fits at every smaller one. None (the default) when the measurer has no
  // cheap estimate.
  virtual std::optional<double> fittingScaleEstimate(std::string_view /*text*/,
                                                     const Font& /*font*/, double /*maxWidth*/,
                                                     int /*lineLimit*/) const {
    return std::nullopt;
  }
};

}  // namespace platform
