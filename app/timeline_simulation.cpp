// Following the extension's reload dates as the widget host does, day by day.
#include "app/timeline_simulation.h"

#include <cstdio>
#include <map>

#include "app/date_range.h"
#include "app/json.h"
#include "platform/views/timeline.h"

namespace app {
namespace {

using namespace std::chrono;

// The local days [first, last] with their lengths, and the entries counted on each.
std::vector<SimulatedDay> daysOf(const Simulation& simulation, const platform::Calendar& calendar,
                                 platform::Date last) {
  // Counts are keyed by the local date held as sys_days, the same key the loop below looks up. An
  // entry whose date has no local date is left out of the counts.
  std::map<sys_days, int> reloads;
  for (const auto& entry : simulation.entries) {
    if (const auto day = calendar.localDate(entry.date)) ++reloads[sys_days{*day}];
  }
  std::vector<SimulatedDay> days;
  const auto first = calendar.localDate(simulation.from);
  const auto end = calendar.localDate(last);
  // Without both end dates there is no range to walk, so the list of days stays empty.
  if (!first || !end) return days;
  // sys_days serves here as a plain count of calendar dates, not as a moment in UTC. Adding one
  // day therefore gives the next date even where the local day lasts 23 or 25 hours. The end date
  // is included.
  for (sys_days d{*first}; d <= sys_days{*end}; d += std::chrono::days{1}) {
    const year_month_day ymd{d};
    SimulatedDay day{ymd};
    const auto y = static_cast<int>(ymd.year());
    const auto m = static_cast<unsigned>(ymd.month());
    const auto dd = static_cast<unsigned>(ymd.day());
    const auto start = calendar.date(y, m, dd);
    const auto next = calendar.date(y, m, dd + 1);  // rolls over into the next month
    // When the calendar cannot give one of the two starts, the day is still listed, with length
    // zero and not marked partial.
    if (start && next) {
      day.length = *next - *start;
      // Both comparisons are strict: a day that starts exactly at `from` and ends exactly at
      // `until` is whole.
      day.partial = *start < simulation.from || *next > simulation.until;
    }
    if (const auto found = reloads.find(d); found != reloads.end()) day.reloads = found->second;
    days.push_back(day);
  }
  return days;
}

}  // namespace

// Each pass asks for one timeline and moves `at` to its reload date; the days are counted once the
// entries are complete. The session's clock is left at the last request.
Simulation simulateTimelines(Session& session, platform::Date from, platform::Date until,
                             std::size_t maxEntries) {
  Simulation simulation{from, until, {}, {}};
  platform::Date at = from;
  while (at < until) {
    // The cap is tested before asking, so `truncated` means that another request was still due
    // before `until`. `maxEntries` must be at least 1, since the last entry is read below.
    if (simulation.entries.size() >= maxEntries) {
      simulation.truncated = true;
      break;
    }
    // The clock must be moved before the request, which is answered for the session's current
    // moment.
    session.setNow(at);
    Answer answer = session.request(platform::TimelineRequest::timeline);
    // Only the message is moved out of the answer; its reload date is copied because the check
    // below still reads it.
    simulation.entries.push_back(
        {answer.entry.date, answer.reloadDate, std::move(answer.entry.statusMessage)});
    // This check makes `at` grow on each pass, so the loop cannot repeat a moment. A missing
    // reload date stops it too, and the entry that stalled is already kept.
    if (!answer.reloadDate || *answer.reloadDate <= at) {
      simulation.stalled = true;
      break;
    }
    at = *answer.reloadDate;
  }
  // The days run to the last moment simulated: the one before `until`, or the last entry's.
  const platform::Date last = simulation.truncated || simulation.stalled
                                  ? simulation.entries.back().date
                                  : until - seconds{1};
  // With `until` at 00:00 on 6 March, `last` is 23:59:59 on 5 March, so 6 March is not listed as
  // an empty day.
  simulation.days = daysOf(simulation, session.process().currentCalendar(), last);
  return simulation;
}

// Both limits are inclusive: 40 is "within", 41 and 70 are "tight", 71 is "over".
std::string_view budgetWord(int reloads) {
  if (reloads <= hostReloadsLow) return "within";
  if (reloads <= hostReloadsHigh) return "tight";
  return "over";
}

std::string simulationJson(const Simulation& simulation, const platform::TimeZone& zone) {
  json::Writer w;
  w.beginObject()
      .field("request", "timeline")
      .field("from", platform::formatISO8601(simulation.from, zone))
      .field("until", platform::formatISO8601(simulation.until, zone));
  if (simulation.truncated) w.field("truncated", true);
  if (simulation.stalled) w.field("stalled", true);
  w.key("entries").beginArray();
  for (const auto& entry : simulation.entries) {
    w.beginObject().field("date", platform::formatISO8601(entry.date, zone));
    // An absent value leaves its key out instead of writing null.
    if (entry.reloadDate) w.field("reloadDate", platform::formatISO8601(*entry.reloadDate, zone));
    if (entry.statusMessage) w.field("statusMessage", *entry.statusMessage);
    w.endObject();
  }
  w.endArray().key("days").beginArray();
  for (const auto& day : simulation.days) {
    // The division is done in double, so a day of 84,600 seconds, shortened by half an hour, is
    // written as 23.5 hours.
    w.beginObject()
        .field("date", dayText(day.day))
        .field("hours", static_cast<double>(day.length.count()) / 3600)
        .field("reloads", day.reloads)
        .field("budget", budgetWord(day.reloads));
    if (day.partial) w.field("partial", true);
    w.endObject();
  }
  w.endArray();
  w.key("budget")
      .beginObject()
      .field("low", hostReloadsLow)
      .field("high", hostReloadsHigh)
      .endObject();
  w.endObject();
  return std::move(w).str();
}

void printSimulatedTimelines(const GlobalOptions& options, platform::TimelineRequest kind,
                             std::string_view until) {
  // The kind is checked before the session is opened, as it needs nothing from it.
  if (kind != platform::TimelineRequest::timeline) {
    throw Failure(exitUsage,
                  "--until follows the reload dates of timelines: it takes --request timeline");
  }
  Session session = openSession(options);
  const auto end = parseNow(until, session.timeZone());
  if (!end) throw Failure(exitUsage, "not an ISO 8601 date and time: " + std::string(until));
  // The start is read before the simulation, which moves this same clock.
  const platform::Date from = session.clock().now();
  if (*end <= from) {
    throw Failure(exitUsage, "--until " + std::string(until) + " is not after now, " +
                                 platform::formatISO8601(from, session.timeZone()));
  }
  // A span of exactly 366 days is accepted.
  if (*end - from > maxSimulatedSpan) {
    throw Failure(exitUsage, "--until " + std::string(until) + " is more than " +
                                 std::to_string(maxSimulatedSpan.count()) + " days after now, " +
                                 platform::formatISO8601(from, session.timeZone()));
  }
  // The text is complete before the first byte is written, so a failure thrown on the way leaves
  // no partial JSON in the output.
  const std::string json =
      simulationJson(simulateTimelines(session, from, *end), session.timeZone());
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace app
