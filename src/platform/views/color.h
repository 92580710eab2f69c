// Colours as the view system sees them: sRGB components and opacity, each in [0, 1].
#pragma once

#include <cstdint>

namespace platform {

// A colour in the sRGB space. Plain value; `Color::clear()` draws nothing.
//
//   constexpr auto green = platform::Color::rgb8(5, 150, 105);
struct Color {
  double red = 0;      // [0, 1]
  double green = 0;    // [0, 1]
  double blue = 0;     // [0, 1]
  double opacity = 1;  // [0, 1]

  // Components given as 8-bit values, each divided by 255 (5 gives 0.0196078431372549).
  static constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, double opacity = 1) {
    return Color{r / 255.0, g / 255.0, b / 255.0, opacity};
  }
  static constexpr Color white() { return Color{1, 1, 1, 1}; }
  static constexpr Color black() { return Color{0, 0, 0, 1}; }
  static constexpr Color clear() { return Color{0, 0, 0, 0}; }

  constexpr bool isClear() const { return opacity <= 0; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform
