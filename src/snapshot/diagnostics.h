// The optional sink of the snapshot decoder: every substitution, drop or ignored key it makes.
//
// The lenient rules never fail a field; they quietly give it a fallback. A `DecodeDiagnostics`
// handed to `decodeSnapshot` records each such decision as a finding, so that whoever writes the
// snapshot can learn why a widget shows what it shows:
//
//   tazu::DecodeDiagnostics diagnostics;
//   auto result = tazu::decodeSnapshot(text, &diagnostics);
//   for (const auto f : diagnostics.findings()) std::cout << f.message << "\n";
//   // "/plans/week/rows/0/done is the string \"true\", not a flag: read as false"
//
// Without a sink (a null pointer, the default) the decoder builds no finding, pointer or message
// at all. The rule names are stable identifiers, listed with what triggers them in
// "snapshot/decode.h".
//
// A document can give a finding for every few bytes, so a list of findings keeps their texts
// together, in blocks, rather than three strings apiece: a finding's message begins with its
// pointer, which is kept once, as the start of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tazu {

// One finding, owning its texts.
struct DecodeFinding {
  std::string pointer;  // RFC 6901 JSON Pointer of the value concerned ("" is the whole document)
  std::string rule;     // a stable identifier: "safe-int", "unknown-key", ...
  std::string message;  // one English sentence: the pointer, what was found, what the widget gets
  friend bool operator==(const DecodeFinding&, const DecodeFinding&) = default;
};

// One finding of a `FindingList`, viewing the texts the list holds: valid while the list lives
// and is not changed.
struct FindingView {
  std::string_view pointer;
  std::string_view rule;
  std::string_view message;

  DecodeFinding owned() const {
    return {std::string(pointer), std::string(rule), std::string(message)};
  }
};

// Findings in order. Its texts lie in blocks the list owns; moving the list keeps every view
// valid, copying it makes texts of the copy's own.
//
//   tazu::FindingList list;
//   list.add("/theme", "theme", " is \"Dark\": read as light");
//   list[0].message;  // "/theme is \"Dark\": read as light"
class FindingList {
 public:
  // Reads the findings in order, each a view.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FindingView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = FindingView;

    iterator() = default;
    FindingView operator*() const { return list_->at(index_); }
    iterator& operator++() { return ++index_, *this; }
    iterator operator++(int) { return {list_, index_++}; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class FindingList;
    iterator(const FindingList* list, std::size_t index) : list_(list), index_(index) {}
    const FindingList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using const_iterator = iterator;
  using value_type = FindingView;

  FindingList() = default;
  FindingList(const FindingList& other);
  FindingList& operator=(const FindingList& other);
  // The list moved from is left empty, ready for new findings.
  FindingList(FindingList&& other) noexcept;
  FindingList& operator=(FindingList&& other) noexcept;

  // Appends a finding whose message is `pointer` followed by `rest`. Throws std::bad_alloc.
  void add(std::string_view pointer, std::string_view rule, std::string_view rest);
  // Appends a finding whose message, `message`, begins with its pointer, the first
  // `pointerSize` bytes of it.
  void addMessage(std::string_view message, std::size_t pointerSize, std::string_view rule);
  // Appends a copy of `finding`, whatever its message begins with.
  void add(const DecodeFinding& finding);
  void add(const FindingView& finding);

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  FindingView operator[](std::size_t i) const { return at(i); }
  FindingView front() const { return at(0); }
  FindingView back() const { return at(entries_.size() - 1); }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, entries_.size()}; }

  // Forgets every finding after the first `count`, and the texts they alone held.
  void truncate(std::size_t count) noexcept;
  void clear() noexcept;

  // Reorders the findings by `rank(finding)` (an integer), ties keeping their order. Throws
  // std::bad_alloc.
  template <class Rank>
  void stableSortBy(Rank rank) {
    std::vector<std::pair<long long, std::uint32_t>> keys;
    keys.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      keys.emplace_back(static_cast<long long>(rank(at(i))), static_cast<std::uint32_t>(i));
    }
    reorder(std::move(keys));
  }

 private:
  // A finding: its texts side by side, the pointer (unless it is the message's start), the
  // message and the rule.
  struct Entry {
    const char* text;
    std::uint32_t pointerSize;
    std::uint32_t messageStart;  // 0 when the message begins with the pointer
    std::uint32_t messageSize;
    std::uint32_t ruleSize;
  };
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };

  FindingView at(std::size_t i) const noexcept {
    const Entry& e = entries_[i];
    return {{e.text, e.pointerSize},
            {e.text + e.messageStart + e.messageSize, e.ruleSize},
            {e.text + e.messageStart, e.messageSize}};
  }
  char* reserve(std::size_t bytes);
  void append(std::string_view pointer, bool pointerStartsMessage, std::string_view rest,
              std::string_view rule);
  void reorder(std::vector<std::pair<long long, std::uint32_t>> keys);

  std::vector<Entry> entries_;
  std::vector<Block> blocks_;
  char* cursor_ = nullptr;  // where the next texts go, in the last block
  char* end_ = nullptr;
  bool inOrder_ = true;  // the entries' texts lie in their order, so truncation can free them
};

// Collects findings in document order. Not shared between threads: use one per decode.
class DecodeDiagnostics {
 public:
  const FindingList& findings() const noexcept { return findings_; }
  // The findings themselves, leaving none.
  FindingList take() noexcept { return std::exchange(findings_, {}); }
  bool empty() const noexcept { return findings_.empty(); }
  std::size_t size() const noexcept { return findings_.size(); }

  void add(const DecodeFinding& finding) { findings_.add(finding); }
  // A finding whose message, `message`, begins with its pointer (its first `pointerSize` bytes).
  void add(std::string_view message, std::size_t pointerSize, std::string_view rule) {
    findings_.addMessage(message, pointerSize, rule);
  }
  // Forgets every finding after the first `count`: a list or map that is dropped as a whole
  // takes back what was said about its elements.
  void truncate(std::size_t count) noexcept { findings_.truncate(count); }
  void clear() noexcept { findings_.clear(); }

 private:
  FindingList findings_;
};

// Appends `token` to `pointer` as one RFC 6901 reference token: "/" then the token with "~"
// written "~0" and "/" written "~1".
//
//   std::string p;  tazu::appendPointerToken(p, "a/b~c");  // p == "/a~1b~0c"
void appendPointerToken(std::string& pointer, std::string_view token);

}  // namespace tazu
