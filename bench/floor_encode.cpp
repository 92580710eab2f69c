// `tazu_floor_encode OUT_DIR PIXELS...`: the floor of a whole `render` process. It reads
// bitmaps as the renderer draws them (premultiplied native-endian ARGB32 words, in the files
// `bench::writePixelFile` writes) and encodes each to OUT_DIR/NAME.png as the renderer does
// (straight RGBA, zlib level 2, no row filter), and nothing else: no snapshot, no layout, no
// text or graphics library. It links libpng alone.
//
// Built with TAZU_FLOOR_DRAWS_TEXT (as `tazu_floor_text`), it also does what any renderer that
// draws the image's texts in Inter with HarfBuzz and Cairo must: it loads those libraries and
// fontconfig, makes a fontconfig configuration of Inter's three files alone (from fontconfig's
// cache of their folder, where there is one) and opens each file as a HarfBuzz font and as a
// Cairo font face, as the renderer does before its first text. Then, for each image, it shapes
// every text the image shows (NAME.texts beside NAME.pixels, "bench/shown_texts.h") once, in its
// weight, and draws its glyphs on one line from the text's place into the memory the pixels are
// about to be read into, before it reads and encodes them. It lays out nothing and draws nothing
// else, and what it writes is still the renderer's pixels.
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

#ifdef TAZU_FLOOR_DRAWS_TEXT
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include "bench/shown_texts.h"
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

#ifdef TAZU_FLOOR_DRAWS_TEXT
// One of Inter's faces, open for shaping and for drawing.
struct Face {
  std::string weight;  // as the texts file spells it
  hb_font_t* shaping = nullptr;
  cairo_font_face_t* drawing = nullptr;
  double ascender = 0;  // ems
};

// Inter's faces, the configuration they were found by, and the drawing options the renderer
// draws text with.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() {
    for (const Face& face : faces_) {
      hb_font_destroy(face.shaping);
      cairo_font_face_destroy(face.drawing);
    }
    if (options_ != nullptr) cairo_font_options_destroy(options_);
    if (buffer_ != nullptr) hb_buffer_destroy(buffer_);
    if (config_ != nullptr) FcConfigDestroy(config_);
  }

  // The libraries, the configuration and Inter's faces at each weight, opened; false when a file
  // is missing.
  bool start() {
    // Taken from fontconfig's cache of Inter's folder where it has one, as the renderer takes it.
    config_ = platform::detail::interFromCache();
    if (config_ == nullptr) config_ = platform::detail::interFromFiles();
    if (config_ == nullptr) return false;
    options_ = cairo_font_options_create();
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    buffer_ = hb_buffer_create();
    const FcFontSet* fonts = FcConfigGetFonts(config_, FcSetApplication);
    if (fonts == nullptr || fonts->nfont != 3) return false;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* file = nullptr;
      int index = 0;
      int weight = 0;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch ||
          FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight) != FcResultMatch) {
        return false;
      }
      hb_blob_t* blob = hb_blob_create_from_file(reinterpret_cast<const char*>(file));
      hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
      hb_blob_destroy(blob);
      Face& f = faces_.emplace_back();
      f.weight = weight >= FC_WEIGHT_BOLD       ? "bold"
                 : weight >= FC_WEIGHT_SEMIBOLD ? "semibold"
                                                : "regular";
      f.shaping = hb_font_create(face);
      hb_face_destroy(face);
      f.drawing = cairo_ft_font_face_create_for_pattern(fonts->fonts[i]);
      hb_font_extents_t extents{};
      hb_font_get_h_extents(f.shaping, &extents);
      int scale = 0;
      hb_font_get_scale(f.shaping, &scale, nullptr);
      if (scale <= 0 || cairo_font_face_status(f.drawing) != CAIRO_STATUS_SUCCESS) return false;
      f.ascender = static_cast<double>(extents.ascender) / scale;
    }
    return true;
  }

  // Each text shaped and its glyphs drawn into `pixels`' memory; false when a text's weight is
  // not one of Inter's three or Cairo fails.
  bool draw(const std::vector<bench::ShownText>& texts, bench::PixelFile& pixels) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        pixels.data.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width),
        static_cast<int>(pixels.height), static_cast<int>(pixels.stride));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.09, 0.14, 0.24, 1);
    cairo_set_font_options(cr, options_);
    bool drawn = true;
    for (const bench::ShownText& text : texts) {
      const auto face = std::find_if(faces_.begin(), faces_.end(),
                                     [&](const Face& f) { return f.weight == text.weight; });
      if (face == faces_.end()) {
        drawn = false;
        break;
      }
      hb_buffer_clear_contents(buffer_);
      hb_buffer_add_utf8(buffer_, text.text.data(), static_cast<int>(text.text.size()), 0, -1);
      hb_buffer_guess_segment_properties(buffer_);
      hb_shape(face->shaping, buffer_, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, nullptr);
      int scale = 0;
      hb_font_get_scale(face->shaping, &scale, nullptr);
      const double perUnit = text.size / scale;
      glyphs_.clear();
      double pen = text.x;
      const double baseline = text.y + face->ascender * text.size;
      for (unsigned i = 0; i < count; ++i) {
        glyphs_.push_back({infos[i].codepoint, pen + positions[i].x_offset * perUnit,
                           baseline - positions[i].y_offset * perUnit});
        pen += positions[i].x_advance * perUnit;
      }
      cairo_matrix_t size;
      cairo_matrix_init_scale(&size, text.size, text.size);
      cairo_set_font_face(cr, face->drawing);
      cairo_set_font_matrix(cr, &size);
      cairo_show_glyphs(cr, glyphs_.data(), static_cast<int>(glyphs_.size()));
    }
    drawn = drawn && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return drawn;
  }

 private:
  FcConfig* config_ = nullptr;
  cairo_font_options_t* options_ = nullptr;
  hb_buffer_t* buffer_ = nullptr;
  std::vector<Face> faces_;
  std::vector<cairo_glyph_t> glyphs_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tazu_floor_encode OUT_DIR PIXELS...\n");
    return 2;
  }
#ifdef TAZU_FLOOR_DRAWS_TEXT
  Text text;
  if (!text.start()) {
    std::fprintf(stderr, "tazu_floor_text: Inter is not installed (fonts-inter)\n");
    return 1;
  }
  std::vector<bench::ShownText> texts;
#endif
  int status = 0;
  bench::PixelFile pixels;  // its bytes kept from one file to the next, as the renderer's are
  for (int i = 2; i < argc; ++i) {
#ifdef TAZU_FLOOR_DRAWS_TEXT
    bool drawn = false;
    const bool read =
        bench::readShownTexts(bench::shownTextsPath(argv[i]).string(), texts) &&
        bench::readPixelFile(argv[i], pixels,
                             [&](bench::PixelFile& memory) { drawn = text.draw(texts, memory); }) &&
        drawn;
#else
    const bool read = bench::readPixelFile(argv[i], pixels);
#endif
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
