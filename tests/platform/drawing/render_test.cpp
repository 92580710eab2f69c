// The Cairo renderer: the widget shape, fills, circles, clips, dividers, text, formats, a golden.
#include "platform/drawing/render.h"
#include "support/golden_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/drawing/bitmap_memory.h"
#include "platform/drawing/pango_text.h"
#include "platform/views/view.h"
#include "platform/views/widget_host.h"

namespace {

using namespace platform;

const PangoTextMeasurer measurer;

constexpr std::uint32_t alpha(std::uint32_t px) { return px >> 24; }
constexpr std::uint32_t red(std::uint32_t px) { return (px >> 16) & 0xFF; }
constexpr std::uint32_t green(std::uint32_t px) { return (px >> 8) & 0xFF; }
constexpr std::uint32_t blue(std::uint32_t px) { return px & 0xFF; }

LayoutNode leaf(NodeType type, Rect frame, Color fill) {
  LayoutNode node;
  node.type = type;
  node.frame = frame;
  node.fill = fill;
  return node;
}

LayoutNode stack(Rect frame, std::vector<LayoutNode> children) {
  LayoutNode node;
  node.type = NodeType::vstack;
  node.frame = frame;
  node.children = std::move(children);
  return node;
}

Bitmap draw(const LayoutNode& root, Size size, DrawOptions options = {}) {
  auto result = renderBitmap(root, size, options);
  if (auto* error = std::get_if<ImageError>(&result)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<Bitmap>(std::move(result));
}

constexpr Color red8 = Color::rgb8(255, 0, 0);
constexpr Color blue8 = Color::rgb8(0, 0, 255);

TEST(Render, OutsideTheContinuousCornersIsTransparent) {
  const Size size{158, 158};
  const Bitmap b = draw(stack({0, 0, 158, 158}, {}), size, {.background = Color::white()});
  ASSERT_EQ(b.width, 474);
  ASSERT_EQ(b.height, 474);
  const int last = 473;
  for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}, {6, 6}}) {
    EXPECT_EQ(alpha(b.pixel(x, y)), 0u) << x << "," << y;
  }
  // Edges are straight away from the corners, and the inside is opaque.
  for (const auto& [x, y] : {std::pair{237, 0}, {0, 237}, {last, 237}, {237, last}, {237, 237}}) {
    EXPECT_EQ(b.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
  }
  // A continuous corner meets its diagonal where a circular one of the radius does, but it
  // starts bending farther from the corner: the top row is still cut just past the radius.
  const int r = 22 * 3;
  const int d = static_cast<int>(r * (1 - std::sqrt(0.5)));  // the circle's diagonal point
  EXPECT_EQ(alpha(b.pixel(d - 3, d - 3)), 0u);
  EXPECT_EQ(alpha(b.pixel(d + 3, d + 3)), 255u);
  EXPECT_LT(alpha(b.pixel(r + 3, 0)), 255u) << "the curve still bends just past the radius";
  EXPECT_EQ(alpha(b.pixel(2 * r, 0)), 255u) << "and has joined the edge well before 1.6 radii";
  // Antialiased: some pixel on the curve is partly covered.
  int partial = 0;
  for (int x = 0; x < 2 * r; ++x) {
    const std::uint32_t a = alpha(b.pixel(x, 2));
    if (a > 0 && a < 255) ++partial;
  }
  EXPECT_GT(partial, 0);
}

