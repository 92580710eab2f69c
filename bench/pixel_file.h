// A drawn bitmap in a file, for the encode-only floor process: a 16-byte header ("TZPX", then
// width, height and stride as native 32-bit words) and the rows as the renderer holds them.
//
//   bench::writePixelFile(path, {w, h, stride}, bitmap.data.data());
//   bench::PixelFile pixels;
//   if (bench::readPixelFile(path, pixels)) encode(pixels);  // false: unreadable or malformed
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/drawing/bitmap_memory.h"

namespace bench {

// Bytes held as the renderer holds a bitmap's (mapped at huge-page boundaries from 2 MiB,
// platform/drawing/bitmap_memory.h), kept from one file to the next, never zeroed.
class PixelBytes {
 public:
  PixelBytes() = default;
  PixelBytes(const PixelBytes&) = delete;
  PixelBytes& operator=(const PixelBytes&) = delete;
  ~PixelBytes() { release(); }
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // `size` bytes, their values unset; false when they cannot be had.
  bool resize(std::size_t size) {
    if (size > capacity_) {
      release();  // an earlier file's bytes are not wanted
      void* block = size >= platform::detail::hugePageBytes
                        ? platform::detail::mapBitmapBytes(size)
                        : ::operator new(size, std::nothrow);
      if (block == nullptr) return false;
      data_ = static_cast<unsigned char*>(block);
      capacity_ = size;
    }
    size_ = size;
    return true;
  }

 private:
  void release() {
    if (capacity_ >= platform::detail::hugePageBytes)
      platform::detail::unmapBitmapBytes(data_, capacity_);
    else
      ::operator delete(data_);
    data_ = nullptr;
    capacity_ = size_ = 0;
  }
  unsigned char* data_ = nullptr;
  std::size_t capacity_ = 0, size_ = 0;
};

struct PixelFile {
  std::uint32_t width = 0, height = 0, stride = 0;
  PixelBytes data;  // stride × height bytes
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

// Reads the file into `pixels`, reusing its bytes; false when unreadable or malformed.
// `beforeBytes(pixels)` is called once the bytes are had at the file's size, before they are
// read: the floor that draws texts draws them into that memory there, as the renderer draws
// into its bitmap.
template <typename BeforeBytes>
bool readPixelFile(const std::string& path, PixelFile& pixels, BeforeBytes&& beforeBytes) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  char magic[4];
  std::uint32_t header[3];
  bool ok = std::fread(magic, 1, 4, in) == 4 && std::memcmp(magic, pixelFileMagic, 4) == 0 &&
            std::fread(header, sizeof header, 1, in) == 1;
  if (ok) {
    pixels.width = header[0];
    pixels.height = header[1];
    pixels.stride = header[2];
    ok = pixels.width > 0 && pixels.height > 0 && pixels.stride >= 4 * pixels.width &&
         pixels.height <= (std::uint32_t{1} << 31) / pixels.stride;
  }
  ok = ok && pixels.data.resize(std::size_t{pixels.stride} * pixels.height);
  if (ok) beforeBytes(pixels);
  ok = ok && std::fread(pixels.data.data(), 1, pixels.data.size(), in) == pixels.data.size();
  std::fclose(in);
  return ok;
}

inline bool readPixelFile(const std::string& path, PixelFile& pixels) {
  return readPixelFile(path, pixels, [](PixelFile&) {});
}

}  // namespace bench
