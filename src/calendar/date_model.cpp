// Date keys, key parsing, live day counts and the Monday-first month grid.
#include "calendar/date_model.h"

#include <cstdio>
#include <limits>

namespace tazu {
namespace detail {

std::optional<std::int64_t> parseKeyPiece(std::string_view piece) {
  // One sign at most is dropped: "+5" reads as 5, while "+" alone and "++5" are rejected by the
  // checks that follow.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::int64_t digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. With value
    // 922337203685477580, a digit 7 passes and gives exactly the maximum, while a digit 8 lowers
    // the bound to 922337203685477579 and fails.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace detail

DateModel::DateModel(platform::Date today, platform::TimeZone zone)
    : today_(today), calendar_(platform::Calendar::gregorian(zone, /*firstWeekday=*/2)) {}

std::string DateModel::key(platform::Date at) const {
  const auto c = calendar_.components(at);
  char buffer[32];
  // The widths are minimums, so a five-digit year is written in full and still fits the buffer.
  const int n = std::snprintf(
      buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(c ? c->year : 0),
      static_cast<long long>(c ? c->month : 0), static_cast<long long>(c ? c->day : 0));
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::optional<platform::Date> DateModel::parseISOKey(std::string_view text) const {
  std::int64_t fields[3] = {};
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t dash = text.find('-');
    const std::string_view piece = text.substr(0, dash);
    text = dash == std::string_view::npos ? std::string_view{} : text.substr(dash + 1);
    if (piece.empty()) continue;
    // Checked before the piece is stored, which keeps count from running past the three-element
    // array.
    if (count == 3) return std::nullopt;  // a fourth piece
    const auto value = detail::parseKeyPiece(piece);
    if (!value) return std::nullopt;
    fields[count++] = *value;
  }
  if (count != 3) return std::nullopt;
  // No field can be negative here, because every "-" was consumed as a separator: "-5-01-02" names
  // the year 5.
  return calendar_.date(fields[0], fields[1], fields[2]);
}

std::optional<std::int64_t> DateModel::liveDaysLeft(std::string_view isoDate) const {
  const auto target = parseISOKey(isoDate);
  if (!target) return std::nullopt;
  // Local dates, not elapsed time: a 23-hour day between the two still counts as a day.
  return calendar_.daysBetween(today_, *target);
}

MonthGrid DateModel::weeks() const {
  const auto today = calendar_.components(today_);
  if (!today) return {};
  const auto first = calendar_.date(today->year, today->month, 1);
  if (!first) return {};
  const auto length = calendar_.daysInMonth(*first);
  const auto firstDay = calendar_.components(*first);
  if (!length || !firstDay) return {};

  std::vector<GridSlot> slots;
  // Weekdays are numbered from Sunday as 1, so the shift puts Monday (2) at column 0 and Sunday
  // (1) at column 6. A month starting on Saturday (7) gives 12 % 7 = 5 blanks.
  const auto leading = static_cast<std::size_t>((firstDay->weekday + 5) % 7);  // [0, 6]
  slots.assign(leading, std::nullopt);
  for (int d = 1; d <= *length; ++d) {
    // Each day's own first moment, so a day that begins at a transition keeps its start.
    slots.push_back(calendar_.date(today->year, today->month, d));
  }
  while (slots.size() % 7 != 0) slots.push_back(std::nullopt);

  MonthGrid grid(slots.size() / 7);
  // The padding above made the slot count a multiple of 7, so this fills every row completely:
  // slot 9 lands in row 1, column 2, a Wednesday.
  for (std::size_t i = 0; i < slots.size(); ++i) grid[i / 7][i % 7] = slots[i];
  return grid;
}

std::int64_t DateModel::month() const {
  const auto c = calendar_.components(today_);
  return c ? c->month : 0;
}

std::int64_t DateModel::year() const {
  const auto c = calendar_.components(today_);
  return c ? c->year : 0;
}

// Uses the model's zone, so the same moment can give a different number in another zone.
std::int64_t DateModel::dayOfMonth(platform::Date at) const {
  const auto c = calendar_.components(at);
  return c ? c->day : 0;
}

}  // namespace tazu
