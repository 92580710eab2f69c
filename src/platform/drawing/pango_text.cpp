// Texts in the stand-in font shaped once (plain ones by HarfBuzz, others through Pango), then
// broken into lines, measured and drawn here.
#include "platform/drawing/pango_text.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <glib.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/drawing/inter_font.h"
#include "platform/drawing/pango_library.h"
#include "platform/drawing/suppressions.h"

namespace platform {
namespace {

// Pango's functions, Pango opened on first use; throws when it cannot be (every caller is under
// a try that turns a throw into an empty text).
const detail::PangoLibrary& pango() { return detail::pangoLibrary(); }

constexpr const char* standInFamily = "Inter";
constexpr const char* ellipsis = "\u2026";
// Every text is shaped at this size and scaled: outlines and advances are unhinted, so a text's
// glyphs and their positions in ems are the same at every size.
constexpr double shapingSize = 16;  // points
// Beyond this size a text's height would stop being a sensible number of points.
constexpr double maxFontSize = 4096;
constexpr double maxLayoutWidth = 1e6;
// Widths that differ by less than this (points) are taken as equal when a line is fitted.
constexpr double fitSlack = 1e-6;

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { pango().g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* d) const noexcept {
    pango().pango_font_description_free(d);
  }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// The configurations fonts are looked up in. The stand-in's is the process's own: Inter's
// three weights and nothing else, no configuration file read and no folder scanned (the
// system's whole configuration and font list cost a new process more than drawing a widget
// does), unless FONTCONFIG_FILE or FONTCONFIG_PATH names a configuration, which then serves
// every text. A text with a character Inter lacks is shaped in the system's configuration
// instead, loaded the first time one is, so that the character falls back to another installed
// font as it always did. Without Inter's files the system's serves for all.
struct FontConfigs {
  FcConfig* standIn = nullptr;              // null: the system's serves every text
  const FcCharSet* standInChars = nullptr;  // the characters all three weights have
  std::once_flag systemLoaded;
  FcConfig* system = nullptr;  // the system's, once a text needed it

  FontConfigs() {
    // A configuration named through fontconfig's own variables is the one the user chose.
    if (std::getenv("FONTCONFIG_FILE") != nullptr || std::getenv("FONTCONFIG_PATH") != nullptr)
      return;
    FcConfig* config = detail::interFromCache();
    if (config == nullptr) config = detail::interFromFiles();
    if (config == nullptr) return;
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    FcCharSet* common = nullptr;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcCharSet* chars = nullptr;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch) continue;
      FcCharSet* both =
          common == nullptr ? FcCharSetCopy(chars) : FcCharSetIntersect(common, chars);
      if (common != nullptr) FcCharSetDestroy(common);
      common = both;
    }
    if (common == nullptr) {
      if (common != nullptr) FcCharSetDestroy(common);
      FcConfigDestroy(config);
      return;
    }
    standIn = config;
    standInChars = common;
    // The process's default configuration from now on, so that Pango's own start (its
    // "[pango] FcInit" thread) finds one and does not load the system's.
    FcConfigSetCurrent(config);
  }

  // The system's configuration, loaded once.
  FcConfig* systemConfig() {
    std::call_once(systemLoaded, [this] { system = FcInitLoadConfigAndFonts(); });
    return system;
  }

  // Whether the stand-in's configuration has every character of `text` (paragraph separators,
  // which are never shaped, aside).
  bool standInHas(std::string_view text) const {
    if (standIn == nullptr) return false;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
      const gunichar c = g_utf8_get_char(p);
      if (c == '\n' || c == '\r' || c == 0x2029) continue;
      if (!FcCharSetHasChar(standInChars, c)) return false;
    }
    return true;
  }
};

FontConfigs& fontConfigs() {
  static FontConfigs configs;
  return configs;
}

}  // namespace

bool standInFontLoaded() noexcept { return fontConfigs().standIn != nullptr; }

namespace {

// The options every text is drawn with, new: unhinted outlines and unrounded advances, so that
// the layout is the same at every scale.
cairo_font_options_t* textFontOptions() {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  return options;
}

// One thread's Pango objects in one configuration. Pango objects are not thread-safe, so none is
// shared.
struct ThreadPango {
  GObjectPtr<PangoFontMap> fontMap;
  GObjectPtr<PangoContext> context;

