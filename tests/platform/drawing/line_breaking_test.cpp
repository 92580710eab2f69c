// How a text breaks into lines: like Pango's own wrapping, the same at every size, and measured,
// probed, inked and drawn alike.
#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/drawing/pango_text.h"
#include "platform/views/layout.h"
#include "platform/views/view.h"

namespace {

using platform::Font;
using platform::FontWeight;
using platform::MeasuredText;

const platform::PangoTextMeasurer measurer;

struct BreakTextCase {
  const char* name;
  const char* text;
};

// Texts whose lines break in different ways: spaces that hang, combining marks, clusters of many
// characters, scripts without spaces or written right to left, hard breaks, long words.
const BreakTextCase texts[] = {
    {"summary", "4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay phải nộp cho phòng tư pháp"},
    {"title", "Báo cáo tình hình giải quyết hồ sơ tháng 3 của Ủy ban nhân dân phường Bến Nghé"},
    {"decomposed",
     "Tie\u0302\u0301ng Vie\u0323\u0302t co\u0301 da\u0302\u0301u thanh "
     "va\u0300 da\u0302\u0301u mu\u0303 tre\u0302n nhie\u0302\u0300u chu\u031B\u0303"},
    {"spaces", "a  b   c    d \t e\u2003f\u00A0g h\u200Bi j k l m n o p q r s t u v w"},
    {"emoji",
     "Họp 👨\u200D👩\u200D👧\u200D👦 gia đình 🇻🇳🇻🇳 lúc 9:00 👍🏽👍🏽 rồi 🎉 đi chơi 🏖️ "
     "nhé"},
    {"cjk", "東京都渋谷区の会議は午後三時から始まります。資料を事前に確認してください。"},
    {"mixed", "Hạn nộp: مرحبا بالعالم (Arabic) שלום עולם và 中文 text 123-456 ở cuối dòng này"},
    {"thai", "ภาษาไทยเป็นภาษาที่ไม่มีการเว้นวรรคระหว่างคำ การตัดคำจึงใช้พจนานุกรม"},
    {"long word", "HS-2025-0163-ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789-abcdefghijklmnop"},
    {"paragraphs",
     "Dòng một khá dài để còn phải gập\nDòng hai\r\nDòng ba cũng dài không kém"
     "\u2029dòng bốn"},
    {"hyphens", "soft\u00ADhyphen\u00ADated words and non\u2011breaking dashes — with em-dash–en"},
    {"numbers", "(12,345.67) 89% $1,000 ngày 31/12/2025 lúc 23:59:59 +07:00 #42 @tazu"},
    {"short", "HS-2025-0142"},
    {"leading spaces", "     bắt đầu bằng khoảng trắng rồi mới đến chữ và nhiều chữ nữa"},
    {"invalid", "đúng\xff\xfe sai \xc3 rồi\0 tiếp tục với một câu khá dài nữa"},
};

std::string textOf(const BreakTextCase& c) {
  // The one text with a NUL keeps it: string literals stop there.
  return std::strcmp(c.name, "invalid") == 0
             ? std::string(c.text, std::strlen(c.text) + 1) + " và hết"
             : std::string(c.text);
}

// Pango's own wrapping of a text at a width: its line count and widest line (a soft wrap's
// trailing spaces left out).
struct PangoLines {
  int lines = 0;
  double width = 0;
};

PangoLines pangoLines(const std::string& text, const Font& font, double width) {
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_context_set_language(context, pango_language_from_string("vi"));
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, "Inter");
  pango_font_description_set_weight(d, font.weight == FontWeight::bold       ? PANGO_WEIGHT_BOLD
                                       : font.weight == FontWeight::semibold ? PANGO_WEIGHT_SEMIBOLD
                                                                             : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  pango_layout_set_text(layout, valid, -1);
  pango_layout_set_width(layout, pango_units_from_double(width));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  PangoLines out;
  out.lines = pango_layout_get_line_count(layout);
  for (int i = 0; i < out.lines; ++i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
    PangoLayoutLine* next = pango_layout_get_line_readonly(layout, i + 1);
    int end = line->start_index + line->length;
    if (next != nullptr && !next->is_paragraph_start) {
      while (end > line->start_index && (valid[end - 1] == ' ' || valid[end - 1] == '\t')) --end;
    }
    int x = 0;
    pango_layout_line_index_to_x(line, end, FALSE, &x);
    if (end == line->start_index + line->length) {
      PangoRectangle logical{};
      pango_layout_line_get_extents(line, nullptr, &logical);
      x = logical.width;
    }
    out.width = std::max(out.width, static_cast<double>(x) / PANGO_SCALE);
  }
  g_free(valid);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(map);
  return out;
}

// Where every word fits the line, lines break where Pango's own wrapping breaks them. Pango
// shapes each line anew, so kerning across a break may move a line's end by a hair.
TEST(LineBreaking, BreaksWherePangoWraps) {
  const char* names[] = {"summary",    "title",   "decomposed",
                         "paragraphs", "numbers", "leading spaces"};
  const Font fonts[] = {{8}, {10, FontWeight::semibold}, {17, FontWeight::bold}};
  for (const BreakTextCase& c : texts) {
    if (std::find_if(std::begin(names), std::end(names), [&](const char* n) {
          return std::strcmp(n, c.name) == 0;
        }) == std::end(names)) {
      continue;
    }
    for (const Font& font : fonts) {
      for (const double width : {60.0, 114.0, 222.0}) {
        const MeasuredText ours = measurer.measure(c.text, font, width, std::nullopt, 0);
        const PangoLines theirs = pangoLines(c.text, font, width);
        EXPECT_EQ(ours.lines, theirs.lines) << c.name << " at " << font.size << " in " << width;
        EXPECT_NEAR(ours.width, theirs.width, 0.1)
            << c.name << " at " << font.size << " in " << width;
      }
    }
  }
}

// Everything one way of laying a text out gives: its measure, the uncut probe, its ink, pixels.
struct Outcome {
  MeasuredText measured;
  std::optional<MeasuredText> uncut;
  std::optional<platform::InkBox> ink;
  std::vector<unsigned char> pixels;
  int stride = 0;
};

constexpr int canvasWidth = 240;  // points
constexpr int canvasHeight = 90;
constexpr double canvasScale = 2;
constexpr double origin = 2;  // where texts are drawn, both ways

Outcome outcome(const std::string& text, const Font& font, std::optional<double> width,
                std::optional<int> limit) {
  Outcome o;
  o.uncut = measurer.measureUncut(text, font, width, limit, 0);
  o.measured = measurer.measure(text, font, width, limit, 0);
  o.ink = platform::inkExtents(origin, origin, text, font, width, limit);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(canvasWidth * canvasScale),
                                 static_cast<int>(canvasHeight * canvasScale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, canvasScale, canvasScale);
  platform::drawText(cr, origin, origin, text, font, width, limit,
                     platform::Color{0.1, 0.2, 0.3, 1});
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  o.stride = cairo_image_surface_get_stride(surface);
  o.pixels.assign(data,
                  data + static_cast<std::size_t>(o.stride) *
                             static_cast<std::size_t>(cairo_image_surface_get_height(surface)));
  cairo_surface_destroy(surface);
  return o;
}

// The box of the drawn pixels, in points; none when nothing is drawn.
std::optional<platform::InkBox> pixelBox(const Outcome& o) {
  std::optional<platform::InkBox> box;
  const int height = static_cast<int>(o.pixels.size()) / o.stride;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < o.stride / 4; ++x) {
      if (o.pixels[static_cast<std::size_t>(y * o.stride + x * 4 + 3)] == 0) continue;
      const platform::InkBox px{x / canvasScale, y / canvasScale, (x + 1) / canvasScale,
                                (y + 1) / canvasScale};
      box = box ? platform::InkBox{std::min(box->left, px.left), std::min(box->top, px.top),
                                   std::max(box->right, px.right), std::max(box->bottom, px.bottom)}
                : px;
    }
  }
  return box;
}

