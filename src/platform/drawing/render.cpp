// The Cairo renderer: the widget's shape, its background and the laid-out tree, to PNG, SVG, PDF.
#include "platform/drawing/render.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/drawing/bitmap_memory.h"
#include "platform/drawing/pango_text.h"

namespace platform {
namespace {

constexpr double minPixelScale = 0.25;
constexpr double maxPixelScale = 16;
constexpr double maxWidgetLength = 4096;  // points
// How much of each corner is the smooth transition into the straight edge: the corner starts
// (1 + smoothing) × radius from the corner point, as continuous corners do.
constexpr double cornerSmoothing = 0.6;

// The corner radius a widget shape of `width` × `height` takes for the `radius` asked: shrunk so
// that the corners, each reaching (1 + smoothing) × radius along its edges, meet at most.
double fittedRadius(double width, double height, double radius) {
  return std::clamp(radius, 0.0, std::min(width, height) / 2 / (1 + cornerSmoothing));
}

thread_local bool clipShortcutsOn = true;

struct CairoDestroy {
  void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDestroy>;

ImageError cairoError(std::string_view what, cairo_status_t status) {
  return ImageError{std::string(what) + ": " + cairo_status_to_string(status)};
}

bool isDrawable(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

double snap(double points, double pixelScale) {
  return std::round(points * pixelScale) / pixelScale;
}

// Each edge to the nearest pixel.
Rect snapped(const Rect& r, double pixelScale) {
  const double x0 = snap(r.x, pixelScale);
  const double y0 = snap(r.y, pixelScale);
  return Rect{x0, y0, snap(r.x + r.width, pixelScale) - x0, snap(r.y + r.height, pixelScale) - y0};
}

void setColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.opacity);
}

void fillRect(cairo_t* cr, const Rect& r, const Color& color) {
  if (color.isClear() || !isDrawable(r)) return;
  setColor(cr, color);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill(cr);
}

// The circle of diameter min(width, height) centred in `box`.
void appendInscribedCircle(cairo_t* cr, const Rect& box) {
  const double radius = std::min(box.width, box.height) / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, box.x + box.width / 2, box.y + box.height / 2, radius, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
}

// A divider is at least one pixel across its thin dimension.
Rect dividerRect(const Rect& frame, double pixelScale) {
  Rect r = snapped(frame, pixelScale);
  const double pixel = 1 / pixelScale;
  if (r.height <= r.width) {
    r.height = std::max(r.height, pixel);
  } else {
    r.width = std::max(r.width, pixel);
  }
  return r;
}

// The widget's shape, for drawing that clips to it only where it must: most of the widget lies
// where the shape covers whole pixels, and there a clip would change no pixel but costs a mask
// for each operation.
struct WidgetShape {
  Rect rect;
  double radius = 0;  // as asked; appendWidgetShape shrinks it to what fits
  double pixel = 1;   // points
  // The shape's path on a context with the drawing's transformation, for exact tests; none:
  // only the circle's.
  cairo_t* outline = nullptr;

  // Whether every pixel `box` (grown by a pixel for antialiasing) touches lies wholly inside the
  // shape. Each smooth corner bulges outside the circular corner of radius (1 + smoothing) ×
  // radius that leaves the edges where it does, so the rectangle with those corners lies within
  // the shape; both are convex, so the grown box lies within it when its four corners do. A
  // corner beyond the circle is tested against the outline: the polygon Cairo flattens it to is
  // what the background fills and a clip to the shape keeps.
  bool covers(const Rect& box) const {
    if (!isDrawable(box)) return false;
    const double corner = (1 + cornerSmoothing) * fittedRadius(rect.width, rect.height, radius);
    const double left = box.x - pixel - rect.x;
    const double top = box.y - pixel - rect.y;
    const double right = box.maxX() + pixel - rect.x;
    const double bottom = box.maxY() + pixel - rect.y;
    if (!(left >= 0 && top >= 0 && right <= rect.width && bottom <= rect.height)) return false;
    // A point within `corner` of two edges lies inside when it lies within the circle.
    const auto inside = [&](double x, double y) {
      const double dx = std::max(corner - std::min(x, rect.width - x), 0.0);
      const double dy = std::max(corner - std::min(y, rect.height - y), 0.0);
      if (dx == 0 || dy == 0 || dx * dx + dy * dy <= corner * corner) return true;
      return outline != nullptr && cairo_in_fill(outline, rect.x + x, rect.y + y);
    };
    return inside(left, top) && inside(right, top) && inside(left, bottom) && inside(right, bottom);
  }
};

// Circles drawn once as alpha masks, by size in device pixels, for filling and clipping on a
// bitmap.
class CircleMasks {
 public:
  // Whether `cr` draws on a bitmap, points scaled by `pixelScale` onto whole pixels.
  static bool usable(cairo_t* cr, double pixelScale) {
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == pixelScale && m.yy == pixelScale && m.xy == 0 && m.yx == 0 &&
           m.x0 == std::round(m.x0) && m.y0 == std::round(m.y0);
  }

