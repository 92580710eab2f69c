// Where a decoded snapshot lives: the blocks of one arena hold its strings and its lists of
// records, and a list of records is a std::vector with an allocator that takes from them.
//
//   tazu::RecordVector<tazu::WidgetUpcoming> list;  // a std::vector, as any other
//   list.push_back(item);                           // outside a decode: memory from operator new
//
// A decode copies every string of its records into the arena (`detail::RecordArena`), strings
// side by side from a block's start, and, while its `detail::ArenaScope` is open on the thread,
// every list of records the thread allocates comes from the same blocks, from their end down.
// Each block counts the strings and lists in it and is given back when the last of them goes,
// whoever drops it on whichever thread: parts of a snapshot may outlive the rest, and lists copy,
// move and grow like any vector (memory taken outside a decode comes from operator new).
//
// A decode's strings are mostly not copied at all: the arena adopts the block the JSON reader
// wrote the document's unescaped strings into (`adopt`), and the strings view into it (`share`).
//
// Memory kept between decodes: when a block of at least `detail::minKeptBlockBytes` is given
// back, the process keeps it (a few such blocks, together up to `detail::maxKeptBlockBytes`) for
// the next decode, which then writes its records and strings into pages already in memory
// rather than into fresh ones, each of which costs a page fault. Only the memory is kept:
// nothing decoded is.
//
// Every list's memory starts with a 16-byte header that names its block (none for operator
// new's); elements may be aligned to at most 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "snapshot/shared_string.h"

namespace tazu {

namespace detail {

// Blocks given back at least this large are kept for the next decode (see above).
inline constexpr std::size_t minKeptBlockBytes = std::size_t{64} << 10;
// The blocks kept are together at most this large.
inline constexpr std::size_t maxKeptBlockBytes = std::size_t{64} << 20;

// A kept block of at least `capacity` bytes (the smallest such), no references, taken from the
// kept ones; else none.
SharedBlock* takeKeptBlock(std::size_t capacity) noexcept;

// Frees every kept block.
void releaseKeptBlocks() noexcept;

// The bytes before every list's elements: the block they lie in, or null for operator new's.
inline constexpr std::size_t listHeaderBytes = 16;

// The blocks one decode fills. Made, used and destroyed on one thread; the strings and lists it
// makes may go to other threads once it is gone (which a decode returning its snapshot ensures):
// while it lives, a block's count is kept by the arena, not by atomic increments.
//
//   detail::RecordArena arena{2 * json.size()};
//   SharedString title = arena.copy(parsed);  // bytes copied in, no allocation (mostly)
class RecordArena {
 public:
  // `expectedBytes`: about how many bytes the strings and lists will take together (an upper
  // bound is best: the first block is made that large, or the kept block taken when it is).
  explicit RecordArena(std::size_t expectedBytes) noexcept : expected_(expectedBytes) {}
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;
  ~RecordArena() {
    settle();
    settleAdopted();
  }

  // A string holding a copy of `text`. Throws std::bad_alloc.
  [[gnu::always_inline]] SharedString copy(std::string_view text) {
    if (text.empty()) return {};
    if (static_cast<std::size_t>(end_ - cursor_) < text.size()) grow(text.size());
    char* at = cursor_;
    copyBytes(at, text.data(), text.size());
    cursor_ += text.size();
    ++made_;
    return SharedStringAccess::make(at, static_cast<std::uint32_t>(text.size()),
                                    static_cast<std::uint32_t>(at - blockStart()));
  }

  // Makes `block` (no references, its bytes written) the block `share` views into; once.
  void adopt(SharedBlock* block) noexcept {
    adopted_ = block;
    block->references.store(bias, std::memory_order_relaxed);
  }

  // A string viewing `text`, which lies in the adopted block; a copy of it when the arena has
  // adopted none.
  [[gnu::always_inline]] SharedString share(std::string_view text) {
    if (adopted_ == nullptr) return copy(text);
    if (text.empty()) return {};
    ++adoptedMade_;
    return SharedStringAccess::make(
        text.data(), static_cast<std::uint32_t>(text.size()),
        static_cast<std::uint32_t>(text.data() - reinterpret_cast<const char*>(adopted_)));
  }

