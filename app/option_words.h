// The letter-case rule for the words the program's options take.
//
// Every enumerated value is matched ignoring ASCII letter case, and is printed (in file names,
// JSON, messages) in its own spelling only: widget kinds ("TazuCalendarWidget"), families
// ("small", "systemSmall"), colour schemes ("light", "dark", "both"), image formats ("png"),
// request kinds ("timeline"), a gallery file's extension (".png", ".html") and the "x" of a
// screen ("390x844"). No two of the program's words differ only in case, so no spelling is
// ambiguous, and nothing that was accepted before (`--format PNG`) is refused. Names from
// outside the program keep their own rule: time-zone names, paths and bundle identifiers are
// exact.
//
//   app::sameWord("Large", "large")                      // true
//   app::matchWord("DARK", {"light", "dark"})            // 1
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Whether `given` spells `word`, ignoring ASCII letter case.
constexpr bool sameWord(std::string_view given, std::string_view word) {
  if (given.size() != word.size()) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (lower(given[i]) != lower(word[i])) return false;
  }
  return true;
}

// The index of the first of `words` that `given` spells, ignoring case.
constexpr std::optional<std::size_t> matchWord(std::string_view given,
                                               std::initializer_list<std::string_view> words) {
  std::size_t i = 0;
  for (const std::string_view word : words) {
    if (sameWord(given, word)) return i;
    ++i;
  }
  return std::nullopt;
}

// `text` with ASCII capitals made small, for values parsed by a lower-case grammar ("390X844").
inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace app
