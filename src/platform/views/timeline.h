// What the widget host asks a timeline provider for and what it takes back (WidgetKit's
// TimelineProvider contract, Timeline and TimelineReloadPolicy).
//
// The host makes three requests, each with a context:
//   - placeholder(in:)            → one entry, returned;
//   - getSnapshot(in:completion:) → one entry, handed to the completion;
//   - getTimeline(in:completion:) → one Timeline, handed to the completion.
// Completions are called exactly once, on the calling thread, before the request returns.
//
//   platform::TimelineContext context{.process = process,
//                                     .family = platform::WidgetFamily::systemLarge};
//   provider.getTimeline(context, [&](platform::Timeline<tazu::TazuEntry> timeline) { ... });
#pragma once

#include <string_view>
#include <vector>

#include "platform/foundation/calendar.h"
#include "platform/views/environment.h"

namespace platform {

class ExtensionProcess;

// When the host should ask for the next timeline.
struct TimelineReloadPolicy {
  enum class Kind { atEnd, after, never };
  Kind kind = Kind::atEnd;
  Date date{};  // for `after`: no earlier than this moment

  static constexpr TimelineReloadPolicy atEnd() { return {}; }
  static constexpr TimelineReloadPolicy after(Date at) { return {Kind::after, at}; }
  static constexpr TimelineReloadPolicy never() { return {Kind::never, {}}; }
  friend constexpr bool operator==(const TimelineReloadPolicy&,
                                   const TimelineReloadPolicy&) = default;
};

// The entries to show, each from its own date on, and when to ask again.
template <class Entry>
struct Timeline {
  std::vector<Entry> entries;
  TimelineReloadPolicy policy;
};

// The host's description of one request. The widget extension never reads the family, size or
// preview flag; `process` is the extension's process, through which it reaches what the real
// platform offers as process globals (bundle, containers, defaults, clock, calendar).
struct TimelineContext {
  const ExtensionProcess& process;
  WidgetFamily family = WidgetFamily::systemSmall;
  double displayWidth = 0;   // points
  double displayHeight = 0;  // points
  bool isPreview = false;    // the widget gallery
};

// "timeline", "snapshot", "placeholder": the kinds of request, as the command line names them.
enum class TimelineRequest { timeline, snapshot, placeholder };

constexpr std::string_view name(TimelineRequest request) {
  switch (request) {
    case TimelineRequest::timeline: return "timeline";
    case TimelineRequest::snapshot: return "snapshot";
    case TimelineRequest::placeholder: return "placeholder";
  }
  return "timeline";
}

}  // namespace platform
