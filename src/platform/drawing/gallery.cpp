// Composing the gallery sheet with Cairo and Pango, and writing it as an HTML page.
#include "platform/drawing/gallery.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"
#include "platform/foundation/html_text.h"

namespace platform {
namespace {

// Layout lengths in points; galleryPng turns them into pixels through pixelScale. The stylesheet
// in galleryHtml repeats these numbers as literals (32, 16, 20, 18, 36, 6), so a change here must
// be made there too or the two outputs drift apart.
constexpr double kMargin = 32;
constexpr double kBackdropPadding = 16;
constexpr double kColumnGap = 20;
constexpr double kRowGap = 18;
constexpr double kSectionGap = 36;
constexpr double kCaptionGap = 6;

// The stylesheet repeats these sizes and weights. kCaptionFont also sets the height tileHeight
// reserves, so changing it resizes every backdrop.
constexpr Font kTitleFont{26, FontWeight::bold};
constexpr Font kSubtitleFont{13, FontWeight::regular};
constexpr Font kSectionFont{20, FontWeight::bold};
constexpr Font kDescriptionFont{13, FontWeight::regular};
constexpr Font kLabelFont{12, FontWeight::semibold};
constexpr Font kCaptionFont{11, FontWeight::regular};

// The stylesheet holds the same colours in hex: 28, 28, 30 is #1c1c1e and 229, 229, 234 is
// #e5e5ea.
constexpr Color kPage = Color::rgb8(255, 255, 255);
constexpr Color kInk = Color::rgb8(28, 28, 30);
constexpr Color kMuted = Color::rgb8(108, 108, 112);
constexpr Color kLightBackdrop = Color::rgb8(229, 229, 234);
constexpr Color kDarkBackdrop = Color::rgb8(28, 28, 30);
constexpr Color kDarkCaption = Color::rgb8(174, 174, 178);

double lineHeight(const Font& font) { return std::ceil(font.size * systemLineHeight); }

// A tile without a widget counts as light, so callers may ask before they check the pointer.
bool isDark(const GalleryTile& tile) {
  return tile.widget != nullptr && tile.widget->environment.colorScheme == ColorScheme::dark;
}

// The sheet's geometry, computed once and used both to size the surface and to draw.
struct Geometry {
  double columnWidth = 0;  // backdrop width
  // One height for the whole row, set by its tallest widget: 158 points gives 158 + 32 + 6 plus
  // one caption line. A row with no widgets still gets the padding and caption space.
  double tileHeight(const GalleryRow& row) const {
    double height = 0;
    for (const auto& tile : row.tiles) {
      if (tile.widget) height = std::max(height, tile.widget->size.height);
    }
    return height + 2 * kBackdropPadding + kCaptionGap + lineHeight(kCaptionFont);
  }
  // Starts at 1 because drawSheet computes `columns - 1` unsigned: with 0, an empty sheet would
  // wrap to an enormous width.
  std::size_t columns = 1;
};

// Looks at every row of every section, because all of them share one column width.
Geometry geometryOf(const GallerySheet& sheet) {
  Geometry g;
  for (const auto& section : sheet.sections) {
    for (const auto& row : section.rows) {
      g.columns = std::max(g.columns, row.tiles.size());
      for (const auto& tile : row.tiles) {
        if (tile.widget) g.columnWidth = std::max(g.columnWidth, tile.widget->size.width);
      }
    }
  }
  // The padding goes on once, after the maximum is known: a widest widget of 338 gives columns of
  // 370.
  g.columnWidth += 2 * kBackdropPadding;
  return g;
}

void fillRoundedRect(cairo_t* cr, const Rect& rect, double radius, const Color& color) {
  // The save keeps the colour from leaking into later drawing. Cairo's current path is not part of
  // the saved state, so it is cleared separately.
  cairo_save(cr);
  cairo_new_path(cr);
  detail::appendWidgetShape(cr, rect, radius);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.opacity);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Draws the sheet (or, with `cr` null, only measures it) and returns its size in points.
Size drawSheet(cairo_t* cr, const GallerySheet& sheet, const Geometry& g, double pixelScale) {
  // Two columns of 370 give 64 + 740 + 20 = 824 points.
  const double width = 2 * kMargin + static_cast<double>(g.columns) * g.columnWidth +
                       static_cast<double>(g.columns - 1) * kColumnGap;
  const double textWidth = width - 2 * kMargin;
  double y = kMargin;
  // Measures in both passes and draws only when there is a context, so y advances equally in each.
  // If the passes measured differently, the surface would not fit the drawing.
  auto text = [&](std::string_view content, const Font& font, const Color& color, double x,
                  std::optional<double> maxWidth) {
    const auto measured =
        PangoTextMeasurer{}.measure(content, font, maxWidth, std::nullopt, pixelScale);
    if (cr) drawText(cr, x, y, content, font, maxWidth, std::nullopt, color);
    return measured.height;
  };

  y += text(sheet.title, kTitleFont, kInk, kMargin, textWidth) + 4;
  y += text(sheet.subtitle, kSubtitleFont, kMuted, kMargin, textWidth);
  for (const auto& section : sheet.sections) {
    y += kSectionGap;
    y += text(section.title, kSectionFont, kInk, kMargin, textWidth) + 2;
    y += text(section.description, kDescriptionFont, kMuted, kMargin, textWidth) + 12;
    for (const auto& row : section.rows) {
      y += text(row.label, kLabelFont, kMuted, kMargin, textWidth) + kCaptionGap;
      const double backdropHeight = g.tileHeight(row);
      for (std::size_t column = 0; column < row.tiles.size(); ++column) {
        const GalleryTile& tile = row.tiles[column];
        const double x = kMargin + static_cast<double>(column) * (g.columnWidth + kColumnGap);
        const bool dark = isDark(tile);
        if (cr) {
          fillRoundedRect(cr, {x, y, g.columnWidth, backdropHeight}, 26,
                          dark ? kDarkBackdrop : kLightBackdrop);
        }
        // The backdrop is already drawn and the column stays taken; such a tile gets no caption
        // here.
        if (tile.widget == nullptr) continue;
        // The left edge worked out from this size is snapped to a device pixel: at scale 2, 100.3
        // becomes 201 / 2 = 100.5.
        const Size size = tile.widget->size;
        // Centred across the column, at the top of the backdrop.
        const double wx =
            std::round((x + (g.columnWidth - size.width) / 2) * pixelScale) / pixelScale;
        const double wy = y + kBackdropPadding;
        if (cr) {
          // Moves the origin to the widget's corner for drawWidget. It must be undone before the
          // caption, whose position is in sheet coordinates and would otherwise be shifted twice.
          cairo_save(cr);
          cairo_translate(cr, wx, wy);
          DrawOptions options = drawOptions(*tile.widget);
          // The sheet's scale replaces the widget's own, as this surface is the one being drawn
          // on.
          options.pixelScale = pixelScale;
          drawWidget(cr, tile.widget->root, size, options);
          cairo_restore(cr);
          // Placed under this widget rather than under the tallest in the row, so captions in a
          // mixed row sit at different heights.
          const double captionY = wy + size.height + kCaptionGap;
          drawText(cr, wx, captionY, tile.caption, kCaptionFont, size.width, 1,
                   dark ? kDarkCaption : kMuted);
        }
      }
      y += backdropHeight + kRowGap;
    }
  }
  // The last row already added kRowGap, so it is taken off again to leave kMargin at the bottom.
  return {width, std::ceil(y + kMargin - kRowGap)};
}

}  // namespace

std::variant<std::string, ImageError> galleryPng(const GallerySheet& sheet,
                                                 double pixelScale) noexcept {
  // Phrased as a negated range so that NaN, which fails every comparison, is refused as well.
  if (!(pixelScale >= 0.5 && pixelScale <= 4)) return ImageError{"gallery scale out of range"};
  try {
    const Geometry g = geometryOf(sheet);
    // Measuring pass: the pixel buffer cannot be allocated until the wrapped text's height is
    // known.
    const Size size = drawSheet(nullptr, sheet, g, pixelScale);
    const int pw = static_cast<int>(std::lround(size.width * pixelScale));
    const int ph = static_cast<int>(std::lround(size.height * pixelScale));
    Bitmap bitmap;
    bitmap.width = pw;
    bitmap.height = ph;
    // Cairo picks the row length in bytes and answers -1 for a width it cannot handle, hence the
    // `stride > 0` test below.
    bitmap.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pw);
    // Declared after `bitmap` so that it is destroyed first: the surface draws into bitmap.data
    // without owning it.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        nullptr, &cairo_surface_destroy);
    if (pw > 0 && ph > 0 && bitmap.stride > 0) {
      bitmap.data.assign(static_cast<std::size_t>(bitmap.stride) * static_cast<std::size_t>(ph), 0);
      surface.reset(cairo_image_surface_create_for_data(bitmap.data.data(), CAIRO_FORMAT_ARGB32, pw,
                                                        ph, bitmap.stride));
    }
    // Catches both a size that skipped creation and a surface Cairo returned in an error state.
    if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return ImageError{"cannot make a gallery of " + std::to_string(pw) + "x" +
                        std::to_string(ph) + " pixels"};
    }
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                          &cairo_destroy);
    // From here on coordinates are points, as drawSheet expects.
    cairo_scale(cr.get(), pixelScale, pixelScale);
    // The buffer starts as zeros, which is transparent; this makes the page opaque.
    cairo_set_source_rgba(cr.get(), kPage.red, kPage.green, kPage.blue, 1);
    cairo_paint(cr.get());
    drawSheet(cr.get(), sheet, g, pixelScale);
    // Context first, then surface: releasing both finishes the drawing, so the pixels are complete
    // in bitmap.data before encodePng reads them.
    cr.reset();
    surface.reset();
    auto png = encodePng(bitmap);
    if (std::holds_alternative<ImageError>(png))
      return ImageError{"cannot encode the gallery as PNG"};
    return png;
  } catch (const std::exception& error) {
    // The function is noexcept, so an exception from drawing or allocation must end here as an
    // error value.
    return ImageError{std::string("cannot draw the gallery: ") + error.what()};
  }
}