const Font corpusFonts[] = {{8}, {10, FontWeight::semibold}, {17, FontWeight::bold}};
const std::optional<double> corpusWidths[] = {0.0,  1.0,   5.0,   13.0,        30.0,
                                              60.0, 114.0, 222.0, std::nullopt};
const std::optional<int> corpusLimits[] = {1, 2, 3, 5, std::nullopt};

std::string where(const BreakTextCase& c, const Font& font, std::optional<double> width,
                  std::optional<int> limit) {
  return std::string(c.name) + " at " + std::to_string(font.size) + " width " +
         (width ? std::to_string(*width) : "none") + " limit " +
         (limit ? std::to_string(*limit) : "none");
}

// A text keeps its lines, cut and "…" at every size, its width scaled with the size.
TEST(LineBreaking, TheSameLinesAtEverySize) {
  for (const BreakTextCase& c : texts) {
    const std::string text = textOf(c);
    for (const Font& font : corpusFonts) {
      const Font larger{font.size * 2.5, font.weight};
      for (const auto& width : corpusWidths) {
        const std::optional<double> widthLarger =
            width ? std::optional<double>{*width * 2.5} : std::nullopt;
        for (const auto& limit : corpusLimits) {
          const MeasuredText a = measurer.measure(text, font, width, limit, 0);
          const MeasuredText b = measurer.measure(text, larger, widthLarger, limit, 0);
          const std::string at = where(c, font, width, limit);
          EXPECT_EQ(a.lines, b.lines) << at;
          EXPECT_EQ(a.truncated, b.truncated) << at;
          EXPECT_EQ(a.drawn, b.drawn) << at;
          EXPECT_NEAR(a.width * 2.5, b.width, 1e-6 * b.width) << at;
        }
      }
    }
  }
}

