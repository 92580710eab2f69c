// Drawing a laid-out widget with Cairo: PNG at a pixel scale, SVG and PDF, to memory or a file.
//
// What is drawn, in the widget's own space (points, origin at its top-left, `size` large):
//   - the widget's shape: a rectangle of `size` with continuous ("squircle") corners of about
//     `widgetCornerRadius`; everything is clipped to it and every pixel outside it is transparent
//     (antialiased at the edge);
//   - the background, when given (the container background from 17.0), filling the shape;
//   - the nodes of the tree, each before its children, children in order, as `layout.h` lists per
//     node type: colours, circles, dividers and backgrounds fill their frames; a clip node clips
//     its children to the circle inscribed in its frame; texts are drawn by `drawText` with the
//     parameters they were measured with, so they break and cut exactly as measured.
//   - colours are sRGB, as given; nothing is colour-managed. A clear colour draws nothing.
//   - every rectangle edge (frames, and the boxes circles are inscribed in) snaps to the nearest
//     pixel at the pixel scale, in every format; a divider is never thinner than one pixel.
//     Text origins are the node's frame origin, which layout has already snapped.
//
// Formats: PNG has round(size × pixelScale) pixels each way, 8-bit RGBA, not premultiplied; SVG
// and PDF are `size` points large, with text as outlines (SVG) or embedded fonts (PDF).
//
// Threads: every function may run on many threads at once; each call owns its Cairo surface and
// text shaping is per thread (see pango_text.h). Nothing throws; failures are returned.
//
//   auto png = platform::renderImage(widget, platform::ImageFormat::png);
//   if (auto* bytes = std::get_if<std::string>(&png)) serve("image/png", *bytes);
//   auto failed = platform::writeImage(widget, platform::ImageFormat::pdf, "calendar.pdf");
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/drawing/image_format.h"
#include "platform/views/color.h"
#include "platform/views/layout.h"
#include "platform/views/widget_host.h"

namespace platform {

// The corner radius of a widget's shape, in points.
inline constexpr double widgetCornerRadius = 22;

struct DrawOptions {
  double pixelScale = 3;                           // pixels per point, [0.25, 16]
  double cornerRadius = widgetCornerRadius;        // points; 0 gives square corners
  std::optional<Color> background = std::nullopt;  // filling the shape, behind the tree
};

// The options a rendered widget asks for: its pixel scale and its container background.
DrawOptions drawOptions(const RenderedWidget& widget);

namespace detail {
// Memory for a bitmap of `bytes`: from the allocator, or for one of 2 MiB or more, mapped at a
// huge-page boundary (bitmap_memory.h; from the allocator under AddressSanitizer, which checks
// its bounds). Throws std::bad_alloc.
void* allocateBitmapBytes(std::size_t bytes);
void freeBitmapBytes(void* at, std::size_t bytes) noexcept;

// Leaves the elements it makes room for default-initialised: `resize` does not zero a bitmap's
// bytes, which drawing writes anyway. Give a value (`assign(n, 0)`) for set bytes. Its memory is
// allocateBitmapBytes's.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}  // NOLINT: converts like std::allocator
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocateBitmapBytes(n * sizeof(T)));
  }
  void deallocate(T* at, std::size_t n) noexcept { freeBitmapBytes(at, n * sizeof(T)); }
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
}  // namespace detail

// Pixels as Cairo keeps them: 32-bit words, native-endian, alpha in the high byte, colour
// premultiplied by alpha (CAIRO_FORMAT_ARGB32), rows `stride` bytes apart.
struct Bitmap {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<unsigned char, detail::UnsetAllocator<unsigned char>> data;

  // The pixel at (x, y) as 0xAARRGGBB, premultiplied.
  std::uint32_t pixel(int x, int y) const;
};

// Draws the widget onto `cr`, whose user space is the widget's points (scale the context first
// for pixels). `options.pixelScale` is the grid lengths snap to. The context's state is restored.
void drawWidget(cairo_t* cr, const LayoutNode& root, const Size& size,
                const DrawOptions& options) noexcept;

// The widget drawn into pixels at `options.pixelScale`.
std::variant<Bitmap, ImageError> renderBitmap(const LayoutNode& root, const Size& size,
                                              const DrawOptions& options = {}) noexcept;