  explicit ThreadPango(FcConfig* config) {
    const detail::PangoLibrary& p = pango();
    fontMap.reset(p.pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    if (!fontMap) fontMap.reset(p.pango_cairo_font_map_new());
    if (config != nullptr &&
        p.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(fontMap.get()),
                                     p.pango_fc_font_map_get_type())) {
      p.pango_fc_font_map_set_config(reinterpret_cast<PangoFcFontMap*>(fontMap.get()), config);
    }
    context.reset(p.pango_font_map_create_context(fontMap.get()));
    cairo_font_options_t* options = textFontOptions();
    p.pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    p.pango_context_set_round_glyph_positions(context.get(), FALSE);
    p.pango_context_set_language(context.get(), p.pango_language_from_string("vi"));
  }
};

// A thread's contexts, each made when a text first needs it: the stand-in's and the system's.
struct ThreadContexts {
  std::unique_ptr<ThreadPango> standIn;
  std::unique_ptr<ThreadPango> system;
};

constexpr PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

FontDescriptionPtr describe(FontWeight weight, double size) {
  FontDescriptionPtr d{pango().pango_font_description_new()};
  pango().pango_font_description_set_family(d.get(), standInFamily);
  pango().pango_font_description_set_weight(d.get(), pangoWeight(weight));
  pango().pango_font_description_set_absolute_size(d.get(), size * PANGO_SCALE);
  return d;
}

ThreadContexts& threadContexts() {
  // The stand-in's configuration is made once for the process, before any thread's font map
  // asks for it, so that threads starting together do not each make it.
  (void)fontConfigs();
  thread_local ThreadContexts contexts;
  return contexts;
}

// The context fonts are looked up in: the stand-in's.
PangoContext* threadContext() {
  ThreadContexts& contexts = threadContexts();
  if (!contexts.standIn) contexts.standIn = std::make_unique<ThreadPango>(fontConfigs().standIn);
  return contexts.standIn->context.get();
}

// The context `text` is shaped in: the stand-in's when Inter has all its characters, else the
// system's, whose fonts the missing ones fall back to.
PangoContext* threadContextFor(std::string_view text) {
  ThreadContexts& contexts = threadContexts();
  FontConfigs& configs = fontConfigs();
  if (configs.standIn == nullptr || configs.standInHas(text)) return threadContext();
  if (!contexts.system) contexts.system = std::make_unique<ThreadPango>(configs.systemConfig());
  return contexts.system->context.get();
}

struct AttrListUnref {
  void operator()(PangoAttrList* list) const noexcept { pango().pango_attr_list_unref(list); }
};

// The stand-in font at the shaping size in `weight`, as attributes of a whole text; this
// thread's own.
PangoAttrList* fontAttributes(FontWeight weight) {
  thread_local std::unique_ptr<PangoAttrList, AttrListUnref> lists[3];
  auto& list = lists[static_cast<std::size_t>(weight)];
  if (!list) {
    list.reset(pango().pango_attr_list_new());
    const FontDescriptionPtr d = describe(weight, shapingSize);
    pango().pango_attr_list_insert(list.get(), pango().pango_attr_font_desc_new(d.get()));
  }
  return list.get();
}

// Text Pango accepts: valid UTF-8 without NUL (either would be cut or complained about).
std::string sanitized(std::string_view text) {
  // Valid within a length means without NUL too.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  std::string out;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  out.assign(valid);
  g_free(valid);
  std::string result;
  result.reserve(out.size());
  for (char c : out) {
    if (c == '\0') {
      result += "\uFFFD";
    } else {
      result += c;
    }
  }
  return result;
}

bool isBreakSpace(gunichar c) {
  return c == ' ' || c == '\t' || (g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR && c != 0xA0);
}

// Off in tests that check the plain item against Pango's itemization (`detail::usePlainItems`).
thread_local bool plainItemsOn = true;

// The stand-in font in `weight` at the shaping size, this thread's own.
PangoFont* standInFont(FontWeight weight) {
  thread_local GObjectPtr<PangoFont> fonts[3];
  auto& font = fonts[static_cast<std::size_t>(weight)];
  if (!font) {
    const FontDescriptionPtr d = describe(weight, shapingSize);
    font.reset(pango().pango_context_load_font(threadContext(), d.get()));
  }
  return font.get();
}

// Whether Pango's itemization gives `c` no item of its own: a character of the Latin, Vietnamese
// and punctuation blocks, or one of the two list marks the widgets draw ("○", "✓"), and no
// emoji, control, format or right-to-left character.
constexpr bool plainChar(gunichar c) {
  return (c >= 0x20 && c < 0x7F) ||
         (c >= 0xA0 && c < 0x370 && c != 0xA9 && c != 0xAD && c != 0xAE) ||
         (c >= 0x1E00 && c < 0x1F00) || (c >= 0x2010 && c <= 0x2027) ||
         (c >= 0x2030 && c <= 0x205E) || c == 0x25CB || c == 0x2713;
}

// The one item Pango's itemization makes of `length` bytes of `text` from `start` when each of
// their characters is a plain one (plainChar) that the stand-in font has: the stand-in
// font, written left to right, in the Latin script (or in none, for digits and punctuation
// alone), in the context's language. Null for any other text, which Pango itemizes; making the
// item directly spares the work of finding that out character by character.
GList* plainItem(PangoContext* context, FontWeight weight, const char* text, int start,
                 int length) {
  if (!plainItemsOn) return nullptr;
  PangoFont* font = standInFont(weight);
  hb_font_t* hb = font != nullptr ? pango().pango_font_get_hb_font(font) : nullptr;
  if (hb == nullptr) return nullptr;
  GUnicodeScript script = G_UNICODE_SCRIPT_COMMON;
  int chars = 0;
  for (const char* p = text + start; p < text + start + length; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    hb_codepoint_t glyph = 0;
    if (!plainChar(c) || !hb_font_get_nominal_glyph(hb, c, &glyph)) return nullptr;
    if (g_unichar_get_script(c) == G_UNICODE_SCRIPT_LATIN) script = G_UNICODE_SCRIPT_LATIN;
    ++chars;
  }
  PangoItem* item = pango().pango_item_new();
  item->offset = start;
  item->length = length;
  item->num_chars = chars;
  item->analysis.font = reinterpret_cast<PangoFont*>((pango().g_object_ref)(font));
  item->analysis.level = 0;
  item->analysis.gravity = PANGO_GRAVITY_SOUTH;
  item->analysis.flags = 0;
  item->analysis.script = static_cast<guint8>(script);
  item->analysis.language = pango().pango_context_get_language(context);
  item->analysis.extra_attrs = nullptr;
  return g_list_append(nullptr, item);
}

// The line-breaking classes of Unicode's line-breaking algorithm that plain texts are made of,
// and the rules among them, which are all of the algorithm such a text reaches.
enum class BreakClass : unsigned char {
  letter,       // AL (and AI, taken as AL): letters, "·", "○", "✓"
  digit,        // NU
  space,        // SP
  prefix,       // PR: "+", "$"
  postfix,      // PO: "%"
  hyphen,       // HY: "-"
  symbol,       // SY: "/"
  infix,        // IS: ".", ",", ":", ";"
  after,        // BA: "–", "‐"
  inseparable,  // IN: "…"
  feed,         // LF: a line feed, which ends a paragraph
};

// The class of `c` when it is one of the above and neither a mark nor a character a plain item
// leaves out; none otherwise.
std::optional<BreakClass> plainBreakClass(gunichar c) {
  if (c == '\n') return BreakClass::feed;
  if (!plainChar(c) || g_unichar_ismark(c)) return std::nullopt;
  switch (g_unichar_break_type(c)) {
    case G_UNICODE_BREAK_ALPHABETIC:
    case G_UNICODE_BREAK_AMBIGUOUS: return BreakClass::letter;
    case G_UNICODE_BREAK_NUMERIC: return BreakClass::digit;
    case G_UNICODE_BREAK_SPACE: return BreakClass::space;
    case G_UNICODE_BREAK_PREFIX: return BreakClass::prefix;
    case G_UNICODE_BREAK_POSTFIX: return BreakClass::postfix;
    case G_UNICODE_BREAK_HYPHEN: return BreakClass::hyphen;
    case G_UNICODE_BREAK_SYMBOL: return BreakClass::symbol;
    case G_UNICODE_BREAK_INFIX_SEPARATOR: return BreakClass::infix;
    case G_UNICODE_BREAK_AFTER: return BreakClass::after;
    case G_UNICODE_BREAK_INSEPARABLE: return BreakClass::inseparable;
    default: return std::nullopt;
  }
}

// Whether a line may start at character `i` (0 < i < classes.size()) of a plain text: the
// rules of the algorithm in their order, with numbers ("+1", "03/03", "20%", "HS-2025") taken
// whole, as prefix, sign, digits and separators, and postfix.
bool breaksBefore(const std::vector<BreakClass>& classes, std::size_t i) {
  using enum BreakClass;
  const BreakClass a = classes[i - 1];
  const BreakClass b = classes[i];
  if (b == space || b == symbol || b == infix) return false;  // not before a space, "/" or ":"
  if (a == space) return true;                                // after spaces
  if (b == after || b == hyphen || b == inseparable) return false;  // not before "–", "-", "…"
  // Whether the characters before are digits and separators that started with a digit.
  const auto inNumber = [&] {
    for (std::size_t j = i; j-- > 0;) {
      if (classes[j] == digit) return true;
      if (classes[j] != symbol && classes[j] != infix) return false;
    }
    return false;
  };
  switch (b) {
    case digit:
      if (a == letter || a == digit || a == prefix || a == postfix || a == hyphen) return false;
      return !((a == symbol || a == infix) && inNumber());
    case prefix:
    case postfix:
      if (a == letter) return false;
      return !((a == digit || a == symbol || a == infix) && inNumber());
    case letter: return !(a == letter || a == digit || a == prefix || a == postfix || a == infix);
    default: return true;
  }
}

// The break opportunities of a plain text (paragraphs between line feeds, every character of a
// plain class) as Pango finds them: a character break and a cursor position before every
// character (none of them is a mark), a line break after spaces and wherever the rules above
// allow one, none before a space or at the start; a line break always after a feed, else never
// before one (each paragraph is broken as if it were the text alone). False, leaving `attrs` as
// they were, for any other text, which Pango's rules are run on.
bool plainLogAttrs(std::string_view text, std::vector<PangoLogAttr>& attrs) {
  if (!plainItemsOn || text.empty()) return false;
  thread_local std::vector<BreakClass> classes;
  classes.clear();
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const auto c = plainBreakClass(g_utf8_get_char(p));
    if (!c) return false;
    classes.push_back(*c);
  }
  if (attrs.size() != classes.size() + 1) return false;
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    PangoLogAttr a{};
    a.is_char_break = 1;
    a.is_cursor_position = 1;
    if (i == classes.size()) {
      a.is_line_break = 1;
    } else if (i > 0) {
      if (classes[i - 1] == BreakClass::feed) {
        a.is_line_break = 1;
      } else if (classes[i] == BreakClass::feed) {
        a.is_line_break = 0;
      } else {
        a.is_line_break = breaksBefore(classes, i);
      }
    }
    attrs[i] = a;
  }
  return true;
}