// The probe answers the measure or nothing, the limit holds, the cut text is a prefix and "…",
// and the ink box holds the drawn pixels (up to antialiasing) and no more.
TEST(LineBreaking, MeasureProbeInkAndPixelsAgree) {
  int cut = 0;
  int inked = 0;
  for (const BreakTextCase& c : texts) {
    const std::string text = textOf(c);
    for (const Font& font : corpusFonts) {
      for (const auto& width : corpusWidths) {
        for (const auto& limit : corpusLimits) {
          const std::string at = where(c, font, width, limit);
          const Outcome o = outcome(text, font, width, limit);
          const MeasuredText& m = o.measured;
          ASSERT_GT(m.lines, 0) << at;
          if (limit) {
            EXPECT_LE(m.lines, *limit) << at;
          }
          EXPECT_DOUBLE_EQ(m.height, m.lines * platform::systemLineHeight * font.size) << at;
          if (m.truncated) {
            ++cut;
            EXPECT_FALSE(o.uncut) << at;
            ASSERT_GE(m.drawn.size(), 3u) << at;
            EXPECT_EQ(m.drawn.substr(m.drawn.size() - 3), "\u2026") << at;
          } else {
            ASSERT_TRUE(o.uncut) << at;
            EXPECT_EQ(o.uncut->lines, m.lines) << at;
            EXPECT_EQ(o.uncut->width, m.width) << at;
            EXPECT_EQ(o.uncut->drawn, m.drawn) << at;
          }
          const auto pixels = pixelBox(o);
          if (!o.ink) {
            EXPECT_FALSE(pixels) << at;
            continue;
          }
          // Pixels the ink box touches, and a pixel of antialiasing around it, for texts the
          // canvas holds.
          if (o.ink->left < 0 || o.ink->top < 0 || o.ink->right > canvasWidth ||
              o.ink->bottom > canvasHeight) {
            continue;
          }
          ++inked;
          ASSERT_TRUE(pixels) << at;
          const double px = 1 / canvasScale;
          EXPECT_GE(pixels->left, std::floor(o.ink->left * canvasScale) / canvasScale - px) << at;
          EXPECT_GE(pixels->top, std::floor(o.ink->top * canvasScale) / canvasScale - px) << at;
          EXPECT_LE(pixels->right, std::ceil(o.ink->right * canvasScale) / canvasScale + px) << at;
          EXPECT_LE(pixels->bottom, std::ceil(o.ink->bottom * canvasScale) / canvasScale + px)
              << at;
          EXPECT_LE(pixels->left, o.ink->left + px) << at;
          EXPECT_LE(pixels->top, o.ink->top + px) << at;
          EXPECT_GE(pixels->right, o.ink->right - px) << at;
          EXPECT_GE(pixels->bottom, o.ink->bottom - px) << at;
        }
      }
    }
  }
  // The table reaches many cut texts, and many it can check the ink of.
  EXPECT_GT(cut, 300);
  EXPECT_GT(inked, 600);
}
// Every character a paragraph may hold to be given its one item directly, in strings of a few
// dozen, and the texts above: each shapes exactly as Pango's itemization would have it, with the
// same fonts, glyphs and positions, and draws the same pixels. Plain texts (the widgets' texts
// among them) are then shaped and drawn without Pango at all.
TEST(LineBreaking, PlainItemsShapeAsPangosItemization) {
  std::vector<std::string> samples = {"○ Họp khẩn về phòng chống cháy rừng · 14:00",
                                      "✓ Tập huấn dịch vụ công trực tuyến · 100%",
                                      "Tuần 10 · 03/03–09/03",
                                      "+2 việc nữa",
                                      "4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay",
                                      "…",
                                      "12",
                                      "31",
                                      "T2",
                                      "CN",
                                      "Tháng 3/2025",
                                      "Hạn gần nhất",
                                      "quá 3 ngày",
                                      "(12,345.67) 89% — ‘đúng’ “sai” · …",
                                      "0123456789",
                                      "abcdefghijklmnopqrstuvwxyz",
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                      "HS2025x0163",
                                      "7",
                                      "Dòng một\nDòng hai dài hơn nữa",
                                      "\n",
                                      "a\n",
                                      "\n\nHọp · 14:00\n\n",
                                      " a \n b ",
                                      "12\n34%",
                                      "HS-2025\n-0142"};
  const std::pair<gunichar, gunichar> blocks[] = {
      {0x20, 0x7E}, {0xA0, 0x36F}, {0x1E00, 0x1EFF}, {0x2010, 0x2027}, {0x2030, 0x205E}};
  for (const auto& [first, last] : blocks) {
    std::string chunk;
    for (gunichar c = first; c <= last; ++c) {
      char bytes[6];
      chunk.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
      if (chunk.size() >= 48 || c == last) {
        samples.push_back(chunk);
        chunk.clear();
      }
    }
  }
  for (const BreakTextCase& c : texts) samples.push_back(textOf(c));
  for (const std::string& text : samples) {
    for (const FontWeight weight : {FontWeight::regular, FontWeight::semibold, FontWeight::bold}) {
      const Font font{10, weight};
      const auto glyphs = [&](bool plainItems) {
        const bool was = platform::detail::usePlainItems(plainItems);
        platform::detail::forgetShapedTexts();
        std::vector<std::string> fonts = platform::fontsUsed(text, font);
        const MeasuredText m = measurer.measure(text, font, std::nullopt, std::nullopt, 0);
        const auto ink = platform::inkExtents(0, 0, text, font, std::nullopt, std::nullopt);
        // Broken at every opportunity, at a few words' width, and cut there.
        std::vector<std::tuple<int, double, std::string>> broken;
        for (const auto& [width, limit] :
             {std::pair{0.0, std::optional<int>{}}, std::pair{30.0, std::optional<int>{}},
              std::pair{30.0, std::optional<int>{1}}}) {
          const MeasuredText b = measurer.measure(text, font, width, limit, 0);
          broken.emplace_back(b.lines, b.width, b.drawn);
        }
        const std::vector<unsigned char> pixels = outcome(text, font, 100.0, 2).pixels;
        platform::detail::forgetShapedTexts();
        platform::detail::usePlainItems(was);
        return std::tuple{fonts,
                          m.width,
                          ink ? ink->left : 0.0,
                          ink ? ink->right : 0.0,
                          ink ? ink->top : 0.0,
                          ink ? ink->bottom : 0.0,
                          broken,
                          pixels};
      };
      EXPECT_EQ(glyphs(true), glyphs(false)) << text;
    }
  }
}

