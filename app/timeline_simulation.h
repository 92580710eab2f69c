// `timeline --until TIME`: the timelines a widget host asks for between two moments when it
// follows the extension's reload dates, and how many it asks for on each local day.
//
// The host's model: it asks for a timeline at --now; each later request comes at the reload date
// of the one before, with the clock at that moment, so the provider (shell/provider.h) works
// each reload date out from the moment it is asked, as on a device. The entries are those whose
// date lies in [from, until). A reload date that is not after its entry's date (the calendar
// cannot add a day, at the end of its year range) would have the host ask again at once: the
// simulation stops there and says so (`stalled`).
//
// Days: every local day from the day of `from` to the day of the last moment before `until`, in
// the device zone, each with its length (23 or 25 hours across a daylight-saving change) and its
// number of reloads: the timelines asked for that day, the first one included. A day that starts
// before `from` or ends after `until` is partial. A frequently viewed widget gets roughly 40–70
// reloads a day from the host: a day of at most 40 is "within" that budget, one of at most 70
// "tight" (the host may refuse some), more is "over".
//
// Bounds: TIME is at most 366 days after `from`; the provider reloads at least once an hour, so
// that is under 10,000 entries (`maxSimulatedEntries`, after which the simulation stops and says
// so, `truncated`), about a megabyte of JSON.
//
//   Session session = openSession(ctx.global);
//   const auto simulation = app::simulateTimelines(session, from, until);
//   std::puts(app::simulationJson(simulation, session.timeZone()).c_str());
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"
#include "app/session.h"
#include "platform/foundation/calendar.h"

namespace app {

inline constexpr std::size_t maxSimulatedEntries = 10'000;
inline constexpr std::chrono::days maxSimulatedSpan{366};
// The host's daily budget of reloads for a frequently viewed widget: about 40 to 70.
inline constexpr int hostReloadsLow = 40;
inline constexpr int hostReloadsHigh = 70;

// One timeline the host asked for.
struct SimulatedEntry {
  platform::Date date;
  std::optional<platform::Date> reloadDate;
  std::optional<std::string> statusMessage;  // absent: the snapshot loaded
};

// One local day of the simulation.
struct SimulatedDay {
  std::chrono::year_month_day day;
  std::chrono::seconds length{0};  // from its start to the next day's start
  int reloads = 0;
  bool partial = false;
};

struct Simulation {
  platform::Date from;
  platform::Date until;
  std::vector<SimulatedEntry> entries;
  std::vector<SimulatedDay> days;
  bool truncated = false;  // stopped at `maxEntries`
  bool stalled = false;    // stopped at a reload date not after its entry's date
};

// Follows the reload dates from `from` until `until` by the rules above, moving the session's
// clock to each request's moment.
Simulation simulateTimelines(Session& session, platform::Date from, platform::Date until,
                             std::size_t maxEntries = maxSimulatedEntries);

// "within", "tight" or "over", by the budget above.
std::string_view budgetWord(int reloads);

// {"request":"timeline","from":…,"until":…,"entries":[{"date":…,"reloadDate":…,
//  "statusMessage":…},…],"days":[{"date":"2025-03-05","hours":24,"reloads":25,
//  "budget":"within","partial":true},…],"budget":{"low":40,"high":70}}, with "truncated":true
// or "stalled":true after "until" when so; "partial" only on partial days.
std::string simulationJson(const Simulation& simulation, const platform::TimeZone& zone);

// `timeline --until TIME` for the global options: checks TIME (parsed as --now is, after --now
// and at most `maxSimulatedSpan` later) and the request kind (only timelines have reload dates),
// then prints the JSON. Throws app::Failure(exitUsage, …) for a bad value.
void printSimulatedTimelines(const GlobalOptions& options, platform::TimelineRequest kind,
                             std::string_view until);

}  // namespace app
