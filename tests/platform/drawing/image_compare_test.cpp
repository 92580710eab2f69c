// Golden-image comparison: the tolerance's rules, reading PNGs of every kind and failure, the
// difference image, and the files a comparison writes.
#include "platform/drawing/image_compare.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/drawing/render.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::ImageComparison;
using platform::PixelTolerance;
using platform::RgbaImage;

// Pixels are four bytes each in R, G, B, A order, row after row with no padding, so `pixels` holds
// width × height × 4 bytes. Alpha is opaque unless given.
RgbaImage filled(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                 unsigned char a = 255) {
  RgbaImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

// The byte offset is (y × width + x) × 4: in a 40 pixel wide image, (3, 7) is at (7 × 40 + 3) × 4
// = 1132. Nothing checks the bounds, so callers keep x and y inside the image.
unsigned char* px(RgbaImage& image, int x, int y) {
  return image.pixels.data() +
         (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
          static_cast<std::size_t>(x)) *
             4;
}

std::string write(const support::TempDir& dir, const std::string& name, std::string_view bytes) {
  return dir.write(name, bytes);
}

// The CRC of a PNG chunk (ISO 3309, as zlib's crc32).
std::uint32_t crc32(std::string_view bytes) {
  // The register starts with all bits set and is complemented at the end, as the PNG format asks;
  // leaving out either step gives a checksum a decoder rejects.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    // This is the bit-reflected form: the lowest bit leaves first, and the polynomial is folded in
    // when that bit was 1.
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// An ASSERT needs a function returning void, so a failed encoding is recorded with EXPECT and an
// empty string returned; the calling test goes on with that.
std::string pngOf(const RgbaImage& image) {
  auto png = platform::encodePng(image);
  EXPECT_TRUE(std::holds_alternative<std::string>(png));
  return std::holds_alternative<std::string>(png) ? std::get<std::string>(png) : std::string();
}

TEST(ImageCompare, TheToleranceDecidesByChannelAndByShareOfPixels) {
  // 100 × 100 grey; the default allows floor(0.0005 × 10000) = 5 pixels beyond 8 levels.
  const RgbaImage golden = filled(100, 100, 128, 128, 128);
  struct Row {
    const char* name;
    // At most 100, the width of the image, since the loop below runs along one row.
    int changed;  // pixels changed along the first row
    int by;       // levels added to their green channel
    PixelTolerance tolerance;
    bool matches;
    // The number expected beyond the channel tolerance, which can be 0 although pixels were
    // changed.
    int differing;
  };
  // A tolerance is the levels a channel may be off, then the share of pixels that may be off by
  // more; `{}` takes the defaults. With `{0, 0}` a single level in one pixel fails, and with `{0,
  // 1}` a whole row off by 100 levels passes.
  const Row rows[] = {
      {"identical", 0, 0, {}, true, 0},
      {"noise within the channel tolerance everywhere", 100, 8, {}, true, 0},
      {"as many beyond as allowed", 5, 9, {}, true, 5},
      {"one more than allowed", 6, 9, {}, false, 6},
      {"exact: one level anywhere", 1, 1, {0, 0}, false, 1},
      {"every pixel may differ", 100, 100, {0, 1}, true, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RgbaImage actual = golden;
    // The changes stay in a row one pixel high, so no pixel has eight differing neighbours and the
    // patch rule cannot decide these cases.
    for (int x = 0; x < row.changed; ++x)
      px(actual, x, 0)[1] = static_cast<unsigned char>(128 + row.by);
    const ImageComparison c = platform::comparePixels(actual, golden, row.tolerance);
    EXPECT_EQ(c.matches(), row.matches);
    EXPECT_EQ(c.differing, row.differing);
    // The largest difference is reported even when it is tolerated: the noise row has 0 differing
    // pixels and a largest of 8.
    EXPECT_EQ(c.largest, row.by);
  }
}

TEST(ImageCompare, ASolidPatchIsAChangeWhateverTheFractionAllows) {
  // Edge noise is a band one or two pixels wide; a patch has a pixel whose eight neighbours
  // all differ, as a dot of another colour has.
  struct Row {
    const char* name;
    // Right and bottom are exclusive, so 4, 4, 7, 7 covers columns and rows 4 to 6.
    int left, top, right, bottom;  // the pixels changed
    // Counts the changed pixels whose eight neighbours changed too. A w × h block has (w - 2) × (h
    // - 2) of them: 1 for 3 × 3, and 3 × 2 = 6 for the 5 × 4 dot. A block two pixels wide has
    // none, and neighbours outside the image do not count as changed.
    std::int64_t patched;
  };
  const Row rows[] = {
      {"a line", 2, 5, 30, 6, 0},
      {"a band two pixels wide", 2, 5, 30, 7, 0},
      {"a patch of 3 x 3", 4, 4, 7, 7, 1},
      {"a dot of 5 x 4", 10, 10, 15, 14, 6},
      {"a patch at the edge has no middle there", 0, 0, 2, 2, 0},
  };
  const RgbaImage golden = filled(40, 40, 200, 200, 200);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RgbaImage actual = golden;
    for (int y = row.top; y < row.bottom; ++y) {
      for (int x = row.left; x < row.right; ++x) px(actual, x, y)[0] = 0;
    }
    // A share of 1 lets the whole image differ, which leaves the patch rule as the one thing that
    // can fail here. Each changed pixel is off by 200 levels, far beyond 8.
    const ImageComparison c = platform::comparePixels(actual, golden, {8, 1});
    EXPECT_EQ(c.patched, row.patched);
    EXPECT_EQ(c.matches(), row.patched == 0);
  }
}

TEST(ImageCompare, SaysWhereAndHowMuchPixelsDiffer) {
  const RgbaImage golden = filled(40, 30, 10, 20, 30);
  RgbaImage actual = golden;
  px(actual, 3, 7)[0] = 250;  // red off by 240
  px(actual, 20, 25)[3] = 0;  // alpha off by 255
  // Off by 5, under the default 8. Were it counted, the box would start at row 2 and reach column
  // 31.
  px(actual, 30, 2)[2] = 35;  // within the tolerance: not counted, not in the box
  const ImageComparison c = platform::comparePixels(actual, golden, {});
  EXPECT_EQ(c.differing, 2);
  // Alpha is compared like the colours: its 255 outweighs the 240 of the red channel.
  EXPECT_EQ(c.largest, 255);
  EXPECT_EQ(c.box.left, 3);
  EXPECT_EQ(c.box.top, 7);
  // The box's right and bottom are one past the last differing pixel, (20, 25), which gives 21 and
  // 26.
  EXPECT_EQ(c.box.right, 21);
  EXPECT_EQ(c.box.bottom, 26);
  // 0.6 rounds down to 0, so on an image this small a single differing pixel is already too many.
  EXPECT_EQ(c.allowed, 0);  // floor(0.0005 × 1200)
}

TEST(ImageCompare, ImagesOfDifferentSizesNeverMatchAndCompareTheirOverlap) {
  const RgbaImage golden = filled(10, 10, 0, 0, 0);
  RgbaImage actual = filled(12, 10, 0, 0, 0);
  px(actual, 11, 0)[0] = 255;  // outside the overlap: not counted
  px(actual, 2, 2)[0] = 255;
  // This tolerance would accept the one pixel that differs in the overlap, so the failed match
  // below comes from the sizes alone.
  const ImageComparison c = platform::comparePixels(actual, golden, {0, 1});
  EXPECT_FALSE(c.sameSize());
  EXPECT_FALSE(c.matches());
  EXPECT_EQ(c.differing, 1);
  EXPECT_EQ(c.goldenWidth, 10);
  EXPECT_EQ(c.width, 12);
}

TEST(ImageCompare, TheDifferenceImageMarksEachKindOfPixel) {
  const RgbaImage golden = filled(3, 2, 0, 0, 0);
  RgbaImage actual = filled(4, 1, 0, 0, 0);
  px(actual, 1, 0)[0] = 100;  // beyond the tolerance
  px(actual, 2, 0)[0] = 5;    // within it
  // The result takes the larger width and the larger height of the two, 4 from the rendering and 2
  // from the golden, so it has places that only one image covers, or neither.
  const RgbaImage d = platform::differenceImage(actual, golden, 8);
  ASSERT_EQ(d.width, 4);
  ASSERT_EQ(d.height, 2);
  const auto rgba = [&](int x, int y) {
    // The row length 4 is written out here; the size assertions above end the test before a
    // different size could make this read the wrong bytes.
    const unsigned char* p = d.pixels.data() + (y * 4 + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // The same pixel, black in both: the golden's black at 30 % of its contrast.
  EXPECT_EQ(rgba(0, 0), (std::vector<int>{179, 179, 179, 255}));
  EXPECT_EQ(rgba(1, 0), (std::vector<int>{230, 20, 60, 255}));
  // Off by 5 with a tolerance of 8: marked in a colour of its own, so tolerated noise stays
  // visible.
  EXPECT_EQ(rgba(2, 0), (std::vector<int>{255, 190, 0, 255}));
  EXPECT_EQ(rgba(3, 0), (std::vector<int>{255, 0, 255, 255}));  // the rendering only
  EXPECT_EQ(rgba(0, 1), (std::vector<int>{255, 0, 255, 255}));  // the golden only
  // Column 3 is past the golden's width and row 1 past the rendering's height; the pixel is marked
  // like those that one image lacks.
  EXPECT_EQ(rgba(3, 1), (std::vector<int>{255, 0, 255, 255}));  // neither
}

// Premultiplied pixels of every alpha, as a rendering's antialiased edges have them.
platform::Bitmap translucentBitmap() {
  platform::Bitmap b;
  b.width = 64;
  b.height = 16;
  // Eight spare bytes end each row, making 264 instead of 256. Code that took the rows as packed
  // would read them shifted, and the exact comparison would fail.
  b.stride = b.width * 4 + 8;
  b.data.assign(static_cast<std::size_t>(b.stride) * static_cast<std::size_t>(b.height), 0);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      // 64 × 16 = 1024 pixels count through the alphas 0 to 255 four times.
      const std::uint32_t a = static_cast<std::uint32_t>(y * b.width + x) % 256;
      // A premultiplied colour may not exceed its alpha, and c stays within 0 to a. At x = 10, y =
      // 1, a is 74 and c is 74 × 13 / 127 = 7, so green becomes 67 and blue 37.
      const std::uint32_t c = a * static_cast<std::uint32_t>(x + 3 * y) / 127 % (a + 1);
      const std::uint32_t word = a << 24 | c << 16 | (a - c) << 8 | (a / 2);
      // The word is copied in the machine's byte order, with alpha in its top eight bits; memcpy
      // writes it into the byte buffer without an aliasing or alignment problem.
      std::memcpy(b.data.data() + static_cast<std::size_t>(y * b.stride + x * 4), &word, 4);
    }
  }
  return b;
}

TEST(ImageCompare, AGoldenWrittenFromARenderingMatchesItExactly) {
  const support::TempDir dir;
  const platform::Bitmap bitmap = translucentBitmap();
  auto png = platform::encodePng(bitmap);
  ASSERT_TRUE(std::holds_alternative<std::string>(png));
  const auto path = write(dir, "golden.png", std::get<std::string>(png));
  auto read = platform::readPng(path);
  ASSERT_TRUE(std::holds_alternative<RgbaImage>(read))
      << std::get<platform::ImageError>(read).message;
  // PNG stores colours not multiplied by alpha, so the encoder and `rgbaPixels` must both undo the
  // premultiplication, and with the same rounding: zero tolerance shows a single level of
  // disagreement.
  const ImageComparison c =
      platform::comparePixels(platform::rgbaPixels(bitmap), std::get<RgbaImage>(read), {0, 0});
  EXPECT_TRUE(c.matches());
  EXPECT_EQ(c.largest, 0);
}

TEST(ImageCompare, UnreadableGoldensSayWhy) {
  const support::TempDir dir;
  const std::string png = pngOf(filled(4, 4, 1, 2, 3));
  // A header claiming 60000 × 60000 pixels: refused before anything is allocated.
  std::string huge = png;
  // PNG integers have their highest byte first: 60000 is 0xEA60 and becomes 00 00 EA 60.
  const auto bigEndian = [](std::uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16 & 0xFF),
                       static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF)};
  };
  // Width and height are at offset 16, after the 8-byte signature and the chunk's 4-byte length
  // and 4-byte type.
  huge.replace(16, 8, bigEndian(60000) + bigEndian(60000));
  // The header's 13 data bytes end at 29, where the checksum follows. It has to be computed after
  // the size is replaced, or the file could be refused for a bad checksum before its size is
  // looked at.
  huge.replace(29, 4,
               bigEndian(crc32(std::string_view(huge).substr(12, 17))));  // "IHDR" and its data
  fs::create_directories(dir / "folder.png");
  // Opening a FIFO to read waits for a writer, and there is none: a reader that opened it first
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string path;
    const char* says;  // in the message
  };
  // The `write` calls run while the table is built, so the files exist before the loop reads them.
  const Row rows[] = {
      {"missing", (dir / "none.png").string(), "no such file"},
      {"a folder", (dir / "folder.png").string(), "not a file"},
      {"a FIFO, never opened", (dir / "fifo.png").string(), "not a file"},
      {"text", write(dir, "text.png", "not a picture\n"), "not a PNG image"},
      {"cut short", write(dir, "short.png", png.substr(0, png.size() / 2)), ""},
      {"too large", write(dir, "huge.png", huge), "larger than any widget image"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = platform::readPng(row.path);
    ASSERT_TRUE(std::holds_alternative<platform::ImageError>(read));
    const std::string message = std::get<platform::ImageError>(read).message;
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.find(row.says), std::string::npos) << message;
  }
}

