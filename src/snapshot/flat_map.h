// A map from text keys to values held as one vector sorted by key: the container of `days`.
//
//   tazu::FlatMap<int> m{{"b", 2}, {"a", 1}, {"b", 3}};  // {"a": 1, "b": 2}: the first b wins
//   for (const auto& [key, value] : m) { ... }            // in key order
//   if (auto it = m.find("a"); it != m.end()) { ... }
//
// It answers like `std::map<std::string, T>` where the snapshot's code uses one: find, count,
// contains, at, operator[], emplace, try_emplace, insert, iteration over (key, value) pairs in
// key order (bytes compared unsigned, as std::string compares), and it converts from such a
// map. Keys are `SharedString`s, and the elements a `RecordVector` (a decode builds both in its
// arena, "snapshot/record_memory.h"). Unlike std::map, an insertion costs linear time and moves
// elements, so iterators and references are invalidated by every insertion and erasure. Maps
// that are built once and then only read (a decoded snapshot) cost one allocation and no tree:
// build them whole, with the `sortedUnique` constructor or from a range.
//
// Keys must not be changed through an iterator; values may be.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "snapshot/record_memory.h"
#include "snapshot/shared_string.h"

namespace tazu {

// Tag of the constructor that takes elements already sorted by key, no key twice.
struct SortedUnique {
  explicit SortedUnique() = default;
};
inline constexpr SortedUnique sortedUnique{};

template <typename T>
class FlatMap {
 public:
  using key_type = SharedString;
  using mapped_type = T;
  using value_type = std::pair<SharedString, T>;
  using container_type = RecordVector<value_type>;
  using size_type = std::size_t;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;

  FlatMap() = default;

  // Any order; of equal keys the first one is kept, as std::map's constructor does.
  FlatMap(std::initializer_list<value_type> items) : FlatMap(items.begin(), items.end()) {}

  template <std::input_iterator It>
  FlatMap(It first, It last) : items_(first, last) {
    std::stable_sort(items_.begin(), items_.end(), keyLess);
    items_.erase(std::unique(items_.begin(), items_.end(), keyEqual), items_.end());
  }

  // From a std::map of the same key order; implicit, so that code building a std::map for the
  // snapshot keeps compiling.
  template <typename Less, typename Allocator>
  requires(std::is_same_v<Less, std::less<std::string>> || std::is_same_v<Less, std::less<>>)
      FlatMap(const std::map<std::string, T, Less, Allocator>& map)
      : items_(map.begin(), map.end()) {}

  // Takes `items` as they are: sorted by key, each key once (not checked).
  FlatMap(SortedUnique, container_type items) noexcept : items_(std::move(items)) {}

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  const_iterator cend() const noexcept { return items_.cend(); }

  bool empty() const noexcept { return items_.empty(); }
  size_type size() const noexcept { return items_.size(); }

  // The sorted elements themselves.
  const container_type& sequence() const noexcept { return items_; }

  iterator lower_bound(std::string_view key) noexcept {
    return std::lower_bound(items_.begin(), items_.end(), key, keyBelow);
  }
  const_iterator lower_bound(std::string_view key) const noexcept {
    return std::lower_bound(items_.begin(), items_.end(), key, keyBelow);
  }

  iterator find(std::string_view key) noexcept {
    const auto it = lower_bound(key);
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  const_iterator find(std::string_view key) const noexcept {
    const auto it = lower_bound(key);
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  bool contains(std::string_view key) const noexcept { return find(key) != items_.end(); }
  size_type count(std::string_view key) const noexcept { return contains(key) ? 1 : 0; }

  // Throws std::out_of_range when `key` is absent, as std::map::at does.
  T& at(std::string_view key) {
    const auto it = find(key);
    if (it == items_.end()) throw std::out_of_range("FlatMap::at: no such key");
    return it->second;
  }
  const T& at(std::string_view key) const {
    const auto it = find(key);
    if (it == items_.end()) throw std::out_of_range("FlatMap::at: no such key");
    return it->second;
  }

  // The value under `key`, inserted default-constructed when absent.
  T& operator[](std::string_view key) { return try_emplace(key).first->second; }

  // Inserts T(args...) under `key` unless the key is present; the element and whether it is new.
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(std::string_view key, Args&&... args) {
    const auto it = lower_bound(key);
    if (it != items_.end() && it->first == key) return {it, false};
    return {items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(key),
                           std::forward_as_tuple(std::forward<Args>(args)...)),
            true};
  }

  // Builds a (key, value) pair from `args` and inserts it unless its key is present.
  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return insert(value_type(std::forward<Args>(args)...));
  }
  std::pair<iterator, bool> insert(value_type item) {
    const auto it = lower_bound(item.first);
    if (it != items_.end() && it->first == item.first) return {it, false};
    return {items_.insert(it, std::move(item)), true};
  }

  size_type erase(std::string_view key) {
    const auto it = find(key);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }
  iterator erase(const_iterator position) { return items_.erase(position); }
  void clear() noexcept { items_.clear(); }

  friend bool operator==(const FlatMap&, const FlatMap&) = default;

 private:
  static bool keyLess(const value_type& a, const value_type& b) noexcept {
    return a.first < b.first;
  }
  static bool keyEqual(const value_type& a, const value_type& b) noexcept {
    return a.first == b.first;
  }
  static bool keyBelow(const value_type& a, std::string_view key) noexcept { return a.first < key; }

  container_type items_;
};

}  // namespace tazu
