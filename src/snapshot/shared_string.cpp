// Storage of shared strings: blocks, their release, and the decoder's arena.
#include "snapshot/shared_string.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

namespace tazu {
namespace detail {

SharedBlock* newSharedBlock(std::size_t capacity, SharedBlock* next) {
  void* memory = ::operator new(sizeof(SharedBlock) + capacity);
  auto* block = new (memory) SharedBlock;
  block->next = next;
  block->capacity = capacity;
  return block;
}

void freeSharedBlocks(SharedBlock* first) noexcept {
  while (first != nullptr) {
    SharedBlock* next = first->next;
    first->~SharedBlock();
    ::operator delete(first);
    first = next;
  }
}

namespace {

// Blocks after the first: large enough that a big document needs few of them, small enough
// that the last one's unused tail stays small.
constexpr std::size_t blockBytes = std::size_t{256} << 10;

}  // namespace

SharedStringArena::~SharedStringArena() {
  if (first_ != nullptr && releaseShared(first_)) freeSharedBlocks(first_);
}

void SharedStringArena::grow(std::size_t needed) {
  if (first_ == nullptr) {
    first_ = newSharedBlock(std::max(needed, std::min(expected_, blockBytes)), nullptr);
    first_->references.store(1, std::memory_order_relaxed);  // the arena's own
    cursor_ = first_->bytes();
    end_ = cursor_ + first_->capacity;
    return;
  }
  // Chained right after the first block, which counts the references for all of them.
  SharedBlock* block = newSharedBlock(std::max(needed, blockBytes), first_->next);
  first_->next = block;
  cursor_ = block->bytes();
  end_ = cursor_ + block->capacity;
}

}  // namespace detail

SharedString::SharedString(std::string_view text) {
  if (text.empty()) return;
  detail::SharedBlock* block = detail::newSharedBlock(text.size(), nullptr);
  std::memcpy(block->bytes(), text.data(), text.size());
  block->references.store(1, std::memory_order_relaxed);
  data_ = block->bytes();
  size_ = text.size();
  owner_ = block;
}

std::ostream& operator<<(std::ostream& out, const SharedString& text) {
  return out << text.view();
}

std::string operator+(std::string left, const SharedString& right) {
  left.append(right.view());
  return left;
}

}  // namespace tazu
