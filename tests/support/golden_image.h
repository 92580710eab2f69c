// Golden images: compare a rendered widget with its committed PNG, or rewrite the PNG on purpose;
// and the text measurer they are drawn with. The suites of the layers above drawing (the widgets
// of shell/) reach drawing only through this header.
//
// `scripts/update-goldens` sets TAZU_UPDATE_GOLDENS to rewrite the goldens instead of comparing.
// A comparison allows for antialiasing that differs slightly between FreeType and pixman builds:
// a channel may be off by a few levels, and a handful of pixels (0.05 %) by more.
//
//   EXPECT_TRUE(golden::matchesGolden(widget, TAZU_TESTS_DIR "/data/render/simple-widget.png"));
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"
#include "platform/views/widget_host.h"

namespace golden {

// Pango's measurer, as the program's drawing module measures text.
inline const platform::TextMeasurer& textMeasurer() {
  static const platform::PangoTextMeasurer measurer;
  return measurer;
}

// The first pixel at which two bitmaps differ, as "x,y: 0x… != 0x…"; empty when none does.
inline std::string firstDifference(const platform::Bitmap& a, const platform::Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        std::ostringstream out;
        out << x << "," << y << ": " << std::hex << a.pixel(x, y) << " != " << b.pixel(x, y);
        return out.str();
      }
    }
  }
  return {};
}

// Pixels of a PNG file as a bitmap; none when it cannot be read.
inline std::optional<platform::Bitmap> readPng(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::optional<platform::Bitmap> bitmap;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
    cairo_surface_flush(surface);
    platform::Bitmap b;
    b.width = cairo_image_surface_get_width(surface);
    b.height = cairo_image_surface_get_height(surface);
    b.stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    b.data.assign(data,
                  data + static_cast<std::size_t>(b.stride) * static_cast<std::size_t>(b.height));
    bitmap = std::move(b);
  }
  cairo_surface_destroy(surface);
  return bitmap;
}

// Pixels of two bitmaps of one size whose channels differ by more than `channelTolerance`.
inline int differingPixels(const platform::Bitmap& a, const platform::Bitmap& b,
                           int channelTolerance = 8) {
  int off = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
        if (std::abs(d) > channelTolerance) {
          ++off;
          break;
        }
      }
    }
  }
  return off;
}

inline bool updating() { return std::getenv("TAZU_UPDATE_GOLDENS") != nullptr; }

// Success when `widget` draws as the golden at `path`; with TAZU_UPDATE_GOLDENS, rewrites it
// instead (the caller then skips). On a mismatch the rendering is left in the temp folder.
inline testing::AssertionResult matchesGolden(const platform::RenderedWidget& widget,
                                              const std::filesystem::path& path) {
  if (updating()) {
    std::filesystem::create_directories(path.parent_path());
    if (platform::writeImage(widget, platform::ImageFormat::png, path)) {
      return testing::AssertionFailure() << "cannot write " << path;
    }
    return testing::AssertionSuccess() << "rewrote " << path;
  }
  auto drawn = platform::renderBitmap(widget.root, widget.size, platform::drawOptions(widget));
  if (!std::holds_alternative<platform::Bitmap>(drawn))
    return testing::AssertionFailure() << "cannot draw";
  const auto& actual = std::get<platform::Bitmap>(drawn);
  const auto expected = readPng(path);
  if (!expected)
    return testing::AssertionFailure() << "cannot read " << path << "; run scripts/update-goldens";
  if (actual.width != expected->width || actual.height != expected->height) {
    return testing::AssertionFailure()
           << "the rendering is " << actual.width << "x" << actual.height << ", " << path << " is "
           << expected->width << "x" << expected->height;
  }
  const int off = differingPixels(actual, *expected);
  const int allowed = actual.width * actual.height / 2000;  // 0.05 %
  if (off > allowed) {
    const auto out =
        std::filesystem::temp_directory_path() / (path.stem().string() + ".actual.png");
    static_cast<void>(platform::writeImage(widget, platform::ImageFormat::png, out));
    return testing::AssertionFailure() << off << " pixels differ from " << path << " (allowed "
                                       << allowed << "); this rendering is in " << out;
  }
  return testing::AssertionSuccess();
}

}  // namespace golden