// ---- The stand-in font without Pango

// Inter in one weight as a plain text (one whose breaks plainLogAttrs finds, all of whose
// characters the stand-in font has) is shaped and drawn without Pango, exactly as Pango would:
// the font fontconfig matches in the stand-in's configuration for Pango's request, HarfBuzz's
// face and font for it at Pango's scale, and Cairo's face for the pattern Pango's would be made
// from. Made once for the process; HarfBuzz fonts and Cairo faces may serve threads together.
struct DirectFace {
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // at the shaping size, in Pango units
  cairo_font_face_t* cairo = nullptr;
  std::string name;  // as fontsUsed names a font: "Inter 600"
};

std::optional<DirectFace> makeDirectFace(FcConfig* config, FontWeight weight) {
  if (config == nullptr) return std::nullopt;
  FcPattern* request = FcPatternCreate();
  FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(standInFamily));
  FcPatternAddDouble(request, FC_WEIGHT, FcWeightFromOpenTypeDouble(pangoWeight(weight)));
  FcPatternAddInteger(request, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(request, FC_WIDTH, FC_WIDTH_NORMAL);
  FcPatternAddDouble(request, FC_PIXEL_SIZE, shapingSize);
  FcConfigSubstitute(config, request, FcMatchPattern);
  cairo_font_options_t* options = textFontOptions();
  cairo_ft_font_options_substitute(options, request);
  cairo_font_options_destroy(options);
  FcDefaultSubstitute(request);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(config, request, &result);
  FcPatternDestroy(request);
  if (font == nullptr) return std::nullopt;
  std::optional<DirectFace> out;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  double fcWeight = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch &&
      FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch &&
      FcPatternGetDouble(font, FC_WEIGHT, 0, &fcWeight) == FcResultMatch) {
    hb_blob_t* blob = hb_blob_create_from_file(reinterpret_cast<const char*>(file));
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
    hb_blob_destroy(blob);
    cairo_font_face_t* cairo = cairo_ft_font_face_create_for_pattern(font);
    if (hb_face_get_glyph_count(face) > 0 &&
        cairo_font_face_status(cairo) == CAIRO_STATUS_SUCCESS) {
      hb_font_t* hb = hb_font_create(face);
      constexpr int scale = static_cast<int>(shapingSize * PANGO_SCALE);
      hb_font_set_scale(hb, scale, scale);
      hb_font_make_immutable(hb);
      out = DirectFace{face, hb, cairo,
                       std::string(reinterpret_cast<const char*>(family)) + " " +
                           std::to_string(static_cast<int>(FcWeightToOpenTypeDouble(fcWeight)))};
    } else {
      hb_face_destroy(face);
      cairo_font_face_destroy(cairo);
    }
  }
  FcPatternDestroy(font);
  return out;
}

// The stand-in in `weight` for plain texts; null without the stand-in's configuration.
const DirectFace* directFace(FontWeight weight) {
  struct Faces {
    std::optional<DirectFace> of[3];  // by weight
  };
  // Kept to the end of the process, as the configuration they come from is.
  static const Faces* const faces = [] {
    auto* made = new Faces;
    for (const FontWeight w : {FontWeight::regular, FontWeight::semibold, FontWeight::bold})
      made->of[static_cast<std::size_t>(w)] = makeDirectFace(fontConfigs().standIn, w);
    return made;
  }();
  const auto& face = faces->of[static_cast<std::size_t>(weight)];
  return face ? &*face : nullptr;
}

// Whether the first strongly directed letter of `text` is written right to left, as a
// paragraph's direction is found.
bool writtenRightToLeft(const char* text, int length) {
  for (const char* p = text; p < text + length; p = g_utf8_next_char(p)) {
    const FriBidiCharType type = fribidi_get_bidi_type(g_utf8_get_char(p));
    if (FRIBIDI_IS_LETTER(type)) return FRIBIDI_IS_RTL(type);
  }
  return false;
}

double effectiveSize(const Font& font) { return std::min(font.size, maxFontSize); }

// ---- Shaping: a text in one weight, once

// A glyph of a run. Lengths are in ems (points per point of font size).
struct Glyph {
  PangoGlyph id = 0;
  int character = 0;  // the first character of the cluster it belongs to
  float advance = 0;
  float dx = 0;  // offset from the pen position; y grows downwards
  float dy = 0;
};

struct FontOptionsDestroy {
  void operator()(cairo_font_options_t* options) const noexcept {
    cairo_font_options_destroy(options);
  }
};

struct ItemsFree {
  void operator()(GList* items) const noexcept {
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango().pango_item_free));
  }
};
struct ListFree {
  void operator()(GList* list) const noexcept { g_list_free(list); }
};

struct GlyphStringFree {
  void operator()(PangoGlyphString* glyphs) const noexcept {
    pango().pango_glyph_string_free(glyphs);
  }
};

struct DirectFace;

// A font a text's runs are drawn in, with what drawing them at any size needs; one for all the
// runs of a text in that font.
struct RunFont {
  // Holds the faces below; null for a run shaped without Pango, whose faces are `direct`'s.
  GObjectPtr<PangoFont> font;
  const DirectFace* direct = nullptr;
  cairo_font_face_t* face = nullptr;
  cairo_matrix_t emMatrix{};  // the font's matrix for a size of 1 point
  std::unique_ptr<cairo_font_options_t, FontOptionsDestroy> options;
  // The outlines ink boxes are read from, for a run of the stand-in font drawn untransformed;
  // null: they are Cairo's glyph extents.
  hb_face_t* outlines = nullptr;
};

// Glyphs of one font, in visual order: its text's `glyphs` [glyphBegin, glyphEnd), drawn in its
// text's `fonts[font]`. A text keeps its runs and glyphs in one array each, not one per
// paragraph: a text of many short lines would otherwise cost an allocation or three a line.
struct Run {
  int font = 0;
  int glyphBegin = 0;
  int glyphEnd = 0;
};

// A glyph's ink box in ems from its pen position, y downwards.
struct EmBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// The ink boxes of glyphs, read from their outlines once per face and glyph; one thread's. An
// outline's box is the box of its points, as Cairo's glyph extents are, without a scaled font
// being made and each outline loaded for it.
class GlyphBoxes {
 public:
  GlyphBoxes() = default;
  GlyphBoxes(const GlyphBoxes&) = delete;
  GlyphBoxes& operator=(const GlyphBoxes&) = delete;
  ~GlyphBoxes() {
    for (Face& f : faces_) hb_font_destroy(f.font);
  }

  // The box of `glyph`; none for one that draws nothing.
  std::optional<EmBox> box(hb_face_t* face, hb_codepoint_t glyph) {
    Face& f = of(face);
    if (const auto at = f.boxes.find(glyph); at != f.boxes.end()) return at->second;
    std::optional<EmBox> box;
    hb_glyph_extents_t e{};
    if (hb_font_get_glyph_extents(f.font, glyph, &e) && e.width != 0 && e.height != 0) {
      // Font units, y upwards.
      box = EmBox{e.x_bearing / f.unitsPerEm, -e.y_bearing / f.unitsPerEm,
                  (e.x_bearing + e.width) / f.unitsPerEm, -(e.y_bearing + e.height) / f.unitsPerEm};
    }
    f.boxes.emplace(glyph, box);
    return box;
  }

