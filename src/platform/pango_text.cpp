// Pango layouts of texts in the stand-in font, measured and drawn with the system font's metrics.
#include "platform/pango_text.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform {
namespace {

constexpr const char* standInFamily = "Inter";
constexpr const char* ellipsis = "\u2026";
// Beyond these a Pango unit (1/1024 point) count would overflow an int.
constexpr double maxFontSize = 4096;
constexpr double maxLayoutWidth = 1e6;

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* d) const noexcept { pango_font_description_free(d); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// One thread's Pango objects. Pango objects are not thread-safe, so none is shared.
struct ThreadPango {
  GObjectPtr<PangoFontMap> fontMap;
  GObjectPtr<PangoContext> context;

  ThreadPango() {
    fontMap.reset(pango_cairo_font_map_new());
    context.reset(pango_font_map_create_context(fontMap.get()));
    // Unhinted outlines and unrounded advances: the layout is the same at every scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    pango_context_set_language(context.get(), pango_language_from_string("vi"));
  }
};

constexpr PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

FontDescriptionPtr describe(const Font& font) {
  FontDescriptionPtr d{pango_font_description_new()};
  pango_font_description_set_family(d.get(), standInFamily);
  pango_font_description_set_weight(d.get(), pangoWeight(font.weight));
  pango_font_description_set_absolute_size(d.get(),
                                           std::min(font.size, maxFontSize) * PANGO_SCALE);
  return d;
}

// Loads fontconfig's configuration and font list once for the process, before any thread's
// font map asks for it, so that threads starting together do not each load it.
void loadFontsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    ThreadPango warmUp;
    const FontDescriptionPtr d = describe(Font{});
    GObjectPtr<PangoFont> font{pango_context_load_font(warmUp.context.get(), d.get())};
  });
}

PangoContext* threadContext() {
  loadFontsOnce();
  thread_local ThreadPango pango;
  return pango.context.get();
}

// Text Pango accepts: valid UTF-8 without NUL (either would be cut or complained about).
std::string sanitized(std::string_view text) {
  std::string out;
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    out.assign(text);
  } else {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    out.assign(valid);
    g_free(valid);
  }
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

