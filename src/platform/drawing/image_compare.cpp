// Golden-image comparison: PNG files read with libpng, pixels compared as the files hold them,
// and the difference image.
#include "platform/drawing/image_compare.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/drawing/render.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A PNG of `maxComparedPixels` RGBA pixels compresses to far less than this.
constexpr std::uintmax_t maxPngFileBytes = std::uintmax_t{256} << 20;

// differenceImage copies this struct as four raw bytes into an RgbaImage, so the order r, g, b, a
// and the size of 4 must stay.
struct Rgba {
  unsigned char r, g, b, a;
};
constexpr Rgba kBeyond{230, 20, 60, 255};     // differs beyond the tolerance
constexpr Rgba kWithin{255, 190, 0, 255};     // differs, within the tolerance
constexpr Rgba kUncovered{255, 0, 255, 255};  // only one image has this pixel
constexpr double kFade = 0.3;                 // how much of the golden's contrast shows

// Rows are packed with no padding: in an image 100 wide, pixel (3, 2) is at (200 + 3) * 4 = 812.
// There is no bounds check; callers keep x and y inside the image.
const unsigned char* at(const RgbaImage& image, int x, int y) {
  return image.pixels.data() +
         (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
          static_cast<std::size_t>(x)) *
             4;
}

// The largest channel difference of two pixels.
int channelDifference(const unsigned char* p, const unsigned char* q) {
  // Alpha counts like a colour: (10, 20, 30, 255) against (12, 15, 30, 255) gives 5. The result is
  // from 0 to 255.
  int largest = 0;
  for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int{p[c]} - int{q[c]}));
  return largest;
}

// A pixel as a pale grey: composited over white, its luminance with `kFade` of its contrast.
Rgba faded(const unsigned char* p) {
  // An opaque grey of 155 becomes 255 - 100 * 0.3 = 225, and a fully transparent pixel becomes
  // white. The result stays pale, so the marks for differing pixels stand out.
  const double alpha = p[3] / 255.0;
  const auto over = [&](int c) { return 255 - alpha * (255 - p[c]); };
  const double luminance = 0.299 * over(0) + 0.587 * over(1) + 0.114 * over(2);
  const auto grey = static_cast<unsigned char>(std::lround(255 - (255 - luminance) * kFade));
  return {grey, grey, grey, 255};
}

// Returns none on success. errno is cleared first so that a stale value is not reported as the
// reason.
std::optional<ImageError> writeBytes(const fs::path& path, const std::string& bytes) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written =
      file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Kept before fclose, which may change errno.
  const int reason = errno;
  // Closing flushes what stdio still buffers, so a full disk may show only here.
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (written) return std::nullopt;
  // With an error code the removal cannot throw a filesystem error. It is tried only if the file
  // was opened; otherwise whatever is at the path is left alone.
  std::error_code ignored;
  if (file != nullptr) fs::remove(path, ignored);  // a cut-off image is no image
  return ImageError{"cannot write " + path.string() + ": " +
                    std::strerror(reason != 0  ? reason
                                  : errno != 0 ? errno
                                               : EIO)};
}

// Takes the encoder's result as it is, so callers can nest encodePng in the call; an encoding
// error passes through and no file is touched.
std::optional<ImageError> writePng(const fs::path& path,
                                   std::variant<std::string, ImageError> png) {
  if (auto* error = std::get_if<ImageError>(&png)) return *error;
  return writeBytes(path, std::get<std::string>(png));
}

// Reads the file into `bytes`; why it cannot, or none.
std::optional<std::string> readBytes(const fs::path& path, std::string& bytes) {
  std::error_code error;
  // Follows symbolic links, so a link to a regular file is accepted.
  const auto status = fs::status(path, error);
  if (!fs::exists(status)) return "no such file";
  if (!fs::is_regular_file(status)) return "not a file";  // never blocks on a FIFO
  // Checked before reading, so an oversized file is never loaded into memory.
  const auto size = fs::file_size(path, error);
  if (error) return error.message();
  if (size > maxPngFileBytes) return "larger than any widget image";
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A failed open leaves the stream failed but not at its end. EIO stands in when errno was not
  // set.
  if (!in && !in.eof()) return std::strerror(errno != 0 ? errno : EIO);
  return std::nullopt;
}

}  // namespace

