// Comparing a widget's image with a PNG file and drawing where they differ: what golden-image
// checks (`tazu-widgets verify`) are made of.
//
// Pixels are compared as a PNG file holds them: 8-bit RGBA, colour not premultiplied. A rendering
// is converted exactly as the PNG encoder converts it (render.h), so a golden written from a
// rendering matches that rendering with no difference at all.
//
// Rules, field by field:
//   - a pixel differs when one of its four channels differs by more than `channel` levels;
//   - two images match when they have the same size, at most floor(`fraction` × pixels) of
//     their pixels differ, and no differing pixel has all eight of its neighbours differing too
//     (a solid 3 × 3 patch): antialiasing that differs between builds changes the edges of
//     shapes and glyphs, a band a pixel or two wide, while a patch is something drawn otherwise
//     (a dot of another colour is one at any scale), whatever the fraction allows;
//   - images of different sizes never match; their pixels are compared where both have them
//     (the top-left overlap), so the counts and the box still say what changed there;
//   - a golden that cannot be read as a PNG (missing, not a file, damaged, larger than any
//     widget image) never matches; `goldenError` says why.
//
// The difference image is as large as the larger of the two in each direction, opaque: the
// golden's pixels (the rendering's where there is no golden pixel) as a pale grey over white;
// pixels that differ beyond the tolerance in red, those that differ only within it in yellow
// (antialiasing noise), and the part only one of the images covers in magenta.
//
// The tolerance's defaults are those of the project's own golden tests: a channel may be off by
// a few levels, as antialiasing differs between FreeType and pixman builds, and 0.05 % of the
// pixels (a handful of glyph edges) by more.
//
// Threads: every function may run on many threads at once. Nothing throws.
//
//   auto result = platform::compareWithPng(widget, "goldens/calendar.png", {},
//                                          {.actual = "report/calendar.actual.png",
//                                           .difference = "report/calendar.diff.png"});
//   if (auto* c = std::get_if<platform::ImageComparison>(&result); c && !c->matches()) fail();
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/drawing/image_format.h"
#include "platform/views/widget_host.h"

namespace platform {

struct Bitmap;

// How far two images may be apart and still match.
struct PixelTolerance {
  int channel = 8;           // levels, [0, 255]
  double fraction = 0.0005;  // of the image's pixels, [0, 1]
};

// Pixels, right and bottom exclusive; empty when `right == left`.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

// What a comparison found.
struct ImageComparison {
  int width = 0;  // the rendering, in pixels
  int height = 0;
  int goldenWidth = 0;  // the golden's; 0 when it could not be read
  int goldenHeight = 0;
  std::optional<std::string> goldenError;  // why the golden could not be read as a PNG
  std::int64_t differing = 0;              // pixels beyond the channel tolerance, in the overlap
  std::int64_t allowed = 0;                // floor(fraction × width × height)
  std::int64_t patched = 0;                // differing pixels whose eight neighbours all differ
  int largest = 0;                         // the largest channel difference, [0, 255]
  PixelBox box;                            // around the differing pixels

  bool sameSize() const { return width == goldenWidth && height == goldenHeight; }
  bool matches() const {
    return !goldenError && sameSize() && differing <= allowed && patched == 0;
  }
};

// 8-bit RGBA pixels, colour not premultiplied, rows `4 × width` bytes apart: a PNG's content.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// The largest image `readPng` takes in, in pixels: far beyond any widget's (a large widget at
// scale 8 is 7.7 million), so that a damaged or hostile header cannot make it allocate gigabytes.
inline constexpr std::int64_t maxComparedPixels = std::int64_t{1} << 25;

// The pixels of the PNG file at `path`, converted to 8-bit RGBA whatever its colour type.
std::variant<RgbaImage, ImageError> readPng(const std::filesystem::path& path) noexcept;

// A bitmap's pixels as its PNG holds them.
RgbaImage rgbaPixels(const Bitmap& bitmap);

// Compares `actual` with `golden` by the rules above. `goldenError` is left unset.
ImageComparison comparePixels(const RgbaImage& actual, const RgbaImage& golden,
                              const PixelTolerance& tolerance);

// The difference image of `actual` against `golden` (either may be empty), as described above.
RgbaImage differenceImage(const RgbaImage& actual, const RgbaImage& golden, int channelTolerance);

// PNG bytes of an RGBA image, by the encoder of render.h.
std::variant<std::string, ImageError> encodePng(const RgbaImage& image) noexcept;

// Where `compareWithPng` writes its images when the rendering does not match the golden; each
// is written only when given. `actual` may be the golden itself: it is read before either is
// written.
struct ComparisonFiles {
  std::optional<std::filesystem::path> actual;      // the rendering, as PNG
  std::optional<std::filesystem::path> difference;  // the difference image, as PNG
};

// Draws `widget` as its PNG would hold it and compares it with the PNG file `golden`. An
// unreadable golden is a comparison with `goldenError` set (no difference image is drawn for
// it); ImageError only when the widget cannot be drawn or a file of `files` cannot be written.
std::variant<ImageComparison, ImageError> compareWithPng(const RenderedWidget& widget,
                                                         const std::filesystem::path& golden,
                                                         const PixelTolerance& tolerance,
                                                         const ComparisonFiles& files) noexcept;

}  // namespace platform