constexpr double points(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

bool isBreakSpace(gunichar c) {
  return c == ' ' || c == '\t' || (g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR && c != 0xA0);
}

// Byte index in `text` where the run of trailing spaces before `end` starts (`end` if none).
int trimmedEnd(const std::string& text, int start, int end) {
  const char* base = text.c_str();
  const char* p = base + end;
  while (p > base + start) {
    const char* prev = g_utf8_find_prev_char(base + start, p);
    if (prev == nullptr || !isBreakSpace(g_utf8_get_char(prev))) break;
    p = prev;
  }
  return static_cast<int>(p - base);
}

// Width in points of a laid-out line; a soft wrap's trailing spaces are left out.
double lineWidth(PangoLayoutLine* line, const std::string& text, bool softWrapped) {
  PangoRectangle logical{};
  pango_layout_line_get_extents(line, nullptr, &logical);
  if (!softWrapped) return points(logical.width);
  const int end = line->start_index + line->length;
  const int contentEnd = trimmedEnd(text, line->start_index, end);
  if (contentEnd == end) return points(logical.width);
  int x = 0;
  pango_layout_line_index_to_x(line, contentEnd, FALSE, &x);
  return points(std::max(x, 0));
}

// A text laid out: the wrapped body, and when cut, a separate last line ending in "…".
struct TextLayout {
  std::string text;  // sanitized
  GObjectPtr<PangoLayout> body;
  int bodyLines = 0;  // lines of `body` shown
  GObjectPtr<PangoLayout> tail;
  double width = 0;  // points, unrounded
  std::string drawn;
  bool cut = false;  // more lines than the limit: shown cut, with `tail`
  bool complete = true;  // false: stopped at the cut, only `cut` is known

  int lines() const { return bodyLines + (tail ? 1 : 0); }
};

GObjectPtr<PangoLayout> newLayout(PangoContext* context, const PangoFontDescription* font) {
  GObjectPtr<PangoLayout> layout{pango_layout_new(context)};
  pango_layout_set_font_description(layout.get(), font);
  return layout;
}

double singleLineWidth(PangoLayout* layout, const std::string& s) {
  pango_layout_set_text(layout, s.data(), static_cast<int>(s.size()));
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (line == nullptr) return 0;
  PangoRectangle logical{};
  pango_layout_line_get_extents(line, nullptr, &logical);
  return points(logical.width);
}

std::string withEllipsis(const std::string& segment, int cut) {
  const int end = trimmedEnd(segment, 0, cut);
  return segment.substr(0, static_cast<std::size_t>(end)) + ellipsis;
}

// Off in tests that check the shortcuts against the whole work (`detail::useLayoutShortcuts`).
thread_local bool shortcutsOn = true;

// The largest i in [1, n) with `fits(i)`, 0 when none; candidates fit up to the answer and not
// beyond, as widths of longer prefixes do. `guess()`, asked once the first candidate fits, is
// where to look first: about three probes when it is near the answer, a bisection of the rest
// otherwise; beyond the first candidate the search is the same as a bisection's answer.
template <class Fits, class Guess>
std::size_t largestFitting(std::size_t n, Fits fits, Guess guess) {
  if (n <= 1 || !fits(1)) return 0;
  std::size_t lo = 1;  // fits
  std::size_t hi = n;  // the smallest known not to fit, n while none is known
  const std::size_t g = std::clamp<std::size_t>(guess(), 1, n - 1);
  if (g + 1 < n) {
    if (fits(g + 1)) {
      lo = g + 1;
    } else {
      hi = g + 1;
    }
  }
  if (lo < g && g < hi) {
    if (fits(g)) {
      lo = g;
    } else {
      hi = g;
    }
  }
  for (std::size_t step = 2; hi - lo > 1; step *= 2) {
    const std::size_t mid = hi == n ? std::min(lo + step, n - 1) : lo + (hi - lo) / 2;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Where a byte index of the text falls along the body's line `first` continued by the next line
// of its paragraph, in points from the line's start; none beyond them. An estimate of how wide
// the prefix up to it is on one line.
std::optional<double> advanceTo(PangoLayout* body, int first, int index) {
  PangoLayoutLine* line = pango_layout_get_line_readonly(body, first);
  double before = 0;
  for (int i = 0; i < 2 && line != nullptr; ++i) {
    if (index < line->start_index + line->length) {
      int x = 0;
      pango_layout_line_index_to_x(line, index, FALSE, &x);
      return before + points(x);
    }
    PangoRectangle logical{};
    pango_layout_line_get_extents(line, nullptr, &logical);
    before += points(logical.width);
    line = pango_layout_get_line_readonly(body, first + 1);
    if (line != nullptr && line->is_paragraph_start) break;
  }
  return std::nullopt;
}

// The last shown line of a cut text: the longest prefix of its paragraph that fits with "…".
// `maxWidth` below 0 means none. `body` holds the text's lines from `line`, which starts at
// `lastStart`; they tell where to look first.
void cutTail(TextLayout& out, PangoContext* context, const PangoFontDescription* font,
             double maxWidth, int lastStart, PangoLayout* body, int line) {
  const char* start = out.text.c_str() + lastStart;
  int delimiter = 0;
  int next = 0;
  pango_find_paragraph_boundary(start, static_cast<int>(out.text.size()) - lastStart, &delimiter,
                                &next);
  const std::string segment(start, static_cast<std::size_t>(delimiter));

  // Cut points between grapheme clusters, as byte offsets into `segment`.
  std::vector<int> cuts;
  const int chars = static_cast<int>(g_utf8_strlen(segment.c_str(), -1));
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
  pango_get_log_attrs(segment.c_str(), static_cast<int>(segment.size()), -1,
                      pango_context_get_language(context), attrs.data(), chars + 1);
  const char* p = segment.c_str();
  for (int i = 0; i <= chars; ++i) {
    if (attrs[static_cast<std::size_t>(i)].is_cursor_position || i == 0 || i == chars) {
      cuts.push_back(static_cast<int>(p - segment.c_str()));
    }
    if (i < chars) p = g_utf8_next_char(p);
  }

  GObjectPtr<PangoLayout> probe = newLayout(context, font);
  // The probe's width for its latest text: the chosen candidate is often the one last asked.
  std::string probed;
  double probedWidth = 0;
  const auto widthOf = [&](std::string s) {
    if (!probed.empty() && s == probed) return probedWidth;
    probedWidth = singleLineWidth(probe.get(), s);
    probed = std::move(s);
    return probedWidth;
  };
  const auto fits = [&](std::size_t i) {
    return widthOf(withEllipsis(segment, cuts[i])) <= maxWidth;
  };
  std::size_t best = cuts.size() - 1;
  if (maxWidth >= 0 && shortcutsOn) {
    best = largestFitting(cuts.size(), fits, [&] {
      // The last candidate whose prefix, as laid out in the body, leaves room for the "…".
      const double room = maxWidth - widthOf(ellipsis);
      std::size_t guess = 1;
      for (std::size_t i = 1; i < cuts.size(); ++i) {
        const int end = lastStart + trimmedEnd(segment, 0, cuts[i]);
        const std::optional<double> x = advanceTo(body, line, end);
        if (!x || *x > room) break;
        guess = i;
      }
      return guess;
    });
  } else if (maxWidth >= 0) {
    // Largest cut whose prefix and "…" fit; the first (just "…") is taken when none does.
    std::size_t lo = 0;
    std::size_t hi = cuts.size() - 1;
    while (lo < hi) {
      const std::size_t mid = (lo + hi + 1) / 2;
      if (fits(mid)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    best = lo;
  }
  const std::string tailText = withEllipsis(segment, cuts[best]);
  out.width = std::max(out.width, widthOf(tailText));
  out.tail = std::move(probe);
  out.drawn = out.text.substr(0, static_cast<std::size_t>(lastStart)) + tailText;
}

// The byte length of the first `chars` characters of `text`; none when the text is no longer.
std::optional<std::size_t> prefixOf(const std::string& text, double chars) {
  if (!(chars < static_cast<double>(text.size()))) return std::nullopt;
  const char* p = text.c_str();
  const char* end = p + text.size();
  for (auto n = static_cast<long>(chars); n > 0 && p < end; --n) p = g_utf8_next_char(p);
  if (p >= end) return std::nullopt;
  return static_cast<std::size_t>(p - text.c_str());
}

// `stopAtCut`: a text that is cut comes back with only `cut` set, its lines and "…" not worked out.
TextLayout layOut(std::string_view text, const Font& font, std::optional<double> proposedWidth,
                  std::optional<int> lineLimit, bool stopAtCut = false) {
  TextLayout out;
  if (!(font.size > 0) || text.empty()) return out;
  // Plain values from here on: a width below 0 and a limit of 0 mean none.
  double maxWidth = proposedWidth.value_or(-1);
  if (!(maxWidth < maxLayoutWidth)) maxWidth = -1;  // also NaN
  if (proposedWidth && maxWidth < 0 && *proposedWidth < 0) maxWidth = 0;
  const int limit = std::max(lineLimit.value_or(0), 0);

  PangoContext* context = threadContext();
  const FontDescriptionPtr description = describe(font);
  out.text = sanitized(text);
  const auto layOutUpTo = [&](std::size_t bytes) {
    out.body = newLayout(context, description.get());
    pango_layout_set_text(out.body.get(), out.text.data(), static_cast<int>(bytes));
    if (maxWidth >= 0) {
      pango_layout_set_width(out.body.get(), pango_units_from_double(maxWidth));
      pango_layout_set_wrap(out.body.get(), PANGO_WRAP_WORD_CHAR);
    }
    return pango_layout_get_line_count(out.body.get());
  };

  // Wrapped lines depend on the text up to a little past them, and Pango reshapes the rest of a
  // paragraph at every break: a long text at a small width costs the square of its length. Only
  // the first `limit` lines are shown, so a prefix that gives three lines more than that has the
  // same first lines as the whole text, and the text is cut.
  // The first prefix tried holds about `limit` + 3 lines of the narrowest characters (a fifth of
  // the size, and one a line at the least); each one too short is tried again twice as long.
  int total = 0;
  bool cut = false;
  if (shortcutsOn && limit > 0 && maxWidth >= 0) {
    const double narrowest = 0.2 * std::min(font.size, maxFontSize);
    double chars = (limit + 3) * (1 + std::floor(maxWidth / narrowest)) + 1;
    for (auto prefix = prefixOf(out.text, chars); prefix; prefix = prefixOf(out.text, chars)) {
      if (layOutUpTo(*prefix) >= limit + 3) {
        cut = true;
        break;
      }
      chars *= 2;
    }
  }
  if (!cut) {
    total = layOutUpTo(out.text.size());
    cut = limit > 0 && total > limit;
  }
  PangoLayout* body = out.body.get();
  out.cut = cut;
  if (cut && stopAtCut) {
    out.body.reset();
    out.complete = false;
    return out;
  }
  out.bodyLines = cut ? limit - 1 : total;
  for (int i = 0; i < out.bodyLines; ++i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(body, i);
    PangoLayoutLine* next = pango_layout_get_line_readonly(body, i + 1);
    const bool softWrapped = next != nullptr && !next->is_paragraph_start;
    out.width = std::max(out.width, lineWidth(line, out.text, softWrapped));
  }
  if (cut) {
    const int lastStart = pango_layout_get_line_readonly(body, limit - 1)->start_index;
    cutTail(out, context, description.get(), maxWidth, lastStart, body, limit - 1);
  } else {
    out.drawn = out.text;
  }
  return out;
}

double roundUpToPixel(double value, double pixelScale) {
  if (!(pixelScale > 0) || !std::isfinite(pixelScale)) return value;
  // A width already on the pixel grid stays there despite floating-point noise.
  return std::ceil(value * pixelScale - 1e-9) / pixelScale;
}

// The arguments a text was laid out with, as drawing passes them again.
struct LayoutKey {
  std::string text;
  Font font;
  std::optional<double> maxWidth;
  std::optional<int> lineLimit;

  bool matches(std::string_view t, const Font& f, std::optional<double> w,
               std::optional<int> l) const {
    return font == f && maxWidth == w && lineLimit == l && text == t;
  }
};

// The layouts of one thread's latest texts. A layout is a pure function of its arguments on the
// thread's context, so a text measured or drawn again, in this render or a later one, is answered
// from here rather than shaped again, and drawing a text the layout engine has just measured
// takes the lines it shaped. Bounded: beyond `capacity` the least recently used goes. One
// thread's alone, like the context its layouts belong to.
class ShapedTexts {
 public:
  static constexpr std::size_t capacity = 128;  // twice the texts the largest widget measures

  // The layout kept for these arguments, now the most recently used; null when none is.
  const TextLayout* find(std::string_view text, const Font& font, std::optional<double> maxWidth,
                         std::optional<int> lineLimit) {
    const auto at =
        indexOf(hashOf(text, font, maxWidth, lineLimit), text, font, maxWidth, lineLimit);
    if (!at) return nullptr;
    entries_[*at].lastUse = ++uses_;
    return &entries_[*at].layout;
  }

  // Keeps `layout` for these arguments, in place of any kept before; valid until the next keep.
  const TextLayout& keep(std::string_view text, const Font& font, std::optional<double> maxWidth,
                         std::optional<int> lineLimit, TextLayout layout) {
    const std::size_t hash = hashOf(text, font, maxWidth, lineLimit);
    std::optional<std::size_t> at = indexOf(hash, text, font, maxWidth, lineLimit);
    if (!at && entries_.size() >= capacity) {
      at = static_cast<std::size_t>(
          std::min_element(entries_.begin(), entries_.end(),
                           [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; }) -
          entries_.begin());
    }
    Entry entry{LayoutKey{std::string(text), font, maxWidth, lineLimit}, std::move(layout),
                ++uses_};
    if (!at) {
      hashes_.push_back(hash);
      entries_.push_back(std::move(entry));
      return entries_.back().layout;
    }
    hashes_[*at] = hash;
    entries_[*at] = std::move(entry);
    return entries_[*at].layout;
  }

  bool contains(std::string_view text, const Font& font, std::optional<double> maxWidth,
                std::optional<int> lineLimit) const {
    return indexOf(hashOf(text, font, maxWidth, lineLimit), text, font, maxWidth, lineLimit)
        .has_value();
  }

  std::size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    hashes_.clear();
  }

 private:
  struct Entry {
    LayoutKey key;
    TextLayout layout;
    std::uint64_t lastUse = 0;  // when it was last kept or found; the least goes first
  };

  static std::size_t hashOf(std::string_view text, const Font& font,
                            std::optional<double> maxWidth, std::optional<int> lineLimit) {
    std::size_t h = std::hash<std::string_view>{}(text);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2); };
    mix(std::hash<double>{}(font.size));
    mix(static_cast<std::size_t>(font.weight));
    mix(maxWidth ? std::hash<double>{}(*maxWidth) : 1u);
    mix(lineLimit ? std::hash<int>{}(*lineLimit) : 2u);
    return h;
  }

  std::optional<std::size_t> indexOf(std::size_t hash, std::string_view text, const Font& font,
                                     std::optional<double> maxWidth,
                                     std::optional<int> lineLimit) const {
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
      if (hashes_[i] == hash && entries_[i].key.matches(text, font, maxWidth, lineLimit)) return i;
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
  thread_local ShapedTexts texts;
  return texts;
}

MeasuredText measured(const TextLayout& layout, const Font& font, double pixelScale) {
  MeasuredText m;
  m.lines = layout.lines();
  if (m.lines == 0) return m;
  m.width = roundUpToPixel(layout.width, pixelScale);
  m.height = m.lines * systemLineHeight * std::min(font.size, maxFontSize);
  m.truncated = layout.tail != nullptr;
  m.drawn = layout.drawn;
  return m;
}

// Measures through the thread's kept layouts; `stopAtCut` answers none for a cut text.
std::optional<MeasuredText> measureKept(std::string_view text, const Font& font,
                                        std::optional<double> maxWidth,
                                        std::optional<int> lineLimit, double pixelScale,
                                        bool stopAtCut) {
  ShapedTexts& texts = shapedTexts();
  if (const TextLayout* kept = texts.find(text, font, maxWidth, lineLimit)) {
    if (kept->cut && stopAtCut) return std::nullopt;
    if (kept->complete) return measured(*kept, font, pixelScale);
  }
  TextLayout layout = layOut(text, font, maxWidth, lineLimit, stopAtCut);
  const TextLayout& kept = texts.keep(text, font, maxWidth, lineLimit, std::move(layout));
  if (!kept.complete) return std::nullopt;
  return measured(kept, font, pixelScale);
}

}  // namespace

namespace detail {
std::size_t keptLayouts() { return shapedTexts().size(); }
std::size_t keptLayoutCapacity() { return ShapedTexts::capacity; }
bool keepsLayout(std::string_view text, const Font& font, std::optional<double> maxWidth,
                 std::optional<int> lineLimit) {
  return shapedTexts().contains(text, font, maxWidth, lineLimit);
}
void forgetKeptLayouts() { shapedTexts().clear(); }
bool useLayoutShortcuts(bool on) { return std::exchange(shortcutsOn, on); }
}  // namespace detail

MeasuredText PangoTextMeasurer::measure(std::string_view text, const Font& font,
                                        std::optional<double> maxWidth,
                                        std::optional<int> lineLimit, double pixelScale) const {
  return *measureKept(text, font, maxWidth, lineLimit, pixelScale, false);
}

std::optional<MeasuredText> PangoTextMeasurer::measureUncut(std::string_view text,
                                                            const Font& font,
                                                            std::optional<double> maxWidth,
                                                            std::optional<int> lineLimit,
                                                            double pixelScale) const {
  return measureKept(text, font, maxWidth, lineLimit, pixelScale, true);
}

namespace {

// The complete layout of a text, kept or made now; valid until the thread's next keep.
const TextLayout& keptLayout(std::string_view text, const Font& font,
                             std::optional<double> maxWidth, std::optional<int> lineLimit) {
  ShapedTexts& texts = shapedTexts();
  const TextLayout* kept = texts.find(text, font, maxWidth, lineLimit);
  if (kept == nullptr || !kept->complete) {
    kept = &texts.keep(text, font, maxWidth, lineLimit, layOut(text, font, maxWidth, lineLimit));
  }
  return *kept;
}

// The narrowest width at which `layout`'s one line, broken greedily at its line-break
// opportunities and keeping each part's advance along that line, makes at most `lines` lines
// (without trailing spaces); none when it is not one line or is longer than worth the work.
std::optional<double> narrowestWrapWidth(const TextLayout& layout, int lines) {
  constexpr int maxChars = 1024;
  if (layout.cut || layout.tail || layout.bodyLines != 1 || lines < 1) return std::nullopt;
  PangoLayout* body = layout.body.get();
  PangoLayoutLine* line = pango_layout_get_line_readonly(body, 0);
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(body, &count);
  const int chars = count - 1;
  if (line == nullptr || attrs == nullptr || chars < 1 || chars > maxChars) return std::nullopt;

  // The advance at each character boundary, in points from the line's start.
  std::vector<double> x(static_cast<std::size_t>(count));
  const char* text = layout.text.c_str();
  const char* p = text;
  for (int i = 0; i < chars; ++i) {
    int units = 0;
    pango_layout_line_index_to_x(line, static_cast<int>(p - text), FALSE, &units);
    x[static_cast<std::size_t>(i)] = points(units);
    p = g_utf8_next_char(p);
  }
  x[static_cast<std::size_t>(chars)] = layout.width;
  const auto at = [&](int i) { return x[static_cast<std::size_t>(i)]; };
  // A line from boundary `from` to boundary `to`, spaces at its end not counted.
  const auto span = [&](int from, int to) {
    int end = to;
    while (end > from && attrs[end - 1].is_white) --end;
    return std::max(at(end) - at(from), 0.0);
  };
  std::vector<int> breaks;  // boundaries a line may start at
  for (int i = 1; i < chars; ++i) {
    if (attrs[i].is_line_break) breaks.push_back(i);
  }
  breaks.push_back(chars);

  // The lines greedy wrapping at `width` makes; more than `lines` when a word is wider.
  const auto linesAt = [&](double width) {
    int made = 1;
    int start = 0;
    int fitted = 0;  // the furthest boundary that fits on the line from `start`
    for (std::size_t b = 0; b < breaks.size(); ++b) {
      const int end = breaks[b];
      if (span(start, end) <= width) {
        fitted = end;
        continue;
      }
      if (fitted == start || ++made > lines) return lines + 1;
      start = fitted;
      if (span(start, end) > width) return lines + 1;
      fitted = end;
    }
    return made;
  };
  double low = 0;                // too narrow, or unknown
  double high = span(0, chars);  // one line: fits
  if (!(high > 0)) return std::nullopt;
  for (int i = 0; i < 40 && high - low > 1e-3; ++i) {
    const double mid = (low + high) / 2;
    if (linesAt(mid) <= lines) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return high;
}

double baselineOffset(const Font& font, int line) {
  const double size = std::min(font.size, maxFontSize);
  return systemAscender * size + line * systemLineHeight * size;
}

}  // namespace

std::optional<double> PangoTextMeasurer::fittingScaleEstimate(std::string_view text,
                                                              const Font& font, double maxWidth,
                                                              int lineLimit) const {
  if (!(maxWidth >= 0) || lineLimit < 1) return std::nullopt;
  try {
    // The layout the engine has usually just measured: the text unbounded at full size. A text
    // with any width fits no width of 0 at any scale.
    const auto width = narrowestWrapWidth(keptLayout(text, font, std::nullopt, lineLimit),
                                          lineLimit);
    if (!width || !(*width > 0)) return std::nullopt;
    return std::min(maxWidth / *width, 1.0);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<InkBox> inkExtents(double x, double y, std::string_view text, const Font& font,
                                 std::optional<double> maxWidth,
                                 std::optional<int> lineLimit) noexcept {
  try {
    const TextLayout& layout = keptLayout(text, font, maxWidth, lineLimit);
    std::optional<InkBox> box;
    const auto add = [&](PangoLayoutLine* line, int index) {
      PangoRectangle ink{};
      pango_layout_line_get_extents(line, &ink, nullptr);
      if (ink.width <= 0 || ink.height <= 0) return;
      const double left = x + points(ink.x);
      const double top = y + baselineOffset(font, index) + points(ink.y);
      const double right = left + points(ink.width);
      const double bottom = top + points(ink.height);
      if (!box) {
        box = InkBox{left, top, right, bottom};
      } else {
        box = InkBox{std::min(box->left, left), std::min(box->top, top),
                     std::max(box->right, right), std::max(box->bottom, bottom)};
      }
    };
    for (int i = 0; i < layout.bodyLines; ++i) {
      add(pango_layout_get_line_readonly(layout.body.get(), i), i);
    }
    if (layout.tail) add(pango_layout_get_line_readonly(layout.tail.get(), 0), layout.bodyLines);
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
    const TextLayout& layout = keptLayout(text, font, maxWidth, lineLimit);
    if (layout.lines() == 0) return;
    const auto baseline = [&](int line) { return y + baselineOffset(font, line); };
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.opacity);
    for (int i = 0; i < layout.bodyLines; ++i) {
      cairo_move_to(cr, x, baseline(i));
      pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout.body.get(), i));
    }
    if (layout.tail) {
      cairo_move_to(cr, x, baseline(layout.bodyLines));
      pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout.tail.get(), 0));
    }
    cairo_new_path(cr);
    cairo_restore(cr);
  } catch (...) {
    // Out of memory while laying out: the text is left undrawn.
  }
}

