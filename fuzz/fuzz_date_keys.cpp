// Fuzzes date-key parsing and live day counts, at the fixed day and at a fuzzed one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "calendar/date_model.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Input: eight bytes of an instant (any, also far outside the calendar's years), then the key.
  std::int64_t seconds = 0;
  const std::size_t head = size < sizeof seconds ? size : sizeof seconds;
  if (head > 0) std::memcpy(&seconds, data, head);
  const std::string key(reinterpret_cast<const char*>(data) + head, size - head);

  const tazu::DateModel fixed(fuzzing::fixedNow(), fuzzing::hoChiMinh());
  const auto parsed = fixed.parseISOKey(key);
  const auto left = fixed.liveDaysLeft(key);
  if (parsed.has_value() != left.has_value()) __builtin_trap();
  // A parsed day writes back as a key that parses to the same day (a year before 0 writes a
  // leading "-", which parsing drops as a separator).
  if (parsed) {
    const std::string written = fixed.key(*parsed);
    if (written.front() != '-' && fixed.parseISOKey(written) != parsed) __builtin_trap();
  }

  const tazu::DateModel anywhere(platform::Date{std::chrono::seconds{seconds}}, fuzzing::newYork());
  (void)anywhere.parseISOKey(key);
  (void)anywhere.liveDaysLeft(key);
  (void)anywhere.key(anywhere.today());
  (void)anywhere.weeks();
  (void)anywhere.month();
  (void)anywhere.year();
  return 0;
}
