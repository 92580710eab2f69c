// Live upcoming list, live day severities, the summary line and the calendar's counted texts.
#include "calendar/summary.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tazu {
namespace {

constexpr std::string_view kNoData = "Mở app Tazu để cập nhật dữ liệu";
constexpr std::string_view kNothingDue = "Không có hồ sơ sắp đến hạn";
constexpr std::string_view kOverdue = " hồ sơ quá hạn";
constexpr std::string_view kOverdueThen = " hồ sơ quá hạn · ";
constexpr std::string_view kNearest = "Gần nhất: ";
constexpr std::string_view kJoin = " · ";
constexpr std::string_view kToday = "hôm nay";
constexpr std::string_view kTomorrow = "ngày mai";

// A deadline at most this many days away is due soon.
constexpr std::int64_t kUrgentDays = 7;

// a + b, held at the ends of the 64-bit range rather than overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// "còn 3 ngày", "quá 3 ngày": a literal, plain decimal digits, a literal.
std::string counted(std::string_view before, std::int64_t n, std::string_view after) {
  std::string text{before};
  text += std::to_string(n);
  text += after;
  return text;
}

struct Phrase {
  std::string text;
  platform::Color color;
};

// "Gần nhất: " [code " · "] when, for a deadline d >= 0 days away.
Phrase nearestPhrase(std::string_view code, std::int64_t days) {
  std::string text{kNearest};
  if (!code.empty()) {
    text += code;
    text += kJoin;
  }
  if (days == 0) {
    text += kToday;
  } else if (days == 1) {
    text += kTomorrow;
  } else {
    text += counted("còn ", days, " ngày");
  }
  return {std::move(text), days <= kUrgentDays ? tazuUrgent() : tazuNormal()};
}

std::optional<Phrase> nearestPhrase(const WidgetSnapshot& snapshot, const DateModel& model) {
  // The first entry of the sorted live list that is not yet past: the fewest days left, and
  // among equal days the one the snapshot lists first. Found in one pass, without the sort.
  const WidgetUpcoming* soonest = nullptr;
  std::int64_t soonestDays = 0;
  if (snapshot.upcoming) {
    for (const WidgetUpcoming& item : *snapshot.upcoming) {
      const std::int64_t days = model.liveDaysLeft(item.date).value_or(item.daysLeft);
      if (days >= 0 && (soonest == nullptr || days < soonestDays)) {
        soonest = &item;
        soonestDays = days;
      }
    }
  }
  if (soonest != nullptr) return nearestPhrase(soonest->code, soonestDays);
  if (snapshot.nearest) {
    // The stored `daysLeft` is never used: an undated nearest record gives no phrase.
    const auto days = model.liveDaysLeft(snapshot.nearest->date);
    if (days && *days >= 0) return nearestPhrase(snapshot.nearest->code, *days);
  }
  return std::nullopt;
}

}  // namespace

std::string liveUpcomingSeverity(std::int64_t daysLeft, std::string_view stored) {
  if (daysLeft < 0) return "overdue";
  if (daysLeft <= kUrgentDays && stored == "normal") return "urgent";
  return std::string{stored};
}

std::vector<LiveUpcoming> liveUpcomingItems(const WidgetSnapshot& snapshot,
                                            const DateModel& model) {
  return liveUpcomingItems(snapshot, model, std::numeric_limits<std::size_t>::max());
}

