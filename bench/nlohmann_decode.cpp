// The snapshot's lenient rules written over nlohmann::json, as most C++ code would.
#include "bench/nlohmann_decode.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/uuid.h"

namespace bench {
namespace {

using nlohmann::json;
using tazu::WidgetSnapshot;

// The member `key` of `object`, or null when missing.
const json* member(const json& object, const char* key) {
  // The pointer refers into `object` itself, so it is good only while the parsed document lives. A
  // member holding JSON null is still found; callers turn it away by its type.
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON number as a signed 64-bit integer: exact when it is written as one, else its double
// truncated toward zero; absent when it lies beyond 64 bits.
std::optional<std::int64_t> wholeOrTruncated(const json& value) {
  // This test must come before `is_number_integer`, which is also true of unsigned values:
  // 9223372036854775808 would otherwise be read as a negative number instead of being refused
  // here.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // The upper bound is exclusive because 2^63 - 1 has no exact double, while -2^63 has one and
    // fits. Casting a double outside this range would be undefined. A value such as -2.7 has
    // become -2 by now.
    if (!(d >= -0x1p63 && d < 0x1p63)) return {};
    return static_cast<std::int64_t>(d);
  }
  return {};
}

// Whether a number has a whole value that fits in 64 bits, and that value.
std::optional<std::int64_t> exactWhole(const json& value) {
  if (value.is_number_float()) {
    // A fraction is refused here rather than truncated: 1.0 goes on and gives 1, 1.5 gives
    // nothing.
    const double d = value.get<double>();
    if (d != std::trunc(d)) return {};
  }
  return wholeOrTruncated(value);
}

// Reads an optional sign followed by decimal digits alone, so "+12" gives 12, while "1.5", " 12"
// and a lone "-" give nothing. `safeInt` handles the empty text before calling.
std::optional<std::int64_t> parseDecimal(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') negative = text[i++] == '-';
  if (i == text.size()) return {};
  std::uint64_t magnitude = 0;
  // The magnitude may reach 2^63, one more than the largest positive result, so that INT64_MIN can
  // be read.
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // |INT64_MIN|
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return {};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so the magnitude never passes the limit. With 922337203685477580
    // read so far, a next digit 8 is accepted and gives exactly 2^63, while 9 is refused.
    if (magnitude > (limit - digit) / 10) return {};
    magnitude = magnitude * 10 + digit;
  }
  // INT64_MIN is returned by name because 2^63 cannot be converted to a positive int64 and then
  // negated.
  if (negative)
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(magnitude);
  if (magnitude == limit) return {};
  return static_cast<std::int64_t>(magnitude);
}

// Every failure ends as 0: a missing member, another type, a malformed text or a number out of
// range. Numeric strings count too, so "12" and 12.9 both give 12.
std::int64_t safeInt(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) return 0;
  if (value->is_number()) return wholeOrTruncated(*value).value_or(0);
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    return text.empty() ? 0 : parseDecimal(text).value_or(0);
  }
  return 0;
}

// Unlike `safeInt`, this takes no numeric strings and keeps absence apart from zero: "3" gives
// nothing, 0 gives 0.
std::optional<std::int64_t> optionalNumber(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return {};
  return wholeOrTruncated(*value);
}

std::string text(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string{};
}

// An empty string in the document gets the fallback just as a missing or mistyped member does.
std::string textWithDefault(const json& object, const char* key, const char* fallback) {
  std::string value = text(object, key);
  return value.empty() ? std::string{fallback} : value;
}

// Here an empty string stays present and is told apart from a missing member, which `text` does
// not do.
std::optional<std::string> optionalText(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return {};
  return value->get<std::string>();
}

// Numbers count as flags only when whole: 1 and 2.0 are true, 0 and 0.5 are false. Strings are
// false, even "true".
bool flag(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    const auto whole = exactWhole(*value);
    return whole.has_value() && *whole != 0;
  }
  return false;
}

std::string safeId(const json& object) {
  const json* value = member(object, "id");
  if (value != nullptr) {
    if (value->is_string() && !value->get_ref<const std::string&>().empty())
      return value->get<std::string>();
    if (value->is_number()) {
      if (const auto whole = wholeOrTruncated(*value)) return std::to_string(*whole);
    }
  }
  return platform::randomUuidString();
}

// The elements of an array that holds only objects, decoded; absent otherwise.
template <typename Record, typename Decode>
std::optional<tazu::RecordVector<Record>> recordList(const json& object, const char* key,
                                                     Decode decode) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_array()) return {};
  // Checked in full before any element is decoded: one that is not an object makes the whole list
  // absent. An empty array passes and gives a present, empty list.
  for (const auto& element : *value) {
    if (!element.is_object()) return {};
  }
  tazu::RecordVector<Record> records;
  records.reserve(value->size());
  for (const auto& element : *value) records.push_back(decode(element));
  return records;
}