TEST(Render, SquareCornersWithZeroRadius) {
  const Bitmap b =
      draw(stack({0, 0, 10, 10}, {}), {10, 10}, {.cornerRadius = 0, .background = red8});
  EXPECT_EQ(b.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(b.pixel(29, 29), 0xFFFF0000u);
}

TEST(Render, FillEdgesSnapToWholePixels) {
  // 10.1 + 5.05 at scale 3: x from 30.3 to 45.45 pixels, drawn from pixel 30 to 45 exactly.
  const LayoutNode root =
      stack({0, 0, 40, 40}, {leaf(NodeType::color, {10.1, 10.1, 5.05, 5.05}, red8)});
  const Bitmap b = draw(root, {40, 40}, {.cornerRadius = 0});
  for (int x = 28; x < 48; ++x) {
    const std::uint32_t a = alpha(b.pixel(x, 35));
    EXPECT_TRUE(a == 0 || a == 255) << "partly covered pixel at x=" << x;
    EXPECT_EQ(a == 255, x >= 30 && x < 45) << x;
  }
}

TEST(Render, NodesDrawBeforeTheirChildrenInOrder) {
  LayoutNode background = leaf(NodeType::background, {0, 0, 20, 20}, red8);
  background.children.push_back(leaf(NodeType::color, {5, 5, 10, 10}, blue8));
  const LayoutNode root = stack(
      {0, 0, 20, 20}, {background, leaf(NodeType::color, {0, 0, 5, 5}, Color::rgb8(0, 255, 0))});
  const Bitmap b = draw(root, {20, 20}, {.cornerRadius = 0});
  EXPECT_EQ(b.pixel(30, 30), 0xFF0000FFu);  // child over its background
  EXPECT_EQ(b.pixel(50, 50), 0xFFFF0000u);  // background alone
  EXPECT_EQ(b.pixel(3, 3), 0xFF00FF00u);    // the later sibling on top
}

TEST(Render, CircleIsInscribedAndCentred) {
  const LayoutNode root = stack({0, 0, 30, 10}, {leaf(NodeType::circle, {0, 0, 30, 10}, blue8)});
  const Bitmap b = draw(root, {30, 10}, {.cornerRadius = 0});
  EXPECT_EQ(b.pixel(45, 15), 0xFF0000FFu);  // centre
  EXPECT_EQ(alpha(b.pixel(45, 1)), 255u);   // near the top of the disc
  EXPECT_EQ(alpha(b.pixel(28, 15)), 0u);    // left of the 10-point disc (pixels 30-60)
  EXPECT_EQ(alpha(b.pixel(32, 15)), 255u);
  EXPECT_EQ(alpha(b.pixel(57, 15)), 255u);
  EXPECT_EQ(alpha(b.pixel(61, 15)), 0u);
}

TEST(Render, ClipKeepsOnlyTheInscribedCircle) {
  LayoutNode clip = leaf(NodeType::clip, {0, 0, 20, 20}, Color::clear());
  clip.children.push_back(leaf(NodeType::color, {0, 0, 20, 20}, red8));
  const LayoutNode root = stack({0, 0, 20, 20}, {clip});
  const Bitmap b = draw(root, {20, 20}, {.cornerRadius = 0});
  EXPECT_EQ(b.pixel(30, 30), 0xFFFF0000u);
  EXPECT_EQ(alpha(b.pixel(2, 2)), 0u);
  EXPECT_EQ(alpha(b.pixel(57, 2)), 0u);
  // The clip ends with its subtree: a later sibling draws unclipped.
  LayoutNode after = root;
  after.children.push_back(leaf(NodeType::color, {0, 0, 2, 2}, blue8));
  EXPECT_EQ(draw(after, {20, 20}, {.cornerRadius = 0}).pixel(0, 0), 0xFF0000FFu);
}

// Draws with the clip shortcuts off: every operation clipped to the widget's shape, and every
// circle clip a path.
Bitmap drawClippingEverything(const LayoutNode& root, Size size, DrawOptions options = {}) {
  const bool was = detail::useClipShortcuts(false);
  Bitmap b = draw(root, size, options);
  detail::useClipShortcuts(was);
  return b;
}

using golden::firstDifference;

TEST(Render, SkippingTheWidgetShapesClipChangesNoPixel) {
  // Small squares swept across each corner, where the shape bends; drawn unclipped only where
  // the shape covers them whole.
  struct CornerCase {
    Size size;
    double radius;
  };
  for (const CornerCase& c : {CornerCase{{158, 158}, 22}, CornerCase{{338, 158}, 22},
                              CornerCase{{60, 40}, 30}, CornerCase{{100, 100}, 4}}) {
    std::vector<LayoutNode> squares;
    const double reach = 1.6 * c.radius + 2;
    for (double y = 0; y < reach; y += 1.3) {
      for (double x = 0; x < reach; x += 1.7) {
        squares.push_back(leaf(NodeType::color, {x, y, 1.2, 1}, blue8));
        squares.push_back(
            leaf(NodeType::color, {c.size.width - x - 1.2, c.size.height - y - 1, 1.2, 1}, red8));
        squares.push_back(leaf(NodeType::color, {c.size.width - x - 1, y, 1, 1.5}, red8));
      }
    }
    const LayoutNode root = stack({0, 0, c.size.width, c.size.height}, squares);
    const DrawOptions options{.cornerRadius = c.radius, .background = Color::white()};
    EXPECT_EQ(
        firstDifference(draw(root, c.size, options), drawClippingEverything(root, c.size, options)),
        "")
        << c.size.width << "x" << c.size.height << " radius " << c.radius;
  }
}

TEST(Render, ABackgroundFilledInBandsMatchesItsOutline) {
  // The rows between the corner bands are filled as one rectangle onto unset pixels; the image
  // must be that of the outline filled onto transparent pixels, at every scale and shape, and
  // whatever lay in the memory the bitmap was given.
  struct BackgroundCase {
    Size size;
    double radius;
    double scale;
    Color background;
  };
  const Color opaque = Color::rgb8(18, 140, 96);
  const Color translucent = Color::rgb8(18, 140, 96, 0.5);
  // Where a pixel is partly covered, blending this colour through a mask rounds unlike a fill.
  const Color dark = Color::rgb8(18, 34, 43);
  const BackgroundCase cases[] = {
      {{170, 170}, 22, 3, opaque},      {{364, 170}, 22, 3, opaque},
      {{364, 382}, 22, 2, opaque},      {{158, 158}, 22, 2.5, opaque},
      {{155, 155}, 22, 2.5, opaque},    {{60, 40}, 30, 3, opaque},
      {{100, 100}, 4, 1, opaque},       {{100, 100}, 0, 3, opaque},
      {{170, 170}, 22, 3, translucent}, {{30, 30}, 22, 3, opaque},
      // Corners that meet, or all but meet, across the width: no rectangle between them.
      {{40, 200}, 22, 3, opaque},       {{41, 200}, 22, 3, opaque},
      {{158, 158}, 22, 3, dark},        {{364, 170}, 22, 3, dark},
      {{170, 170}, 22, 2, dark},
  };
  // Each bitmap drawn where a block of its size, filled with every byte value in turn, was just
  // freed, so that an unset row would show.
  for (int fill = 0; fill < 256; fill += 85) {
    for (const BackgroundCase& c : cases) {
      const auto bytes = static_cast<std::size_t>(4 * std::lround(c.size.width * c.scale) *
                                                  std::lround(c.size.height * c.scale));
      { std::vector<unsigned char> used(bytes, static_cast<unsigned char>(fill)); }
      const LayoutNode root = stack({0, 0, c.size.width, c.size.height}, {});
      const DrawOptions options{
          .pixelScale = c.scale, .cornerRadius = c.radius, .background = c.background};
      EXPECT_EQ(firstDifference(draw(root, c.size, options),
                                drawClippingEverything(root, c.size, options)),
                "")
          << c.size.width << "x" << c.size.height << " radius " << c.radius << " scale " << c.scale;
    }
  }
}

TEST(Render, ACircleFilledThroughItsMaskMatchesThePath) {
  // Dots of several sizes at positions of every phase, as the calendar's severity dots are: the
  // mask is the path's own coverage, moved by whole pixels.
  std::vector<LayoutNode> dots;
  for (int i = 0; i < 8; ++i) {
    const double d = 3 + i * 1.7;
    dots.push_back(
        leaf(NodeType::circle, {1 + i * 13.1, 1 + i * 0.37, d, d}, i % 2 ? red8 : blue8));
  }
  const LayoutNode root = stack({0, 0, 110, 20}, dots);
  for (const double scale : {1.0, 2.0, 3.0}) {
    const DrawOptions options{.pixelScale = scale, .cornerRadius = 0};
    const Bitmap masked = draw(root, {110, 20}, options);
    EXPECT_EQ(firstDifference(masked, drawClippingEverything(root, {110, 20}, options)), "")
        << "scale " << scale;
    EXPECT_EQ(masked.pixel(static_cast<int>(2.5 * scale), static_cast<int>(2.5 * scale)),
              0xFF0000FFu);
  }
  // A circle whose mask would outgrow the masks' budget is filled and clipped as a path.
  LayoutNode clip = leaf(NodeType::clip, {0, 0, 400, 400}, Color::clear());
  clip.children.push_back(leaf(NodeType::color, {0, 0, 400, 400}, red8));
  const LayoutNode large =
      stack({0, 0, 400, 400}, {leaf(NodeType::circle, {0, 0, 400, 400}, blue8), clip});
  const DrawOptions options{.cornerRadius = 0};
  const Bitmap b = draw(large, {400, 400}, options);
  EXPECT_EQ(firstDifference(b, drawClippingEverything(large, {400, 400}, options)), "");
  EXPECT_EQ(b.pixel(600, 600), 0xFFFF0000u);
  EXPECT_EQ(alpha(b.pixel(5, 5)), 0u);
}

TEST(Render, ACircleClipThroughItsMaskMatchesThePathClipInsideAndOutside) {
  // Discs clipping a filled square and a text, as the calendar's day numbers are, at pixel
  // positions of every phase. The mask clips what the disc holds once, drawn together, where a
  // path clip clips each part; the two differ only on the circle's antialiased edge.
  struct Disc {
    double x, y;
  };
  std::vector<Disc> discs;
  std::vector<LayoutNode> cells;
  for (int i = 0; i < 6; ++i) {
    const Disc d{2 + i * 17.35, 3 + i * 0.3333};
    discs.push_back(d);
    LayoutNode clip = leaf(NodeType::clip, {d.x, d.y, 13, 13}, Color::clear());
    clip.children.push_back(
        leaf(NodeType::background, {d.x, d.y, 13, 13}, i % 2 ? red8 : Color::clear()));
    LayoutNode text;
    text.type = NodeType::text;
    text.frame = {d.x - 1, d.y + 1, 15, 11};
    text.text.content = "28";
    text.text.font = Font{12, FontWeight::bold};
    text.text.color = blue8;
    clip.children.push_back(text);
    cells.push_back(clip);
  }
  const LayoutNode root = stack({0, 0, 110, 20}, cells);
  for (const double scale : {1.0, 2.0, 3.0}) {
    const DrawOptions options{.pixelScale = scale, .cornerRadius = 0};
    const Bitmap masked = draw(root, {110, 20}, options);
    const Bitmap clipped = drawClippingEverything(root, {110, 20}, options);
    int inside = 0, outside = 0;
    for (int y = 0; y < masked.height; ++y) {
      for (int x = 0; x < masked.width; ++x) {
        // The pixel's centre against the nearest disc, in pixels.
        double distance = 1e9;
        for (const Disc& d : discs) {
          const double cx = (std::round(d.x * scale) + std::round((d.x + 13) * scale)) / 2;
          const double cy = (std::round(d.y * scale) + std::round((d.y + 13) * scale)) / 2;
          distance = std::min(distance, std::hypot(x + 0.5 - cx, y + 0.5 - cy) - 6.5 * scale);
        }
        if (distance < -1) {
          ++inside;
          ASSERT_EQ(masked.pixel(x, y), clipped.pixel(x, y))
              << x << "," << y << " at scale " << scale;
        } else if (distance > 1) {
          ++outside;
          ASSERT_EQ(masked.pixel(x, y), 0u) << x << "," << y << " at scale " << scale;
        }
      }
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
  }
}

TEST(Render, DividerIsOnePixelInItsColour) {
  const Color light = dividerColor(ColorScheme::light);
  // Too thin a frame still gives one pixel row.
  const LayoutNode root = stack({0, 0, 20, 20}, {leaf(NodeType::divider, {0, 10, 20, 0.1}, light)});
  const Bitmap b = draw(root, {20, 20}, {.cornerRadius = 0});
  const std::uint32_t px = b.pixel(30, 30);
  EXPECT_NEAR(alpha(px), 0.29 * 255, 1);
  EXPECT_NEAR(red(px), 60 * 0.29, 1);  // premultiplied
  EXPECT_NEAR(blue(px), 67 * 0.29, 1);
  EXPECT_EQ(alpha(b.pixel(30, 29)), 0u);
  EXPECT_EQ(alpha(b.pixel(30, 31)), 0u);
  // A vertical divider is one pixel column.
  const LayoutNode column = stack({0, 0, 20, 20}, {leaf(NodeType::divider, {10, 0, 0, 20}, red8)});
  const Bitmap c = draw(column, {20, 20}, {.cornerRadius = 0});
  EXPECT_EQ(c.pixel(30, 30), 0xFFFF0000u);
  EXPECT_EQ(alpha(c.pixel(31, 30)), 0u);
}

TEST(Render, ClearAndEmptyDrawNothing) {
  const LayoutNode root =
      stack({0, 0, 20, 20}, {leaf(NodeType::color, {0, 0, 20, 20}, Color::clear()),
                             leaf(NodeType::circle, {0, 0, 20, 20}, Color::clear()),
                             leaf(NodeType::color, {5, 5, 0, 10}, red8),
                             leaf(NodeType::color, {5, 5, -4, 10}, red8)});
  const Bitmap b = draw(root, {20, 20}, {.cornerRadius = 0, .background = Color::clear()});
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) ASSERT_EQ(b.pixel(x, y), 0u) << x << "," << y;
  }
}