// The widgets' texts need no Pango: day numbers, weekdays, titles, summaries, plan rows with their
// marks, counts and dates. A text with a character or a break the plain rules do not cover is
// Pango's.
TEST(LineBreaking, TheWidgetsTextsAreShapedWithoutPango) {
  if (!platform::standInFontLoaded()) GTEST_SKIP() << "Inter is not installed";
  for (const char* text :
       {"7", "31", "T2", "CN", "Tháng 3/2025", "Hạn gần nhất", "quá 2 ngày", "HS-2025-0142",
        "Kế hoạch đột xuất", "Tuần 10 · 03/03–09/03", "2/10 · 20%", "+1 việc nữa", "…", "Tazu",
        "4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay",
        "○ Họp khẩn về phòng chống cháy rừng · 14:00",
        "✓ Tiếp đoàn kiểm tra của Sở Tư pháp · 08:30", "Dòng một\nDòng hai", "\n\nba\n"}) {
    for (const FontWeight weight : {FontWeight::regular, FontWeight::semibold, FontWeight::bold}) {
      EXPECT_TRUE(platform::detail::shapedWithoutPango(text, weight)) << text;
    }
  }
  for (const char* text : {"Họp 👍 nhé", "Dòng một\r\nDòng hai", "mở (ngoặc)", "“trích”",
                           "soft\u00ADhyphen", "שלום", "Tie\u0302\u0301ng", "a\u00A0b"}) {
    EXPECT_FALSE(platform::detail::shapedWithoutPango(text, FontWeight::regular)) << text;
  }
}

