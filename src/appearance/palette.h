// The widgets' named palette: eleven fixed sRGB colours, shared by both widget views.
//
// Each colour is made from its 8-bit components divided by 255, with opacity 1. The table is
// constant-initialised, so it exists before first use and is safe to read from any thread.
// The light background is not a palette entry: it is plain white (`platform::Color::white()`).
//
//   const platform::Color accent = dark ? tazu::tazuGreenDark() : tazu::tazuGreen();
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/views/color.h"

namespace tazu {

struct PaletteEntry {
  std::string_view name;
  platform::Color color;
};

// In this order; severity colours are the same in both themes.
inline constexpr std::array<PaletteEntry, 11> kPalette{{
    {"tazuGreen", platform::Color::rgb8(5, 150, 105)},         // #059669, accent, light
    {"tazuGreenDark", platform::Color::rgb8(45, 212, 191)},    // #2dd4bf, accent, dark
    {"tazuTextLight", platform::Color::rgb8(23, 36, 60)},      // #17243c, text, light
    {"tazuTextDark", platform::Color::rgb8(226, 232, 240)},    // #e2e8f0, text, dark
    {"tazuMutedLight", platform::Color::rgb8(117, 130, 154)},  // #75829a, muted text, light
    {"tazuMutedDark", platform::Color::rgb8(148, 163, 184)},   // #94a3b8, muted text, dark
    {"tazuBgDark", platform::Color::rgb8(18, 34, 43)},         // #12222b, background, dark
    {"tazuOverdue", platform::Color::rgb8(229, 72, 77)},       // #e5484d, severity "overdue"
    {"tazuUrgent", platform::Color::rgb8(247, 107, 21)},       // #f76b15, severity "urgent"
    {"tazuNormal", platform::Color::rgb8(48, 164, 108)},       // #30a46c, severity "normal"
    {"tazuPlan", platform::Color::rgb8(14, 165, 233)},         // #0ea5e9, severity "plan"
}};

namespace detail {
constexpr platform::Color paletteColor(std::size_t index) { return kPalette[index].color; }
}  // namespace detail

constexpr platform::Color tazuGreen() { return detail::paletteColor(0); }
constexpr platform::Color tazuGreenDark() { return detail::paletteColor(1); }
constexpr platform::Color tazuTextLight() { return detail::paletteColor(2); }
constexpr platform::Color tazuTextDark() { return detail::paletteColor(3); }
constexpr platform::Color tazuMutedLight() { return detail::paletteColor(4); }
constexpr platform::Color tazuMutedDark() { return detail::paletteColor(5); }
constexpr platform::Color tazuBgDark() { return detail::paletteColor(6); }
constexpr platform::Color tazuOverdue() { return detail::paletteColor(7); }
constexpr platform::Color tazuUrgent() { return detail::paletteColor(8); }
constexpr platform::Color tazuNormal() { return detail::paletteColor(9); }
constexpr platform::Color tazuPlan() { return detail::paletteColor(10); }

}  // namespace tazu