// Checks run from cheap to costly: file, signature, header, pixel count, and only then the pixel
// buffer and decoding.
std::variant<RgbaImage, ImageError> readPng(const fs::path& path) noexcept {
  try {
    std::string data;
    if (auto why = readBytes(path, data)) return ImageError{*why};
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // an empty or short file fails it.
    if (data.rfind("\x89PNG\r\n\x1a\n", 0) != 0) return ImageError{"not a PNG image"};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the dimensions can be checked before memory is taken for pixels.
    if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
      ImageError error{image.message[0] != '\0' ? image.message : "not a PNG image"};
      png_image_free(&image);
      return error;
    }
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (std::int64_t{image.width} * std::int64_t{image.height} > maxComparedPixels) {
      ImageError error{std::to_string(image.width) + "x" + std::to_string(image.height) +
                       " pixels, larger than any widget image"};
      // Leaving between begin and finish means libpng's read state must be released by hand.
      png_image_free(&image);
      return error;
    }
    image.format = PNG_FORMAT_RGBA;  // 8-bit, not premultiplied, whatever the file holds
    RgbaImage result;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE depends on image.format, so the format has to be set first; for RGBA it is
    // width * height * 4.
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks libpng for packed rows, the layout at() relies on.
    if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
      ImageError error{image.message[0] != '\0' ? image.message : "a damaged PNG image"};
      png_image_free(&image);
      return error;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  } catch (const std::exception& error) {
    return ImageError{error.what()};
  }
}

// Brings a drawn bitmap into the form readPng returns, so the two can be compared. Source rows
// advance by the stride, which may include padding; output rows are exactly width * 4 bytes.
RgbaImage rgbaPixels(const Bitmap& bitmap) {
  RgbaImage image;
  image.width = bitmap.width;
  image.height = bitmap.height;
  const auto row = static_cast<std::size_t>(bitmap.width) * 4;
  image.pixels.resize(row * static_cast<std::size_t>(bitmap.height));
  for (int y = 0; y < bitmap.height; ++y) {
    detail::unpremultiplyRow(
        bitmap.data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.stride),
        image.pixels.data() + static_cast<std::size_t>(y) * row, bitmap.width);
  }
  return image;
}

// Compares only the area both images share; differing sizes are recorded in the result, not
// counted as pixels.
ImageComparison comparePixels(const RgbaImage& actual, const RgbaImage& golden,
                              const PixelTolerance& tolerance) {
  ImageComparison result;
  result.width = actual.width;
  result.height = actual.height;
  result.goldenWidth = golden.width;
  result.goldenHeight = golden.height;
  const double fraction = std::clamp(tolerance.fraction, 0.0, 1.0);
  // Rounded down, and based on the actual image: a fraction of 0.001 of 338 x 158 = 53404 pixels
  // allows 53.
  result.allowed = static_cast<std::int64_t>(std::floor(
      fraction * static_cast<double>(actual.width) * static_cast<double>(actual.height)));
  const int width = std::min(actual.width, golden.width);
  const int height = std::min(actual.height, golden.height);
  // Negative sizes become 0 here, as converting them to size_t would ask for a huge buffer.
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  std::vector<unsigned char> differs(w * static_cast<std::size_t>(std::max(height, 0)));
  // Starts inside out so that the first differing pixel sets every edge: (5, 7) gives left 5, top
  // 7, right 6, bottom 8. Right and bottom are exclusive.
  PixelBox box{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = channelDifference(at(actual, x, y), at(golden, x, y));
      result.largest = std::max(result.largest, d);
      // `largest` is updated before this test, so it also reports differences within the
      // tolerance.
      if (d <= tolerance.channel) continue;
      ++result.differing;
      differs[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = 1;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  }
  // Leaves before the inside-out box is stored, so the result keeps its default box.
  if (result.differing == 0) return result;
  result.box = box;
  // The middles of solid 3 × 3 patches, within the box.
  const auto differing = [&](int x, int y) {
    return differs[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] != 0;
  };
  // Centres stay one pixel away from the shared area's edges, because the test reads all eight
  // neighbours.
  for (int y = std::max(box.top, 1); y < std::min(box.bottom, height - 1); ++y) {
    for (int x = std::max(box.left, 1); x < std::min(box.right, width - 1); ++x) {
      bool solid = true;
      for (int dy = -1; dy <= 1 && solid; ++dy) {
        for (int dx = -1; dx <= 1 && solid; ++dx) solid = differing(x + dx, y + dy);
      }
      // Patches may overlap: a solid 4 x 4 block counts 4, while a line two pixels thick counts
      // none, however long.
      if (solid) ++result.patched;
    }
  }
  return result;
}

// As large as the larger image in each direction, so nothing of either is cut off.
RgbaImage differenceImage(const RgbaImage& actual, const RgbaImage& golden, int channelTolerance) {
  RgbaImage out;
  out.width = std::max(actual.width, golden.width);
  out.height = std::max(actual.height, golden.height);
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const bool inActual = x < actual.width && y < actual.height;
      const bool inGolden = x < golden.width && y < golden.height;
      // Stays for any pixel that is not inside both images.
      Rgba pixel = kUncovered;
      if (inActual && inGolden) {
        const int d = channelDifference(at(actual, x, y), at(golden, x, y));
        // With a tolerance of 8, a difference of 12 gives kBeyond, 5 gives kWithin and 0 shows the
        // faded golden.
        pixel = d > channelTolerance ? kBeyond : d > 0 ? kWithin : faded(at(golden, x, y));
      }
      std::memcpy(
          out.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                               static_cast<std::size_t>(x)) *
                                  4,
          &pixel, 4);
    }
  }
  return out;
}

