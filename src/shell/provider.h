// The timeline provider all four widgets share: it answers the host's placeholder, snapshot and
// timeline requests with `TazuEntry` values. It keeps no state; every snapshot and timeline
// request loads the stored snapshot afresh (storage/snapshot_loader.h).
//
// Timeline: one entry dated now with the loaded pair, reloaded after the earlier of one hour
// later and the start of the next local day (`reloadDate`). Snapshot: the same entry, no
// timeline; the loader runs before the clock is read. Placeholder: an entry dated now with
// neither snapshot nor message; it reads no storage.
//
//   tazu::TazuProvider provider;
//   provider.getTimeline(context, [](platform::Timeline<tazu::TazuEntry> timeline) {
//   show(timeline); });
#pragma once

#include <utility>

#include "platform/foundation/calendar.h"
#include "platform/views/timeline.h"
#include "snapshot/entry.h"

namespace tazu {

// When a timeline made at `now` should be reloaded:
//   tomorrow       = calendar + 1 day from now (now itself when the calendar cannot add one);
//   next day start = start of the day of tomorrow (tomorrow itself when the calendar has none);
//   hour later     = now + 3600 s;
//   the result is hour later when strictly earlier than next day start, else next day start.
//
//   reloadDate(10:00 local, calendar) == 11:00;  reloadDate(23:30 local, calendar) == 00:00 next
//   day
platform::Date reloadDate(platform::Date now, const platform::Calendar& calendar);

class TazuProvider {
 public:
  // placeholder(in:)
  TazuEntry placeholder(const platform::TimelineContext& context) const;

  // getSnapshot(in:completion:): calls `completion` once with one entry, before returning.
  template <class Completion>
  void getSnapshot(const platform::TimelineContext& context, Completion&& completion) const {
    std::forward<Completion>(completion)(snapshotEntry(context));
  }

  // getTimeline(in:completion:): calls `completion` once with one timeline, before returning.
  template <class Completion>
  void getTimeline(const platform::TimelineContext& context, Completion&& completion) const {
    std::forward<Completion>(completion)(timeline(context));
  }

  // The values the two requests hand to their completions.
  TazuEntry snapshotEntry(const platform::TimelineContext& context) const;
  platform::Timeline<TazuEntry> timeline(const platform::TimelineContext& context) const;
};

}  // namespace tazu
