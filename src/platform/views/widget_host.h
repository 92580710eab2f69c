// The widget host's rendering pass: sizes by family and screen, framing by system version, the
// tap link, overflow, and the laid-out tree as JSON.
//
// The host renders one configuration's entry at a family, colour scheme, system version and
// screen:
//
//   platform::RenderRequest request{.family = platform::WidgetFamily::systemLarge,
//                                   .systemVersion = {16, 4}};
//   auto result = platform::render(configuration, entry, request, measurer);
//   if (auto* widget = std::get_if<platform::RenderedWidget>(&result)) {
//     std::puts(platform::treeJson(*widget).c_str());
//   }
//
// What the pass does, in order:
//   1. The widget's size is looked up for the family and screen (`widgetSize`).
//   2. The content function is called with the entry and the environment (family, scheme,
//      system version).
//   3. From system 17.0 the content is offered the widget inset by `contentMargin` on every edge;
//      before 17.0 it is offered the whole widget. The root is centred in what it is offered.
//   4. From 17.0 the outermost `containerBackground` declares the colour drawn behind the whole
//      widget, margins included; before 17.0 containerBackground declares nothing.
//   5. The outermost `widgetURL` (the shallowest, the first in order among equals) is the
//      widget's link; with several, a warning names the ones ignored.
//   6. Overflow: how far the frames of the laid-out tree reach beyond the widget's own edges,
//      summed over both edges of each axis: the part the renderer cuts off when it clips to the
//      widget's shape, as the device does. Content that only reaches into the 17.0 margins is
//      still drawn whole, so it is not overflow.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/views/color.h"
#include "platform/views/environment.h"
#include "platform/views/layout.h"
#include "platform/views/text_measure.h"
#include "platform/views/view.h"

namespace platform {

// A device screen in portrait, in points.
struct Screen {
  int width = 390;
  int height = 844;
  friend constexpr bool operator==(const Screen&, const Screen&) = default;

  // "390x844"; only the screens of `knownScreens()` are accepted.
  static std::optional<Screen> parse(std::string_view text);
  std::string text() const;  // "390x844"
};

// The screens widget sizes are known for, largest first.
std::span<const Screen> knownScreens();

// The widget's size in points at `family` on `screen`; none for an unknown screen.
//   widgetSize(WidgetFamily::systemLarge, {390, 844}) == Size{338, 354}
std::optional<Size> widgetSize(WidgetFamily family, const Screen& screen);

// Margins the host adds around the content from `containerBackgroundVersion` on.
inline constexpr double contentMargin = 16;
inline constexpr SystemVersion containerBackgroundVersion{17, 0};

// One widget as the extension declares it to the host. `Entry` is the extension's entry type;
// the host never looks inside it.
//
//   platform::WidgetConfiguration<tazu::TazuEntry>{
//       .kind = "TazuPlanWeekWidget",
//       .displayName = "Kế hoạch tuần",
//       .description = "Việc kế hoạch tuần này và tiến độ hoàn thành.",
//       .supportedFamilies = {WidgetFamily::systemMedium, WidgetFamily::systemLarge},
//       .content = [](const tazu::TazuEntry& entry, const platform::Environment& environment) {
//         return tazu::PlanWidgetView(entry, tazu::PlanKind::week).body(environment);
//       }};
template <class Entry>
struct WidgetConfiguration {
  std::string kind{};
  std::string displayName{};
  std::string description{};
  std::vector<WidgetFamily> supportedFamilies{};  // in the order given to the host
  std::function<View(const Entry&, const Environment&)> content{};

