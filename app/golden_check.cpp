// Verdicts on golden images, their summaries and the HTML report of `verify`.
#include "app/golden_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/command.h"
#include "platform/foundation/html_text.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::base64;
using platform::escapeHtml;

// Accepts the text only when the whole of it is one finite number. from_chars skips no leading
// spaces and takes no "+", so " 1" and "+1" give none.
std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check turns away trailing text such as "0.5x", and isfinite turns away "inf" and
  // "nan", which from_chars reads as valid doubles.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A length in points: "6", "12.5", "0.3".
std::string pointsText(double points) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", points);
  std::string s = text;
  // Drops a zero decimal after rounding: 6.04 prints as "6.0" and becomes "6", while 12.5 stays
  // "12.5".
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// Takes a fraction, not a percentage: 0.0023 gives "0.23 %".
std::string percentText(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", fraction * 100);
  return text;
}

std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// A regular file's bytes; none when it cannot be read.
std::optional<std::string> fileBytes(const fs::path& path) {
  std::error_code error;
  // The error_code overload reports a missing path as false instead of throwing. The check also
  // keeps out directories, which a stream may open on some systems.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. An empty file gives an empty string, not none; pngSize then rejects it.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

// A PNG's width and height from its header; none for anything else.
std::optional<std::pair<int, int>> pngSize(std::string_view bytes) {
  // 24 bytes cover what is read below: the 8-byte signature, the first chunk's length and type,
  // then width at offset 16 and height at 20.
  if (bytes.size() < 24 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n" ||
      bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  // PNG integers are big-endian. The cast to unsigned char stops bytes from 0x80 up from being
  // sign-extended into the higher bits.
  const auto word = [&](std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    return n;
  };
  // Masking the top bit keeps both values non-negative as int, whatever the header holds.
  return std::pair{static_cast<int>(word(16) & 0x7FFFFFFF),
                   static_cast<int>(word(20) & 0x7FFFFFFF)};
}

// One image of the report: embedded at its size in points, or a note where there is none.
std::string figure(const std::optional<std::string>& png, std::string_view caption,
                   std::string_view missing, double pixelScale) {
  std::string html = "<figure>";
  // Bytes that are not a PNG are treated like an absent file, so the note takes the image's place
  // in both cases.
  const auto size = png ? pngSize(*png) : std::nullopt;
  if (size) {
    // Pixels divided by the scale give the shown size: 1014 pixels at scale 3 are 338 wide.
    html += "<img src=\"data:image/png;base64," + base64(*png) + "\" width=\"" +
            std::to_string(static_cast<int>(std::lround(size->first / pixelScale))) +
            "\" height=\"" +
            std::to_string(static_cast<int>(std::lround(size->second / pixelScale))) + "\" alt=\"" +
            escapeHtml(caption) + "\">";
  } else {
    html += "<div class=\"none\">" + escapeHtml(missing) + "</div>";
  }
  return html + "<figcaption>" + escapeHtml(caption) + "</figcaption></figure>";
}

}  // namespace

// Splits at the first comma and checks both halves before building the result: "8,0.05%" gives
// channel 8 and fraction 0.0005. A second comma ends up in the fraction's text, where number()
// rejects it.
platform::PixelTolerance parseToleranceOption(std::string_view text) {
  // Builds the failure without throwing it, so that each check below throws the same message.
  const auto bad = [&] {
    return Failure(exitUsage,
                   "not a tolerance: " + std::string(text) +
                       " (C,F: channel levels 0 to 255, and a fraction of pixels from 0 to 1 or a"
                       " percentage, for example 8,0.05%)");
  };
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) throw bad();
  const std::string_view channelText = text.substr(0, comma);
  std::string_view fractionText = text.substr(comma + 1);
  // The sign has to come off before parsing, since number() accepts no trailing characters. "8,%"
  // leaves an empty text, which it also refuses.
  const bool percent = fractionText.ends_with('%');
  if (percent) fractionText.remove_suffix(1);
  int channel = -1;
  const auto [end, error] =
      std::from_chars(channelText.data(), channelText.data() + channelText.size(), channel);
  const auto fraction = number(fractionText);
  // A value too large for int comes back as an error, and "8x" leaves `end` short of the text's
  // end. "-1" does parse, so the range is checked too.
  if (channelText.empty() || error != std::errc() ||
      end != channelText.data() + channelText.size() || channel < 0 || channel > 255 || !fraction) {
    throw bad();
  }
  // The range is checked after the division: "100%" becomes 1 and passes, while a bare "100" is
  // refused.
  const double value = percent ? *fraction / 100 : *fraction;
  if (value < 0 || value > 1) throw bad();
  return {channel, value};
}