  // The circle inscribed in a box of `width` × `height` pixels, antialiased; null when Cairo
  // cannot make it, or when it would take more than the masks' budget: a widget's circles are
  // dots and discs, and a larger one is drawn as a path.
  cairo_surface_t* of(long width, long height) {
    for (const auto& [w, h, mask] : masks_) {
      if (w == width && h == height) return mask.get();
    }
    if (width < 1 || height < 1 || width > budget_ || height > budget_) return nullptr;
    const long long bytes = static_cast<long long>(width) * height;
    if (bytes > budget_ - used_) return nullptr;
    SurfacePtr mask{cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width),
                                               static_cast<int>(height))};
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    {
      CairoPtr cr{cairo_create(mask.get())};
      appendInscribedCircle(cr.get(),
                            Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
      cairo_fill(cr.get());
    }
    cairo_surface_flush(mask.get());
    try {
      masks_.push_back({width, height, std::move(mask)});
    } catch (...) {
      return nullptr;  // out of memory: drawn as a path
    }
    used_ += bytes;
    return masks_.back().mask.get();
  }

 private:
  struct Entry {
    long width, height;
    SurfacePtr mask;
  };
  static constexpr long long budget_ = 1 << 20;  // bytes of masks, for one drawing
  long long used_ = 0;
  std::vector<Entry> masks_;
};

// One corner of the widget's shape, clockwise: its point, and the directions of the edge coming
// into it and of the edge going out.
struct Corner {
  double kx, ky;  // the corner point
  double ux, uy;  // the incoming edge's direction
  double vx, vy;  // the outgoing edge's direction

