// The text library and the stand-in font: Pango's file, then Inter's own files, else Inter looked
// up in the system's fontconfig configuration.
#include "app/modules/font_check.h"

#include <fontconfig/fontconfig.h>

#include "platform/drawing/pango_text.h"

namespace app {

std::optional<std::string> fontProblem() noexcept {
  // Pango is opened only when a text needs it: its absence is told now, not as a missing text.
  if (auto problem = platform::pangoProblem()) return problem;
  // Inter's own files loaded: the system's configuration, which costs a process more than
  // drawing a widget does, need not be read to find it.
  if (platform::standInFontLoaded()) return std::nullopt;
  try {
    if (FcInit() == FcFalse) return "cannot read the font configuration (fontconfig)";
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = nullptr;
    if (pattern != nullptr && objects != nullptr &&
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(standInFontFamily)) == FcTrue) {
      fonts = FcFontList(nullptr, pattern, objects);
    }
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    if (found) return std::nullopt;
    return std::string("the font ") + standInFontFamily +
           " is not installed: install the Debian package " + standInFontPackage +
           " (the widgets are measured and drawn with it)";
  } catch (...) {
    return std::string("cannot check for the font ") + standInFontFamily;
  }
}

}  // namespace app
