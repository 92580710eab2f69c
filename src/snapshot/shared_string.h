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
// parsing the document. A decoded snapshot's strings instead lie side by side in a few blocks
// of one arena (see `detail::SharedStringArena`), which they share by a reference count: making
// one costs a copy of its bytes and no allocation, and the blocks are freed when the last string
// into them is dropped. Records, lists and whole snapshots therefore copy and move freely, and
// any part of a snapshot may outlive the rest.
//
// Thread safety is that of std::shared_ptr: copies of one string may be made and dropped on
// any number of threads at once; the bytes themselves never change.
#pragma once

#include <atomic>
#include <compare>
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

class SharedStringArenaAccess;

// The header of a block of string bytes. The first block of a chain counts the strings that
// view into any block of the chain; the others are freed with it.
struct SharedBlock {
  std::atomic<std::size_t> references{0};
  SharedBlock* next = nullptr;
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

// One reference fewer on `block`: true when it was the last.
inline bool releaseShared(SharedBlock* block) noexcept {
  if (singleThreaded()) {
    const std::size_t left = block->references.load(std::memory_order_relaxed) - 1;
    block->references.store(left, std::memory_order_relaxed);
    return left == 0;
  }
  return block->references.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// A block of `capacity` bytes, no references yet, in front of `next`. Throws std::bad_alloc.
SharedBlock* newSharedBlock(std::size_t capacity, SharedBlock* next);

// Frees `first` and every block chained after it.
void freeSharedBlocks(SharedBlock* first) noexcept;

}  // namespace detail

class SharedString {
 public:
  // The empty string.
  constexpr SharedString() noexcept = default;

  // A copy of `text` in storage of its own (none when it is empty). Throws std::bad_alloc.
  SharedString(std::string_view text);  // NOLINT: implicit, as std::string's is
  SharedString(const char* text) : SharedString(std::string_view{text}) {}
  SharedString(const std::string& text) : SharedString(std::string_view{text}) {}

  // `text` itself, without storage: it must outlive every copy (a string literal does).
  static constexpr SharedString fromStatic(std::string_view text) noexcept {
    return SharedString(text.data(), text.size(), nullptr);
  }

  SharedString(const SharedString& other) noexcept
      : data_(other.data_), size_(other.size_), owner_(other.owner_) {
    if (owner_ != nullptr) detail::retainShared(owner_);
  }
  SharedString(SharedString&& other) noexcept
      : data_(other.data_), size_(other.size_), owner_(other.owner_) {
    other.data_ = "";
    other.size_ = 0;
    other.owner_ = nullptr;
  }
  SharedString& operator=(const SharedString& other) noexcept {
    SharedString(other).swap(*this);
    return *this;
  }
  SharedString& operator=(SharedString&& other) noexcept {
    SharedString(std::move(other)).swap(*this);
    return *this;
  }
  constexpr ~SharedString() {
    if (owner_ != nullptr) release(owner_);
  }

  void swap(SharedString& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owner_, other.owner_);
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

  // Byte-wise, as std::string compares.
  friend bool operator==(const SharedString& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }

  friend std::ostream& operator<<(std::ostream& out, const SharedString& text);

 private:
  constexpr SharedString(const char* data, std::size_t size, detail::SharedBlock* owner) noexcept
      : data_(data), size_(size), owner_(owner) {}

  static void release(detail::SharedBlock* owner) noexcept {
    if (detail::releaseShared(owner)) detail::freeSharedBlocks(owner);
  }

  const char* data_ = "";
  std::size_t size_ = 0;
  detail::SharedBlock* owner_ = nullptr;

  friend class detail::SharedStringArenaAccess;
};

std::string operator+(std::string left, const SharedString& right);

namespace detail {

// Lets the arena make strings that view into its blocks.
class SharedStringArenaAccess {
 public:
  static SharedString make(const char* data, std::size_t size, SharedBlock* owner) noexcept {
    return SharedString(data, size, owner);
  }
};

// Where a decoder puts the strings of one snapshot: blocks filled one after another, the first
// sized for the document, every string taking one reference on the chain.
//
//   detail::SharedStringArena arena{json.size()};
//   SharedString title = arena.copy(parsed);  // bytes copied in, no allocation (mostly)
//
// Strings must be made on the thread that owns the arena, and handed to other threads only
// after the arena is gone (which a decode returning its snapshot ensures): while it lives, the
// reference count is raised with plain loads and stores, not atomic increments.
// Copies `n` bytes inline: the strings of a snapshot are short (a few to a few hundred bytes),
// where a call to memcpy costs more than the copy. Every access lies within both ranges.
[[gnu::always_inline]] inline void copyBytes(char* to, const char* from, std::size_t n) noexcept {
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

class SharedStringArena {
 public:
  // `expectedBytes`: about how many bytes the strings will take together (an upper bound is
  // best: the document's size bounds the strings in it).
  explicit SharedStringArena(std::size_t expectedBytes) noexcept : expected_(expectedBytes) {}
  SharedStringArena(const SharedStringArena&) = delete;
  SharedStringArena& operator=(const SharedStringArena&) = delete;
  ~SharedStringArena();

  // A string holding a copy of `text`. Throws std::bad_alloc.
  [[gnu::always_inline]] SharedString copy(std::string_view text) {
    if (text.empty()) return {};
    if (static_cast<std::size_t>(end_ - cursor_) < text.size()) grow(text.size());
    char* at = cursor_;
    copyBytes(at, text.data(), text.size());
    cursor_ += text.size();
    auto& references = first_->references;  // not shared yet: see above
    references.store(references.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return SharedStringArenaAccess::make(at, text.size(), first_);
  }

 private:
  void grow(std::size_t needed);

  SharedBlock* first_ = nullptr;  // holds the arena's own reference while it lives
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t expected_;
};

}  // namespace detail

}  // namespace tazu