std::string toleranceText(const platform::PixelTolerance& tolerance) {
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, "%g %%", tolerance.fraction * 100);  // "0.05 %"
  return std::to_string(tolerance.channel) + " levels, " + fraction + " of pixels";
}

std::string_view name(Verdict verdict) {
  switch (verdict) {
    case Verdict::match: return "match";
    case Verdict::differs: return "differs";
    case Verdict::missing: return "missing";
    case Verdict::extra: return "extra";
    case Verdict::overflows: return "overflows";
    case Verdict::updated: return "updated";
    case Verdict::added: return "added";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new verdict has no word here.
  return "differs";
}

// Builds the text from up to three clauses: size, pixels and overflow. Each later clause adds its
// own separator only when something precedes it, so any of them can stand first.
std::string differenceText(const ImageCheck& check) {
  std::string text;
  if (check.verdict == Verdict::missing) text = "no golden of this name";
  if (check.verdict == Verdict::extra) text = "a golden this run does not draw";
  // This depends on the comparison, not on the verdict: an updated image that carries a failed
  // comparison also says how it differed.
  if (const auto& c = check.comparison; c && !c->matches()) {
    if (c->goldenError) {
      text = "the golden cannot be read: " + *c->goldenError;
    } else {
      if (!c->sameSize()) {
        text = "the image is " + sizeText(c->width, c->height) + " pixels, the golden " +
               sizeText(c->goldenWidth, c->goldenHeight);
      }
      if (c->differing > 0) {
        // True when the sizes differ, in which case the counts cover only the area both images
        // have.
        const bool overlap = !c->sameSize();
        // The area is the smaller width times the smaller height: 474x480 against 474x474 gives
        // 224676 pixels, of which 512 are 0.23 %. Converting before multiplying avoids int
        // overflow.
        const double pixels = static_cast<double>(std::min(c->width, c->goldenWidth)) *
                              static_cast<double>(std::min(c->height, c->goldenHeight));
        text += (text.empty() ? "" : "; where both have pixels, ") + std::to_string(c->differing) +
                " of " + std::to_string(static_cast<long long>(pixels)) + " pixels (" +
                percentText(static_cast<double>(c->differing) / pixels) + ") differ by up to " +
                std::to_string(c->largest) + " levels, within x " + std::to_string(c->box.left) +
                "–" + std::to_string(c->box.right - 1) + ", y " + std::to_string(c->box.top) + "–" +
                std::to_string(c->box.bottom - 1);
        if (c->patched > 0)
          text += ", " + std::to_string(c->patched) + " inside solid 3 × 3 patches";
        // The allowance is given only for images of equal size.
        if (!overlap) text += " (" + std::to_string(c->allowed) + " allowed, none in patches)";
      }
    }
  }
  // Overflow is added only where it bears on the verdict: alone for `overflows`, after the pixel
  // clause for `differs`. A missing golden's line does not mention it.
  if (check.overflowFails && check.overflow &&
      (check.verdict == Verdict::overflows || check.verdict == Verdict::differs)) {
    text += (text.empty() ? "" : "; ") + std::string("content overflows by ") +
            pointsText(check.overflow->width) + " × " + pointsText(check.overflow->height) +
            " points (width × height)";
  }
  return text;
}

std::string verdictLine(const ImageCheck& check) {
  std::string line(name(check.verdict));
  // The longest word, "overflows", has 9 letters, so 10 columns leave at least one space before
  // the name. A word of 10 or more would touch the name or be cut.
  line.resize(10, ' ');
  line += check.name;
  if (const std::string what = differenceText(check); !what.empty()) line += ": " + what;
  return line;
}

// Only a lowercase ".png" is removed: "a.png" and "a" both give "a.actual.png". reportHtml looks
// the rendering up by this name, so whatever saves it must use the same one.
std::string actualFileName(std::string_view name) {
  std::string stem(name.ends_with(".png") ? name.substr(0, name.size() - 4) : name);
  return stem + ".actual.png";
}

std::string differenceFileName(std::string_view name) {
  std::string stem(name.ends_with(".png") ? name.substr(0, name.size() - 4) : name);
  return stem + ".diff.png";
}

// Failing images get their sections in the order of `checks`, and the others are gathered for one
// list at the end. Names, captions and context texts pass through escapeHtml before they enter the
// markup.
std::string reportHtml(const ReportContext& context, const std::vector<ImageCheck>& checks) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      escapeHtml(context.title) +
      "</title>\n<style>\n"
      "body{margin:32px;font-family:Inter,system-ui,sans-serif;color:#1c1c1e;background:#fff}\n"
      "h1{font-size:26px;margin:0 0 4px}\n.subtitle{color:#6c6c70;font-size:13px;margin:0 0 24px}\n"
      "h2{font-size:15px;margin:32px 0 2px;font-family:ui-monospace,monospace}\n"
      ".what{color:#6c6c70;font-size:13px;margin:0 0 10px}\n"
      ".verdict{display:inline-block;border-radius:4px;padding:0 6px;margin-right:8px;color:#fff;"
      "background:#d70015;font-family:Inter,system-ui,sans-serif}\n"
      ".row{display:flex;gap:20px;align-items:flex-start;flex-wrap:wrap}\n"
      "figure{margin:0}\n"
      "figure img{display:block;background:repeating-conic-gradient(#e5e5ea 0 25%,#fff 0 50%) 0 "
      "0/16px 16px;"
      "outline:1px solid #d1d1d6}\n"
      ".none{width:160px;height:80px;display:flex;align-items:center;justify-content:center;"
      "color:#6c6c70;font-size:12px;outline:1px dashed #aeaeb2}\n"
      "figcaption{font-size:11px;color:#6c6c70;margin-top:6px}\n"
      "ul{font-family:ui-monospace,monospace;font-size:12px;color:#6c6c70}\n"
      "</style>\n</head>\n<body>\n<h1>" +
      escapeHtml(context.title) + "</h1>\n<p class=\"subtitle\">" + escapeHtml(context.subtitle) +
      "</p>\n";
  // Points into `checks`, which outlives this call, so no check is copied.
  std::vector<const ImageCheck*> matching;
  for (const ImageCheck& check : checks) {
    // fails() decides, so `updated` and `added` images go to the closing list along with `match`.
    if (!fails(check.verdict)) {
      matching.push_back(&check);
      continue;
    }
    // An extra golden has no rendering in this run, so its section shows the golden alone.
    const bool drawn = check.verdict != Verdict::extra;
    // A difference image is looked for only when the golden could be read and the verdict is
    // `differs`; an `overflows` section has none.
    const bool compared =
        check.comparison && !check.comparison->goldenError && check.verdict == Verdict::differs;
    html += "<section>\n<h2><span class=\"verdict\">" + std::string(name(check.verdict)) +
            "</span>" + escapeHtml(check.name) + "</h2>\n<p class=\"what\">" +
            escapeHtml(differenceText(check)) + "</p>\n<div class=\"row\">";
    // A missing golden is not looked up at all, which lets the note below tell "no golden" from a
    // file that is there but "not readable".
    const auto golden =
        check.verdict == Verdict::missing ? std::nullopt : fileBytes(context.goldens / check.name);
    html += figure(golden, "expected: the golden",
                   check.verdict == Verdict::missing ? "no golden" : "not readable",
                   context.pixelScale);
    if (drawn) {
      // An overflowing image that matches is its golden: there is nothing else to show.
      const auto actual = check.verdict == Verdict::overflows
                              ? golden
                              : fileBytes(context.folder / actualFileName(check.name));
      html += figure(actual, "actual: this run", "not drawn", context.pixelScale);
    }
    if (compared) {
      html += figure(
          fileBytes(context.folder / differenceFileName(check.name)),
          "difference: red beyond the tolerance, yellow within it, magenta outside one image",
          "no difference image", context.pixelScale);
    }
    html += "</div>\n</section>\n";
  }
  if (!matching.empty()) {
    html += "<h2>" + std::to_string(matching.size()) + " matching</h2>\n<ul>\n";
    for (const ImageCheck* check : matching) html += "<li>" + escapeHtml(check->name) + "</li>\n";
    html += "</ul>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace app