TEST(Render, TextIsDrawnAsMeasuredInItsColour) {
  LayoutNode text;
  text.type = NodeType::text;
  text.text.content = "Lịch hạn hồ sơ";
  text.text.font = {17, FontWeight::bold};
  text.text.color = blue8;
  const MeasuredText m =
      measurer.measure(text.text.content, text.text.font, std::nullopt, std::nullopt, 3);
  text.frame = {4, 4, m.width, m.height};
  const Bitmap b = draw(stack({0, 0, 140, 30}, {text}), {140, 30}, {.cornerRadius = 0});
  int ink = 0;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const std::uint32_t px = b.pixel(x, y);
      if (alpha(px) == 0) continue;
      ++ink;
      EXPECT_EQ(red(px), 0u);  // only the text's colour, at any coverage
      EXPECT_EQ(green(px), 0u);
      EXPECT_GE(x, 4 * 3 - 2);
      EXPECT_LE(x, static_cast<int>((4 + m.width) * 3) + 2);
    }
  }
  EXPECT_GT(ink, 500);

  // At half the scale factor the same text takes about half the width.
  text.text.scale = 0.5;
  const Bitmap half = draw(stack({0, 0, 140, 30}, {text}), {140, 30}, {.cornerRadius = 0});
  int rightmost = 0;
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      if (alpha(half.pixel(x, y)) > 0) rightmost = std::max(rightmost, x);
    }
  }
  EXPECT_NEAR(rightmost, (4 + m.width / 2) * 3, 6);
}