  // The point `s` back along the incoming edge and `t` on along the outgoing one.
  std::pair<double, double> at(double s, double t) const {
    return {kx - s * ux + t * vx, ky - s * uy + t * vy};
  }
};

// The corners of `rect` in the outline's order: top right, bottom right, bottom left, top left.
std::array<Corner, 4> cornersOf(const Rect& rect) {
  const double x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
  return {
      {{x1, y0, 1, 0, 0, 1}, {x1, y1, 0, 1, -1, 0}, {x0, y1, -1, 0, 0, -1}, {x0, y0, 0, -1, 1, 0}}};
}

// Appends one continuous corner of `radius` (fitted, > 0): a line to (1 + smoothing) × radius
// back along its incoming edge, then the curve to as far along the outgoing one. In lengths back
// along the incoming edge (s) and on along the outgoing one (t): a straight-edge-tangent cubic
// from s = p into a circular arc of 90° × (1 - smoothing) centred on the diagonal, and the
// mirror image out of it.
void appendCorner(cairo_t* cr, const Corner& c, double radius) {
  const double beta = cornerSmoothing * std::numbers::pi / 4;
  const double p = (1 + cornerSmoothing) * radius;
  const double sA = radius * (1 - std::sin(beta));
  const double tA = radius * (1 - std::cos(beta));
  const double q = sA + tA / std::tan(beta);  // where the arc's tangent at A meets the edge
  const double p1 = p - 2 * (p - q) / 3;
  const auto [p0x, p0y] = c.at(p, 0);
  cairo_line_to(cr, p0x, p0y);
  const auto [c1x, c1y] = c.at(p1, 0);
  const auto [c2x, c2y] = c.at(q, 0);
  const auto [ax, ay] = c.at(sA, tA);
  cairo_curve_to(cr, c1x, c1y, c2x, c2y, ax, ay);
  const auto [ox, oy] = c.at(radius, radius);
  const auto [bx, by] = c.at(tA, sA);
  const double from = std::atan2(ay - oy, ax - ox);
  double to = std::atan2(by - oy, bx - ox);
  if (to < from) to += 2 * std::numbers::pi;
  cairo_arc(cr, ox, oy, radius, from, to);
  const auto [d1x, d1y] = c.at(0, q);
  const auto [d2x, d2y] = c.at(0, p1);
  const auto [ex, ey] = c.at(0, p);
  cairo_curve_to(cr, d1x, d1y, d2x, d2y, ex, ey);
}

// The rows of pixels at the top and at the bottom of a bitmap whose widget shape does not reach
// from edge to edge: each corner lies within (1 + smoothing) × radius of its edges, so every row
// between those bands is the shape's whole width. None (0) unless `size` × `pixelScale` is whole
// pixels each way and the bands leave rows between them.
int cornerBandRows(const Size& size, double pixelScale, double cornerRadius) {
  const double width = size.width * pixelScale, height = size.height * pixelScale;
  if (width != std::round(width) || height != std::round(height)) return 0;
  const double corner = (1 + cornerSmoothing) * fittedRadius(size.width, size.height, cornerRadius);
  const double rows = std::ceil(corner * pixelScale - 1e-9);
  if (!(rows >= 1 && 2 * rows < height)) return 0;
  return static_cast<int>(rows);
}

// Fills the widget's shape with `color`. On a bitmap on whole pixels, the rows between the
// corner bands are one rectangle, filled without a mask and without reading what lay there, and
// only the bands take the outline's coverage, each filled through an outline of its own two
// corners: within the band's rows that outline is the shape's, its curves flattened alike, so the
// pixels are those of filling the whole outline.
void fillWidgetShape(cairo_t* cr, const Size& size, double pixelScale, double cornerRadius,
                     const Color& color) {
  cairo_save(cr);
  cairo_new_path(cr);
  setColor(cr, color);
  const int band = clipShortcutsOn && CircleMasks::usable(cr, pixelScale)
                       ? cornerBandRows(size, pixelScale, cornerRadius)
                       : 0;
  const Rect rect{0, 0, size.width, size.height};
  if (band == 0) {
    // Filled as a path, not painted through a clip to it: the same coverage, without a mask the
    // size of the widget.
    detail::appendWidgetShape(cr, rect, cornerRadius);
    cairo_fill(cr);
  } else {
    // A band: from its inner edge up (or down) the side, its two corners, and back to the inner
    // edge down (or up) the other side; closed along the inner edge, which lies on whole pixels.
    const double radius = fittedRadius(size.width, size.height, cornerRadius);
    const double reach = band / pixelScale;
    const auto corners = cornersOf(rect);
    for (const auto& [first, second] :
         {std::pair{corners[3], corners[0]}, std::pair{corners[1], corners[2]}}) {
      const auto [sx, sy] = first.at(reach, 0);
      cairo_move_to(cr, sx, sy);
      appendCorner(cr, first, radius);
      appendCorner(cr, second, radius);
      const auto [ex, ey] = second.at(0, reach);
      cairo_line_to(cr, ex, ey);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    // The rows between the bands: a rectangle in device pixels, exactly on the grid whatever the
    // rounding of the scale.
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, user.x0, user.y0 + band, std::round(size.width * pixelScale),
                    std::round(size.height * pixelScale) - 2 * band);
    cairo_set_matrix(cr, &user);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

struct Canvas {
  cairo_t* cr;
  double pixelScale;
  const WidgetShape* shape;  // the clip each operation applies itself; null: already clipped
  CircleMasks* circles;      // null: circles filled and clipped as paths (vector output)
};

// Runs `draw` clipped to the widget's shape, unless what it draws stays within `box` and the
// shape covers that whole.
template <class Draw>
void withinShape(const Canvas& canvas, const std::optional<Rect>& box, Draw draw) {
  if (canvas.shape == nullptr || (clipShortcutsOn && box && canvas.shape->covers(*box))) {
    draw(canvas);
    return;
  }
  cairo_save(canvas.cr);
  cairo_new_path(canvas.cr);
  detail::appendWidgetShape(canvas.cr, canvas.shape->rect, canvas.shape->radius);
  cairo_clip(canvas.cr);
  draw(Canvas{canvas.cr, canvas.pixelScale, nullptr, canvas.circles});
  cairo_restore(canvas.cr);
}

void fillRect(const Canvas& canvas, const Rect& r, const Color& color) {
  if (color.isClear() || !isDrawable(r)) return;
  withinShape(canvas, r, [&](const Canvas& c) { fillRect(c.cr, r, color); });
}

void drawNode(const Canvas& canvas, const LayoutNode& node);

Rect textInk(const LayoutNode& node, bool& known) {
  const LaidOutText& t = node.text;
  const auto ink =
      inkExtents(node.frame.x, node.frame.y, t.content, Font{t.font.size * t.scale, t.font.weight},
                 t.wrapWidth, t.measuredLineLimit);
  if (!ink) {
    known = false;
    return {};
  }
  return Rect{ink->left, ink->top, ink->right - ink->left, ink->bottom - ink->top};
}

// Grows `into` to hold what `node` and its children draw; `known` false when that cannot be told.
void addInk(const LayoutNode& node, double pixelScale, std::optional<Rect>& into, bool& known) {
  const auto add = [&](const Rect& r) {
    if (!into) {
      into = r;
      return;
    }
    const double x0 = std::min(into->x, r.x), y0 = std::min(into->y, r.y);
    into =
        Rect{x0, y0, std::max(into->maxX(), r.maxX()) - x0, std::max(into->maxY(), r.maxY()) - y0};
  };
  switch (node.type) {
    case NodeType::color:
    case NodeType::background:
    case NodeType::circle:
    case NodeType::divider:
      if (!node.fill.isClear()) {
        add(node.type == NodeType::divider ? dividerRect(node.frame, pixelScale)
                                           : snapped(node.frame, pixelScale));
      }
      break;
    case NodeType::clip: add(snapped(node.frame, pixelScale)); return;
    case NodeType::text:
      if (!node.text.color.isClear()) add(textInk(node, known));
      break;
    default: break;
  }
  for (const LayoutNode& child : node.children) addInk(child, pixelScale, into, known);
}

// Whether every pixel `box` (grown by a pixel) touches lies wholly inside the circle inscribed in
// `frame`: the circle is convex, so the grown box's corners suffice.
bool circleCovers(const Rect& frame, const Rect& box, double pixel) {
  const double radius = std::min(frame.width, frame.height) / 2;
  const double cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2;
  const double dx = std::max(std::abs(box.x - pixel - cx), std::abs(box.maxX() + pixel - cx));
  const double dy = std::max(std::abs(box.y - pixel - cy), std::abs(box.maxY() + pixel - cy));
  return dx * dx + dy * dy <= radius * radius;
}

void drawChildren(const Canvas& canvas, const LayoutNode& node) {
  for (const LayoutNode& child : node.children) drawNode(canvas, child);
}

// The mask of the circle inscribed in `box` (on whole pixels), placed on the box, for a bitmap
// canvas; null when it cannot be made. Cairo would rasterise a circle again for every fill and
// for every operation inside a clip to it; the mask is made once per size.
cairo_pattern_t* circleMaskOn(const Canvas& canvas, const Rect& box) {
  const double scale = canvas.pixelScale;
  const long x = std::lround(box.x * scale), y = std::lround(box.y * scale);
  const long width = std::lround(box.maxX() * scale) - x;
  const long height = std::lround(box.maxY() * scale) - y;
  cairo_surface_t* mask = canvas.circles->of(width, height);
  if (mask == nullptr) return nullptr;
  // The mask in device pixels, its origin at the box's corner.
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, scale, scale);
  cairo_matrix_translate(&matrix, -static_cast<double>(x) / scale, -static_cast<double>(y) / scale);
  cairo_pattern_set_matrix(pattern, &matrix);
  return pattern;
}

// Fills the circle inscribed in `box` with the current source.
void fillCircle(const Canvas& canvas, const Rect& box) {
  if (canvas.circles != nullptr) {
    if (cairo_pattern_t* mask = circleMaskOn(canvas, box)) {
      cairo_mask(canvas.cr, mask);
      cairo_pattern_destroy(mask);
      return;
    }
  }
  appendInscribedCircle(canvas.cr, box);
  cairo_fill(canvas.cr);
}

// The whole pixels of `box` (itself on whole pixels) that what lies within `ink` can touch, with
// a pixel around it for antialiasing.
Rect touchedPixels(const Rect& box, const Rect& ink, double pixelScale) {
  const auto pixel = [&](double points) { return points * pixelScale; };
  const double x0 = std::max(std::floor(pixel(ink.x)) - 1, std::round(pixel(box.x)));
  const double y0 = std::max(std::floor(pixel(ink.y)) - 1, std::round(pixel(box.y)));
  const double x1 = std::min(std::ceil(pixel(ink.maxX())) + 1, std::round(pixel(box.maxX())));
  const double y1 = std::min(std::ceil(pixel(ink.maxY())) + 1, std::round(pixel(box.maxY())));
  if (!(x1 > x0 && y1 > y0)) return Rect{};
  return Rect{x0 / pixelScale, y0 / pixelScale, (x1 - x0) / pixelScale, (y1 - y0) / pixelScale};
}

// Draws `node`'s children clipped to the circle inscribed in `box` on a bitmap: drawn into a
// group, then composited through the circle's mask. The group covers the pixels of the box that
// the children's `ink` can touch, or the whole box when that is not known: outside their ink the
// group would be clear, and compositing clear pixels changes none. False, having drawn nothing,
// when the mask cannot be made.
bool drawThroughCircle(const Canvas& canvas, const Rect& box, const std::optional<Rect>& ink,
                       const LayoutNode& node) {
  const Rect group = ink ? touchedPixels(box, *ink, canvas.pixelScale) : box;
  if (!isDrawable(group)) return true;  // nothing drawn reaches into the box
  cairo_pattern_t* mask = circleMaskOn(canvas, box);
  if (mask == nullptr) return false;
  cairo_t* cr = canvas.cr;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, group.x, group.y, group.width, group.height);  // whole pixels: a cheap clip
  cairo_clip(cr);
  cairo_push_group(cr);
  drawChildren(Canvas{cr, canvas.pixelScale, nullptr, canvas.circles}, node);
  cairo_pop_group_to_source(cr);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
  return true;
}

void drawNode(const Canvas& canvas, const LayoutNode& node) {
  const double pixelScale = canvas.pixelScale;
  switch (node.type) {
    case NodeType::color:
    case NodeType::background: fillRect(canvas, snapped(node.frame, pixelScale), node.fill); break;
    case NodeType::divider: fillRect(canvas, dividerRect(node.frame, pixelScale), node.fill); break;
    case NodeType::circle: {
      const Rect box = snapped(node.frame, pixelScale);
      if (!node.fill.isClear() && isDrawable(box)) {
        withinShape(canvas, box, [&](const Canvas& c) {
          setColor(c.cr, node.fill);
          fillCircle(c, box);
        });
      }
      break;
    }
    case NodeType::clip: {
      const Rect box = snapped(node.frame, pixelScale);
      if (!isDrawable(box)) return;  // nothing inside an empty clip shows
      // Children that draw only where the circle covers whole pixels need no clip.
      std::optional<Rect> ink;
      bool known = true;
      for (const LayoutNode& child : node.children) addInk(child, pixelScale, ink, known);
      if (!ink) return;
      if (clipShortcutsOn && known && circleCovers(box, *ink, 1 / pixelScale)) {
        drawChildren(canvas, node);
        return;
      }
      withinShape(canvas, box, [&](const Canvas& c) {
        if (c.circles != nullptr && drawThroughCircle(c, box, known ? ink : std::nullopt, node))
          return;
        cairo_save(c.cr);
        appendInscribedCircle(c.cr, box);
        cairo_clip(c.cr);
        drawChildren(c, node);
        cairo_restore(c.cr);
      });
      return;
    }
    case NodeType::text: {
      const LaidOutText& t = node.text;
      if (t.color.isClear()) break;
      const Font drawn{t.font.size * t.scale, t.font.weight};
      std::optional<Rect> box;
      if (canvas.shape != nullptr) {
        bool known = true;
        const Rect ink = textInk(node, known);
        if (known) box = ink;
      }
      withinShape(canvas, box, [&](const Canvas& c) {
        drawText(c.cr, node.frame.x, node.frame.y, t.content, drawn, t.wrapWidth,
                 t.measuredLineLimit, t.color);
      });
      break;
    }
    case NodeType::vstack:
    case NodeType::hstack:
    case NodeType::spacer:
    case NodeType::frame:
    case NodeType::padding:
    case NodeType::containerBackground:
    case NodeType::widgetURL: break;
  }
  drawChildren(canvas, node);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

std::optional<ImageError> checkInput(const Size& size, const DrawOptions& options) {
  if (!(options.pixelScale >= minPixelScale && options.pixelScale <= maxPixelScale)) {
    return ImageError{"pixel scale must lie in [0.25, 16]"};
  }
  if (!(size.width > 0 && size.width <= maxWidgetLength && size.height > 0 &&
        size.height <= maxWidgetLength)) {
    return ImageError{"widget size must lie in (0, 4096] points each way"};
  }
  return std::nullopt;
}

// SVG or PDF, drawn in points.
std::variant<std::string, ImageError> renderVector(const LayoutNode& root, const Size& size,
                                                   ImageFormat format, const DrawOptions& options) {
  std::string bytes;
  SurfacePtr surface{
      format == ImageFormat::svg
          ? cairo_svg_surface_create_for_stream(appendBytes, &bytes, size.width, size.height)
          : cairo_pdf_surface_create_for_stream(appendBytes, &bytes, size.width, size.height)};
  if (const cairo_status_t status = cairo_surface_status(surface.get()); status) {
    return cairoError("cannot start the image", status);
  }
  if (format == ImageFormat::svg) {
    // A user unit is a CSS pixel, so a browser shows the widget at its size in points.
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  }
  {
    CairoPtr cr{cairo_create(surface.get())};
    drawWidget(cr.get(), root, size, options);
    if (const cairo_status_t status = cairo_status(cr.get()); status) {
      return cairoError("cannot draw the widget", status);
    }
  }
  cairo_surface_finish(surface.get());
  if (const cairo_status_t status = cairo_surface_status(surface.get()); status) {
    return cairoError("cannot finish the image", status);
  }
  return bytes;
}

bool isWholeBitmap(const Bitmap& bitmap) {
  return bitmap.width > 0 && bitmap.height > 0 && bitmap.stride >= 4 * bitmap.width &&
         bitmap.data.size() >=
             static_cast<std::size_t>(bitmap.stride) * static_cast<std::size_t>(bitmap.height);
}

// Where encoded bytes go: appended to a string, or written to an open file.
struct PngSink {
  std::string* bytes = nullptr;
  std::FILE* file = nullptr;
  bool writeFailed = false;
  char message[160] = {};  // libpng's complaint, when it gives up

  bool write(const unsigned char* data, std::size_t length) noexcept {
    if (file != nullptr) return std::fwrite(data, 1, length, file) == length;
    try {
      bytes->append(reinterpret_cast<const char*>(data), length);
      return true;
    } catch (...) {
      return false;
    }
  }
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!sink->write(data, length)) {
    sink->writeFailed = true;
    png_error(png, "cannot write the bytes");
  }
}

void pngFlush(png_structp) {}

void pngFail(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}  // nothing is logged

}  // namespace

