// Fonts beyond the stand-in: a character Inter lacks still falls back to another installed font,
// on any thread, while the rest of its text keeps Inter.
#include "platform/drawing/pango_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Font;
using platform::FontWeight;

bool usesInter(const std::vector<std::string>& fonts, const std::string& weight) {
  for (const auto& font : fonts) {
    if (font == "Inter " + weight) return true;
  }
  return false;
}

bool usesAnotherFont(const std::vector<std::string>& fonts) {
  for (const auto& font : fonts) {
    if (font.rfind("Inter ", 0) != 0) return true;
  }
  return false;
}

struct FallbackCase {
  const char* name;
  const char* text;
};

// Hebrew and the snowman are in DejaVu Sans (Debian's fonts-dejavu-core), not in Inter.
const FallbackCase fallbacks[] = {
    {"hebrew", "Hồ sơ שלום"},
    {"symbol", "Lịch ☃ tuần"},
    {"alone", "☃"},
};

TEST(FontFallback, ACharacterInterLacksTakesAnotherFontAndTheRestKeepsInter) {
  for (const auto& c : fallbacks) {
    const auto fonts = platform::fontsUsed(c.text, {13, FontWeight::semibold});
    EXPECT_TRUE(usesAnotherFont(fonts)) << c.name;
    if (std::string{c.name} != "alone") {
      EXPECT_TRUE(usesInter(fonts, "600")) << c.name;
    }
    // And it measures: the fallback glyphs have width.
    const auto measured = platform::PangoTextMeasurer{}.measure(c.text, {13, FontWeight::semibold},
                                                                std::nullopt, std::nullopt, 3);
    EXPECT_GT(measured.width, 0) << c.name;
  }
}

// With fonts-inter installed and no configuration named by fontconfig's variables, Inter is
// loaded from its own files, and the font check needs nothing else.
TEST(FontFallback, InterIsLoadedFromItsOwnFiles) {
  if (std::getenv("FONTCONFIG_FILE") != nullptr || std::getenv("FONTCONFIG_PATH") != nullptr) {
    GTEST_SKIP() << "a fontconfig configuration is named";
  }
  EXPECT_TRUE(platform::standInFontLoaded());
}

TEST(FontFallback, TextsInterHasNeedNoOtherFontOnAnyThread) {
  const auto check = [] {
    for (const FontWeight weight : {FontWeight::regular, FontWeight::semibold, FontWeight::bold}) {
      EXPECT_FALSE(usesAnotherFont(platform::fontsUsed("Quá hạn · Đến hạn 3/2025", {13, weight})));
    }
    EXPECT_TRUE(usesAnotherFont(platform::fontsUsed("שלום", {13, FontWeight::regular})));
  };
  check();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(check);
  for (auto& thread : threads) thread.join();
}

// The stand-in's faces come from fontconfig's cache of Inter's folder when it has one: they must
// be the very patterns querying the files gives, or texts would be matched and drawn otherwise.
TEST(StandInFont, FacesFromTheCacheAreTheFilesOwn) {
  const auto fromFiles = platform::detail::interFacesFromFiles();
  ASSERT_EQ(fromFiles.size(), 3u);
  const auto fromCache = platform::detail::interFacesFromCache();
  if (fromCache.empty()) GTEST_SKIP() << "fontconfig has no cache of Inter's folder here";
  EXPECT_EQ(fromCache, fromFiles);
}

}  // namespace