// ---- Formats and errors

// Cairo numbers each SVG surface it makes in the process; the rest is the same each time.
std::string withoutSurfaceIds(std::string svg) {
  static const std::regex id("surface[0-9]+");
  return std::regex_replace(svg, id, "surface");
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(Render, PngSvgAndPdfBytes) {
  // The square reaches into the rounded corner, so that the SVG clips it to the widget's shape.
  const LayoutNode root = stack({0, 0, 338, 158}, {leaf(NodeType::color, {2, 2, 50, 50}, red8)});
  const Size size{338, 158};
  for (const double scale : {1.0, 2.0, 3.0}) {
    auto png = renderImage(root, size, ImageFormat::png, {.pixelScale = scale});
    ASSERT_TRUE(std::holds_alternative<std::string>(png));
    const std::string& bytes = std::get<std::string>(png);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(bytes, 16), static_cast<std::uint32_t>(338 * scale));
    EXPECT_EQ(bigEndian(bytes, 20), static_cast<std::uint32_t>(158 * scale));
  }
  auto svg = renderImage(root, size, ImageFormat::svg);
  ASSERT_TRUE(std::holds_alternative<std::string>(svg));
  EXPECT_NE(std::get<std::string>(svg).find("<svg"), std::string::npos);
  EXPECT_NE(std::get<std::string>(svg).find("width=\"338px\""), std::string::npos);
  EXPECT_NE(std::get<std::string>(svg).find("clip"), std::string::npos);
  auto pdf = renderImage(root, size, ImageFormat::pdf);
  ASSERT_TRUE(std::holds_alternative<std::string>(pdf));
  EXPECT_EQ(std::get<std::string>(pdf).substr(0, 5), "%PDF-");
  EXPECT_NE(std::get<std::string>(pdf).find("/MediaBox [ 0 0 338 158 ]"), std::string::npos);
}

