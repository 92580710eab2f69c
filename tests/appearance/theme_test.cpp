// Theme resolution from the snapshot's `theme` and the system scheme, and the palette values.
#include "appearance/theme.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using platform::Color;
using platform::ColorScheme;

// `theme` is used only when `hasSnapshot` is true. The two together tell apart no snapshot, a
// snapshot without a theme, and a snapshot with an empty one.
struct ThemeCase {
  const char* name;
  bool hasSnapshot;
  std::optional<std::string> theme;
  ColorScheme system;
  bool dark;
};

// The system scheme decides only when there is no theme string. A string that is present decides
// alone, and just the exact `dark` means dark: `" dark "` under a dark system gives light, and so
// do `Dark` and the empty string.
TEST(Theme, SnapshotThemeWinsWheneverPresent) {
  const ThemeCase cases[] = {
      {"no snapshot, system dark", false, std::nullopt, ColorScheme::dark, true},
      {"no snapshot, system light", false, std::nullopt, ColorScheme::light, false},
      {"no theme, system dark", true, std::nullopt, ColorScheme::dark, true},
      {"no theme, system light", true, std::nullopt, ColorScheme::light, false},
      {"dark, system dark", true, "dark", ColorScheme::dark, true},
      {"dark, system light", true, "dark", ColorScheme::light, true},
      {"light, system dark", true, "light", ColorScheme::dark, false},
      {"light, system light", true, "light", ColorScheme::light, false},
      {"empty, system dark", true, "", ColorScheme::dark, false},
      {"Dark, system dark", true, "Dark", ColorScheme::dark, false},
      {"DARK, system dark", true, "DARK", ColorScheme::dark, false},
      {"padded, system dark", true, " dark ", ColorScheme::dark, false},
      {"trailing newline, system dark", true, "dark\n", ColorScheme::dark, false},
      {"system, system dark", true, "system", ColorScheme::dark, false},
      {"auto, system dark", true, "auto", ColorScheme::dark, false},
  };
  for (const auto& c : cases) {
    tazu::TazuEntry entry{};
    if (c.hasSnapshot) {
      // The snapshot has to be set before its `theme` is reached through `->`, since the optional
      // starts out empty.
      entry.snapshot = tazu::WidgetSnapshot{};
      entry.snapshot->theme = c.theme;
    }
    EXPECT_EQ(tazu::isDark(entry, c.system), c.dark) << c.name;
    // `isDark` and `Theme::resolve` are two ways to the same answer, so both are held to the same
    // table.
    EXPECT_EQ(tazu::Theme::resolve(entry, c.system).dark, c.dark) << c.name;
  }
}

// Compares each role with the palette function it should use. The light background is plain white
// and has no palette colour of its own in this table.
TEST(Theme, RoleColoursPerTheme) {
  struct Case {
    bool dark;
    Color text, muted, accent, background;
  };
  const Case cases[] = {
      {true, tazu::tazuTextDark(), tazu::tazuMutedDark(), tazu::tazuGreenDark(),
       tazu::tazuBgDark()},
      {false, tazu::tazuTextLight(), tazu::tazuMutedLight(), tazu::tazuGreen(), Color::white()},
  };
  for (const auto& c : cases) {
    const tazu::Theme theme{c.dark};
    EXPECT_EQ(theme.textColor(), c.text) << c.dark;
    EXPECT_EQ(theme.mutedColor(), c.muted) << c.dark;
    EXPECT_EQ(theme.accentColor(), c.accent) << c.dark;
    EXPECT_EQ(theme.backgroundColor(), c.background) << c.dark;
  }
  // Pins white by its components, since the table only compares it with `Color::white()`.
  EXPECT_EQ(tazu::Theme{false}.backgroundColor(), (Color{1, 1, 1, 1}));
}

TEST(Palette, SrgbFromEightBitValues) {
  // Also proves that the colour can be built at compile time, and that the channel is divided as a
  // double.
  static_assert(tazu::tazuGreen().red == 5 / 255.0);
  EXPECT_DOUBLE_EQ(tazu::tazuGreen().red, 0.0196078431372549);
  struct Case {
    Color color;
    int r, g, b;
  };
  const Case cases[] = {
      {tazu::tazuGreen(), 5, 150, 105},        {tazu::tazuGreenDark(), 45, 212, 191},
      {tazu::tazuTextLight(), 23, 36, 60},     {tazu::tazuTextDark(), 226, 232, 240},
      {tazu::tazuMutedLight(), 117, 130, 154}, {tazu::tazuMutedDark(), 148, 163, 184},
      {tazu::tazuBgDark(), 18, 34, 43},        {tazu::tazuOverdue(), 229, 72, 77},
      {tazu::tazuUrgent(), 247, 107, 21},      {tazu::tazuNormal(), 48, 164, 108},
      {tazu::tazuPlan(), 14, 165, 233},
  };
  for (const auto& c : cases) {
    // The comparison is exact on purpose: a channel of n is stored as n / 255, and multiplying by
    // 255 must give n back, as with 5, 150 and 105 for the green.
    EXPECT_EQ(c.color.red * 255, c.r);
    EXPECT_EQ(c.color.green * 255, c.g);
    EXPECT_EQ(c.color.blue * 255, c.b);
    EXPECT_EQ(c.color.opacity, 1.0);
  }
  // A set drops duplicates, so the size of eleven means eleven different names. A name entered
  // twice would lower the count.
  std::set<std::string_view> names;
  for (const auto& entry : tazu::kPalette) names.insert(entry.name);
  EXPECT_EQ(names.size(), 11u);
  EXPECT_EQ(tazu::kPalette[10].name, "tazuPlan");
}

}  // namespace
