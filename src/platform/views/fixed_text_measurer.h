// A deterministic text measurer for tests: every character has the same advance.
//
// Rules: each code point advances `advance × size` points (default half an em, "…" included);
// paragraphs split at "\n"; offered a width, words (split at spaces) are packed greedily onto
// lines, and a word longer than a line is broken between characters; widths round up to a pixel;
// height is lines × systemLineHeight × size. At a line limit, the last kept line is cut so that it
// and a trailing "…" fit the width; a limit below 1 is no limit. An empty text, or a size that is
// not positive, measures 0 × 0 with no lines. These are the Pango measurer's rules, with every
// glyph as wide as every other.
//
//   platform::FixedTextMeasurer measurer;               // 10-point text: 5 points a character
//   measurer.measure("ab cd", {10}, 20, {}, 1).lines == 2
#pragma once

#include <optional>
#include <string_view>

#include "platform/views/text_measure.h"

namespace platform {

struct FixedTextMeasurer final : TextMeasurer {
  double advance = 0.5;  // em per code point

  MeasuredText measure(std::string_view text, const Font& font, std::optional<double> maxWidth,
                       std::optional<int> lineLimit, double pixelScale) const override;
};

}  // namespace platform
