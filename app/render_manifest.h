// What `render` says about the images it wrote: the manifest of `render --json`, and the notes on
// stderr, each naming the image it concerns.
//
// Manifest: one JSON array, one object per image written, in the order they were asked for:
//   [{"file":"out/TazuCalendarWidget-systemSmall-light.png","widget":"TazuCalendarWidget",
//     "family":"systemSmall","scheme":"light","size":{"width":158,"height":158},
//     "overflow":{"width":0,"height":6}|null,"url":"tazu://calendar"|null},…]
// Sizes are in points, written as `tree` writes them (at most four decimals).
//
// Notes: the host's warnings about a rendering (content that overflows the widget, several tap
// links) name the widget and family ("TazuCalendarWidget systemSmall: content overflows …");
// for an image they name its file instead ("out/TazuCalendarWidget-systemSmall-dark.png: content
// overflows …"), so that light and dark images of one widget give lines of their own.
//
//   std::vector<app::RenderedImage> images;
//   images.push_back(app::renderedImage(widget, path));
//   for (const auto& note : app::imageNotes(widget, path)) app::warn(note);
//   app::print(app::manifestJson(images) + "\n");
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/views/environment.h"
#include "platform/views/widget_host.h"

namespace app {

// One image written, as the manifest lists it.
struct RenderedImage {
  std::filesystem::path file;
  std::string widget;  // the kind
  platform::WidgetFamily family = platform::WidgetFamily::systemSmall;
  platform::ColorScheme scheme = platform::ColorScheme::light;
  platform::Size size;                     // the widget, in points
  std::optional<platform::Size> overflow;  // beyond the widget's edges; none when it fits
  std::optional<std::string> url;          // the tap link
};

RenderedImage renderedImage(const platform::RenderedWidget& widget,
                            const std::filesystem::path& file);

// The manifest of `images`, one JSON array.
std::string manifestJson(std::span<const RenderedImage> images);

// The overflow message and the host's warnings of `widget`, each naming `file` in place of the
// widget and family.
std::vector<std::string> imageNotes(const platform::RenderedWidget& widget,
                                    const std::filesystem::path& file);

}  // namespace app
