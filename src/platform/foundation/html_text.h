// Text for the self-contained HTML pages the tools write (the gallery sheet, `verify`'s report):
// markup escaped, and bytes as base64 for data URIs.
//
//   const std::string img = "<img alt=\"" + platform::escapeHtml(caption) +
//                           "\" src=\"data:image/png;base64," + platform::base64(png) + "\">";
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with &, <, > and " written as entities, for element text and double-quoted attribute
// values; every other byte as it is.
//
//   platform::escapeHtml("a < \"b\"")  // "a &lt; &quot;b&quot;"
std::string escapeHtml(std::string_view text);

// `bytes` in RFC 4648 base64, with padding.
//
//   platform::base64("PNG")  // "UE5H"
std::string base64(std::string_view bytes);

}  // namespace platform