// Draws nothing itself: it embeds the PNG bytes already in each tile and leaves the layout to the
// browser.
std::string galleryHtml(const GallerySheet& sheet) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"vi\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      escapeHtml(sheet.title) +
      "</title>\n<style>\n"
      "body{margin:32px;font-family:Inter,system-ui,sans-serif;color:#1c1c1e;background:#fff}\n"
      "h1{font-size:26px;margin:0 0 4px}\n.subtitle{color:#6c6c70;font-size:13px;margin:0}\n"
      "h2{font-size:20px;margin:36px 0 2px}\n.description{color:#6c6c70;font-size:13px;margin:0 0 "
      "12px}\n"
      ".label{color:#6c6c70;font-size:12px;font-weight:600;margin:0 0 6px}\n"
      ".row{display:flex;gap:20px;margin-bottom:18px}\n"
      "figure{margin:0;padding:16px;border-radius:26px;background:#e5e5ea;text-align:center}\n"
      "figure.dark{background:#1c1c1e;color:#aeaeb2}\n"
      "figure img{display:block;margin:0 auto}\n"
      "figcaption{font-size:11px;color:#6c6c70;margin-top:6px;text-align:left}\n"
      "figure.dark figcaption{color:#aeaeb2}\n"
      "</style>\n</head>\n<body>\n<h1>" +
      escapeHtml(sheet.title) + "</h1>\n<p class=\"subtitle\">" + escapeHtml(sheet.subtitle) +
      "</p>\n";
  const Geometry g = geometryOf(sheet);
  // A CSS width excludes padding, and the stylesheet adds 16px on each side, so the padding from
  // geometryOf comes off again: 370 gives 338.
  const int figureWidth = static_cast<int>(std::ceil(g.columnWidth - 2 * kBackdropPadding));
  for (const auto& section : sheet.sections) {
    html += "<section>\n<h2>" + escapeHtml(section.title) + "</h2>\n<p class=\"description\">" +
            escapeHtml(section.description) + "</p>\n";
    for (const auto& row : section.rows) {
      html += "<p class=\"label\">" + escapeHtml(row.label) + "</p>\n<div class=\"row\">\n";
      for (const auto& tile : row.tiles) {
        html += std::string("<figure") + (isDark(tile) ? " class=\"dark\"" : "") +
                " style=\"width:" + std::to_string(figureWidth) + "px\">";
        // Without a widget the figure keeps its width and shows only its caption.
        if (tile.widget) {
          const Size size = tile.widget->size;
          // The alt text joins section, row and caption so that each image is named on its own.
          // Base64 has no quotes or angle brackets, so the data needs no escaping.
          html += "<img alt=\"" +
                  escapeHtml(section.title + " · " + row.label + " · " + tile.caption) +
                  "\" width=\"" + std::to_string(static_cast<int>(size.width)) + "\" height=\"" +
                  std::to_string(static_cast<int>(size.height)) +
                  "\" src=\"data:image/png;base64," + base64(tile.png) + "\">";
        }
        html += "<figcaption>" + escapeHtml(tile.caption) + "</figcaption></figure>\n";
      }
      html += "</div>\n";
    }
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace platform
