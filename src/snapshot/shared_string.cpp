// Storage of shared strings and record lists: blocks, their release, the decoder's arena and
// the block kept between decodes.
#include "snapshot/shared_string.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "snapshot/record_memory.h"

namespace tazu {
namespace detail {

namespace {

// Blocks after an arena's first: at least this large, so that a big document needs few.
constexpr std::size_t minGrowthBytes = std::size_t{256} << 10;
// Every string in a block lies within 32 bits of its start.
constexpr std::size_t maxBlockBytes = maxSharedOffset - sizeof(SharedBlock);

// The largest block given back lately, kept for the next arena (see record_memory.h).
std::atomic<SharedBlock*> keptBlock{nullptr};

void deleteBlock(SharedBlock* block) noexcept {
  block->~SharedBlock();
  ::operator delete(block);
}

// The kept block when it holds at least `capacity` bytes, taken; else none.
SharedBlock* takeKeptBlock(std::size_t capacity) noexcept {
  SharedBlock* kept = keptBlock.load(std::memory_order_acquire);
  while (kept != nullptr && kept->capacity >= capacity) {
    if (keptBlock.compare_exchange_weak(kept, nullptr, std::memory_order_acq_rel)) return kept;
  }
  return nullptr;
}

}  // namespace

SharedBlock* newSharedBlock(std::size_t capacity) {
  capacity = (capacity + 15) & ~std::size_t{15};
  void* memory = ::operator new(sizeof(SharedBlock) + capacity);
  auto* block = new (memory) SharedBlock;
  block->capacity = capacity;
  return block;
}

void freeSharedBlock(SharedBlock* block) noexcept {
  if (block->capacity < minKeptBlockBytes || block->capacity > maxKeptBlockBytes) {
    deleteBlock(block);
    return;
  }
  SharedBlock* kept = keptBlock.load(std::memory_order_acquire);
  for (;;) {
    if (kept != nullptr && kept->capacity >= block->capacity) {
      deleteBlock(block);
      return;
    }
    if (keptBlock.compare_exchange_weak(kept, block, std::memory_order_acq_rel)) {
      if (kept != nullptr) deleteBlock(kept);
      return;
    }
  }
}

namespace {

// Takes `count` references off `block` at once.
void dropReferences(SharedBlock* block, std::size_t count) noexcept {
  if (block->references.fetch_sub(count, std::memory_order_acq_rel) == count) {
    freeSharedBlock(block);
  }
}

// Takes the thread's pending references off when the thread ends; constructed on its first
// pending reference.
struct PendingAtThreadEnd {
  ~PendingAtThreadEnd() {
    releasePendingReferences();
    pendingReferences.ended = true;
  }
};

}  // namespace

void releasePendingReferences() noexcept {
  PendingReferences& pending = pendingReferences;
  if (pending.block == nullptr) return;
  SharedBlock* const block = std::exchange(pending.block, nullptr);
  dropReferences(block, std::exchange(pending.count, 0));
}

void releaseSharedSlow(SharedBlock* block) noexcept {
  PendingReferences& pending = pendingReferences;
  if (pending.ended) {
    dropReferences(block, 1);
    return;
  }
  static thread_local PendingAtThreadEnd atThreadEnd;
  releasePendingReferences();
  pending.block = block;
  pending.count = 1;
}

void RecordArena::settle() noexcept {
  if (block_ == nullptr) return;
  // Not shared yet: plain arithmetic on the count (see record_memory.h).
  auto& references = block_->references;
  const std::size_t left = references.load(std::memory_order_relaxed) - (bias - made_);
  references.store(left, std::memory_order_relaxed);
  if (left == 0) freeSharedBlock(block_);
  block_ = nullptr;
}

void RecordArena::grow(std::size_t needed) {
  const std::size_t previous = block_ != nullptr ? block_->capacity : 0;
  settle();
  if (needed > maxBlockBytes) throw std::bad_alloc();
  SharedBlock* block = nullptr;
  if (previous == 0) {
    const std::size_t wanted = std::min(std::max({expected_, needed, std::size_t{4096}}), maxBlockBytes);
    block = takeKeptBlock(wanted);
    if (block == nullptr) block = newSharedBlock(wanted);
  } else {
    block = newSharedBlock(std::min(std::max({needed, 2 * previous, minGrowthBytes}), maxBlockBytes));
  }
  block->references.store(bias, std::memory_order_relaxed);
  block_ = block;
  made_ = 0;
  cursor_ = block->bytes();
  end_ = cursor_ + block->capacity;
}

void* allocateList(std::size_t bytes) {
  constexpr std::size_t largestInArena = std::size_t{1} << 30;
  if (currentArena != nullptr && bytes < largestInArena) return currentArena->allocate(bytes);
  if (bytes > std::numeric_limits<std::size_t>::max() - listHeaderBytes) throw std::bad_alloc();
  char* memory = static_cast<char*>(::operator new(listHeaderBytes + bytes));
  SharedBlock* const none = nullptr;
  std::memcpy(memory, &none, sizeof none);
  return memory + listHeaderBytes;
}

void freeList(void* elements) noexcept {
  char* header = static_cast<char*>(elements) - listHeaderBytes;
  SharedBlock* block = nullptr;
  std::memcpy(&block, header, sizeof block);
  if (block == nullptr) {
    ::operator delete(header);
  } else {
    releaseShared(block);
  }
}

}  // namespace detail

SharedString::SharedString(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > detail::maxSharedOffset - sizeof(detail::SharedBlock)) {
    throw std::length_error("SharedString: a text of 4 GiB or more");
  }
  detail::SharedBlock* block = detail::newSharedBlock(text.size());
  std::memcpy(block->bytes(), text.data(), text.size());
  block->references.store(1, std::memory_order_relaxed);
  data_ = block->bytes();
  size_ = static_cast<std::uint32_t>(text.size());
  offset_ = sizeof(detail::SharedBlock);
}

std::ostream& operator<<(std::ostream& out, const SharedString& text) {
  return out << text.view();
}

std::string operator+(std::string left, const SharedString& right) {
  left.append(right.view());
  return left;
}

}  // namespace tazu
