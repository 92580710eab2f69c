// The texts a drawn widget image shows, in a file beside its pixel file, for the floor process
// that shapes and draws them: one text a line, "WEIGHT\tSIZE\tX\tY\tTEXT", the weight as
// `platform::name(FontWeight)` spells it ("regular", "semibold", "bold"), the size the drawn
// font size and X, Y the top left of the text's frame, all in pixels of the image.
//
//   bench::writeShownTexts(bench::shownTextsPath(pixelFile).string(), texts);
//   std::vector<bench::ShownText> texts;
//   if (bench::readShownTexts(path, texts)) draw(texts);  // false: unreadable or malformed
#pragma once

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace bench {

struct ShownText {
  std::string weight;   // "regular", "semibold" or "bold"
  double size = 0;      // pixels
  double x = 0, y = 0;  // pixels, the frame's top left
  std::string text;     // as drawn, on one line: line breaks are written as spaces
};

// The texts file beside a pixel file: NAME.texts for NAME.pixels.
inline std::filesystem::path shownTextsPath(std::filesystem::path pixels) {
  return pixels.replace_extension(".texts");
}

inline bool writeShownTexts(const std::string& path, const std::vector<ShownText>& texts) {
  std::ofstream out(path, std::ios::binary);
  for (const ShownText& t : texts) {
    std::string line = t.text;
    for (char& c : line) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    out << t.weight << '\t' << t.size << '\t' << t.x << '\t' << t.y << '\t' << line << '\n';
  }
  out.close();
  return static_cast<bool>(out);
}

namespace detail {
// The next tab-separated field of `line` from `at`, `at` moved past its tab.
inline std::string_view field(std::string_view line, std::size_t& at) {
  const std::size_t end = std::min(line.find('\t', at), line.size());
  const std::string_view f = line.substr(at, end - at);
  at = end + 1;
  return f;
}
inline bool number(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}
}  // namespace detail

inline bool readShownTexts(const std::string& path, std::vector<ShownText>& texts) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  texts.clear();
  for (std::string line; std::getline(in, line);) {
    ShownText t;
    std::size_t at = 0;
    t.weight = detail::field(line, at);
    if (!detail::number(detail::field(line, at), t.size) ||
        !detail::number(detail::field(line, at), t.x) ||
        !detail::number(detail::field(line, at), t.y) || at > line.size()) {
      return false;
    }
    t.text = line.substr(at);
    texts.push_back(std::move(t));
  }
  return in.eof();
}

}  // namespace bench