TEST(Render, WritesTheSameBytesToAFile) {
  const LayoutNode root = stack({0, 0, 20, 20}, {leaf(NodeType::circle, {0, 0, 20, 20}, red8)});
  const auto dir =
      std::filesystem::temp_directory_path() / ("tazu-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const ImageFormat format : {ImageFormat::png, ImageFormat::svg}) {
    const auto path = dir / ("out." + std::string(name(format)));
    ASSERT_EQ(writeImage(root, {20, 20}, format, path), std::nullopt);
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    const std::string again = std::get<std::string>(renderImage(root, {20, 20}, format));
    EXPECT_EQ(withoutSurfaceIds(written.str()), withoutSurfaceIds(again));
  }
  const auto missing = dir / "no-such-dir" / "out.png";
  const auto failed = writeImage(root, {20, 20}, ImageFormat::png, missing);
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->message.find(missing.string()), std::string::npos) << failed->message;
  std::filesystem::remove_all(dir);
}

TEST(Render, APngDrawnIntoAnEarlierImagesMemoryIsThatImageAlone) {
  // One thread's images in turn, larger and smaller, opaque and clear, each drawn where the one
  // before it lay: each must be the PNG of its own drawing on fresh memory, whether encoded to
  // bytes or to a file.
  struct ImageCase {
    Size size;
    double scale;
    std::optional<Color> background;
  };
  const Color opaque = Color::rgb8(18, 140, 96);
  const ImageCase cases[] = {
      {{364, 382}, 3, opaque},   {{170, 170}, 3, std::nullopt}, {{364, 170}, 3, opaque},
      {{170, 170}, 2.5, opaque}, {{364, 382}, 3, std::nullopt}, {{30, 30}, 1, opaque},
      {{800, 800}, 3, opaque},  // 23 MB: more than a thread keeps
  };
  const auto dir =
      std::filesystem::temp_directory_path() / ("tazu-kept-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const ImageCase& c : cases) {
    const LayoutNode root =
        stack({0, 0, c.size.width, c.size.height},
              {leaf(NodeType::circle, {10, 10, 20, 20}, red8),
               leaf(NodeType::background, {0, c.size.height - 12, 40, 12}, blue8)});
    const DrawOptions options{
        .pixelScale = c.scale, .cornerRadius = 22, .background = c.background};
    const auto expected = encodePng(draw(root, c.size, options));
    ASSERT_TRUE(std::holds_alternative<std::string>(expected));
    const auto image = renderImage(root, c.size, ImageFormat::png, options);
    ASSERT_TRUE(std::holds_alternative<std::string>(image));
    EXPECT_TRUE(std::get<std::string>(image) == std::get<std::string>(expected))
        << c.size.width << "x" << c.size.height << " at " << c.scale;
    const auto path = dir / "out.png";
    ASSERT_EQ(writeImage(root, c.size, ImageFormat::png, path, options), std::nullopt);
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_TRUE(written.str() == std::get<std::string>(expected))
        << c.size.width << "x" << c.size.height << " at " << c.scale << ", written";
    EXPECT_LE(detail::keptBitmapBytes(), detail::maxKeptBitmapBytes);
  }
  std::filesystem::remove_all(dir);
}