TEST(ImageCompare, ReadsPngsOfOtherColourTypesAsRgba) {
  // An 8-bit grey PNG of 2 × 1 pixels, 0x40 and 0xC0, as other tools may write goldens.
  const RgbaImage grey{2, 1, {0x40, 0x40, 0x40, 255, 0xC0, 0xC0, 0xC0, 255}};
  const support::TempDir dir;
  // The encoder writes RGBA; this one is made by hand: signature, IHDR (grey, 8 bits), IDAT, IEND.
  const std::string greyPng(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
      "\x01"
      "\x08\x00\x00\x00\x00\xd1\x49\x20\x56\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x70\x38\x00"
      "\x00\x01\x43\x01\x01\x05\x11\x77\x7c\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      68);
  // The file's bytes include zeros, so the string above is given its length; built from the
  // literal alone, it would end at the first zero.
  auto read = platform::readPng(write(dir, "grey.png", greyPng));
  ASSERT_TRUE(std::holds_alternative<RgbaImage>(read))
      << std::get<platform::ImageError>(read).message;
  EXPECT_EQ(std::get<RgbaImage>(read).pixels, grey.pixels);
}

// One node of a single colour covers the whole 10 × 10 points; at a pixel scale of 2 the rendering
// is 20 × 20 pixels.
platform::RenderedWidget squareWidget(platform::Color color) {
  platform::RenderedWidget widget;
  widget.kind = "Square";
  widget.size = {10, 10};
  widget.pixelScale = 2;
  widget.root.type = platform::NodeType::color;
  widget.root.frame = {0, 0, 10, 10};
  widget.root.fill = color;
  return widget;
}

TEST(ImageCompare, WritesTheRenderingAndTheDifferenceOnlyWhenTheyDiffer) {
  const support::TempDir dir;
  const fs::path golden = dir / "golden.png";
  const platform::ComparisonFiles files{dir / "actual.png", dir / "diff.png"};
  const auto red = squareWidget(platform::Color::rgb8(255, 0, 0));
  // `writeImage` returns an error or nothing, so an empty optional means the golden was written.
  ASSERT_FALSE(platform::writeImage(red, platform::ImageFormat::png, golden).has_value());

  auto same = platform::compareWithPng(red, golden, {}, files);
  ASSERT_TRUE(std::holds_alternative<ImageComparison>(same));
  EXPECT_TRUE(std::get<ImageComparison>(same).matches());
  // Neither path may appear after a match, although both were passed in.
  EXPECT_FALSE(fs::exists(dir / "actual.png"));
  EXPECT_FALSE(fs::exists(dir / "diff.png"));

  const auto blue = squareWidget(platform::Color::rgb8(0, 0, 255));
  auto changed = platform::compareWithPng(blue, golden, {}, files);
  ASSERT_TRUE(std::holds_alternative<ImageComparison>(changed));
  // The whole square changes: 400 pixels, where the default share allows floor(0.0005 × 400) = 0.
  EXPECT_FALSE(std::get<ImageComparison>(changed).matches());
  auto diff = platform::readPng(dir / "diff.png");
  ASSERT_TRUE(std::holds_alternative<RgbaImage>(diff));
  EXPECT_EQ(std::get<RgbaImage>(diff).width, 20);
  auto actual = platform::readPng(dir / "actual.png");
  ASSERT_TRUE(std::holds_alternative<RgbaImage>(actual));
  const RgbaImage& drawn = std::get<RgbaImage>(actual);
  ASSERT_EQ(drawn.width, 20);
  // The middle of the image, at byte (10 × 20 + 10) × 4 = 840; it relies on the width asserted
  // just above.
  const unsigned char* centre = drawn.pixels.data() + (10 * 20 + 10) * 4;
  EXPECT_EQ((std::vector<int>{centre[0], centre[1], centre[2], centre[3]}),
            (std::vector<int>{0, 0, 255, 255}));

  // Updating in place: the golden is read before the rendering replaces it.
  auto updated = platform::compareWithPng(blue, golden, {}, {golden, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<ImageComparison>(updated));
  // The result is still measured against the red golden, although the same path now holds the blue
  // rendering.
  EXPECT_FALSE(std::get<ImageComparison>(updated).matches());
  // With no tolerance and no files to write, this shows that the blue rendering did replace the
  // golden.
  auto again = platform::compareWithPng(blue, golden, {0, 0}, {});
  EXPECT_TRUE(std::get<ImageComparison>(again).matches());

  // An unreadable golden: a comparison that says why, the rendering written, no difference.
  fs::remove(dir / "diff.png");
  // The difference left by the blue comparison was removed first; otherwise the check below would
  // find that old file.
  auto unreadable = platform::compareWithPng(blue, dir / "none.png", {}, files);
  ASSERT_TRUE(std::holds_alternative<ImageComparison>(unreadable));
  // The reason is inside a comparison, not an `ImageError`, so a caller has to look at
  // `goldenError` as well as at the variant.
  EXPECT_EQ(std::get<ImageComparison>(unreadable).goldenError, "no such file");
  EXPECT_FALSE(fs::exists(dir / "diff.png"));

  // A file that cannot be written is the comparison's failure, naming it.
  auto unwritable =
      platform::compareWithPng(red, golden, {}, {dir / "no" / "such" / "a.png", std::nullopt});
  // The golden is blue since the update, so red differs from it and a write is attempted; the
  // missing folders are not created for it.
  ASSERT_TRUE(std::holds_alternative<platform::ImageError>(unwritable));
  EXPECT_NE(std::get<platform::ImageError>(unwritable).message.find("no/such/a.png"),
            std::string::npos);
}

}  // namespace