 private:
  struct Face {
    hb_face_t* face;
    hb_font_t* font;  // at the face's own units; holds the face
    double unitsPerEm;
    std::unordered_map<hb_codepoint_t, std::optional<EmBox>> boxes;
  };

  Face& of(hb_face_t* face) {
    for (Face& f : faces_) {
      if (f.face == face) return f;
    }
    const unsigned upem = hb_face_get_upem(face);
    faces_.push_back(
        Face{face, hb_font_create(face), upem > 0 ? static_cast<double>(upem) : 1000.0, {}});
    return faces_.back();
  }

  std::vector<Face> faces_;  // a few: the stand-in's weights
};

GlyphBoxes& glyphBoxes() {
  thread_local GlyphBoxes boxes;
  return boxes;
}

// A paragraph: the characters [begin, end) between paragraph separators, and its runs in visual
// order, as one unbroken line: its text's `runs` [runBegin, runEnd).
struct Paragraph {
  int begin = 0;
  int end = 0;
  bool rightToLeft = false;
  int runBegin = 0;
  int runEnd = 0;
};

// What a character allows before it.
enum CharFlag : unsigned char {
  lineBreakBefore = 1,  // a line may start here
  charBreakBefore = 2,  // a line may start here when a word is wider than the line
  cutBefore = 4,        // the "…" may follow what comes before (a cluster and grapheme boundary)
  breakSpace = 8,       // this character is a space that a soft wrap leaves out
};

struct ShapedText {
  std::string text;                  // sanitized
  std::vector<int> byteOf;           // per character, then the text's size: its byte offset
  std::vector<double> x;             // per character, then the end: the advance before it, in ems
  std::vector<unsigned char> flags;  // per character, then the end
  std::vector<Paragraph> paragraphs;
  std::vector<Run> runs;        // every paragraph's, in order
  std::vector<Glyph> glyphs;    // every run's, in order
  std::vector<RunFont> fonts;   // a few: the fonts its runs use
  // No character's advance is negative: `x` never decreases, so a line that is too wide stays
  // too wide however many more characters it takes.
  bool advancing = true;

  int characters() const { return static_cast<int>(byteOf.size()) - 1; }
  std::span<const Run> runsOf(const Paragraph& p) const {
    return std::span(runs).subspan(static_cast<std::size_t>(p.runBegin),
                                   static_cast<std::size_t>(p.runEnd - p.runBegin));
  }
  std::span<const Glyph> glyphsOf(const Run& r) const {
    return std::span(glyphs).subspan(static_cast<std::size_t>(r.glyphBegin),
                                     static_cast<std::size_t>(r.glyphEnd - r.glyphBegin));
  }
  const RunFont& fontOf(const Run& r) const { return fonts[static_cast<std::size_t>(r.font)]; }
  bool has(int character, CharFlag flag) const {
    return (flags[static_cast<std::size_t>(character)] & flag) != 0;
  }
  double at(int character) const { return x[static_cast<std::size_t>(character)]; }
  // The ems from character `from` to `to` in logical order.
  double span(int from, int to) const { return at(to) - at(from); }
  // `end`, moved back over the break spaces before it but not before `begin`.
  int trimmed(int begin, int end) const {
    while (end > begin && has(end - 1, breakSpace)) --end;
    return end;
  }
};

// Working arrays of shaping, one thread's, kept so that shaping a text allocates little more
// than what its shaping holds.
struct ShapingScratch {
  std::vector<int> characterAt;     // per byte, then the end: the character it starts
  std::vector<double> advance;      // per character, then the end: its clusters' advance
  std::vector<PangoLogAttr> attrs;  // per character, then the end
  std::vector<char> clusterStart;   // per character, then the end: whether a cluster starts
};

// The longest text, in bytes, whose shaping arrays a thread keeps for the next.
constexpr std::size_t keptShapingBytes = 4096;

struct HbBufferDestroy {
  void operator()(hb_buffer_t* buffer) const noexcept { hb_buffer_destroy(buffer); }
};