  bool supports(WidgetFamily family) const {
    for (auto offered : supportedFamilies) {
      if (offered == family) return true;
    }
    return false;
  }
};

struct RenderRequest {
  WidgetFamily family = WidgetFamily::systemSmall;
  ColorScheme colorScheme = ColorScheme::light;
  SystemVersion systemVersion{18, 0};
  Screen screen{};
  double pixelScale = 3;                // lengths round to 1 / pixelScale
  TimeZone timeZone = TimeZone::utc();  // the device's zone, passed to the view's environment
};

// One widget as the host rendered it.
struct RenderedWidget {
  std::string kind;
  Environment environment;  // family, scheme, system version and zone the view was built with
  Screen screen;
  double pixelScale = 3;
  Size size;                                 // the widget, in points
  Rect contentBounds;                        // what the content was offered, in widget coordinates
  std::optional<Color> containerBackground;  // from 17.0: drawn behind the whole widget
  std::optional<std::string> url;            // the tap link
  std::optional<Size> overflow;              // beyond the widget's edges; none when it fits
  LayoutNode root;
  std::vector<std::string> warnings;  // one line each, for stderr
};

struct RenderError {
  std::string message;  // one line, e.g. `TazuPlanWeekWidget does not offer systemSmall`
};

using RenderResult = std::variant<RenderedWidget, RenderError>;

// The host's pass over an already built view; `families` are the widget's supported families.
// Fails for a family the widget does not offer, an unknown screen, or a scale outside [1, 8].
RenderResult renderView(std::string_view kind, std::span<const WidgetFamily> families,
                        const std::function<View(const Environment&)>& content,
                        const RenderRequest& request, const TextMeasurer& measurer) noexcept;

// The host's pass over an already built view at any `size` (points), in place of the family's on
// the screen: the family and screen are only handed to the view's environment and the result.
// Fails for a size that is not positive and finite, or a scale outside [1, 8].
//
//   auto result = platform::renderViewAt("layout", {338, 158}, [&](const auto&) { return view; },
//                                        {.systemVersion = {16, 4}}, measurer);
RenderResult renderViewAt(std::string_view kind, Size size,
                          const std::function<View(const Environment&)>& content,
                          const RenderRequest& request, const TextMeasurer& measurer) noexcept;

// Renders `configuration`'s view of `entry`.
template <class Entry>
RenderResult render(const WidgetConfiguration<Entry>& configuration, const Entry& entry,
                    const RenderRequest& request, const TextMeasurer& measurer) noexcept {
  std::function<View(const Environment&)> content;
  try {
    content = [&](const Environment& environment) {
      return configuration.content(entry, environment);
    };
  } catch (const std::exception& error) {
    return RenderError{error.what()};
  }
  return renderView(configuration.kind, configuration.supportedFamilies, content, request,
                    measurer);
}

// The laid-out widget as one line of JSON:
//   {"widget":KIND,"family":"systemSmall","colorScheme":"light","os":"18.0",
//    "size":{"width":W,"height":H},"url":URL|null,"overflow":{"width":dx,"height":dy}|null,
//    "root":NODE}
// Each NODE is {"type":T,"id":ID (only when the view has one),"frame":{"x":…,"y":…,"width":…,
// "height":…}, the type's fields, "children":[…]} (children on containers and modifiers only).
// The type's fields:
//   vstack, hstack   "alignment" (a vstack's horizontal part, an hstack's vertical), "spacing"
//   text             "text" (as drawn), "content" (the whole text, only when it was cut),
//                    "font":{"size","weight"}, "color", "lineLimit", "minimumScaleFactor",
//                    "scale" (applied), "truncated"
//   frame            "width", "height", "minWidth", "idealWidth", "maxWidth", "minHeight",
//                    "idealHeight", "maxHeight" (as given: null when not), "alignment"
//   padding          "insets":[top, leading, bottom, trailing]
//   color, circle, background, containerBackground   "fill"
//   spacer           "minLength";  widgetURL "url";  divider, clip: none
// Colours are "#rrggbb", "#rrggbbaa" below full opacity, or "clear"; infinite lengths are
// "infinity".
std::string treeJson(const RenderedWidget& widget);
// The laid-out tree alone: {"size":{…},"overflow":{…}|null,"root":NODE}, as in `treeJson`.
std::string layoutJson(const RenderedWidget& widget);
// One node and its subtree in the same format.
std::string nodeJson(const LayoutNode& node);

// "TazuCalendarWidget systemLarge: content overflows by 0 × 12.5 points (width × height)";
// none when the widget has no overflow.
std::optional<std::string> overflowMessage(const RenderedWidget& widget);

}  // namespace platform
