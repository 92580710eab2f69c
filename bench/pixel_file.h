// A drawn bitmap in a file, for the encode-only floor process: a 16-byte header ("TZPX", then
// width, height and stride as native 32-bit words) and the rows as the renderer holds them.
//
//   bench::writePixelFile(path, {w, h, stride}, bitmap.data.data());
//   auto pixels = bench::readPixelFile(path);  // empty when unreadable or malformed
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct PixelFile {
  std::uint32_t width = 0, height = 0, stride = 0;
  std::vector<unsigned char> data;  // stride × height bytes
};

inline constexpr char pixelFileMagic[4] = {'T', 'Z', 'P', 'X'};

struct PixelSize {
  std::uint32_t width, height, stride;
};

// Writes `size.stride × size.height` bytes from `data`.
inline bool writePixelFile(const std::string& path, PixelSize size, const unsigned char* data) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const std::uint32_t header[3] = {size.width, size.height, size.stride};
  const std::size_t bytes = std::size_t{size.stride} * size.height;
  bool ok = std::fwrite(pixelFileMagic, 1, 4, out) == 4 &&
            std::fwrite(header, sizeof header, 1, out) == 1 &&
            std::fwrite(data, 1, bytes, out) == bytes;
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

inline std::optional<PixelFile> readPixelFile(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  char magic[4];
  std::uint32_t header[3];
  PixelFile pixels;
  bool ok = std::fread(magic, 1, 4, in) == 4 && std::memcmp(magic, pixelFileMagic, 4) == 0 &&
            std::fread(header, sizeof header, 1, in) == 1;
  if (ok) {
    pixels.width = header[0];
    pixels.height = header[1];
    pixels.stride = header[2];
    ok = pixels.width > 0 && pixels.height > 0 && pixels.stride >= 4 * pixels.width &&
         pixels.height <= (std::uint32_t{1} << 31) / pixels.stride;
  }
  if (ok) {
    pixels.data.resize(std::size_t{pixels.stride} * pixels.height);
    ok = std::fread(pixels.data.data(), 1, pixels.data.size(), in) == pixels.data.size();
  }
  std::fclose(in);
  if (!ok) return std::nullopt;
  return pixels;
}

}  // namespace bench