namespace detail {

// Most pixels of a widget are opaque and need only their bytes reordered, which the first pass
// does for all of them.
void unpremultiplyRow(const unsigned char* __restrict from, unsigned char* __restrict to,
                      int width) {
  const auto count = static_cast<std::size_t>(width);
  std::uint32_t alphaAll = 0xFF;
  for (std::size_t x = 0; x < count; ++x) {
    std::uint32_t argb = 0;
    std::memcpy(&argb, from + 4 * x, sizeof argb);
    alphaAll &= argb >> 24;
    // Bytes R, G, B, A in memory order.
    const std::uint32_t rgba =
        std::endian::native == std::endian::little
            ? (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16)
            : (argb << 8) | (argb >> 24);
    std::memcpy(to + 4 * x, &rgba, sizeof rgba);
  }
  const bool translucent = alphaAll != 0xFF;
  if (!translucent) return;
  for (std::size_t x = 0; x < count; ++x) {
    unsigned char* p = to + 4 * x;
    const unsigned a = p[3];
    if (a == 0xFF) continue;
    for (int c = 0; c < 3; ++c) {
      p[c] = a == 0 ? 0 : static_cast<unsigned char>(std::min((p[c] * 255u + a / 2) / a, 255u));
    }
  }
}

}  // namespace detail