std::vector<std::string> fontsUsed(std::string_view text, const Font& font) {
  std::vector<std::string> fonts;
  const TextLayout layout = layOut(text, font, std::nullopt, std::nullopt);
  if (!layout.body) return fonts;
  PangoLayoutIter* iter = pango_layout_get_iter(layout.body.get());
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (run == nullptr || run->item->analysis.font == nullptr) continue;
    const FontDescriptionPtr d{pango_font_describe(run->item->analysis.font)};
    const char* family = pango_font_description_get_family(d.get());
    std::string name = std::string(family ? family : "?") + " " +
                       std::to_string(static_cast<int>(pango_font_description_get_weight(d.get())));
    if (std::find(fonts.begin(), fonts.end(), name) == fonts.end()) fonts.push_back(name);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return fonts;
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
#define TAZU_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAZU_LEAK_CHECKED 1
#endif
#endif
#if defined(TAZU_LEAK_CHECKED)
// fontconfig 2.14 loses a few hundred bytes once while parsing its configuration files
// (FcInitLoadConfigAndFonts, reached through the first font map); nothing of ours can free them.
// Any program that shapes text links this file, so its leak checker learns this by itself. The
// sanitizer runtime looks the hook up by name, so it stays visible in a library built hidden.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return platform::detail::leakSuppressions; }
#endif

#if defined(__SANITIZE_THREAD__)
#define TAZU_RACE_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAZU_RACE_CHECKED 1
#endif
#endif
#if defined(TAZU_RACE_CHECKED)
// The text and graphics libraries are not built for the race checker: it sees their memory
// accesses through its interceptors but not the futexes and atomics that order them (Pango loads
// fontconfig on a thread of its own, "[pango] FcInit"), so it reports races that are not there.
// Accesses made by our own code are still checked.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return platform::detail::raceSuppressions;
}
#endif