  // `bytes` of list memory aligned to 16, after a header naming its block. Throws
  // std::bad_alloc.
  void* allocate(std::size_t bytes) {
    if (bytes > maxSharedOffset) throw std::bad_alloc();
    const std::size_t total = listHeaderBytes + ((bytes + 15) & ~std::size_t{15});
    if (static_cast<std::size_t>(end_ - cursor_) < total) grow(total);
    end_ -= total;
    SharedBlock* const block = block_;
    std::memcpy(end_, &block, sizeof block);
    ++made_;
    return end_ + listHeaderBytes;
  }

  // Copies `n` bytes inline: the strings of a snapshot are short (a few to a few hundred
  // bytes), where a call to memcpy costs more than the copy. Every access lies within both
  // ranges.
  [[gnu::always_inline]] static void copyBytes(char* to, const char* from, std::size_t n) noexcept {
    const auto chunk = [&]<std::size_t Size>(std::size_t at) {
      char bytes[Size];
      __builtin_memcpy(bytes, from + at, Size);
      __builtin_memcpy(to + at, bytes, Size);
    };
    if (n >= 16) {
      for (std::size_t i = 0; i + 16 < n; i += 16) chunk.template operator()<16>(i);
      chunk.template operator()<16>(n - 16);  // the last 16, overlapping the chunk before
    } else if (n >= 8) {
      chunk.template operator()<8>(0);
      chunk.template operator()<8>(n - 8);
    } else if (n >= 4) {
      chunk.template operator()<4>(0);
      chunk.template operator()<4>(n - 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }

 private:
  // While the arena fills a block, the block's count holds `bias` and every string or list
  // dropped meanwhile takes one off; `settle` trades the bias for the number made.
  static constexpr std::size_t bias = std::size_t{1} << (8 * sizeof(std::size_t) - 2);

  char* blockStart() const noexcept { return reinterpret_cast<char*>(block_); }
  void grow(std::size_t needed);
  void settle() noexcept;         // of `block_`
  void settleAdopted() noexcept;  // of `adopted_`

  SharedBlock* block_ = nullptr;  // the block being filled
  char* cursor_ = nullptr;        // strings go here, upwards
  char* end_ = nullptr;           // lists go below this, downwards
  std::size_t made_ = 0;          // strings and lists in `block_` so far
  std::size_t expected_;
  SharedBlock* adopted_ = nullptr;  // the block `share` views into
  std::size_t adoptedMade_ = 0;     // strings viewing into it so far
};

// The arena the calling thread's lists of records take their memory from, if any.
inline thread_local RecordArena* currentArena = nullptr;

// Makes `arena` the calling thread's record arena for its lifetime.
class ArenaScope {
 public:
  explicit ArenaScope(RecordArena& arena) noexcept : previous_(currentArena) {
    currentArena = &arena;
  }
  ~ArenaScope() { currentArena = previous_; }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  RecordArena* previous_;
};

// List memory: from the thread's arena when it has one, else from operator new; both with the
// header. Throws std::bad_alloc.
void* allocateList(std::size_t bytes);
void freeList(void* elements) noexcept;

}  // namespace detail

// The allocator of the records' lists (see above). Stateless: every instance can free what any
// other allocated.
template <typename T>
struct RecordAllocator {
  static_assert(alignof(T) <= 16, "list elements are aligned to at most 16 bytes");
  using value_type = T;
  using is_always_equal = std::true_type;

  RecordAllocator() noexcept = default;
  template <typename U>
  RecordAllocator(const RecordAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(detail::allocateList(n * sizeof(T)));
  }
  void deallocate(T* elements, std::size_t) noexcept { detail::freeList(elements); }

  friend bool operator==(const RecordAllocator&, const RecordAllocator&) noexcept { return true; }
};

// A list of records.
template <typename T>
using RecordVector = std::vector<T, RecordAllocator<T>>;

}  // namespace tazu