// What plain letters and digits are broken by without Pango's rules run on them: no line break
// within, a character break and a cursor position before every character.
TEST(LineBreaking, PangoBreaksLettersAndDigitsNowhereWithinButBetweenCharacters) {
  for (const char* text : {"1", "31", "T2", "CN", "0123456789", "HS2025x0163", "abcXYZ"}) {
    const int chars = static_cast<int>(std::strlen(text));
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    pango_get_log_attrs(text, chars, -1, pango_language_from_string("vi"), attrs.data(), chars + 1);
    for (int i = 0; i < chars; ++i) {
      const PangoLogAttr& a = attrs[static_cast<std::size_t>(i)];
      EXPECT_EQ(a.is_line_break, 0u) << text << " at " << i;
      EXPECT_EQ(a.is_char_break, 1u) << text << " at " << i;
      EXPECT_EQ(a.is_cursor_position, 1u) << text << " at " << i;
    }
  }
}

// The rules plain texts are broken by without Pango find Pango's opportunities, and Pango puts a
// character break and a cursor position before every character of them: for the widgets' texts,
// and for many random strings of the characters of every class those rules know.
TEST(LineBreaking, PlainTextsBreakWherePangoBreaksThem) {
  const char* const alphabet[] = {"a", "Đ", "ấ", "x", "7", "0", " ", " ", "+", "$", "%", "-",
                                  "/", ":", ".", ",", "–", "‐", "…", "·", "○", "✓", "#", "(",
                                  "\n"};
  std::vector<std::string> samples = {"Tuần 10 · 03/03–09/03",
                                      "2/10 · 20%",
                                      "+1 việc nữa",
                                      "HS-2025-0142",
                                      "○ Họp khẩn về phòng chống cháy rừng · 14:00",
                                      "✓ Tập huấn dịch vụ công trực tuyến · 100%",
                                      " a",
                                      "a ",
                                      "1.5",
                                      "$1,000.00",
                                      "a.b",
                                      "x:y",
                                      "-1",
                                      "1-",
                                      "1%a",
                                      "Dòng một\nDòng hai",
                                      "\n",
                                      "a\n",
                                      "\na",
                                      "a\n\nb",
                                      "a \nb",
                                      "a\n b",
                                      "12\n34",
                                      "1.\n5",
                                      "$\n1"};
  unsigned state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const unsigned length = 1 + next() % 8;
    for (unsigned k = 0; k < length; ++k) text += alphabet[next() % std::size(alphabet)];
    samples.push_back(text);
  }
  // Every character the rules cover, among letters and digits of the alphabet above.
  std::vector<std::string> all;
  for (gunichar c = 0x20; c < 0x3000; ++c) {
    char bytes[6];
    const std::string one(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
    if (platform::detail::plainLineBreaks(one)) all.push_back(one);
  }
  EXPECT_GT(all.size(), 500u);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const unsigned length = 2 + next() % 5;
    for (unsigned k = 0; k < length; ++k) {
      text += next() % 2 != 0 ? all[next() % all.size()] : alphabet[next() % std::size(alphabet)];
    }
    samples.push_back(text);
  }
  int covered = 0;
  for (const std::string& text : samples) {
    const auto plain = platform::detail::plainLineBreaks(text);
    if (!plain) continue;
    ++covered;
    const auto chars = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1,
                        pango_language_from_string("vi"), attrs.data(), chars + 1);
    std::vector<bool> pango;
    for (int i = 0; i < chars; ++i) {
      const PangoLogAttr& a = attrs[static_cast<std::size_t>(i)];
      pango.push_back(a.is_line_break != 0);
      EXPECT_TRUE(a.is_char_break && a.is_cursor_position) << text << " at " << i;
    }
    EXPECT_EQ(*plain, pango) << "\"" << text << "\"";
  }
  // Most samples are ones the rules cover; those with "(" are not.
  EXPECT_GT(covered, 20000);
  EXPECT_LT(covered, static_cast<int>(samples.size()));
}

