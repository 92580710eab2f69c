// An immutable, cheaply copied string: the type of every text field of the snapshot's records.
//
//   tazu::SharedString title = "Báo cáo quý";        // storage of its own, one allocation
//   tazu::SharedString copy = title;                 // shares it: no allocation, no byte copied
//   std::string_view view = title;                   // reads as a string_view
//   if (title == "Báo cáo quý") { ... }              // compares with anything that converts to one
//   std::string owned{title};                        // an independent std::string
//   auto normal = tazu::SharedString::fromStatic("normal");  // literal: no storage at all
//
// Why not std::string: a decoded snapshot holds tens of thousands of strings, most too long for
// std::string's inline buffer, and allocating and freeing each of them costs about as much as
// parsing the document. A decoded snapshot's strings instead lie side by side in the blocks of
// one arena (see "snapshot/record_memory.h"), each block counting the strings that view into it:
// making one costs a copy of its bytes and no allocation, and a block is freed when the last
// string into it is dropped. Records, lists and whole snapshots therefore copy and move freely,
// and any part of a snapshot may outlive the rest. A string is 16 bytes: where its bytes are,
// how many (below 4 GiB), and how far they lie from the start of their block.
//
// Thread safety is that of std::shared_ptr: copies of one string may be made and dropped on
// any number of threads at once; the bytes themselves never change.
#pragma once

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

namespace tazu {

namespace detail {

class SharedStringAccess;

// The header of a block of string bytes (and, in an arena's blocks, of record arrays): how many
// strings and arrays use it. 16 bytes, so that the bytes after it are aligned as new aligns.
struct alignas(16) SharedBlock {
  std::atomic<std::size_t> references{0};
  std::size_t capacity = 0;  // bytes after the header

  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

// Whether the process has never had a second thread (glibc's flag, as libstdc++'s shared_ptr
// reads it): reference counts need no atomic instruction until then. The flag turns false
// inside the call that starts the second thread, which orders every count made before it.
inline bool singleThreaded() noexcept {
#if __has_include(<sys/single_threaded.h>)
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}

// One more reference on `block`.
inline void retainShared(SharedBlock* block) noexcept {
  if (singleThreaded()) {
    block->references.store(block->references.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
  } else {
    block->references.fetch_add(1, std::memory_order_relaxed);
  }
}

// A block of at least `capacity` bytes, no references yet. Throws std::bad_alloc.
SharedBlock* newSharedBlock(std::size_t capacity);

// Gives back a block nothing uses any more (see "snapshot/record_memory.h": a large one is kept
// for the next decode).
void freeSharedBlock(SharedBlock* block) noexcept;

// References a thread has dropped on one block and not yet taken off its count. Once the process
// has a second thread, counts are atomic, and dropping a snapshot would otherwise cost one atomic
// instruction for each of its strings: a thread instead counts the references it drops on the
// block it dropped one on last, and takes them off together when it drops one on another block,
// when it ends, or when `releasePendingReferences` is called. A block therefore goes only once
// every thread that dropped references on it has taken them off; until then it stays allocated,
// at most one block per thread.
struct PendingReferences {
  SharedBlock* block = nullptr;
  std::size_t count = 0;
  bool ended = false;  // the thread is ending: references are taken off at once
};
inline thread_local PendingReferences pendingReferences;

// Takes the calling thread's pending references off their block, freeing it if they were the last.
void releasePendingReferences() noexcept;
// Drops one reference on `block` when it is not the pending block (out of line).
void releaseSharedSlow(SharedBlock* block) noexcept;

// One reference fewer on `block`, which is freed when it was the last.
inline void releaseShared(SharedBlock* block) noexcept {
  if (singleThreaded()) {
    const std::size_t left = block->references.load(std::memory_order_relaxed) - 1;
    block->references.store(left, std::memory_order_relaxed);
    if (left == 0) freeSharedBlock(block);
    return;
  }
  PendingReferences& pending = pendingReferences;
  if (pending.block == block) {
    ++pending.count;
    return;
  }
  releaseSharedSlow(block);
}

// The most bytes one string can hold, and the farthest a string's bytes can lie from the start
// of their block.
inline constexpr std::size_t maxSharedOffset = 0xFFFFFFFFu;

}  // namespace detail

class SharedString {
 public:
  // The empty string.
  constexpr SharedString() noexcept = default;

