// The stand-in font's fontconfig configuration: Inter's three weights as Debian's fonts-inter
// installs them, and nothing else. Header-only, so that the benchmark's Pango-start floor loads
// the font exactly as the text layer does.
//
// Two ways to the same three patterns:
//   - from fontconfig's cache of Inter's folder (/var/cache/fontconfig, written by fc-cache when
//     the package was installed): the cache is mapped and the three files' descriptions taken
//     from it, where querying each file with FreeType costs a third of what starting the fonts
//     does. Only when the folder has a valid cache there: without one, fontconfig would scan
//     every file of the folder;
//   - queried from each file (FcConfigAppFontAddFile).
// Either returns a configuration whose application fonts are exactly the three files, each once,
// or null; the caller owns it (FcConfigDestroy).
//
//   FcConfig* config = platform::detail::interFromCache();
//   if (config == nullptr) config = platform::detail::interFromFiles();
#pragma once

#include <fontconfig/fontconfig.h>

#include <iterator>
#include <string_view>

namespace platform::detail {

inline constexpr const char* interFolder = "/usr/share/fonts/opentype/inter";
inline constexpr const char* interFiles[] = {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                                             "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
                                             "/usr/share/fonts/opentype/inter/Inter-Bold.otf"};

// Whether the configuration's application fonts are the three files, each once.
inline bool holdsExactlyInter(FcConfig* config) {
  const FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
  if (fonts == nullptr || fonts->nfont != static_cast<int>(std::size(interFiles))) return false;
  for (const char* file : interFiles) {
    int found = 0;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) == FcResultMatch &&
          std::string_view(reinterpret_cast<const char*>(path)) == file)
        ++found;
    }
    if (found != 1) return false;
  }
  return true;
}

inline FcConfig* interFromCache() {
  // The system's cache folder, and a selection that keeps the three files of Inter's folder.
  static constexpr const char* configuration = R"(<?xml version="1.0"?>
<fontconfig>
  <cachedir>/var/cache/fontconfig</cachedir>
  <selectfont>
    <rejectfont><glob>*</glob></rejectfont>
    <acceptfont>
      <glob>/usr/share/fonts/opentype/inter/Inter-Regular.otf</glob>
      <glob>/usr/share/fonts/opentype/inter/Inter-SemiBold.otf</glob>
      <glob>/usr/share/fonts/opentype/inter/Inter-Bold.otf</glob>
    </acceptfont>
  </selectfont>
</fontconfig>)";
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return nullptr;
  const auto* folder = reinterpret_cast<const FcChar8*>(interFolder);
  FcCache* cache = nullptr;
  if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(configuration),
                                     FcFalse)) {
    cache = FcDirCacheLoad(folder, config, nullptr);
  }
  // Added while the cache is held, so that fontconfig reuses the mapping.
  const bool added = cache != nullptr && FcConfigAppFontAddDir(config, folder);
  if (cache != nullptr) FcDirCacheUnload(cache);
  if (!added || !holdsExactlyInter(config)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  return config;
}

inline FcConfig* interFromFiles() {
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return nullptr;
  bool added = true;
  for (const char* file : interFiles) {
    added = added && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file));
  }
  if (!added || !holdsExactlyInter(config)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  return config;
}

}  // namespace platform::detail