// Shapes the plain text `out.text` in `direct` as Pango shapes it: each paragraph (the text
// between line feeds, which a plain text's paragraphs are separated by) as the one item Pango's
// itemization makes of it (plainItem), each glyph given to `addGlyph` with its cluster's byte
// offset in the text, as Pango's would be; `characterAt` is the character each byte starts.
// False, `out` untouched, when the font lacks one of its characters.
template <class AddGlyph>
bool shapeDirectly(const DirectFace& direct, ShapedText& out, const std::vector<int>& characterAt,
                   AddGlyph addGlyph) {
  const std::string& text = out.text;
  for (const char* p = text.c_str(); p < text.c_str() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    hb_codepoint_t glyph = 0;
    if (c != '\n' && !hb_font_get_nominal_glyph(direct.font, c, &glyph)) return false;
  }
  thread_local std::unique_ptr<hb_buffer_t, HbBufferDestroy> kept{hb_buffer_create()};
  // A long text's buffer is not kept either (see `shape`): HarfBuzz never gives memory back.
  struct Release {
    std::unique_ptr<hb_buffer_t, HbBufferDestroy>& kept;
    std::size_t bytes;
    ~Release() {
      if (bytes > keptShapingBytes) kept.reset(hb_buffer_create());
    }
  } const release{kept, text.size()};
  hb_buffer_t* buffer = kept.get();
  RunFont font;
  font.direct = &direct;
  font.face = direct.cairo;
  cairo_matrix_init_identity(&font.emMatrix);
  font.options.reset(textFontOptions());
  font.outlines = direct.face;
  out.fonts.push_back(std::move(font));
  out.glyphs.reserve(static_cast<std::size_t>(out.characters()));  // about a glyph a character
  const char* base = text.c_str();
  const auto size = text.size();
  for (std::size_t start = 0;;) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string::npos ? size : feed;
    Paragraph paragraph;
    paragraph.begin = characterAt[start];
    paragraph.end = characterAt[end];
    paragraph.runBegin = static_cast<int>(out.runs.size());
    if (end > start) {
      // The item's script: Latin when it has a Latin letter, else none (digits, punctuation).
      GUnicodeScript script = G_UNICODE_SCRIPT_COMMON;
      for (const char* p = base + start; p < base + end; p = g_utf8_next_char(p)) {
        if (g_unichar_get_script(g_utf8_get_char(p)) == G_UNICODE_SCRIPT_LATIN) {
          script = G_UNICODE_SCRIPT_LATIN;
          break;
        }
      }
      hb_buffer_clear_contents(buffer);
      // Pango's settings for an item: its direction, script and language, characters as
      // clusters; the paragraph is its context.
      hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
      hb_buffer_set_script(buffer,
                           hb_script_from_iso15924_tag(g_unicode_script_to_iso15924(script)));
      hb_buffer_set_language(buffer, hb_language_from_string("vi", -1));
      hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
      hb_buffer_set_flags(buffer,
                          static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
      hb_buffer_set_invisible_glyph(buffer, PANGO_GLYPH_EMPTY);
      const int length = static_cast<int>(end - start);
      hb_buffer_add_utf8(buffer, base + start, length, 0, length);
      hb_shape(direct.font, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
      Run run{0, static_cast<int>(out.glyphs.size()), 0};
      for (unsigned g = 0; g < count; ++g) {
        addGlyph(infos[g].codepoint, static_cast<int>(start + infos[g].cluster),
                 positions[g].x_advance, positions[g].x_offset, -positions[g].y_offset);
      }
      run.glyphEnd = static_cast<int>(out.glyphs.size());
      out.runs.push_back(run);
    }
    paragraph.runEnd = static_cast<int>(out.runs.size());
    out.paragraphs.push_back(paragraph);
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return true;
}

ShapedText finished(ShapedText out, const std::vector<PangoLogAttr>& attrs,
                    const std::vector<char>& clusterStart, const std::vector<double>& advance);

// The index in `out.fonts` of Pango's `font`, added when it is not there yet. `standIn`: the
// thread's context draws the stand-in's own fonts, as their outlines are.
int fontIndex(ShapedText& out, PangoFont* font, bool standIn) {
  for (std::size_t i = 0; i < out.fonts.size(); ++i) {
    if (out.fonts[i].font.get() == font) return static_cast<int>(i);
  }
  RunFont made;
  made.font.reset(reinterpret_cast<PangoFont*>((pango().g_object_ref)(font)));
  cairo_scaled_font_t* scaled =
      pango().pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(font));
  if (scaled != nullptr && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
    made.face = cairo_scaled_font_get_font_face(scaled);
    cairo_scaled_font_get_font_matrix(scaled, &made.emMatrix);
    cairo_matrix_scale(&made.emMatrix, 1 / shapingSize, 1 / shapingSize);
    made.options.reset(cairo_font_options_create());
    cairo_scaled_font_get_font_options(scaled, made.options.get());
  }
  const cairo_matrix_t& m = made.emMatrix;
  const bool untransformed = std::abs(m.xx - 1) < 1e-9 && std::abs(m.yy - 1) < 1e-9 &&
                             m.xy == 0 && m.yx == 0 && m.x0 == 0 && m.y0 == 0;
  if (standIn && untransformed && made.face != nullptr) {
    hb_font_t* hb = pango().pango_font_get_hb_font(font);
    made.outlines = hb != nullptr ? hb_font_get_face(hb) : nullptr;
  }
  out.fonts.push_back(std::move(made));
  return static_cast<int>(out.fonts.size()) - 1;
}

ShapedText shape(std::string_view raw, FontWeight weight) {
  thread_local ShapingScratch scratch;
  // A long text's arrays are not kept: a thread keeps no more than a few widget texts' worth.
  struct Release {
    ShapingScratch& scratch;
    std::size_t bytes;
    ~Release() {
      if (bytes > keptShapingBytes) scratch = ShapingScratch{};
    }
  } const release{scratch, raw.size()};
  ShapedText out;
  out.text = sanitized(raw);
  const std::string& text = out.text;
  // Characters, and which character each byte starts.
  std::vector<int>& characterAt = scratch.characterAt;
  characterAt.assign(text.size() + 1, 0);
  out.byteOf.reserve(text.size() + 1);
  for (const char* p = text.c_str(); p < text.c_str() + text.size(); p = g_utf8_next_char(p)) {
    const auto byte = static_cast<std::size_t>(p - text.c_str());
    characterAt[byte] = static_cast<int>(out.byteOf.size());
    out.byteOf.push_back(static_cast<int>(byte));
  }
  const int chars = static_cast<int>(out.byteOf.size());
  characterAt[text.size()] = chars;
  out.byteOf.push_back(static_cast<int>(text.size()));
  out.flags.assign(static_cast<std::size_t>(chars) + 1, 0);
  std::vector<double>& advance = scratch.advance;
  advance.assign(static_cast<std::size_t>(chars) + 1, 0.0);
  if (text.empty()) {
    out.x.assign(1, 0.0);
    return out;
  }

  // Break opportunities of the whole text; a paragraph separator ends a line whatever they say.
  std::vector<PangoLogAttr>& attrs = scratch.attrs;
  attrs.assign(static_cast<std::size_t>(chars) + 1, PangoLogAttr{});
  const bool plain = plainLogAttrs(text, attrs);
  std::vector<char>& clusterStart = scratch.clusterStart;
  clusterStart.assign(static_cast<std::size_t>(chars) + 1, 0);
  constexpr double em = PANGO_SCALE * shapingSize;
  // The next glyph, of the cluster starting at byte `byte`, its geometry in Pango units.
  const auto addGlyph = [&](PangoGlyph id, int byte, int width, int dx, int dy) {
    const int character = characterAt[static_cast<std::size_t>(byte)];
    clusterStart[static_cast<std::size_t>(character)] = 1;
    advance[static_cast<std::size_t>(character)] += width / em;
    out.glyphs.push_back(Glyph{id, character, static_cast<float>(width / em),
                               static_cast<float>(dx / em), static_cast<float>(dy / em)});
  };

  if (const DirectFace* direct =
          plain && fontConfigs().standInHas(text) ? directFace(weight) : nullptr;
      direct != nullptr && shapeDirectly(*direct, out, characterAt, addGlyph)) {
    // As where Pango shapes it: each paragraph's end is a cluster's start (the text's, a feed).
    for (const Paragraph& p : out.paragraphs) clusterStart[static_cast<std::size_t>(p.end)] = 1;
    return finished(std::move(out), attrs, clusterStart, advance);
  }

  PangoContext* context = threadContextFor(text);
  // Only the stand-in's own configuration (Inter's files, no rules) is known to draw its fonts
  // as their outlines are, never emboldened or slanted.
  const bool standIn = fontConfigs().standIn != nullptr && context == threadContext();
  PangoAttrList* fontAttrs = fontAttributes(weight);
  if (!plain) {
    pango().pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1,
                                pango().pango_context_get_language(context), attrs.data(),
                                chars + 1);
  }
  const std::unique_ptr<PangoGlyphString, GlyphStringFree> shaped{pango().pango_glyph_string_new()};
  out.glyphs.reserve(static_cast<std::size_t>(chars));  // about a glyph a character
  PangoGlyphString* glyphs = shaped.get();
  const char* base = text.c_str();
  int start = 0;
  const int size = static_cast<int>(text.size());
  while (true) {
    int delimiter = 0;
    int next = 0;
    pango().pango_find_paragraph_boundary(base + start, size - start, &delimiter, &next);
    Paragraph paragraph;
    paragraph.begin = characterAt[static_cast<std::size_t>(start)];
    paragraph.end = characterAt[static_cast<std::size_t>(start + delimiter)];
    clusterStart[static_cast<std::size_t>(paragraph.end)] = 1;
    paragraph.rightToLeft = writtenRightToLeft(base + start, delimiter);
    paragraph.runBegin = static_cast<int>(out.runs.size());
    if (delimiter > 0) {
      GList* items = plainItem(context, weight, base, start, delimiter);
      if (items == nullptr) {
        items = pango().pango_itemize_with_base_dir(
            context, paragraph.rightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR, base, start,
            delimiter, fontAttrs, nullptr);
      }
      const std::unique_ptr<GList, ItemsFree> itemsOwned{items};
      const std::unique_ptr<GList, ListFree> visualOwned{pango().pango_reorder_items(items)};
      GList* visual = visualOwned.get();
      for (GList* i = visual; i != nullptr; i = i->next) {
        auto* item = static_cast<PangoItem*>(i->data);
        PangoFont* font = item->analysis.font;
        if (font == nullptr) continue;
        pango().pango_shape_with_flags(base + item->offset, item->length, base + start, delimiter,
                                       &item->analysis, glyphs, PANGO_SHAPE_NONE);
        Run run;
        run.font = fontIndex(out, font, standIn);
        run.glyphBegin = static_cast<int>(out.glyphs.size());
        for (int g = 0; g < glyphs->num_glyphs; ++g) {
          const PangoGlyphInfo& info = glyphs->glyphs[g];
          addGlyph(info.glyph, item->offset + glyphs->log_clusters[g], info.geometry.width,
                   info.geometry.x_offset, info.geometry.y_offset);
        }
        run.glyphEnd = static_cast<int>(out.glyphs.size());
        out.runs.push_back(run);
      }
    }
    paragraph.runEnd = static_cast<int>(out.runs.size());
    out.paragraphs.push_back(paragraph);
    if (delimiter == next) break;  // no separator: the last paragraph
    start += next;
  }
  return finished(std::move(out), attrs, clusterStart, advance);
}

