// Lists of findings with their texts in blocks, and JSON Pointer tokens for the decoder's.
#include "snapshot/diagnostics.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace tazu {
namespace {

// Most findings take under a hundred bytes of text: blocks of this size hold hundreds.
constexpr std::size_t blockBytes = std::size_t{64} << 10;

// Entries keep their sizes in 32 bits; a larger text throws here, since a truncated size would
// make a view cover the wrong bytes.
std::uint32_t size32(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  return static_cast<std::uint32_t>(n);
}

}  // namespace

FindingList::FindingList(const FindingList& other) {
  // Adding each view again packs the texts in the order of the entries, so the copy can free texts
  // on truncation even if `other` was reordered.
  entries_.reserve(other.size());
  for (const FindingView f : other) add(f);
}

FindingList& FindingList::operator=(const FindingList& other) {
  if (this != &other) {
    // Copied first, as only this step can throw: on failure the list keeps its old findings.
    FindingList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

FindingList::FindingList(FindingList&& other) noexcept
    : entries_(std::move(other.entries_)),
      blocks_(std::move(other.blocks_)),
      cursor_(std::exchange(other.cursor_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      inOrder_(std::exchange(other.inOrder_, true)) {
  // Moving the vectors leaves the text buffers where they are, so entries and cursor stay valid in
  // the new owner.
  other.clear();
}

FindingList& FindingList::operator=(FindingList&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    blocks_ = std::move(other.blocks_);
    cursor_ = std::exchange(other.cursor_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    inOrder_ = std::exchange(other.inOrder_, true);
    other.clear();
  }
  return *this;
}

char* FindingList::reserve(std::size_t bytes) {
  // With no block yet both pointers are null and the difference is 0, so the first nonempty
  // request opens one. A request that doesn't fit abandons the tail of the last block: with 10
  // bytes left, 30 go to a new block of 65536, and 100000 get a block of exactly that size.
  if (static_cast<std::size_t>(end_ - cursor_) < bytes) {
    const std::size_t size = std::max(bytes, blockBytes);
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
    cursor_ = blocks_.back().bytes.get();
    end_ = cursor_ + size;
  }
  char* at = cursor_;
  cursor_ += bytes;
  return at;
}

void FindingList::append(std::string_view pointer, bool pointerStartsMessage, std::string_view rest,
                         std::string_view rule) {
  // For pointer "/a" and rest " is 1", a shared pointer gives message start 0 and size 7, a
  // separate one start 2 and size 5. Either way the rule begins at byte 7, where `at` looks for
  // it.
  const std::size_t ownPointer = pointerStartsMessage ? 0 : pointer.size();
  const std::size_t messageSize = pointerStartsMessage ? pointer.size() + rest.size() : rest.size();
  const Entry entry{nullptr, size32(pointer.size()), size32(ownPointer), size32(messageSize),
                    size32(rule.size())};
  if (entries_.size() == entries_.capacity()) {  // first: a failure leaves no text behind
    entries_.reserve(std::max<std::size_t>(16, 2 * entries_.capacity()));
  }
  char* at = reserve(pointer.size() + rest.size() + rule.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!pointer.empty()) std::memcpy(at, pointer.data(), pointer.size());
  if (!rest.empty()) std::memcpy(at + pointer.size(), rest.data(), rest.size());
  if (!rule.empty()) std::memcpy(at + pointer.size() + rest.size(), rule.data(), rule.size());
  entries_.push_back(entry);
  entries_.back().text = at;
}

void FindingList::add(std::string_view pointer, std::string_view rule, std::string_view rest) {
  append(pointer, true, rest, rule);
}

void FindingList::addMessage(std::string_view message, std::size_t pointerSize,
                             std::string_view rule) {
  // Without the clamp, the second substr would throw std::out_of_range for a size past the end.
  pointerSize = std::min(pointerSize, message.size());
  append(message.substr(0, pointerSize), true, message.substr(pointerSize), rule);
}

void FindingList::add(const FindingView& finding) {
  // An empty pointer is a prefix of every message, so it takes this branch too.
  if (finding.message.starts_with(finding.pointer)) {
    addMessage(finding.message, finding.pointer.size(), finding.rule);
  } else {
    append(finding.pointer, false, finding.message, finding.rule);
  }
}

void FindingList::add(const DecodeFinding& finding) {
  add(FindingView{finding.pointer, finding.rule, finding.message});
}

void FindingList::truncate(std::size_t count) noexcept {
  if (count >= entries_.size()) return;
  const char* from = entries_[count].text;
  entries_.resize(count);
  // After a reorder, texts of kept findings may lie beyond `from`, so no text is freed or
  // overwritten.
  if (!inOrder_) return;
  // The texts after `from` belong to the findings forgotten: the blocks after the one holding
  // it go, and the next texts are written from there.
  while (!blocks_.empty()) {
    const Block& last = blocks_.back();
    const char* begin = last.bytes.get();
    // The end is included because a finding with only empty texts may point just past a full
    // block. A null `from` means no block existed when that finding was added, so every block
    // goes.
    if (from != nullptr && begin <= from && from <= begin + last.size) {
      cursor_ = const_cast<char*>(from);
      end_ = last.bytes.get() + last.size;
      return;
    }
    blocks_.pop_back();
  }
  cursor_ = end_ = nullptr;
}

void FindingList::clear() noexcept {
  entries_.clear();
  blocks_.clear();
  cursor_ = end_ = nullptr;
  inOrder_ = true;
}

void FindingList::reorder(std::vector<std::pair<long long, std::uint32_t>> keys) {
  // Ranks 2, 1, 1 sort to (1,1), (1,2), (2,0), giving the findings 1, 2, 0. Only entries move, so
  // existing views stay valid.
  std::sort(keys.begin(), keys.end());  // (rank, position): ties keep their order
  std::vector<Entry> sorted;
  sorted.reserve(entries_.size());
  for (const auto& [rank, position] : keys) {
    if (position != sorted.size()) inOrder_ = false;
    sorted.push_back(entries_[position]);
  }
  entries_ = std::move(sorted);
}

void appendPointerToken(std::string& pointer, std::string_view token) {
  pointer.push_back('/');
  // One pass over the original token keeps escapes from being escaped again: "~1" becomes "/~01".
  // An empty token adds just "/".
  for (const char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer.push_back(c);
    }
  }
}

}  // namespace tazu