namespace detail {

// Under AddressSanitizer every block comes from the allocator, so that its bounds are checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool mapsLargeBitmaps = false;
#else
constexpr bool mapsLargeBitmaps = true;
#endif

void* allocateBitmapBytes(std::size_t bytes) {
  if (!mapsLargeBitmaps || bytes < hugePageBytes) return ::operator new(bytes);
  void* block = mapBitmapBytes(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void freeBitmapBytes(void* at, std::size_t bytes) noexcept {
  if (!mapsLargeBitmaps || bytes < hugePageBytes) {
    ::operator delete(at);
    return;
  }
  unmapBitmapBytes(at, bytes);
}

}  // namespace detail

namespace {

int pngFilterFlags(detail::PngFilter filter) {
  switch (filter) {
    case detail::PngFilter::none: return PNG_FILTER_NONE;
    case detail::PngFilter::sub: return PNG_FILTER_SUB;
    case detail::PngFilter::up: return PNG_FILTER_UP;
    case detail::PngFilter::paeth: return PNG_FILTER_PAETH;
    case detail::PngFilter::adaptive: return PNG_ALL_FILTERS;
  }
  return PNG_ALL_FILTERS;
}

// The libpng calls proper. libpng reports failure by a long jump back here, so this frame holds
// nothing that needs destroying: the row buffer and the sink belong to the caller.
bool writePngRows(png_structp png, png_infop info, const Bitmap& bitmap,
                  const detail::PngSettings& settings, unsigned char* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, png_get_error_ptr(png), pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width),
               static_cast<png_uint_32>(bitmap.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, std::clamp(settings.zlibLevel, 0, 9));
  png_set_compression_strategy(png, settings.runsOnly ? Z_RLE : Z_DEFAULT_STRATEGY);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, pngFilterFlags(settings.filter));
  png_write_info(png, info);
  const unsigned char* from = bitmap.data.data();
  for (int y = 0; y < bitmap.height; ++y, from += bitmap.stride) {
    detail::unpremultiplyRow(from, row, bitmap.width);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

// Encodes into `sink`, converting one row at a time; none on success.
std::optional<ImageError> writePng(const Bitmap& bitmap, const detail::PngSettings& settings,
                                   PngSink& sink) {
  std::vector<unsigned char> row(static_cast<std::size_t>(bitmap.width) * 4);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngFail, pngWarn);
  if (png == nullptr) return ImageError{"out of memory"};
  png_infop info = png_create_info_struct(png);
  const bool written = info != nullptr && writePngRows(png, info, bitmap, settings, row.data());
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (written) return std::nullopt;
  if (sink.message[0] == '\0' || (sink.writeFailed && sink.bytes != nullptr)) {
    return ImageError{"out of memory"};
  }
  return ImageError{std::string("cannot encode PNG: ") + sink.message};
}

}  // namespace

DrawOptions drawOptions(const RenderedWidget& widget) {
  return DrawOptions{widget.pixelScale, widgetCornerRadius, widget.containerBackground};
}

std::uint32_t Bitmap::pixel(int x, int y) const {
  std::uint32_t value = 0;
  std::memcpy(&value,
              data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                  static_cast<std::size_t>(x) * 4,
              sizeof value);
  return value;
}

namespace detail {

bool useClipShortcuts(bool on) { return std::exchange(clipShortcutsOn, on); }

void appendWidgetShape(cairo_t* cr, const Rect& rect, double radius) {
  radius = fittedRadius(rect.width, rect.height, radius);
  if (!(radius > 0)) {
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    return;
  }
  cairo_new_sub_path(cr);
  for (const Corner& c : cornersOf(rect)) appendCorner(cr, c, radius);
  cairo_close_path(cr);
}

std::variant<std::string, ImageError> encodePng(const Bitmap& bitmap,
                                                const PngSettings& settings) noexcept {
  if (!isWholeBitmap(bitmap)) return ImageError{"not a bitmap"};
  try {
    std::string bytes;
    // About what the widgets compress to at the default settings, to spare most regrowth.
    bytes.reserve(bitmap.data.size() / 32);
    PngSink sink{&bytes, nullptr};
    if (auto error = writePng(bitmap, settings, sink)) return *error;
    return bytes;
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  }
}

}  // namespace detail

void drawWidget(cairo_t* cr, const LayoutNode& root, const Size& size,
                const DrawOptions& options) noexcept {
  if (cr == nullptr || !(options.pixelScale > 0)) return;
  WidgetShape shape{Rect{0, 0, size.width, size.height}, options.cornerRadius,
                    1 / options.pixelScale};
  SurfacePtr outlineSurface{cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)};
  CairoPtr outline{cairo_create(outlineSurface.get())};
  if (cairo_status(outline.get()) == CAIRO_STATUS_SUCCESS) {
    cairo_matrix_t transformation;
    cairo_get_matrix(cr, &transformation);
    cairo_set_matrix(outline.get(), &transformation);
    cairo_set_tolerance(outline.get(), cairo_get_tolerance(cr));
    detail::appendWidgetShape(outline.get(), shape.rect, shape.radius);
    shape.outline = outline.get();
  }
  cairo_save(cr);
  cairo_new_path(cr);
  if (options.background && !options.background->isClear()) {
    fillWidgetShape(cr, size, options.pixelScale, options.cornerRadius, *options.background);
  }
  CircleMasks circles;
  drawNode(
      Canvas{cr, options.pixelScale, &shape,
             clipShortcutsOn && CircleMasks::usable(cr, options.pixelScale) ? &circles : nullptr},
      root);
  cairo_restore(cr);
}

