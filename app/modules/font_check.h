// Whether the text library and the font that stands in for the system font are installed, for
// the modules that measure and draw text.
//
// Inter (Debian's fonts-inter) stands in for the system font (platform/drawing/pango_text.h).
// Without it Pango would quietly draw with another family, and every width, line break and
// overflow would change; Pango itself is opened only when a text needs it
// (platform/drawing/pango_library.h), so without it such texts would quietly go missing. Either
// way a module refuses to start instead, with one line naming the package.
//
//   if (auto problem = app::fontProblem()) fail(*problem);
#pragma once

#include <optional>
#include <string>

namespace app {

// The family looked for, and the Debian package that installs it.
inline constexpr const char* standInFontFamily = "Inter";
inline constexpr const char* standInFontPackage = "fonts-inter";

// Absent when Pango's library is installed and fontconfig lists a font of family Inter; else the
// line to fail with: "the text library Pango is not installed (…)" or "the font Inter is not
// installed: install the Debian package fonts-inter (…)".
std::optional<std::string> fontProblem() noexcept;

}  // namespace app
