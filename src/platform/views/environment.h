// The values the widget host exposes to a view while rendering it: family, colour scheme, system,
// time zone.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/calendar.h"

namespace platform {

// The size class a widget is placed and rendered at.
enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

// The system appearance the host renders in.
enum class ColorScheme { light, dark };

// "systemSmall", "systemMedium", "systemLarge".
constexpr std::string_view name(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall: return "systemSmall";
    case WidgetFamily::systemMedium: return "systemMedium";
    case WidgetFamily::systemLarge: return "systemLarge";
  }
  return "systemSmall";
}

constexpr std::string_view name(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? "dark" : "light";
}

// An operating-system version such as 18.0 or 16.4; the runtime availability check compares these.
struct SystemVersion {
  int major = 18;  // [0, 999]
  int minor = 0;   // [0, 999]

  friend constexpr auto operator<=>(const SystemVersion&, const SystemVersion&) = default;

  // "17", "17.0", "16.4", "15.2.1" (the patch is ignored).
  static std::optional<SystemVersion> parse(std::string_view text);
  std::string text() const;  // "18.0"
};

// What a view reads from its environment while the host renders it.
struct Environment {
  WidgetFamily widgetFamily = WidgetFamily::systemSmall;
  ColorScheme colorScheme = ColorScheme::light;
  SystemVersion systemVersion{};
  // The device's time zone (TimeZone.current), which calendar computations work in.
  TimeZone timeZone = TimeZone::utc();
};

}  // namespace platform
