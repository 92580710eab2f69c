// Storage of shared strings and record lists: blocks, their release, the decoder's arena and
// the block kept between decodes.
#include "snapshot/shared_string.h"

#include <algorithm>
#include <array>
#include <atomic>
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

void deleteBlock(SharedBlock* block) noexcept {
  block->~SharedBlock();
  ::operator delete(block);
}

// The blocks given back lately, kept for the next decodes (see record_memory.h): a few, the
// largest kept when there are more, behind a spin lock (held for a few instructions, by a decode
// starting or a snapshot going).
class KeptBlocks {
 public:
  void keep(SharedBlock* block) noexcept {
    SharedBlock* dropped = block;
    lock();
    std::size_t total = block->capacity;
    for (SharedBlock* kept : blocks_) total += kept != nullptr ? kept->capacity : 0;
    // Into an empty slot, else in place of the smallest one if that is smaller.
    SharedBlock** slot = &blocks_[0];
    for (SharedBlock*& kept : blocks_) {
      if (kept == nullptr || (*slot != nullptr && kept->capacity < (*slot)->capacity)) slot = &kept;
    }
    if (*slot != nullptr) total -= (*slot)->capacity;
    if (total <= maxKeptBlockBytes && (*slot == nullptr || (*slot)->capacity < block->capacity)) {
      dropped = std::exchange(*slot, block);
    }
    unlock();
    if (dropped != nullptr) deleteBlock(dropped);
  }

  void clear() noexcept {
    std::array<SharedBlock*, 4> dropped{};
    lock();
    dropped.swap(blocks_);
    unlock();
    for (SharedBlock* block : dropped) {
      if (block != nullptr) deleteBlock(block);
    }
  }

  SharedBlock* take(std::size_t capacity) noexcept {
    lock();
    SharedBlock** best = nullptr;
    for (SharedBlock*& kept : blocks_) {
      if (kept != nullptr && kept->capacity >= capacity &&
          (best == nullptr || kept->capacity < (*best)->capacity)) {
        best = &kept;
      }
    }
    SharedBlock* taken = best != nullptr ? std::exchange(*best, nullptr) : nullptr;
    unlock();
    return taken;
  }

 private:
  void lock() noexcept {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() noexcept { busy_.clear(std::memory_order_release); }

  std::atomic_flag busy_;
  std::array<SharedBlock*, 4> blocks_{};
};

KeptBlocks keptBlocks;

}  // namespace

SharedBlock* takeKeptBlock(std::size_t capacity) noexcept { return keptBlocks.take(capacity); }

void releaseKeptBlocks() noexcept { keptBlocks.clear(); }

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
  } else {
    keptBlocks.keep(block);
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

namespace {
// Trades a block's bias for the `made` strings and lists that use it (see record_memory.h).
void settleBlock(SharedBlock* block, std::size_t bias, std::size_t made) noexcept {
  // Not shared yet: plain arithmetic on the count.
  auto& references = block->references;
  const std::size_t left = references.load(std::memory_order_relaxed) - (bias - made);
  references.store(left, std::memory_order_relaxed);
  if (left == 0) freeSharedBlock(block);
}
}  // namespace

void RecordArena::settle() noexcept {
  if (block_ == nullptr) return;
  settleBlock(block_, bias, made_);
  block_ = nullptr;
}

void RecordArena::settleAdopted() noexcept {
  if (adopted_ == nullptr) return;
  settleBlock(adopted_, bias, adoptedMade_);
  adopted_ = nullptr;
}

void RecordArena::grow(std::size_t needed) {
  const std::size_t previous = block_ != nullptr ? block_->capacity : 0;
  settle();
  if (needed > maxBlockBytes) throw std::bad_alloc();
  SharedBlock* block = nullptr;
  if (previous == 0) {
    const std::size_t wanted =
        std::min(std::max({expected_, needed, std::size_t{4096}}), maxBlockBytes);
    block = takeKeptBlock(wanted);
    if (block == nullptr) block = newSharedBlock(wanted);
  } else {
    block =
        newSharedBlock(std::min(std::max({needed, 2 * previous, minGrowthBytes}), maxBlockBytes));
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

std::ostream& operator<<(std::ostream& out, const SharedString& text) { return out << text.view(); }

std::string operator+(std::string left, const SharedString& right) {
  left.append(right.view());
  return left;
}

}  // namespace tazu