// `out` with its advances and break flags filled in from the shaping's arrays.
ShapedText finished(ShapedText out, const std::vector<PangoLogAttr>& attrs,
                    const std::vector<char>& clusterStart, const std::vector<double>& advance) {
  const int chars = out.characters();
  const std::string& text = out.text;
  out.x.resize(static_cast<std::size_t>(chars) + 1);
  double pen = 0;
  for (int i = 0; i <= chars; ++i) {
    const auto at = static_cast<std::size_t>(i);
    out.x[at] = pen;
    pen += advance[at];
    if (advance[at] < 0) out.advancing = false;
    unsigned char f = 0;
    if (clusterStart[at] != 0) {
      if (attrs[at].is_line_break) f |= lineBreakBefore;
      if (attrs[at].is_char_break || attrs[at].is_cursor_position) f |= charBreakBefore;
      if (attrs[at].is_cursor_position) f |= cutBefore;
    }
    if (i == chars) f |= lineBreakBefore | charBreakBefore | cutBefore;
    if (i < chars && isBreakSpace(g_utf8_get_char(text.c_str() + out.byteOf[at]))) {
      f |= breakSpace;
    }
    out.flags[at] = f;
  }
  // A long text's shaping may be kept for many more measurements: it keeps no room to grow.
  if (text.size() > keptShapingBytes) {
    out.paragraphs.shrink_to_fit();
    out.runs.shrink_to_fit();
    out.glyphs.shrink_to_fit();
  }
  return out;
}

// ---- Lines: a shaped text broken at a width and cut at a line limit

// One line shown: the characters [begin, end) drawn, `width` ems wide ("…" included).
struct Line {
  const Paragraph* paragraph = nullptr;
  int begin = 0;
  int end = 0;
  double width = 0;
  bool ellipsis = false;  // followed by "…"
};

struct Lines {
  // Every line shown, or only the last when they were not kept (LineDetail::measure).
  std::vector<Line> lines;
  int count = 0;      // lines shown
  double width = 0;   // ems: the widest line
  bool cut = false;
};

// What a caller of breakLines needs of the lines: all of them, to draw them, or their count and
// widths alone, to measure: a long text at a narrow width has a line for every few characters,
// and keeping them all would cost more memory than its shaping.
enum class LineDetail { draw, measure };

// The lines of `shaped` at `width` ems (below 0: unbounded), at most `limit` (0: any), the last
// shown line of a cut text ending in `ellipsisWidth` ems of "…". `stopAtCut` leaves a cut text's
// lines unworked: only `cut` is set.
Lines breakLines(const ShapedText& s, double width, int limit, double ellipsisWidth,
                 bool stopAtCut, LineDetail detail = LineDetail::measure) {
  Lines out;
  const bool bounded = width >= 0;
  const double room = width + fitSlack;
  const auto fits = [&](double ems) { return !bounded || ems <= room; };
  double widestBeforeLast = 0;  // ems: the widest line but the last
  const auto add = [&](const Paragraph& p, int begin, int end, bool softWrapped) {
    const int shownEnd = softWrapped ? s.trimmed(begin, end) : end;
    const Line line{&p, begin, shownEnd, s.span(begin, shownEnd), false};
    if (!out.lines.empty()) widestBeforeLast = std::max(widestBeforeLast, out.lines.back().width);
    if (detail == LineDetail::draw || out.lines.empty()) {
      out.lines.push_back(line);
    } else {
      out.lines.back() = line;
    }
    ++out.count;
  };
  const auto full = [&] { return limit > 0 && out.count >= limit; };

  for (std::size_t pi = 0; pi < s.paragraphs.size(); ++pi) {
    const Paragraph& p = s.paragraphs[pi];
    int start = p.begin;
    do {
      if (full()) {
        out.cut = true;
        break;
      }
      if (!bounded || fits(s.span(start, s.trimmed(start, p.end)))) {
        add(p, start, p.end, false);
        start = p.end;
        break;
      }
      // The furthest break whose line, trailing spaces aside, fits. Where the text only
      // advances, the search ends at the first character past the room that follows no break
      // space, break or not: every later break's line ends at or after it, so is as wide or
      // wider (a word longer than the line is not scanned to its end at every line).
      int fitted = start;
      for (int e = start + 1; e <= p.end; ++e) {
        if (e < p.end && !s.has(e, lineBreakBefore)) {
          if (s.advancing && !s.has(e - 1, breakSpace) && !fits(s.span(start, e))) break;
          continue;
        }
        if (!fits(s.span(start, s.trimmed(start, e)))) break;
        fitted = e;
      }
      if (fitted == start) {
        // The first word is wider than the line: it breaks between characters, keeping at
        // least one cluster on the line.
        int furthest = start;
        for (int e = start + 1; e <= p.end; ++e) {
          if (e < p.end && !s.has(e, charBreakBefore)) continue;
          if (!fits(s.span(start, e))) {
            if (furthest == start) furthest = e;
            break;
          }
          furthest = e;
        }
        fitted = furthest;
      }
      add(p, start, fitted, true);
      start = fitted;
    } while (start < p.end);
    if (out.cut) break;
    if (pi + 1 < s.paragraphs.size() && full()) {
      out.cut = true;
      break;
    }
  }
  if (out.cut && stopAtCut) {
    out.lines.clear();
    out.count = 0;
    return out;
  }
  if (out.cut) {
    // The last shown line takes the rest of its paragraph, as far as fits with the "…".
    Line& last = out.lines.back();
    const int begin = last.begin;
    int best = s.trimmed(begin, last.paragraph->end);
    if (bounded) {
      best = begin;
      for (int c = begin + 1; c <= last.paragraph->end; ++c) {
        if (!s.has(c, cutBefore)) continue;
        const int end = s.trimmed(begin, c);
        if (!fits(s.span(begin, end) + ellipsisWidth)) break;
        best = end;
      }
    }
    last.end = best;
    last.width = s.span(begin, best) + ellipsisWidth;
    last.ellipsis = true;
  }
  if (!out.lines.empty()) out.width = std::max(widestBeforeLast, out.lines.back().width);
  return out;
}

// The text as drawn: `s.text`, or when cut, up to the last line's end and then "…".
std::string drawnText(const ShapedText& s, const Lines& lines) {
  if (!lines.cut || lines.lines.empty()) return s.text;
  const Line& last = lines.lines.back();
  return s.text.substr(0, static_cast<std::size_t>(s.byteOf[static_cast<std::size_t>(last.end)])) +
         ellipsis;
}

double roundUpToPixel(double value, double pixelScale) {
  if (!(pixelScale > 0) || !std::isfinite(pixelScale)) return value;
  // A width already on the pixel grid stays there despite floating-point noise.
  return std::ceil(value * pixelScale - 1e-9) / pixelScale;
}

// ---- The texts a thread has shaped

// The shapings of one thread's latest texts. A shaping is a pure function of the text and weight
// on the thread's context, so a text measured or drawn again, at any size or width, in this
// render or a later one, is broken into lines from here rather than shaped again. Bounded: beyond
// `capacity` the least recently used goes. One thread's alone, like the fonts its runs hold.
class ShapedTexts {
 public:
  static constexpr std::size_t capacity = 128;  // twice the texts the largest widget measures

  // Room for all: a shaping stays where it is until it is dropped.
  ShapedTexts() {
    entries_.reserve(capacity);
    hashes_.reserve(capacity);
  }

