// Realistic, deterministic snapshot documents of a chosen size, for the benchmarks.
//
// The documents look like what the host app writes: compact JSON, keys in declaration order,
// forward slashes escaped as "\/" (the platform's JSON encoder does that by default), Vietnamese
// administrative text in precomposed (NFC) UTF-8, record codes and dates that agree with each
// other, a `days` map whose severities follow from the dates (its members in no particular order,
// as the encoder writes a dictionary), upcoming deadlines sorted by date,
// and the three plan sections with the optional fields present on some rows only.
//
// The same shape and seed always give the same bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// How many of each record a generated document holds.
struct SnapshotShape {
  std::size_t days = 0;            // members of the `days` map, on consecutive-ish dates
  std::size_t upcoming = 0;        // elements of `upcoming`
  std::size_t rowsPerSection = 0;  // rows of each of the three plan sections
};

// The day the generated dates are relative to (the "today" of the host app when it wrote them).
inline constexpr std::chrono::sys_days generatorToday =
    std::chrono::sys_days{std::chrono::year{2025} / std::chrono::March / 5};

inline constexpr std::uint64_t defaultSeed = 20250305;

// A document with exactly the records `shape` asks for.
//
//   auto json = bench::generateSnapshot(bench::SnapshotShape{.days = 90, .upcoming = 20000});
std::string generateSnapshot(const SnapshotShape& shape, std::uint64_t seed = defaultSeed);

// A document of about `targetBytes` bytes (within a few percent above 4 KB), about a fifth of it
// the `days` map, three fifths `upcoming` and a fifth the plan sections.
//
//   auto oneMegabyte = bench::generateSnapshotOfSize(std::size_t{1} << 20);
std::string generateSnapshotOfSize(std::size_t targetBytes, std::uint64_t seed = defaultSeed);

// The documents that cost the most memory per byte of text, at most `capBytes` long: each as many
// of its shape's elements as fit. A record is much larger than the text that names it: "{}"
// (three bytes with its comma) becomes a plan row with a random identity, a deadline, a day. A
// drawn text is larger than its bytes too: one label as long as the document, of words, of one
// word, or of one-letter lines (each a paragraph the renderer shapes on its own).
//
//   for (const auto& worst : bench::worstDocuments(64 << 10)) write(worst.name, worst.bytes);
struct WorstDocument {
  std::string name;  // "empty_month_rows", …
  std::string what;  // "{} month rows", for a table
  std::string bytes;
};
std::vector<WorstDocument> worstDocuments(std::size_t capBytes);

}  // namespace bench