TEST(Render, MemoryReservedForTheLargestImageServesEverySmallerOne) {
  // On a thread of its own, so that no earlier test's kept memory counts.
  std::thread([] {
    const std::size_t large = 4 * 1092 * 1146;  // {364, 382} at scale 3
    reserveImageMemory({364, 382}, 3);
    EXPECT_EQ(detail::keptBitmapBytes(), large);
    reserveImageMemory({170, 170}, 3);  // already large enough: kept as it is
    reserveImageMemory({364, 382}, 0);  // no such scale
    reserveImageMemory({4096, 4096}, 3);  // more than a thread keeps
    EXPECT_EQ(detail::keptBitmapBytes(), large);

    const Size size{170, 170};
    const LayoutNode root =
        stack({0, 0, size.width, size.height}, {leaf(NodeType::circle, {10, 10, 20, 20}, red8)});
    const DrawOptions options{.pixelScale = 3, .cornerRadius = 22};
    const auto image = renderImage(root, size, ImageFormat::png, options);
    const auto expected = encodePng(draw(root, size, options));
    ASSERT_TRUE(std::holds_alternative<std::string>(image));
    ASSERT_TRUE(std::holds_alternative<std::string>(expected));
    EXPECT_TRUE(std::get<std::string>(image) == std::get<std::string>(expected));
    EXPECT_EQ(detail::keptBitmapBytes(), large) << "drawn in the reserved memory";
  }).join();
}