  // The shaping of `text` in `weight`, made now when none is kept; valid until the next one is
  // made on this thread.
  const ShapedText& get(std::string_view text, FontWeight weight) {
    const std::size_t hash = hashOf(text, weight);
    if (const auto at = indexOf(hash, text, weight)) {
      entries_[*at].lastUse = ++uses_;
      return entries_[*at].shaped;
    }
    Entry entry{std::string(text), weight, shape(text, weight), ++uses_};
    if (entries_.size() < capacity) {
      hashes_.push_back(hash);
      entries_.push_back(std::move(entry));
      return entries_.back().shaped;
    }
    const auto at = static_cast<std::size_t>(
        std::min_element(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; }) -
        entries_.begin());
    hashes_[at] = hash;
    entries_[at] = std::move(entry);
    return entries_[at].shaped;
  }

  bool contains(std::string_view text, FontWeight weight) const {
    return indexOf(hashOf(text, weight), text, weight).has_value();
  }
  std::size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    hashes_.clear();
  }

 private:
  struct Entry {
    std::string text;  // as given
    FontWeight weight;
    ShapedText shaped;
    std::uint64_t lastUse = 0;  // when it was last made or found; the least goes first
  };

  static std::size_t hashOf(std::string_view text, FontWeight weight) {
    return std::hash<std::string_view>{}(text) ^
           (static_cast<std::size_t>(weight) * 0x9e3779b97f4a7c15u);
  }

  std::optional<std::size_t> indexOf(std::size_t hash, std::string_view text,
                                     FontWeight weight) const {
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
      if (hashes_[i] == hash && entries_[i].weight == weight && entries_[i].text == text) return i;
    }
    return std::nullopt;
  }

  // Entries in no order; `hashes_[i]` is the hash of `entries_[i]`, kept apart so that a lookup
  // scans one dense array.
  std::vector<Entry> entries_;
  std::vector<std::size_t> hashes_;
  std::uint64_t uses_ = 0;
};

ShapedTexts& shapedTexts() {
  threadContexts();  // made first, so the fonts the shapings hold go before their font maps
  thread_local ShapedTexts texts;
  return texts;
}

// A text broken into lines for measuring or drawing.
struct LaidOut {
  const ShapedText* shaped = nullptr;
  const ShapedText* ellipsis = nullptr;  // set when cut
  Lines lines;
  double size = 0;  // points
};

std::optional<LaidOut> layOut(std::string_view text, const Font& font,
                              std::optional<double> proposedWidth, std::optional<int> lineLimit,
                              LineDetail detail, bool stopAtCut = false) {
  if (!(font.size > 0) || text.empty()) return std::nullopt;
  LaidOut out;
  out.size = effectiveSize(font);
  // A width below 0 is 0; one too large to matter, or NaN, is none.
  double width = -1;
  if (proposedWidth) {
    width = std::max(*proposedWidth, 0.0);
    if (!(width < maxLayoutWidth)) width = -1;
  }
  const int limit = std::max(lineLimit.value_or(0), 0);
  ShapedTexts& texts = shapedTexts();
  // The "…" is looked up first: the text's own shaping, made or found after it, then cannot be
  // the one dropped, and the "…" is not dropped for it (it is not the least recently used).
  const ShapedText* dots = limit > 0 && !stopAtCut ? &texts.get(ellipsis, font.weight) : nullptr;
  out.shaped = &texts.get(text, font.weight);
  const double ellipsisWidth = dots != nullptr ? dots->span(0, dots->characters()) : 0;
  out.lines =
      breakLines(*out.shaped, width < 0 ? -1 : width / out.size, limit, ellipsisWidth, stopAtCut,
                 detail);
  if (out.lines.cut) out.ellipsis = dots;
  return out;
}

MeasuredText measured(const LaidOut& laidOut, double pixelScale) {
  MeasuredText m;
  m.lines = laidOut.lines.count;
  if (m.lines == 0) return m;
  m.width = roundUpToPixel(laidOut.lines.width * laidOut.size, pixelScale);
  m.height = m.lines * systemLineHeight * laidOut.size;
  m.truncated = laidOut.lines.cut;
  m.drawn = drawnText(*laidOut.shaped, laidOut.lines);
  return m;
}

double baselineOffset(double size, int line) {
  return systemAscender * size + line * systemLineHeight * size;
}

// Calls `f(font, glyphs, count)` for each stretch of one font on `line`, in visual order, the
// glyphs placed in user space for a line whose start is at `x` and baseline at `baseline`.
// Glyphs Pango has no outline for (missing characters, invisible ones) take their room unshown.
template <class F>
void forEachGlyphRun(const LaidOut& laidOut, const Line& line, double x, double baseline, F f) {
  const double size = laidOut.size;
  std::vector<cairo_glyph_t> placed;
  double pen = x;
  const auto emit = [&](const ShapedText& s, const Run& run,
                        bool (*inLine)(const Line&, const Glyph&)) {
    placed.clear();
    for (const Glyph& g : s.glyphsOf(run)) {
      if (!inLine(line, g)) continue;
      const bool drawable = (g.id & PANGO_GLYPH_UNKNOWN_FLAG) == 0 && g.id != PANGO_GLYPH_EMPTY &&
                            g.id != PANGO_GLYPH_INVALID_INPUT;
      if (drawable) {
        placed.push_back(cairo_glyph_t{g.id, pen + g.dx * size, baseline + g.dy * size});
      }
      pen += g.advance * size;
    }
    const RunFont& font = s.fontOf(run);
    if (!placed.empty() && font.face != nullptr)
      f(font, placed.data(), static_cast<int>(placed.size()));
  };
  const auto inRange = [](const Line& l, const Glyph& g) {
    return g.character >= l.begin && g.character < l.end;
  };
  const auto always = [](const Line&, const Glyph&) { return true; };
  const auto dots = [&] {
    if (!line.ellipsis || laidOut.ellipsis == nullptr) return;
    const ShapedText& dotted = *laidOut.ellipsis;
    for (const Paragraph& p : dotted.paragraphs) {
      for (const Run& run : dotted.runsOf(p)) emit(dotted, run, always);
    }
  };
  const bool dotsFirst = line.paragraph->rightToLeft;
  if (dotsFirst) dots();
  const ShapedText& shaped = *laidOut.shaped;
  for (const Run& run : shaped.runsOf(*line.paragraph)) emit(shaped, run, inRange);
  if (!dotsFirst) dots();
}

// `forEachGlyphRun` over every shown line of `laidOut`, in a box whose top-left corner is (x, y).
template <class F>
void forEachShownRun(const LaidOut& laidOut, double x, double y, F f) {
  int index = 0;
  for (const Line& line : laidOut.lines.lines) {
    forEachGlyphRun(laidOut, line, x, y + baselineOffset(laidOut.size, index++), f);
  }
}

cairo_matrix_t fontMatrix(const RunFont& font, double size) {
  cairo_matrix_t m = font.emMatrix;
  cairo_matrix_scale(&m, size, size);
  return m;
}

}  // namespace