tazu::WidgetDayInfo decodeDay(const json& object) {
  tazu::WidgetDayInfo day;
  day.severity = textWithDefault(object, "severity", "normal");
  day.count = safeInt(object, "count");
  return day;
}

tazu::WidgetNearest decodeNearest(const json& object) {
  tazu::WidgetNearest nearest;
  nearest.code = text(object, "code");
  nearest.daysLeft = safeInt(object, "daysLeft");
  nearest.date = text(object, "date");
  return nearest;
}

tazu::WidgetUpcoming decodeUpcoming(const json& object) {
  tazu::WidgetUpcoming upcoming;
  upcoming.code = text(object, "code");
  upcoming.title = text(object, "title");
  upcoming.daysLeft = safeInt(object, "daysLeft");
  upcoming.date = text(object, "date");
  upcoming.severity = textWithDefault(object, "severity", "normal");
  return upcoming;
}

tazu::PlanRow decodeWeekRow(const json& object) {
  tazu::PlanRow row;
  row.id = safeId(object);
  row.title = text(object, "title");
  row.done = flag(object, "done");
  row.sub = optionalText(object, "sub");
  return row;
}

tazu::PlanMonthRow decodeMonthRow(const json& object) {
  tazu::PlanMonthRow row;
  row.id = safeId(object);
  row.title = text(object, "title");
  row.done = flag(object, "done");
  row.progress = optionalNumber(object, "progress");
  row.sub = optionalText(object, "sub");
  return row;
}

tazu::PlanSuddenRow decodeSuddenRow(const json& object) {
  tazu::PlanSuddenRow row;
  row.id = safeId(object);
  row.title = text(object, "title");
  row.time = optionalText(object, "time");
  row.done = flag(object, "done");
  return row;
}

// One body serves the three plan sections: the row type comes from the section's own `rows`, and
// `decodeRow` must return that type.
template <typename Section, typename DecodeRow>
std::optional<Section> decodeSection(const json& object, const char* key, DecodeRow decodeRow) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_object()) return {};
  Section section;
  section.periodLabel = text(*value, "periodLabel");
  using Row = typename decltype(section.rows)::value_type;
  // A missing or unusable `rows` becomes an empty list, so the rest of the section is still
  // decoded.
  section.rows = recordList<Row>(*value, "rows", decodeRow).value_or(tazu::RecordVector<Row>{});
  section.overflow = safeInt(*value, "overflow");
  section.doneCount = safeInt(*value, "doneCount");
  section.total = safeInt(*value, "total");
  section.pct = safeInt(*value, "pct");
  section.emptyText = textWithDefault(*value, "emptyText", Section::defaultEmptyText);
  return section;
}

WidgetSnapshot decodeTop(const json& document) {
  WidgetSnapshot snapshot;
  snapshot.generatedAt = optionalText(document, "generatedAt");
  snapshot.theme = optionalText(document, "theme");
  if (const json* days = member(document, "days"); days != nullptr && days->is_object()) {
    bool usable = true;
    // One day that is not an object leaves `days` absent as a whole, so this pass runs before the
    // map is created.
    for (const auto& [date, info] : days->items()) usable = usable && info.is_object();
    if (usable) {
      auto& map = snapshot.days.emplace();
      for (const auto& [date, info] : days->items()) map.emplace(date, decodeDay(info));
    }
  }
  snapshot.overdueCount = optionalNumber(document, "overdueCount");
  if (const json* nearest = member(document, "nearest"); nearest != nullptr && nearest->is_object())
    snapshot.nearest = decodeNearest(*nearest);
  snapshot.upcoming = recordList<tazu::WidgetUpcoming>(document, "upcoming", decodeUpcoming);
  if (const json* plans = member(document, "plans"); plans != nullptr && plans->is_object()) {
    // An object `plans` gives a present value even when none of its three sections can be read;
    // each section is absent on its own.
    auto& data = snapshot.plans.emplace();
    data.week = decodeSection<tazu::PlanWeek>(*plans, "week", decodeWeekRow);
    data.month = decodeSection<tazu::PlanMonth>(*plans, "month", decodeMonthRow);
    data.sudden = decodeSection<tazu::PlanSudden>(*plans, "sudden", decodeSuddenRow);
  }
  return snapshot;
}

}  // namespace

std::optional<WidgetSnapshot> decodeWithNlohmann(std::string_view bytes) noexcept {
  try {
    // The last argument turns off parse exceptions, so malformed text is reported through the
    // value's type and not through the catch below.
    const json document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object()) return {};  // also a parse error, which gives a discarded value
    return decodeTop(document);
  } catch (...) {  // out of memory
    return {};
  }
}

}  // namespace bench