namespace {

// A bitmap's width, height and stride for `size` points at `pixelScale`, its data left alone.
void setGeometry(Bitmap& bitmap, const Size& size, double pixelScale) {
  bitmap.width = static_cast<int>(std::lround(size.width * pixelScale));
  bitmap.height = static_cast<int>(std::lround(size.height * pixelScale));
  bitmap.width = std::max(bitmap.width, 1);
  bitmap.height = std::max(bitmap.height, 1);
  bitmap.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, bitmap.width);
}

// Draws the widget into `bitmap`, whose memory is reused when it is large enough; its pixels
// are all written. Throws std::bad_alloc.
std::optional<ImageError> drawInto(Bitmap& bitmap, const LayoutNode& root, const Size& size,
                                   const DrawOptions& options) {
  setGeometry(bitmap, size, options.pixelScale);
  const auto rowBytes = static_cast<std::size_t>(bitmap.stride);
  const auto rows = static_cast<std::size_t>(bitmap.height);
  // Transparent, except the pixels an opaque background is about to cover wholly (all but its
  // four corner squares): those are left as they are (unset, or an earlier image's) rather than
  // written twice.
  if (bitmap.data.capacity() < rowBytes * rows) {
    // An earlier image's pixels are not wanted: freed before the larger block is taken, not
    // copied into it.
    decltype(bitmap.data)().swap(bitmap.data);
    bitmap.data.reserve(rowBytes * rows);
  }
  bitmap.data.resize(rowBytes * rows);
  const bool opaque = options.background && options.background->opacity >= 1;
  const auto band = static_cast<std::size_t>(
      opaque && clipShortcutsOn ? cornerBandRows(size, options.pixelScale, options.cornerRadius)
                                : 0);
  const auto width = static_cast<std::size_t>(bitmap.width);
  if (band == 0 || 2 * band >= width) {
    std::fill(bitmap.data.begin(), bitmap.data.end(), 0);
  } else {
    const std::size_t cornerBytes = band * 4;  // ARGB32
    for (const std::size_t top : {std::size_t{0}, rows - band}) {
      for (std::size_t row = top; row < top + band; ++row) {
        unsigned char* pixels = bitmap.data.data() + row * rowBytes;
        std::fill_n(pixels, cornerBytes, 0);
        std::fill_n(pixels + (width - band) * 4, cornerBytes, 0);
      }
    }
  }
  SurfacePtr surface{cairo_image_surface_create_for_data(
      bitmap.data.data(), CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.stride)};
  if (const cairo_status_t status = cairo_surface_status(surface.get()); status) {
    return cairoError("cannot make the bitmap", status);
  }
  CairoPtr cr{cairo_create(surface.get())};
  cairo_scale(cr.get(), options.pixelScale, options.pixelScale);
  drawWidget(cr.get(), root, size, options);
  if (const cairo_status_t status = cairo_status(cr.get()); status) {
    return cairoError("cannot draw the widget", status);
  }
  cr.reset();
  cairo_surface_flush(surface.get());
  return std::nullopt;
}