namespace detail {
std::size_t shapedTextCount() { return shapedTexts().size(); }
std::size_t shapedTextCapacity() { return ShapedTexts::capacity; }
bool keepsShapedText(std::string_view text, FontWeight weight) {
  return shapedTexts().contains(text, weight);
}
void forgetShapedTexts() { shapedTexts().clear(); }
bool usePlainItems(bool on) { return std::exchange(plainItemsOn, on); }
bool shapedWithoutPango(std::string_view text, FontWeight weight) {
  try {
    const ShapedText& s = shapedTexts().get(text, weight);
    bool any = false;
    for (const Paragraph& p : s.paragraphs) {
      for (const Run& run : s.runsOf(p)) {
        if (s.fontOf(run).direct == nullptr) return false;
        any = true;
      }
    }
    return any;
  } catch (...) {
    return false;
  }
}
std::optional<std::vector<bool>> plainLineBreaks(std::string_view text) {
  const bool was = std::exchange(plainItemsOn, true);
  std::vector<PangoLogAttr> attrs(
      static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) + 1);
  const bool plain = plainLogAttrs(text, attrs);
  plainItemsOn = was;
  if (!plain) return std::nullopt;
  std::vector<bool> breaks;
  for (std::size_t i = 0; i + 1 < attrs.size(); ++i) breaks.push_back(attrs[i].is_line_break != 0);
  return breaks;
}

namespace {
std::vector<std::string> describeFaces(FcConfig* config) {
  std::vector<std::string> faces;
  if (config == nullptr) return faces;
  const FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
  for (const char* file : detail::interFiles) {
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch ||
          std::string_view(reinterpret_cast<const char*>(path)) != file)
        continue;
      FcChar8* text = FcNameUnparse(fonts->fonts[i]);
      if (text != nullptr) faces.emplace_back(reinterpret_cast<const char*>(text));
      std::free(text);
    }
  }
  FcConfigDestroy(config);
  return faces;
}
}  // namespace

std::vector<std::string> interFacesFromCache() { return describeFaces(interFromCache()); }
std::vector<std::string> interFacesFromFiles() { return describeFaces(interFromFiles()); }
}  // namespace detail

MeasuredText PangoTextMeasurer::measure(std::string_view text, const Font& font,
                                        std::optional<double> maxWidth,
                                        std::optional<int> lineLimit, double pixelScale) const {
  try {
    const auto laidOut = layOut(text, font, maxWidth, lineLimit, LineDetail::measure);
    if (!laidOut) return {};
    return measured(*laidOut, pixelScale);
  } catch (...) {
    return {};
  }
}

std::optional<MeasuredText> PangoTextMeasurer::measureUncut(std::string_view text, const Font& font,
                                                            std::optional<double> maxWidth,
                                                            std::optional<int> lineLimit,
                                                            double pixelScale) const {
  try {
    const auto laidOut = layOut(text, font, maxWidth, lineLimit, LineDetail::measure, true);
    if (!laidOut) return MeasuredText{};
    if (laidOut->lines.cut) return std::nullopt;
    return measured(*laidOut, pixelScale);
  } catch (...) {
    return MeasuredText{};
  }
}

std::optional<double> PangoTextMeasurer::fittingScaleEstimate(std::string_view text,
                                                              const Font& font, double maxWidth,
                                                              int lineLimit) const {
  if (!(maxWidth >= 0) || lineLimit < 1 || !(font.size > 0) || text.empty()) return std::nullopt;
  try {
    const ShapedText& s = shapedTexts().get(text, font.weight);
    const double size = effectiveSize(font);
    const auto fitsIn = [&](double ems) { return !breakLines(s, ems, lineLimit, 0, true).cut; };
    // The narrowest width in ems at which the text keeps to its lines, by bisection: the lines
    // at a width are the lines at any size and that width in points over the size.
    double high = breakLines(s, -1, 0, 0, false).width;  // one line a paragraph
    if (!(high > 0)) return std::nullopt;
    if (!fitsIn(high)) return 0.0;  // more paragraphs than lines
    double low = 0;
    for (int i = 0; i < 40 && high - low > 1e-4; ++i) {
      const double mid = (low + high) / 2;
      if (fitsIn(mid)) {
        high = mid;
      } else {
        low = mid;
      }
    }
    return std::min(maxWidth / (high * size), 1.0);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<InkBox> inkExtents(double x, double y, std::string_view text, const Font& font,
                                 std::optional<double> maxWidth,
                                 std::optional<int> lineLimit) noexcept {
  try {
    const auto laidOut = layOut(text, font, maxWidth, lineLimit, LineDetail::draw);
    if (!laidOut) return std::nullopt;
    std::optional<InkBox> box;
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    const auto add = [&](const InkBox& ink) {
      box = box ? InkBox{std::min(box->left, ink.left), std::min(box->top, ink.top),
                         std::max(box->right, ink.right), std::max(box->bottom, ink.bottom)}
                : ink;
    };
    const double size = laidOut->size;
    forEachShownRun(*laidOut, x, y, [&](const RunFont& run, const cairo_glyph_t* glyphs, int count) {
      if (run.outlines != nullptr) {
        for (int i = 0; i < count; ++i) {
          const cairo_glyph_t& g = glyphs[i];
          if (const auto b = glyphBoxes().box(run.outlines, static_cast<hb_codepoint_t>(g.index))) {
            add(InkBox{g.x + b->left * size, g.y + b->top * size, g.x + b->right * size,
                       g.y + b->bottom * size});
          }
        }
        return;
      }
      const cairo_matrix_t matrix = fontMatrix(run, size);
      cairo_scaled_font_t* scaled =
          cairo_scaled_font_create(run.face, &matrix, &identity, run.options.get());
      cairo_text_extents_t e{};
      cairo_scaled_font_glyph_extents(scaled, glyphs, count, &e);
      cairo_scaled_font_destroy(scaled);
      if (e.width <= 0 || e.height <= 0) return;
      // Extents are relative to the first glyph's origin.
      const double left = glyphs[0].x + e.x_bearing;
      const double top = glyphs[0].y + e.y_bearing;
      add(InkBox{left, top, left + e.width, top + e.height});
    });
    return box;
  } catch (...) {
    return std::nullopt;
  }
}

void drawText(cairo_t* cr, double x, double y, std::string_view text, const Font& font,
              std::optional<double> maxWidth, std::optional<int> lineLimit,
              const Color& color) noexcept {
  if (cr == nullptr || color.isClear()) return;
  try {
    const auto laidOut = layOut(text, font, maxWidth, lineLimit, LineDetail::draw);
    if (!laidOut || laidOut->lines.lines.empty()) return;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.opacity);
    forEachShownRun(*laidOut, x, y, [&](const RunFont& run, const cairo_glyph_t* glyphs, int count) {
      const cairo_matrix_t matrix = fontMatrix(run, laidOut->size);
      cairo_set_font_face(cr, run.face);
      cairo_set_font_matrix(cr, &matrix);
      cairo_set_font_options(cr, run.options.get());
      cairo_show_glyphs(cr, glyphs, count);
    });
    cairo_new_path(cr);
    cairo_restore(cr);
  } catch (...) {
    // Out of memory while laying out: the text is left undrawn.
  }
}

std::vector<std::string> fontsUsed(std::string_view text, const Font& font) {
  std::vector<std::string> fonts;
  try {
    const ShapedText& s = shapedTexts().get(text, font.weight);
    for (const Paragraph& p : s.paragraphs) {
      for (const Run& r : s.runsOf(p)) {
        const RunFont& run = s.fontOf(r);
        std::string name;
        if (run.direct != nullptr) {
          name = run.direct->name;
        } else {
          const FontDescriptionPtr d{pango().pango_font_describe(run.font.get())};
          const char* family = pango().pango_font_description_get_family(d.get());
          name = std::string(family ? family : "?") + " " +
                 std::to_string(
                     static_cast<int>(pango().pango_font_description_get_weight(d.get())));
        }
        if (std::find(fonts.begin(), fonts.end(), name) == fonts.end()) fonts.push_back(name);
      }
    }
  } catch (...) {
  }
  return fonts;
}

}  // namespace platform

// Any program that shapes text links this file, so its sanitizers learn by themselves what to
// overlook in the text libraries.
TAZU_SANITIZER_SUPPRESSIONS()