// Pango's measurer without its scale estimate: the engine then bisects alone.
struct WithoutEstimate final : platform::TextMeasurer {
  MeasuredText measure(std::string_view text, const Font& font, std::optional<double> maxWidth,
                       std::optional<int> lineLimit, double pixelScale) const override {
    return measurer.measure(text, font, maxWidth, lineLimit, pixelScale);
  }
  std::optional<MeasuredText> measureUncut(std::string_view text, const Font& font,
                                           std::optional<double> maxWidth,
                                           std::optional<int> lineLimit,
                                           double pixelScale) const override {
    return measurer.measureUncut(text, font, maxWidth, lineLimit, pixelScale);
  }
};

struct ShrinkCase {
  const char* text;
  double size;
  double width;
  int lines;
};

TEST(ScaleSearch, FromTheEstimateFindsTheScaleBisectionFinds) {
  const ShrinkCase cases[] = {
      {"4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay", 10, 114, 2},
      {"4 hồ sơ quá hạn · Gần nhất: HS-2025-0163 · hôm nay", 12, 150, 2},
      {"2 hồ sơ sắp đến hạn · Gần nhất: HS-2025-0142 · ngày mai", 10, 140, 2},
      {"Không có hồ sơ nào đến hạn trong tuần này", 10, 100, 2},
      {"Báo cáo tình hình giải quyết hồ sơ tháng 2", 12, 215, 1},
      {"Kế hoạch tuần: rà soát hồ sơ tồn, cập nhật tiến độ, báo cáo lãnh đạo", 11, 105, 3},
      {"HS-2025-0163-HS-2025-0164-HS-2025-0165", 10, 130, 2},  // breaks at hyphens only
  };
  const WithoutEstimate bisecting;
  for (const ShrinkCase& c : cases) {
    const platform::View view = platform::Text(c.text)
                                    .font(c.size, FontWeight::semibold)
                                    .lineLimit(c.lines)
                                    .minimumScaleFactor(0.8);
    const platform::Rect bounds{0, 0, c.width, 200};
    platform::detail::forgetShapedTexts();
    const auto estimated = platform::layout(view, bounds, platform::LayoutContext{measurer, 3});
    platform::detail::forgetShapedTexts();
    const auto bisected = platform::layout(view, bounds, platform::LayoutContext{bisecting, 3});
    EXPECT_EQ(estimated, bisected) << c.text << " at " << c.width;
    EXPECT_LT(bisected.text.scale, 1) << c.text << ": the case should shrink";
  }
}

}  // namespace