// The bitmap this thread draws an image into when the image is encoded and the pixels dropped.
// Its memory is kept for the thread's next such image, up to `detail::maxKeptBitmapBytes`: a
// run of images then costs the pages of the largest once, and the process holds that one
// bitmap at most, where a bitmap freed and one of another size allocated could leave both in
// the allocator's hands.
class KeptBitmap {
 public:
  KeptBitmap() = default;
  KeptBitmap(const KeptBitmap&) = delete;
  KeptBitmap& operator=(const KeptBitmap&) = delete;
  ~KeptBitmap() {
    if (bitmap_.data.capacity() > detail::maxKeptBitmapBytes) bitmap_ = Bitmap{};
  }
  Bitmap& operator*() { return bitmap_; }

 private:
  static thread_local Bitmap bitmap_;
};
thread_local Bitmap KeptBitmap::bitmap_;

}  // namespace

std::size_t detail::keptBitmapBytes() noexcept {
  KeptBitmap kept;
  return (*kept).data.capacity();
}

void reserveImageMemory(const Size& size, double pixelScale) noexcept {
  if (checkInput(size, DrawOptions{.pixelScale = pixelScale})) return;
  Bitmap geometry;
  setGeometry(geometry, size, pixelScale);
  const std::size_t bytes =
      static_cast<std::size_t>(geometry.stride) * static_cast<std::size_t>(geometry.height);
  if (bytes > detail::maxKeptBitmapBytes) return;
  KeptBitmap kept;
  auto& data = (*kept).data;
  if (data.capacity() >= bytes) return;
  try {
    decltype(Bitmap::data)().swap(data);  // an earlier image's pixels are not wanted
    data.reserve(bytes);
  } catch (const std::bad_alloc&) {
    // Nothing reserved: the next image asks for its own memory, and reports if it cannot.
  }
}

