// Fixed-advance text measuring: greedy word wrapping over code points, tail truncation with "…".
#include "platform/views/fixed_text_measurer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace platform {

namespace {

struct Line {
  std::size_t begin = 0;  // code point indexes, [begin, end)
  std::size_t end = 0;
};

// Byte offsets of each code point's first byte, plus the text's size at the end.
std::vector<std::size_t> codePointOffsets(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character of several
  // bytes counts once.
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) offsets.push_back(i);
  }
  // This extra entry lets an end index equal to the code point count still map to a byte offset.
  offsets.push_back(text.size());
  return offsets;
}

double ceilToPixel(double points, double pixelScale) {
  if (pixelScale <= 0) return points;
  // The small subtraction keeps floating-point noise from adding a pixel: at scale 2, 10.2 points
  // becomes 10.5, but a hair over 10 stays 10.
  return std::ceil(points * pixelScale - 1e-9) / pixelScale;
}

}  // namespace

MeasuredText FixedTextMeasurer::measure(std::string_view text, const Font& font,
                                        std::optional<double> maxWidth,
                                        std::optional<int> lineLimit, double pixelScale) const {
  if (text.empty() || font.size <= 0) return MeasuredText{};  // nothing to draw, as with Pango
  const double step = advance * font.size;
  const auto offsets = codePointOffsets(text);
  const std::size_t count = offsets.size() - 1;
  auto at = [&](std::size_t index) { return text[offsets[index]]; };
  // With no width offered, no line can exceed this, so only newlines break.
  std::size_t capacity = count + 1;
  if (maxWidth && step > 0) {
    // At least one character per line, or the loop that breaks long words would never advance.
    capacity = static_cast<std::size_t>(std::max(1.0, std::floor(*maxWidth / step + 1e-9)));
  }

  std::vector<Line> lines;
  std::size_t paragraph = 0;
  // Running up to and including `count` gives a trailing newline its own empty line: "a\n" makes
  // two.
  while (paragraph <= count) {
    std::size_t paragraphEnd = paragraph;
    while (paragraphEnd < count && at(paragraphEnd) != '\n') ++paragraphEnd;
    std::optional<Line> current;
    std::size_t word = paragraph;
    while (word <= paragraphEnd) {
      std::size_t wordEnd = word;
      while (wordEnd < paragraphEnd && at(wordEnd) != ' ') ++wordEnd;
      std::size_t begin = word;
      // The length includes the spaces between words: at capacity 4, "ab cd" needs 5 and wraps,
      // and the space at the break belongs to neither line.
      if (current && wordEnd - current->begin > capacity) {
        lines.push_back(*current);
        current.reset();
      }
      if (!current) {
        // Ten characters at capacity 4 give lines of 4 and 4; the last 2 stay open for following
        // words.
        while (wordEnd - begin > capacity) {
          lines.push_back(Line{begin, begin + capacity});
          begin += capacity;
        }
        current = Line{begin, wordEnd};
      } else {
        current->end = wordEnd;
      }
      word = wordEnd + 1;
    }
    lines.push_back(current.value_or(Line{paragraph, paragraph}));
    paragraph = paragraphEnd + 1;
  }

  MeasuredText result;
  result.drawn = std::string(text);
  std::size_t limit =
      lineLimit && *lineLimit >= 1 ? static_cast<std::size_t>(*lineLimit) : lines.size();
  if (lines.size() > limit) {
    lines.resize(limit);
    Line& last = lines.back();
    std::size_t end = last.end;
    // One advance is reserved for the ellipsis; at capacity 1 it stands alone. With no width, the
    // line simply grows by one.
    if (maxWidth) end = std::min(end, last.begin + (capacity > 0 ? capacity - 1 : 0));
    while (end > last.begin && at(end - 1) == ' ') --end;
    last.end = end + 1;  // the ellipsis takes one advance
    // Earlier lines keep their original spaces and newlines, since wrapping never alters the drawn
    // string.
    result.drawn = std::string(text.substr(0, offsets[end])) + "…";
    result.truncated = true;
  }

  std::size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line.end - line.begin);
  result.lines = static_cast<int>(lines.size());
  result.width = ceilToPixel(static_cast<double>(widest) * step, pixelScale);
  result.height = static_cast<double>(lines.size()) * systemLineHeight * font.size;
  return result;
}

}  // namespace platform