TEST(Render, LargeBitmapMemoryStartsAtAHugePageAndIsWhollyWritable) {
  for (const std::size_t bytes : {detail::hugePageBytes, detail::hugePageBytes + 1,
                                  std::size_t{4308992}, (std::size_t{23} << 20) + 123}) {
    auto* block = static_cast<unsigned char*>(detail::mapBitmapBytes(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % detail::hugePageBytes, 0u) << bytes;
    std::memset(block, 0xA5, bytes);  // every byte of the block is its own
    EXPECT_EQ(block[0], 0xA5);
    EXPECT_EQ(block[bytes - 1], 0xA5);
    detail::unmapBitmapBytes(block, bytes);
  }
}

TEST(Render, RejectsScalesAndSizesItCannotDraw) {
  const LayoutNode root = stack({0, 0, 20, 20}, {});
  const std::pair<Size, double> bad[] = {
      {{20, 20}, 0}, {{20, 20}, -1}, {{20, 20}, 100}, {{20, 20}, std::nan("")},
      {{0, 20}, 3},  {{20, -1}, 3},  {{1e6, 20}, 3},
  };
  for (const auto& [size, scale] : bad) {
    for (const ImageFormat format : {ImageFormat::png, ImageFormat::svg, ImageFormat::pdf}) {
      auto image = renderImage(root, size, format, {.pixelScale = scale});
      EXPECT_TRUE(std::holds_alternative<ImageError>(image))
          << size.width << "x" << size.height << " @" << scale << " " << name(format);
    }
  }
  EXPECT_TRUE(std::holds_alternative<ImageError>(encodePng(Bitmap{})));
}

TEST(Render, FormatNames) {
  EXPECT_EQ(parseImageFormat("PNG"), ImageFormat::png);
  EXPECT_EQ(parseImageFormat("svg"), ImageFormat::svg);
  EXPECT_EQ(parseImageFormat("jpeg"), std::nullopt);
  EXPECT_EQ(imageFormatForPath("out/a.PDF"), ImageFormat::pdf);
  EXPECT_EQ(imageFormatForPath("a.png"), ImageFormat::png);
  EXPECT_EQ(imageFormatForPath("png"), std::nullopt);
  EXPECT_EQ(imageFormatForPath("a.txt"), std::nullopt);
  EXPECT_EQ(mimeType(ImageFormat::svg), "image/svg+xml");
}

// ---- The golden image

// A small widget using every weight, Vietnamese text, a circle, a clip, fills and a divider.
View goldenView() {
  using enum FontWeight;
  const Color green = Color::rgb8(5, 150, 105);
  const Color muted = Color::rgb8(100, 116, 139);
  return VStack(
             Alignment::leading, 6,
             {
                 HStack(Alignment::center, 6,
                        {
                            Circle().fill(green).frame(10, 10),
                            Text("Lịch hạn hồ sơ").font(15, bold),
                            Spacer(),
                            Text("Tháng 3/2025").font(12, semibold).foregroundColor(muted),
                        }),
                 Divider(),
                 Text("Kế hoạch đột xuất").font(14, regular),
                 Text("Kế hoạch đột xuất").font(14, semibold),
                 Text("Kế hoạch đột xuất").font(14, bold),
                 HStack(Alignment::center, 8,
                        {
                            ColorView(Color::rgb8(234, 88, 12)).frame(24, 24),
                            ColorView(Color::rgb8(220, 38, 38)).frame(24, 24).clipShape(Circle()),
                            Text("Tháng 3/2025")
                                .font(11, semibold)
                                .foregroundColor(Color::white())
                                .padding(EdgeInsets{3, 6, 3, 6})
                                .background(green),
                        }),
                 Text("Lịch hạn hồ sơ · Kế hoạch đột xuất · Tháng 3/2025 · Lịch hạn hồ sơ · "
                      "Kế hoạch đột xuất · Tháng 3/2025 · Lịch hạn hồ sơ")
                     .font(12, regular)
                     .foregroundColor(muted)
                     .lineLimit(2),
                 Spacer(0),
             })
      .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading})
      .containerBackground(Color::rgb8(236, 253, 245));
}

