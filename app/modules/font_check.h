// Whether the font that stands in for the system font is installed, asked of fontconfig, for the
// modules that measure and draw text.
//
// Inter (Debian's fonts-inter) stands in for the system font (platform/drawing/pango_text.h).
// Without it Pango would quietly draw with another family, and every width, line break and
// overflow would change; so a module refuses to start instead, with one line naming the package.
//
//   if (auto problem = app::fontProblem()) fail(*problem);
#pragma once

#include <optional>
#include <string>

namespace app {

// The family looked for, and the Debian package that installs it.
inline constexpr const char* standInFontFamily = "Inter";
inline constexpr const char* standInFontPackage = "fonts-inter";

// Absent when fontconfig lists a font of family Inter; else the line to fail with:
// "the font Inter is not installed: install the Debian package fonts-inter (…)".
std::optional<std::string> fontProblem() noexcept;

}  // namespace app