// Converts straight RGBA to Cairo's premultiplied layout and hands it to the Bitmap overload. Rows
// are packed in both, so one byte offset serves source and target.
std::variant<std::string, ImageError> encodePng(const RgbaImage& image) noexcept {
  try {
    Bitmap bitmap;
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.stride = image.width * 4;
    bitmap.data.resize(image.pixels.size());
    for (std::size_t i = 0; i + 4 <= image.pixels.size(); i += 4) {
      const unsigned char* p = image.pixels.data() + i;
      // Premultiplied to the nearest level, as Cairo keeps colours.
      const auto premultiplied = [&](int c) { return (p[c] * p[3] + 127u) / 255u; };
      // Adding 127 rounds the division: 201 at alpha 128 is 25728 / 255, about 100.9, and gives
      // 101 instead of 100. Cairo's format is a native-endian 32-bit word with alpha on top, so
      // the word is built by shifts and copied whole.
      const std::uint32_t argb = std::uint32_t{p[3]} << 24 | premultiplied(0) << 16 |
                                 premultiplied(1) << 8 | premultiplied(2);
      std::memcpy(bitmap.data.data() + i, &argb, 4);
    }
    return encodePng(bitmap);
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  }
}

// Renders the widget afresh with its own options, then compares. ImageError means that drawing,
// encoding or writing failed; an unreadable golden still yields an ImageComparison, with the
// reason in goldenError.
std::variant<ImageComparison, ImageError> compareWithPng(const RenderedWidget& widget,
                                                         const fs::path& golden,
                                                         const PixelTolerance& tolerance,
                                                         const ComparisonFiles& files) noexcept {
  try {
    auto drawn = renderBitmap(widget.root, widget.size, drawOptions(widget));
    if (auto* error = std::get_if<ImageError>(&drawn)) return *error;
    const Bitmap& bitmap = std::get<Bitmap>(drawn);
    const RgbaImage actual = rgbaPixels(bitmap);

    auto read = readPng(golden);
    ImageComparison result;
    if (auto* expected = std::get_if<RgbaImage>(&read)) {
      result = comparePixels(actual, *expected, tolerance);
      // Needs a readable golden, a mismatch and a path from the caller.
      if (!result.matches() && files.difference) {
        if (auto error = writePng(*files.difference, encodePng(differenceImage(
                                                         actual, *expected, tolerance.channel)))) {
          return *error;
        }
      }
    } else {
      // Comparing with an empty image fills in the actual size and the allowance while counting no
      // pixels.
      result = comparePixels(actual, RgbaImage{}, tolerance);
      result.goldenError = std::get<ImageError>(read).message;
    }
    // Also reached when the golden could not be read. The rendered bitmap is encoded directly,
    // without a detour through unpremultiplied pixels.
    if (!result.matches() && files.actual) {
      if (auto error = writePng(*files.actual, encodePng(bitmap))) return *error;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return ImageError{"out of memory"};
  } catch (const std::exception& error) {
    return ImageError{error.what()};
  }
}

}  // namespace platform
