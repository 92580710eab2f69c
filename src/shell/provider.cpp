// The timeline provider: one entry per request, reloaded within the hour or at the next day.
#include "shell/provider.h"

#include <chrono>

#include "platform/foundation/extension_process.h"
#include "storage/snapshot_loader.h"

namespace tazu {
namespace {

// Reads the clock of the process in the context, so entry dates and reload times share one time
// source.
platform::Date now(const platform::TimelineContext& context) {
  return context.process.clock().now();
}

}  // namespace

platform::Date reloadDate(platform::Date now, const platform::Calendar& calendar) {
  const platform::Date tomorrow = calendar.addingDays(1, now).value_or(now);
  const platform::Date nextDayStart = calendar.startOfDay(tomorrow).value_or(tomorrow);
  // At 22:15 this gives 23:15, which comes before midnight and wins; at 23:30 it gives 00:30, so
  // the day start at 00:00 is used.
  const platform::Date hourLater = now + std::chrono::seconds{3600};
  return hourLater < nextDayStart ? hourLater : nextDayStart;
}

TazuEntry TazuProvider::placeholder(const platform::TimelineContext& context) const {
  return {now(context), std::nullopt, std::nullopt};
}

TazuEntry TazuProvider::snapshotEntry(const platform::TimelineContext& context) const {
  auto loaded = loadWidgetSnapshot(context.process);
  // The loaded pair is moved out, so `loaded` must not be read after this line.
  return {now(context), std::move(loaded.snapshot), std::move(loaded.statusMessage)};
}

platform::Timeline<TazuEntry> TazuProvider::timeline(
    const platform::TimelineContext& context) const {
  // One reading serves both the entry's date and the reload time. Reading the clock again after
  // the load would let the two drift apart by the time loading took.
  const platform::Date at = now(context);
  auto loaded = loadWidgetSnapshot(context.process);
  TazuEntry entry{at, std::move(loaded.snapshot), std::move(loaded.statusMessage)};
  const platform::Calendar calendar = context.process.currentCalendar();
  platform::Timeline<TazuEntry> result;
  result.entries.push_back(std::move(entry));
  result.policy = platform::TimelineReloadPolicy::after(reloadDate(at, calendar));
  return result;
}

}  // namespace tazu