// PNG bytes of a bitmap (8-bit RGBA, alpha not premultiplied), written by libpng with the
// settings of `detail::PngSettings{}`, chosen for speed: encoding is most of the cost of an
// image, and slower settings make the widgets' images only a few per cent smaller. Kept apart
// from drawing so the encoder can be changed or timed on its own.
//
//   auto drawn = platform::renderBitmap(widget.root, widget.size, platform::drawOptions(widget));
//   auto png = platform::encodePng(std::get<platform::Bitmap>(drawn));
std::variant<std::string, ImageError> encodePng(const Bitmap& bitmap) noexcept;

// The bytes of an image of the widget in `format`. A PNG is drawn into memory the calling
// thread keeps for its next image, up to `detail::maxKeptBitmapBytes` (a large widget at scale 3
// takes about 5 MiB): a run of images pays for the largest bitmap's pages once, and holds no
// more than that one.
std::variant<std::string, ImageError> renderImage(const LayoutNode& root, const Size& size,
                                                  ImageFormat format,
                                                  const DrawOptions& options = {}) noexcept;
std::variant<std::string, ImageError> renderImage(const RenderedWidget& widget,
                                                  ImageFormat format) noexcept;

// Makes the memory the calling thread keeps for its next PNG hold an image of `size` points at
// `pixelScale`, unless it already does or that is more than `detail::maxKeptBitmapBytes`. A run
// of images reserved for its largest pays for that memory's pages once, at the largest's size,
// rather than for each new largest in turn (a small widget's pages, then a medium's, …).
//
//   platform::reserveImageMemory({364, 382}, 3);  // the large widgets, at scale 3
//   for (const auto& widget : widgets) platform::writeImage(widget, ImageFormat::png, path(widget));
void reserveImageMemory(const Size& size, double pixelScale) noexcept;

// Writes the image to `path` (replacing it); none on success. A PNG is drawn as by
// `renderImage`, into the thread's kept memory.
std::optional<ImageError> writeImage(const LayoutNode& root, const Size& size, ImageFormat format,
                                     const std::filesystem::path& path,
                                     const DrawOptions& options = {}) noexcept;
std::optional<ImageError> writeImage(const RenderedWidget& widget, ImageFormat format,
                                     const std::filesystem::path& path) noexcept;

namespace detail {
// The most memory a thread keeps for drawing its next PNG; a larger bitmap is freed once used.
inline constexpr std::size_t maxKeptBitmapBytes = std::size_t{16} << 20;
// The bytes the calling thread keeps for drawing its next PNG.
std::size_t keptBitmapBytes() noexcept;

// The PNG row filter every row uses (or libpng's choice per row, `adaptive`).
enum class PngFilter { none, sub, up, paeth, adaptive };

// How the encoder compresses: a zlib level from 0 (stored) to 9, the row filter, and whether
// zlib looks only for runs (Z_RLE) rather than for matches further back.
struct PngSettings {
  int zlibLevel = 2;
  PngFilter filter = PngFilter::none;
  bool runsOnly = false;
};

// `encodePng` with other settings, to compare them.
std::variant<std::string, ImageError> encodePng(const Bitmap& bitmap,
                                                const PngSettings& settings) noexcept;

// One row of premultiplied native-endian 0xAARRGGBB words (`width` of them) as straight RGBA
// bytes, each colour rounded to the nearest level as Cairo's own writer does: what the PNG
// encoder writes, and what golden comparisons compare (image_compare.h).
void unpremultiplyRow(const unsigned char* __restrict from, unsigned char* __restrict to,
                      int width);

// Appends the widget shape's outline: `rect` with continuous corners of `radius`, clockwise from
// the top edge. The radius shrinks to what the rectangle has room for.
void appendWidgetShape(cairo_t* cr, const Rect& rect, double radius);

// Whether this thread's drawing skips the clips that would change no pixel (the widget's shape
// around what lies within it, a circle around what lies within it) and fills and clips a
// bitmap's circles through masks made once per size. On by default; tests turn it off to compare.
// Returns the previous setting.
bool useClipShortcuts(bool on);
}  // namespace detail

}  // namespace platform
