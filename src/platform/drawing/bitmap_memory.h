// Memory for large bitmaps, mapped at huge-page boundaries: header-only, so that a program that
// draws nothing (the encode-only benchmark floor) can hold its pixels the same way.
//
// A block of `hugePageBytes` or more is mapped on its own, starting at a 2 MiB boundary, and the
// kernel is asked for transparent huge pages there (MADV_HUGEPAGE): its first writes then take
// one page fault per 2 MiB rather than one per 4 KiB, about a third of what a large widget's
// bitmap costs a new process (measured). Only the whole huge pages inside the block can be huge,
// so the memory held is the block's own size, rounded to 4 KiB. Where the kernel has no huge
// pages to give, small pages serve and nothing else changes.
//
//   void* block = platform::detail::mapBitmapBytes(4 << 20);  // null when the map failed
//   platform::detail::unmapBitmapBytes(block, 4 << 20);
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace platform::detail {

inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t smallPageBytes = 4096;

constexpr std::size_t mappedLength(std::size_t bytes) noexcept {
  return (bytes + smallPageBytes - 1) & ~(smallPageBytes - 1);
}

// A block of at least `bytes` (any size; meant for hugePageBytes or more), or null.
inline void* mapBitmapBytes(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() - 2 * hugePageBytes)
    return nullptr;
  const std::size_t length = mappedLength(bytes);
  // Mapped with a huge page's worth to spare, then trimmed to the block from the first boundary.
  const std::size_t spare = length + hugePageBytes;
  void* mapped = ::mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const std::uintptr_t end = aligned + length; end < start + spare)
    ::munmap(reinterpret_cast<void*>(end), start + spare - end);
  void* block = reinterpret_cast<void*>(aligned);
  ::madvise(block, length, MADV_HUGEPAGE);  // advice only: refused, small pages serve
  return block;
}

// Gives back a block mapBitmapBytes(bytes) returned.
inline void unmapBitmapBytes(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::munmap(block, mappedLength(bytes));
}

}  // namespace platform::detail
