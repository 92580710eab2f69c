// The image formats the renderer writes, by name, MIME type and file extension. Apart from the
// renderer so that a program can name formats without linking Cairo.
//
//   if (auto format = platform::imageFormatForPath("out/calendar.svg")) {
//     std::puts(platform::mimeType(*format).data());  // "image/svg+xml"
//   }
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

enum class ImageFormat { png, svg, pdf };

// "png", "svg", "pdf".
std::string_view name(ImageFormat format);
// "image/png", "image/svg+xml", "application/pdf".
std::string_view mimeType(ImageFormat format);
// "png", "svg" or "pdf" in any case; none for anything else.
std::optional<ImageFormat> parseImageFormat(std::string_view text);
// The format a file name's extension names (".png", ".SVG", ".pdf"); none for others.
std::optional<ImageFormat> imageFormatForPath(const std::filesystem::path& path);

}  // namespace platform
