// Light or dark: which palette colours a widget's text, muted text, accent and background take.
//
// The snapshot's `theme` decides whenever it is present: exactly "dark" (case-sensitive, no
// trimming) is dark, and every other present value, the empty text included, is light without
// consulting the system. Only when there is no snapshot, or its `theme` is absent, does the
// system colour scheme decide.
//
//   const tazu::Theme theme = tazu::Theme::resolve(entry, env.colorScheme);
//   text.color = theme.textColor();
#pragma once

#include <optional>

#include "appearance/palette.h"
#include "platform/views/color.h"
#include "platform/views/environment.h"
#include "snapshot/entry.h"
#include "snapshot/snapshot.h"

namespace tazu {

// The decision every role colour rests on.
bool isDark(const std::optional<WidgetSnapshot>& snapshot, platform::ColorScheme systemScheme);
bool isDark(const TazuEntry& entry, platform::ColorScheme systemScheme);

// The role colours of one rendering. A plain value, resolved afresh for every rendering.
struct Theme {
  bool dark = false;

  static Theme resolve(const TazuEntry& entry, platform::ColorScheme systemScheme) {
    return Theme{isDark(entry, systemScheme)};
  }

  constexpr platform::Color textColor() const { return dark ? tazuTextDark() : tazuTextLight(); }
  constexpr platform::Color mutedColor() const { return dark ? tazuMutedDark() : tazuMutedLight(); }
  constexpr platform::Color accentColor() const { return dark ? tazuGreenDark() : tazuGreen(); }
  // The widget background; plain white in the light theme.
  constexpr platform::Color backgroundColor() const {
    return dark ? tazuBgDark() : platform::Color::white();
  }

  friend constexpr bool operator==(const Theme&, const Theme&) = default;
};

}  // namespace tazu