RenderedWidget goldenWidget() {
  const WidgetFamily families[] = {WidgetFamily::systemLarge};
  auto result = renderView(
      "GoldenWidget", families, [](const Environment&) { return goldenView(); },
      RenderRequest{.family = WidgetFamily::systemLarge}, measurer);
  if (auto* error = std::get_if<RenderError>(&result)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<RenderedWidget>(std::move(result));
}

std::filesystem::path goldenPath(std::string_view name) {
  return std::filesystem::path(TAZU_TESTS_DIR) / "data" / "render" / name;
}

TEST(Golden, SimpleWidgetMatchesItsImage) {
  const RenderedWidget widget = goldenWidget();
  ASSERT_EQ(widget.overflow, std::nullopt);
  EXPECT_TRUE(golden::matchesGolden(widget, goldenPath("simple-widget.png")));
  if (golden::updating()) GTEST_SKIP() << "rewrote the golden";
}

TEST(Golden, RendersTheSameOnManyThreadsAtOnce) {
  const RenderedWidget widget = goldenWidget();
  auto first = renderImage(widget, ImageFormat::png);
  ASSERT_TRUE(std::holds_alternative<std::string>(first));
  constexpr std::size_t threads = 6;
  std::vector<std::string> images(threads);
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Each thread lays out and draws for itself, as a preview server's workers do.
      const RenderedWidget own = goldenWidget();
      auto image = renderImage(own, t % 2 ? ImageFormat::png : ImageFormat::svg);
      if (auto* bytes = std::get_if<std::string>(&image)) images[t] = *bytes;
    });
  }
  for (auto& thread : pool) thread.join();
  const auto svg = std::get<std::string>(renderImage(widget, ImageFormat::svg));
  for (std::size_t t = 0; t < threads; ++t) {
    EXPECT_EQ(withoutSurfaceIds(images[t]),
              withoutSurfaceIds(t % 2 ? std::get<std::string>(first) : svg))
        << "thread " << t;
  }
}

}  // namespace