  // A copy of `text` in storage of its own (none when it is empty). Throws std::bad_alloc, and
  // std::length_error for a text of 4 GiB or more.
  SharedString(std::string_view text);  // NOLINT: implicit, as std::string's is
  SharedString(const char* text) : SharedString(std::string_view{text}) {}
  SharedString(const std::string& text) : SharedString(std::string_view{text}) {}

  // `text` itself, without storage: it must outlive every copy (a string literal does), and
  // be shorter than 4 GiB.
  static constexpr SharedString fromStatic(std::string_view text) noexcept {
    return SharedString(text.data(), static_cast<std::uint32_t>(text.size()), 0);
  }

  SharedString(const SharedString& other) noexcept
      : data_(other.data_), size_(other.size_), offset_(other.offset_) {
    if (offset_ != 0) detail::retainShared(owner());
  }
  SharedString(SharedString&& other) noexcept
      : data_(other.data_), size_(other.size_), offset_(other.offset_) {
    other.data_ = "";
    other.size_ = 0;
    other.offset_ = 0;
  }
  SharedString& operator=(const SharedString& other) noexcept {
    if (other.offset_ != 0) detail::retainShared(other.owner());  // first: `other` may be *this
    if (offset_ != 0) release(owner());
    data_ = other.data_;
    size_ = other.size_;
    offset_ = other.offset_;
    return *this;
  }
  [[gnu::always_inline]] SharedString& operator=(SharedString&& other) noexcept {
    if (this != &other) {
      if (offset_ != 0) release(owner());
      data_ = other.data_;
      size_ = other.size_;
      offset_ = other.offset_;
      other.data_ = "";
      other.size_ = 0;
      other.offset_ = 0;
    }
    return *this;
  }
  constexpr ~SharedString() {
    if (offset_ != 0) release(owner());
  }

  void swap(SharedString& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(offset_, other.offset_);
  }

  constexpr std::string_view view() const noexcept { return {data_, size_}; }
  constexpr operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit
  std::string str() const { return std::string(data_, size_); }

  constexpr const char* data() const noexcept { return data_; }  // never null; not NUL-ended
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const char* begin() const noexcept { return data_; }
  constexpr const char* end() const noexcept { return data_ + size_; }
  constexpr char operator[](std::size_t i) const noexcept { return data_[i]; }

  // Byte-wise, as std::string compares. Two strings compare without converting either, which
  // would leave the comparison and its reversed form equally good; a template, so that text of
  // any other type still converts to std::string_view rather than to a SharedString.
  template <std::same_as<SharedString> Other>
  friend bool operator==(const SharedString& a, const Other& b) noexcept {
    return a.view() == b.view();
  }
  template <std::same_as<SharedString> Other>
  friend std::strong_ordering operator<=>(const SharedString& a, const Other& b) noexcept {
    return a.view() <=> b.view();
  }
  friend bool operator==(const SharedString& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }

  friend std::ostream& operator<<(std::ostream& out, const SharedString& text);

 private:
  constexpr SharedString(const char* data, std::uint32_t size, std::uint32_t offset) noexcept
      : data_(data), size_(size), offset_(offset) {}

  // The block the bytes lie in; only for a string that has one.
  detail::SharedBlock* owner() const noexcept {
    return reinterpret_cast<detail::SharedBlock*>(const_cast<char*>(data_) - offset_);
  }
  static void release(detail::SharedBlock* owner) noexcept { detail::releaseShared(owner); }

  const char* data_ = "";
  std::uint32_t size_ = 0;
  std::uint32_t offset_ = 0;  // bytes from the start of the owning block to `data_`; 0: none

  friend class detail::SharedStringAccess;
};

std::string operator+(std::string left, const SharedString& right);

namespace detail {

// Lets an arena make strings that view into its blocks.
class SharedStringAccess {
 public:
  // `size` bytes at `data`, which lie `offset` bytes after the start of their block (which the
  // caller has counted the string's reference on).
  static SharedString make(const char* data, std::uint32_t size, std::uint32_t offset) noexcept {
    return SharedString(data, size, offset);
  }
};

}  // namespace detail

}  // namespace tazu
