// The widget gallery sheet: rendered widgets laid out in labelled sections, light and dark side
// by side, as one PNG or as one self-contained HTML page.
//
// The sheet, top to bottom: a title and a subtitle line, then one section per widget (its display
// name in bold and its description), each with one row per family: the row's label, then its
// tiles side by side. Every tile is a widget drawn on a backdrop of its colour scheme (light grey
// behind light widgets, near-black behind dark ones) with a caption under it. Columns are as wide
// as the widest widget, so equal families line up across sections. Lengths are points; the PNG
// has `pixelScale` pixels per point.
//
//   platform::GallerySheet sheet{.title = "Tazu widgets", .subtitle = "390x844 · iOS 18.0"};
//   sheet.sections.push_back({"Lịch hạn hồ sơ", "Lịch tháng …",
//                             {{"systemLarge · 338 × 354", {{"light", &light}, {"dark",
//                             &dark}}}}});
//   auto png = platform::galleryPng(sheet, 2);
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/drawing/image_format.h"
#include "platform/views/widget_host.h"

namespace platform {

struct GalleryTile {
  std::string caption;                     // under the widget: "light", "dark"
  const RenderedWidget* widget = nullptr;  // drawn as the renderer draws it
  std::string png;                         // for HTML: the widget's PNG bytes
};

struct GalleryRow {
  std::string label;  // above the tiles: "systemMedium · 338 × 158"
  std::vector<GalleryTile> tiles;
};

struct GallerySection {
  std::string title;        // the widget's display name
  std::string description;  // its description
  std::vector<GalleryRow> rows;
};

struct GallerySheet {
  std::string title;
  std::string subtitle;
  std::vector<GallerySection> sections;
};

// The sheet as PNG bytes at `pixelScale` pixels per point, [0.5, 4].
std::variant<std::string, ImageError> galleryPng(const GallerySheet& sheet,
                                                 double pixelScale = 2) noexcept;

// The sheet as one HTML page that needs nothing else: each tile's `png` embedded as a data URI
// and shown at the widget's size in CSS pixels (points).
std::string galleryHtml(const GallerySheet& sheet);

}  // namespace platform
