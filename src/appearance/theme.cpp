// Theme resolution: the snapshot's `theme` when present, else the system colour scheme.
#include "appearance/theme.h"

namespace tazu {

bool isDark(const std::optional<WidgetSnapshot>& snapshot, platform::ColorScheme systemScheme) {
  if (!snapshot || !snapshot->theme) return systemScheme == platform::ColorScheme::dark;
  return *snapshot->theme == "dark";
}

bool isDark(const TazuEntry& entry, platform::ColorScheme systemScheme) {
  return isDark(entry.snapshot, systemScheme);
}

}  // namespace tazu
