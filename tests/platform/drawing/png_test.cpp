// The PNG encoder: every setting gives back the exact pixels, padded rows included; files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "platform/drawing/render.h"
#include "support/golden_image.h"

namespace {

using platform::Bitmap;
using platform::detail::PngFilter;
using platform::detail::PngSettings;

// Premultiplied pixels of every kind the encoder treats apart: opaque, fully transparent, and
// translucent at many alphas (colours up to the alpha, as premultiplied colours are), in rows
// padded past their pixels with bytes that must not show.
Bitmap mixedBitmap() {
  Bitmap b;
  b.width = 67;
  b.height = 23;
  b.stride = b.width * 4 + 12;
  b.data.assign(static_cast<std::size_t>(b.stride) * static_cast<std::size_t>(b.height), 0xEE);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const std::uint32_t a = y < 8    ? 255u
                              : y < 10 ? 0u
                                       : static_cast<std::uint32_t>(x * 37 + y * 11) % 256;
      const auto channel = [&](std::uint32_t seed) {
        return a == 0 ? 0 : (seed * 2654435761u >> 7) % (a + 1);
      };
      const std::uint32_t px = a << 24 | channel(static_cast<std::uint32_t>(x + 1)) << 16 |
                               channel(static_cast<std::uint32_t>(y * 97 + x)) << 8 |
                               channel(static_cast<std::uint32_t>(x * y + 5));
      std::memcpy(b.data.data() + static_cast<std::size_t>(y * b.stride + x * 4), &px, sizeof px);
    }
  }
  return b;
}

using golden::firstDifference;

struct SettingsCase {
  const char* name;
  PngSettings settings;
};

TEST(Png, EverySettingDecodesToTheSamePixels) {
  const Bitmap original = mixedBitmap();
  const auto path =
      std::filesystem::temp_directory_path() / ("tazu-png-" + std::to_string(::getpid()) + ".png");
  const SettingsCase cases[] = {
      {"default", PngSettings{}},
      {"stored", {0, PngFilter::none, false}},
      {"sub", {2, PngFilter::sub, false}},
      {"up", {3, PngFilter::up, false}},
      {"paeth", {1, PngFilter::paeth, false}},
      {"adaptive, level 9", {9, PngFilter::adaptive, false}},
      {"runs only", {1, PngFilter::up, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = platform::detail::encodePng(original, c.settings);
    ASSERT_TRUE(std::holds_alternative<std::string>(png))
        << std::get<platform::ImageError>(png).message;
    {
      std::ofstream out(path, std::ios::binary);
      out << std::get<std::string>(png);
    }
    // Cairo's reader premultiplies again; a colour unpremultiplied to the nearest level comes
    // back exactly.
    const auto decoded = golden::readPng(path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(firstDifference(original, *decoded), "");
  }
  std::filesystem::remove(path);
}

TEST(Png, DefaultSettingsAreTheEncodersAndRejectNonBitmaps) {
  const Bitmap original = mixedBitmap();
  EXPECT_EQ(std::get<std::string>(platform::encodePng(original)),
            std::get<std::string>(platform::detail::encodePng(original, PngSettings{})));

  Bitmap shortData = original;
  shortData.data.resize(shortData.data.size() - 1);
  Bitmap narrowStride = original;
  narrowStride.stride = original.width * 4 - 4;
  for (const Bitmap* bad : {&shortData, &narrowStride}) {
    EXPECT_TRUE(std::holds_alternative<platform::ImageError>(platform::encodePng(*bad)));
  }
}

TEST(Png, AFileThatCannotBeWrittenIsAnError) {
  platform::LayoutNode root;
  root.frame = {0, 0, 20, 20};
  // /dev/full takes the file open but fails every write.
  if (std::filesystem::exists("/dev/full")) {
    const auto failed =
        platform::writeImage(root, {20, 20}, platform::ImageFormat::png, "/dev/full");
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->message.find("cannot write /dev/full"), std::string::npos) << failed->message;
  }
}

}  // namespace
