// The stand-in font: its own files, else looked up in the system's fontconfig configuration.
#include "app/modules/font_check.h"

#include <fontconfig/fontconfig.h>

#include "platform/drawing/pango_text.h"

namespace app {

std::optional<std::string> fontProblem() noexcept {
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
