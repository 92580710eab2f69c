// The deadline calendar widget's view: month grid with today's disc and deadline dots, summary
// line, and on the large size the nearest deadlines.
//
// The body, top to bottom, as direct children of one leading-aligned VStack (spacing 5 on
// systemLarge, 2 otherwise):
//   1. header      HStack(center, 6): "Tháng M/YYYY" bold in the accent colour, Spacer(), and
//                  "Tazu" 11 semibold muted (left out on systemSmall);
//   2. weekdays    HStack(center, 0): "T2" … "CN", 10 semibold muted, each in a frame of
//                  unbounded width, so the seven share the width;
//   3. grid        VStack(center, 3 or 1) of HStack(center, 0) rows of seven slots: a day cell,
//                  or a blank slot (clear, unbounded width, the family's blank height);
//   4. Spacer(minLength: 1), pushing the rest to the bottom;
//   5. summary     HStack(center, 5): a 7×7 circle in the summary colour and the summary text,
//                  semibold in the text colour, 2 lines, shrinking to 0.8;
//   6. upcoming    on systemLarge with a non-empty live list only: a divider, "Hạn gần nhất"
//                  12 bold in the accent colour, and the first 4 (3 in a six-week month) live
//                  deadlines, each HStack(center, 6): 7×7 dot, label 12 semibold (1 line),
//                  Spacer(minLength: 0), days text 11 semibold.
// Then the framing (`tazuWidgetBackground`, insets 8, 12, 8, 12 before 17.0) and the deep link
// "tazu://calendar", outermost.
//
// Metrics by family (systemLarge / others):
//   title 18 / 13; grid row spacing 3 / 1; blank slot 31 / 17 (15 on systemSmall), 27 / 14 in
//   a six-week month; day number 15 / 10.5 (13 / 9.5 six weeks); disc 25 / 16 (22 / 13); dot
//   5.5 / 3.5; cell spacing 1.5 / 0.5; summary 12 / 10. An empty grid takes the five-row values.
//
// The view is a pure function of the entry and the environment (family, colour scheme, system
// version, and the device's time zone, which the widget calendar works in). Without a snapshot
// the grid has no dots, there is no upcoming section, and the summary line carries the entry's
// status message in the muted colour.
//
//   tazu::CalendarWidgetView view{entry};
//   platform::View body = view.body({.widgetFamily = platform::WidgetFamily::systemLarge,
//                                    .timeZone = *platform::TimeZone::named("Asia/Ho_Chi_Minh")});
#pragma once

#include <string_view>

#include "appearance/theme.h"
#include "calendar/date_model.h"
#include "calendar/summary.h"
#include "platform/foundation/calendar.h"
#include "platform/views/environment.h"
#include "platform/views/view.h"
#include "snapshot/entry.h"

namespace tazu {

// The deep link a tap on the calendar opens.
inline constexpr std::string_view kCalendarURL = "tazu://calendar";

// Lengths of the calendar's layout for one family and grid height, in points.
struct CalendarMetrics {
  double outerSpacing;
  double titleSize;
  bool showsProductName;
  double gridRowSpacing;
  double blankSlotHeight;
  double dayNumberSize;
  double discDiameter;
  double dotDiameter;
  double cellSpacing;
  double summarySize;
  bool showsUpcoming;
  int upcomingRows;

  // The metrics of `family`; `sixWeeks` when the month grid has more than five rows.
  static constexpr CalendarMetrics of(platform::WidgetFamily family, bool sixWeeks) {
    const bool large = family == platform::WidgetFamily::systemLarge;
    const bool small = family == platform::WidgetFamily::systemSmall;
    if (large) {
      return {5,
              18,
              true,
              3,
              sixWeeks ? 27.0 : 31.0,
              sixWeeks ? 13.0 : 15.0,
              sixWeeks ? 22.0 : 25.0,
              5.5,
              1.5,
              12,
              true,
              sixWeeks ? 3 : 4};
    }
    return {2,
            13,
            !small,
            1,
            sixWeeks ? 14.0 : (small ? 15.0 : 17.0),
            sixWeeks ? 9.5 : 10.5,
            sixWeeks ? 13.0 : 16.0,
            3.5,
            0.5,
            10,
            false,
            0};
  }
};

// A view reads its entry where it lies, which must outlive it (a view is made for its body):
// an entry's lists are never copied for a rendering.
class CalendarWidgetView {
 public:
  explicit CalendarWidgetView(const TazuEntry& entry) : entry_(&entry) {}
  explicit CalendarWidgetView(TazuEntry&&) = delete;  // the entry would not outlive the view

  const TazuEntry& entry() const { return *entry_; }

  // The whole widget for the family and colour scheme of `environment`.
  platform::View body(const platform::Environment& environment) const;

  // One day of the grid: the number in a disc (green with a white bold number for today) over
  // a dot in the day's live severity colour, or a clear dot whose space stays reserved.
  //   view.dayCell(day, /*compactSixWeeks=*/true, environment)
  platform::View dayCell(platform::Date day, bool compactSixWeeks,
                         const platform::Environment& environment) const;

 private:
  struct Rendering;
  platform::View dayCell(const Rendering& rendering, platform::Date day) const;

  const TazuEntry* entry_;
};

}  // namespace tazu
