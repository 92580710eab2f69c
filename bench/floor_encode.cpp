// `tazu_floor_encode OUT_DIR PIXELS...`: the floor of a whole `render` process. It reads
// bitmaps as the renderer draws them (premultiplied native-endian ARGB32 words, in the files
// `bench::writePixelFile` writes) and encodes each to OUT_DIR/NAME.png as the renderer does
// (straight RGBA, zlib level 2, no row filter), and nothing else: no snapshot, no layout, no
// text or graphics library. It links libpng alone.
//
// Built with TAZU_FLOOR_STARTS_TEXT (as `tazu_floor_text_start`), it first starts what any
// renderer drawing Inter with HarfBuzz and Cairo must: it loads those libraries and fontconfig,
// makes a fontconfig configuration of Inter's three files alone (from fontconfig's cache of their
// folder, where there is one), and opens each file as a HarfBuzz face and as a Cairo font,
// as the renderer does before its first text; then it encodes the same files.
//
// Prints each path written; exit 0 when all were written, 1 otherwise.
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pixel_file.h"

#ifdef TAZU_FLOOR_STARTS_TEXT
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include "platform/drawing/inter_font.h"
#endif

namespace {

// As the renderer's own encoder: premultiplied 0xAARRGGBB words to straight RGBA bytes, colours
// rounded to the nearest level, the opaque rows reordered in one pass.
void unpremultiplyRow(const unsigned char* from, unsigned char* to, std::uint32_t width) {
  std::uint32_t alphaAll = 0xFF;
  for (std::size_t x = 0; x < width; ++x) {
    std::uint32_t argb = 0;
    std::memcpy(&argb, from + 4 * x, sizeof argb);
    alphaAll &= argb >> 24;
    const std::uint32_t rgba =
        std::endian::native == std::endian::little
            ? (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16)
            : (argb << 8) | (argb >> 24);
    std::memcpy(to + 4 * x, &rgba, sizeof rgba);
  }
  if (alphaAll == 0xFF) return;
  for (std::size_t x = 0; x < width; ++x) {
    unsigned char* p = to + 4 * x;
    const unsigned a = p[3];
    if (a == 0xFF) continue;
    for (int c = 0; c < 3; ++c) {
      p[c] = a == 0 ? 0 : static_cast<unsigned char>(std::min((p[c] * 255u + a / 2) / a, 255u));
    }
  }
}

bool encode(const bench::PixelFile& pixels, std::FILE* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<unsigned char> row(std::size_t{pixels.width} * 4);
  bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out);
    png_set_IHDR(png, info, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const unsigned char* from = pixels.data.data();
    for (std::uint32_t y = 0; y < pixels.height; ++y, from += pixels.stride) {
      unpremultiplyRow(from, row.data(), pixels.width);
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    written = true;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return written;
}

#ifdef TAZU_FLOOR_STARTS_TEXT
// The libraries, the configuration and Inter's faces at each weight, opened; false when a file
// is missing.
bool startText() {
  // Taken from fontconfig's cache of Inter's folder where it has one, as the renderer takes it.
  FcConfig* config = platform::detail::interFromCache();
  if (config == nullptr) config = platform::detail::interFromFiles();
  if (config == nullptr) return false;
  const FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
  bool opened = fonts != nullptr && fonts->nfont == 3;
  for (int i = 0; opened && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) {
      opened = false;
      break;
    }
    hb_blob_t* blob = hb_blob_create_from_file(reinterpret_cast<const char*>(file));
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
    hb_blob_destroy(blob);
    cairo_font_face_t* cairo = cairo_ft_font_face_create_for_pattern(fonts->fonts[i]);
    cairo_matrix_t size;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&size, 16, 16);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(cairo, &size, &identity, options);
    opened = hb_face_get_glyph_count(face) > 0 &&
             cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS;
    cairo_scaled_font_destroy(scaled);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(cairo);
    hb_face_destroy(face);
  }
  FcConfigDestroy(config);
  return opened;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tazu_floor_encode OUT_DIR PIXELS...\n");
    return 2;
  }
#ifdef TAZU_FLOOR_STARTS_TEXT
  if (!startText()) {
    std::fprintf(stderr, "tazu_floor_text_start: Inter is not installed (fonts-inter)\n");
    return 1;
  }
#endif
  int status = 0;
  bench::PixelFile pixels;  // its bytes kept from one file to the next, as the renderer's are
  for (int i = 2; i < argc; ++i) {
    const bool read = bench::readPixelFile(argv[i], pixels);
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    const std::string path = std::string{argv[1]} + "/" + name + ".png";
    std::FILE* out = read ? std::fopen(path.c_str(), "wb") : nullptr;
    const bool written = out != nullptr && encode(pixels, out);
    if (out != nullptr && std::fclose(out) != 0) status = 1;
    if (!written) {
      status = 1;
      continue;
    }
    std::printf("%s\n", path.c_str());
  }
  return status;
}
