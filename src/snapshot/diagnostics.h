// The optional sink of the snapshot decoder: every substitution, drop or ignored key it makes.
//
// The lenient rules never fail a field; they quietly give it a fallback. A `DecodeDiagnostics`
// handed to `decodeSnapshot` records each such decision as a finding, so that whoever writes the
// snapshot can learn why a widget shows what it shows:
//
//   tazu::DecodeDiagnostics diagnostics;
//   auto result = tazu::decodeSnapshot(text, &diagnostics);
//   for (const auto& f : diagnostics.findings()) std::cout << f.message << "\n";
//   // "/plans/week/rows/0/done is the string \"true\", not a flag: read as false"
//
// Without a sink (a null pointer, the default) the decoder builds no finding, pointer or message
// at all. The rule names are stable identifiers, listed with what triggers them in
// "snapshot/decode.h".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tazu {

struct DecodeFinding {
  std::string pointer;  // RFC 6901 JSON Pointer of the value concerned ("" is the whole document)
  std::string rule;     // a stable identifier: "safe-int", "unknown-key", ...
  std::string message;  // one English sentence: the pointer, what was found, what the widget gets
};

// Collects findings in document order. Not shared between threads: use one per decode.
class DecodeDiagnostics {
 public:
  const std::vector<DecodeFinding>& findings() const noexcept { return findings_; }
  // The findings themselves, leaving none.
  std::vector<DecodeFinding> take() noexcept { return std::exchange(findings_, {}); }
  bool empty() const noexcept { return findings_.empty(); }
  std::size_t size() const noexcept { return findings_.size(); }

  void add(DecodeFinding finding) { findings_.push_back(std::move(finding)); }
  // Forgets every finding after the first `count`: a list or map that is dropped as a whole
  // takes back what was said about its elements.
  void truncate(std::size_t count) noexcept {
    if (count < findings_.size()) findings_.resize(count);
  }
  void clear() noexcept { findings_.clear(); }

 private:
  std::vector<DecodeFinding> findings_;
};

// Appends `token` to `pointer` as one RFC 6901 reference token: "/" then the token with "~"
// written "~0" and "/" written "~1".
//
//   std::string p;  tazu::appendPointerToken(p, "a/b~c");  // p == "/a~1b~0c"
void appendPointerToken(std::string& pointer, std::string_view token);

}  // namespace tazu