std::variant<Bitmap, ImageError> renderBitmap(const LayoutNode& root, const Size& size,
                                              const DrawOptions& options) noexcept {
  if (auto error = checkInput(size, options)) return *error;
  try {
    Bitmap bitmap;
    if (auto error = drawInto(bitmap, root, size, options)) return *error;
    return bitmap;
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  }
}

std::variant<std::string, ImageError> encodePng(const Bitmap& bitmap) noexcept {
  return detail::encodePng(bitmap, detail::PngSettings{});
}

std::variant<std::string, ImageError> renderImage(const LayoutNode& root, const Size& size,
                                                  ImageFormat format,
                                                  const DrawOptions& options) noexcept {
  if (auto error = checkInput(size, options)) return *error;
  try {
    if (format != ImageFormat::png) return renderVector(root, size, format, options);
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  }
  try {
    KeptBitmap bitmap;
    if (auto error = drawInto(*bitmap, root, size, options)) return *error;
    return encodePng(*bitmap);
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  }
}

std::variant<std::string, ImageError> renderImage(const RenderedWidget& widget,
                                                  ImageFormat format) noexcept {
  return renderImage(widget.root, widget.size, format, drawOptions(widget));
}

std::optional<ImageError> writeImage(const LayoutNode& root, const Size& size, ImageFormat format,
                                     const std::filesystem::path& path,
                                     const DrawOptions& options) noexcept {
  try {
    const auto cannotWrite = [&path] {
      return ImageError{"cannot write " + path.string() + ": " + std::strerror(errno)};
    };
    if (format == ImageFormat::png) {
      // Encoded straight into the file: no copy of the image is kept in memory.
      if (auto error = checkInput(size, options)) return *error;
      KeptBitmap bitmap;
      if (auto error = drawInto(*bitmap, root, size, options)) return *error;
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) return cannotWrite();
      PngSink sink{nullptr, file};
      std::optional<ImageError> error = writePng(*bitmap, {}, sink);
      if (error && sink.writeFailed) error = cannotWrite();
      if (std::fclose(file) != 0 && !error) error = cannotWrite();
      std::error_code ignored;
      if (error && std::filesystem::is_regular_file(path, ignored)) {
        std::filesystem::remove(path, ignored);  // a cut-off image is no image
      }
      return error;
    }
    auto image = renderImage(root, size, format, options);
    if (auto* error = std::get_if<ImageError>(&image)) return *error;
    const std::string& bytes = std::get<std::string>(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) return cannotWrite();
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  } catch (const std::exception&) {
    return ImageError{"cannot write " + path.string()};
  }
}

std::optional<ImageError> writeImage(const RenderedWidget& widget, ImageFormat format,
                                     const std::filesystem::path& path) noexcept {
  return writeImage(widget.root, widget.size, format, path, drawOptions(widget));
}

}  // namespace platform
