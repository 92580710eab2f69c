// Image format names, MIME types and file extensions.
#include "platform/image_format.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform {

// The lower-case names returned here are also the spellings that parsing compares against, for
// bare names and path extensions alike, so changing one changes what is accepted.
std::string_view name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::svg: return "svg";
    case ImageFormat::pdf: return "pdf";
  }
  return "png";
}

std::string_view mimeType(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "image/png";
    case ImageFormat::svg: return "image/svg+xml";
    case ImageFormat::pdf: return "application/pdf";
  }
  return "image/png";
}

std::optional<ImageFormat> parseImageFormat(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A new enumerator must be added to this list too, or its name never parses.
  for (ImageFormat format : {ImageFormat::png, ImageFormat::svg, ImageFormat::pdf}) {
    if (lower == name(format)) return format;
  }
  return std::nullopt;
}

std::optional<ImageFormat> imageFormatForPath(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  // The extension keeps its dot: "a.SVG" gives ".SVG", while "a" gives "" and "a." gives ".", both
  // refused here.
  if (extension.size() < 2) return std::nullopt;
  return parseImageFormat(std::string_view(extension).substr(1));
}

}  // namespace platform