std::vector<LiveUpcoming> liveUpcomingItems(const WidgetSnapshot& snapshot, const DateModel& model,
                                            std::size_t limit) {
  std::vector<LiveUpcoming> live;
  if (!snapshot.upcoming || limit == 0) return live;
  const RecordVector<WidgetUpcoming>& items = *snapshot.upcoming;
  // Deadlines share dates, and a date's live count takes time-zone lookups: each distinct date
  // is worked out once (up to a bound, beyond which the rest are worked out each time).
  constexpr std::size_t kRememberedDates = 4096;
  std::unordered_map<std::string_view, std::optional<std::int64_t>> byDate;
  byDate.reserve(std::min(items.size(), kRememberedDates));
  const auto liveDaysLeft = [&](std::string_view date) {
    if (const auto found = byDate.find(date); found != byDate.end()) return found->second;
    const auto days = model.liveDaysLeft(date);
    if (byDate.size() < kRememberedDates) byDate.emplace(date, days);
    return days;
  };
  // Sorted as (days left, position) pairs, which is the stable order, before any record is
  // copied: the records themselves are copied once, into place. With a limit below the list's
  // length, only the least `limit` pairs are kept as they come (a heap, its greatest on top).
  using Key = std::pair<std::int64_t, std::size_t>;
  std::vector<Key> order;
  const bool all = limit >= items.size();
  order.reserve(all ? items.size() : limit + 1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Key key{liveDaysLeft(items[i].date).value_or(items[i].daysLeft), i};
    if (all) {
      order.push_back(key);
    } else if (order.size() < limit || key < order.front()) {
      order.push_back(key);
      std::push_heap(order.begin(), order.end());
      if (order.size() > limit) {
        std::pop_heap(order.begin(), order.end());
        order.pop_back();
      }
    }
  }
  std::sort(order.begin(), order.end());
  live.reserve(order.size());
  for (const auto& [days, i] : order) {
    live.push_back(LiveUpcoming{items[i], days, liveUpcomingSeverity(days, items[i].severity)});
  }
  return live;
}

SharedString liveDaySeverity(std::string_view key, const WidgetDayInfo& info,
                             const DateModel& model) {
  // Unlike a deadline, a planned day never turns overdue, and there is no stored count to
  // fall back on.
  if (info.severity == "plan") return info.severity;
  const auto days = model.liveDaysLeft(key);
  if (!days) return info.severity;
  if (*days < 0) return SharedString::fromStatic("overdue");
  if (*days <= kUrgentDays && info.severity == "normal") return SharedString::fromStatic("urgent");
  return info.severity;
}

std::int64_t overdueTotal(const WidgetSnapshot& snapshot, const DateModel& model) {
  if (!snapshot.days) return snapshot.overdueCount.value_or(0);
  // Counts are added as stored (a negative one lowers the total). The host app never writes
  // counts whose sum leaves 64 bits; should it, the total saturates at the range's end rather
  // than overflowing.
  std::int64_t total = 0;
  for (const auto& [key, info] : *snapshot.days) {
    if (info.severity == "plan") continue;
    const auto days = model.liveDaysLeft(key);
    if (days && *days < 0) total = saturatingAdd(total, info.count);
  }
  return total;
}

Summary summary(const TazuEntry& entry, const DateModel& model, const Theme& theme) {
  if (!entry.snapshot) {
    return {entry.statusMessage ? *entry.statusMessage : std::string{kNoData}, theme.mutedColor()};
  }
  const std::int64_t total = overdueTotal(*entry.snapshot, model);
  std::optional<Phrase> phrase = nearestPhrase(*entry.snapshot, model);
  if (total < 1) {
    if (phrase) return {std::move(phrase->text), phrase->color};
    return {std::string{kNothingDue}, tazuNormal()};
  }
  std::string text = std::to_string(total);
  if (phrase) {
    text += kOverdueThen;
    text += phrase->text;
  } else {
    text += kOverdue;
  }
  return {std::move(text), tazuOverdue()};
}

platform::Color dotColor(std::string_view severity) {
  if (severity == "overdue") return tazuOverdue();
  if (severity == "urgent") return tazuUrgent();
  if (severity == "plan") return tazuPlan();
  return tazuNormal();
}

std::string upcomingDaysText(std::int64_t daysLeft) {
  if (daysLeft == 0) return std::string{kToday};
  if (daysLeft > 0) return counted("còn ", daysLeft, " ngày");
  // The most negative count has no 64-bit negation; it shows as the largest count instead.
  const std::int64_t since = daysLeft == std::numeric_limits<std::int64_t>::min()
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : -daysLeft;
  return counted("quá ", since, " ngày");
}

platform::Color upcomingDaysColor(std::int64_t daysLeft, const Theme& theme) {
  return daysLeft < 0 ? tazuOverdue() : theme.mutedColor();
}

std::string monthTitle(std::int64_t month, std::int64_t year) {
  std::string text = "Tháng ";
  text += std::to_string(month);
  text += '/';
  text += std::to_string(year);
  return text;
}

const SharedString& upcomingLabel(const WidgetUpcoming& item) {
  return item.code.empty() ? item.title : item.code;
}

}  // namespace tazu
