// The image formats the renderer writes, by name, MIME type and file extension, and its error.
// Apart from the renderer, and header-only, so that a program can name formats without linking
// Cairo.
//
//   if (auto format = platform::imageFormatForPath("out/calendar.svg")) {
//     std::puts(platform::mimeType(*format).data());  // "image/svg+xml"
//   }
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ImageFormat { png, svg, pdf };

// Why an image could not be made or written.
struct ImageError {
  std::string message;  // one line, e.g. "cannot write out/a.png: Permission denied"
};

// "png", "svg", "pdf".
constexpr std::string_view name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::svg: return "svg";
    case ImageFormat::pdf: return "pdf";
  }
  return "png";
}

// "image/png", "image/svg+xml", "application/pdf".
constexpr std::string_view mimeType(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "image/png";
    case ImageFormat::svg: return "image/svg+xml";
    case ImageFormat::pdf: return "application/pdf";
  }
  return "image/png";
}

// "png", "svg" or "pdf" in any case; none for anything else.
constexpr std::optional<ImageFormat> parseImageFormat(std::string_view text) {
  for (ImageFormat format : {ImageFormat::png, ImageFormat::svg, ImageFormat::pdf}) {
    const std::string_view known = name(format);
    bool same = text.size() == known.size();
    for (std::size_t i = 0; same && i < text.size(); ++i) {
      const char c = text[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == known[i];
    }
    if (same) return format;
  }
  return std::nullopt;
}

// The format a file name's extension names (".png", ".SVG", ".pdf"); none for others.
inline std::optional<ImageFormat> imageFormatForPath(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2) return std::nullopt;
  return parseImageFormat(std::string_view(extension).substr(1));
}

}  // namespace platform
