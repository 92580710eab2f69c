// The calendar widget's body: header, weekday row, month grid, summary row, upcoming section.
#include "calendar/calendar_widget_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "appearance/background.h"
#include "appearance/palette.h"

namespace tazu {

using platform::Alignment;
using platform::Circle;
using platform::ForEach;
using platform::HStack;
using platform::If;
using platform::localized;
using platform::Spacer;
using platform::Text;
using platform::View;
using platform::VStack;
using enum platform::FontWeight;

// What one rendering derives once from the entry and the environment.
struct CalendarWidgetView::Rendering {
  platform::WidgetFamily family;
  Theme theme;
  DateModel model;
  // Left empty when a single day cell is drawn on its own, because dayCell does not read the grid.
  MonthGrid weeks;
  bool sixWeeks;
  CalendarMetrics metrics;
};

namespace {

// "quá 2 ngày", "hôm nay", "còn 1 ngày", as localisable texts. The most negative count cannot
// be negated; it shows the largest count instead.
platform::LocalizedStringKey upcomingDays(std::int64_t daysLeft) {
  // The wording repeats upcomingDaysText in summary.cpp, but as a localisable key built from
  // pieces instead of a finished string, so the two have to be changed together.
  if (daysLeft < 0) {
    const std::int64_t since = daysLeft == std::numeric_limits<std::int64_t>::min()
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : -daysLeft;
    return localized("quá ", since, " ngày");
  }
  if (daysLeft == 0) return localized("hôm nay");
  return localized("còn ", daysLeft, " ngày");
}

// clang-format off: a view body keeps the nesting of the views it builds.
View upcomingRow(const LiveUpcoming& live, const Theme& theme) {
  // The zero-minimum spacer pushes the days text to the trailing edge, yet can shrink to nothing
  // when the label is long. The label is held to one line so that a long title cannot make the row
  // taller.
  return HStack(Alignment::center, 6,
                {
                    Circle().fill(dotColor(live.severity)).frame(7, 7),
                    Text(upcomingLabel(live.item))
                        .font(12, semibold)
                        .foregroundColor(theme.textColor())
                        .lineLimit(1),
                    Spacer(0),
                    Text(upcomingDays(live.daysLeft))
                        .font(11, semibold)
                        .foregroundColor(upcomingDaysColor(live.daysLeft, theme)),
                });
}
// clang-format on

// An empty slot of the grid: it holds the row's height and its column's share of the width.
View blankSlot(double height) {
  // The two frames do separate jobs: the first shares the row's width equally with the day cells,
  // the second fixes the height. Without the unbounded width, the days of a partly filled week
  // would drift out from under their weekday labels.
  return platform::ColorView(platform::Color::clear())
      .frame({.maxWidth = platform::infinity})
      .frame({.height = height});
}

}  // namespace

View CalendarWidgetView::dayCell(platform::Date day, bool compactSixWeeks,
                                 const platform::Environment& environment) const {
  // Draws one day outside a full body. The row count is taken from the caller and not worked out
  // from the month, so a wrong compactSixWeeks gives a cell sized for the other grid height.
  // "Today" is still the entry's date in the environment's time zone.
  DateModel model{entry_->date, environment.timeZone};
  const Rendering rendering{environment.widgetFamily,
                            Theme::resolve(*entry_, environment.colorScheme),
                            model,
                            {},
                            compactSixWeeks,
                            CalendarMetrics::of(environment.widgetFamily, compactSixWeeks)};
  return dayCell(rendering, day);
}

// clang-format off: a view body keeps the nesting of the views it builds.
View CalendarWidgetView::dayCell(const Rendering& r, platform::Date day) const {
  const bool today = r.model.isToday(day);

  // Severity: only a day the snapshot's `days` map lists gets a dot, whatever its count.
  std::optional<std::string> severity;
  // Both the snapshot and its map are optional. If either is absent, severity stays empty and the
  // cell is drawn with a clear dot.
  if (entry_->snapshot && entry_->snapshot->days) {
    const std::string key = r.model.key(day);
    // The lookup compares text exactly, so only the zero-padded form written by key() matches: a
    // map entry named "2025-3-5" is not found for 5 March 2025, although parseISOKey would accept
    // it.
    if (auto found = entry_->snapshot->days->find(key); found != entry_->snapshot->days->end()) {
      // The stored severity is brought up to date against today: "normal" on a day 3 days ahead
      // becomes "urgent", and on a day already past becomes "overdue", while "plan" stays as it
      // is.
      severity = liveDaySeverity(key, found->second, r.model);
    }
  }

  const auto& m = r.metrics;
  // The disc is made in steps whose order counts: the frame gives the number a square, the
  // background fills that square, and the clip cuts it to a circle. Clipping before the background
  // would leave a green square behind today's number.
  return VStack(Alignment::center, m.cellSpacing,
                {
                    Text(localized(r.model.dayOfMonth(day)))
                        .font(m.dayNumberSize, today ? bold : regular)
                        .foregroundColor(today ? platform::Color::white() : r.theme.textColor())
                        .frame(m.discDiameter, m.discDiameter)
                        .background(today ? tazuGreen() : platform::Color::clear())
                        .clipShape(Circle()),
                    Circle()
                        .fill(severity ? dotColor(*severity) : platform::Color::clear())
                        .frame(m.dotDiameter, m.dotDiameter),
                })
      .frame({.maxWidth = platform::infinity});
}

View CalendarWidgetView::body(const platform::Environment& environment) const {
  DateModel model{entry_->date, environment.timeZone};
  MonthGrid weeks = model.weeks();
  // Six rows arise when the leading blanks and the days exceed 35 slots. March 2025 starts on a
  // Saturday, so 5 blanks and 31 days make 36 slots, padded to 42, which is 6 rows.
  const bool sixWeeks = weeks.size() > 5;
  // The model and the grid are moved into the rendering here, so weeks() and the row count have to
  // be taken beforehand. From this point on, read them through r, not through the emptied locals.
  const Rendering r{environment.widgetFamily,
                    Theme::resolve(*entry_, environment.colorScheme),
                    std::move(model),
                    std::move(weeks),
                    sixWeeks,
                    CalendarMetrics::of(environment.widgetFamily, sixWeeks)};
  const auto& m = r.metrics;
  const Theme& theme = r.theme;

  const auto shownUpcoming = static_cast<std::size_t>(m.upcomingRows);
  // Passing the row limit means only the records to be shown are copied out of the snapshot.
  // Families without the section skip the work and get an empty list, which also keeps the section
  // hidden below.
  const std::vector<LiveUpcoming> upcoming =
      entry_->snapshot && m.showsUpcoming
          ? liveUpcomingItems(*entry_->snapshot, r.model, shownUpcoming)
          : std::vector<LiveUpcoming>{};
  // Uses the same model as the grid and the upcoming list, so all three count days from one today.
  const Summary line = summary(*entry_, r.model, theme);

  View content = VStack(
      Alignment::leading, m.outerSpacing,
      {
          // Header.
          HStack(Alignment::center, 6,
                 {
                     Text(localized("Tháng ", r.model.month(), "/", std::to_string(r.model.year())))
                         .font(m.titleSize, bold)
                         .foregroundColor(theme.accentColor()),
                     Spacer(),
                     If(m.showsProductName,
                        [&] {
                          return Text(localized("Tazu"))
                              .font(11, semibold)
                              .foregroundColor(theme.mutedColor());
                        }),
                 }),
          // Weekday row, Monday first like the grid's columns.
          HStack(Alignment::center, 0,
                 {
                     ForEach(kWeekdayLabels,
                             [&](std::string_view label) {
                               return Text(label)
                                   .font(10, semibold)
                                   .foregroundColor(theme.mutedColor())
                                   .frame({.maxWidth = platform::infinity});
                             }),
                 }),
          // Month grid.
          VStack(Alignment::center, m.gridRowSpacing,
                 {
                     ForEach(r.weeks,
                             [&](const GridRow& row) {
                               // Zero spacing here and in the weekday row, with every slot of
                               // unbounded width, is what keeps the seven columns under their
                               // labels. Spacing added to one of the two has to be added to the
                               // other.
                               return HStack(
                                   Alignment::center, 0,
                                   {
                                       ForEach(row,
                                               [&](const GridSlot& slot) {
                                                 // A day cell's parts add up to more than the blank
                                                 // height, so a blank does not stretch a mixed row:
                                                 // on systemLarge with five rows, 25 + 1.5 + 5.5 = 32
                                                 // against 31.
                                                 return slot ? dayCell(r, *slot)
                                                             : blankSlot(m.blankSlotHeight);
                                               }),
                                   });
                             }),
                 }),
          Spacer(1),
          // Summary row.
          HStack(Alignment::center, 5,
                 {
                     Circle().fill(line.color).frame(7, 7),
                     Text(line.text)
                         .font(m.summarySize, semibold)
                         .foregroundColor(theme.textColor())
                         .lineLimit(2)
                         .minimumScaleFactor(0.8),
                 }),
          // Nearest deadlines, past-due first.
          If(m.showsUpcoming && !upcoming.empty(),
             [&] {
               // The group adds no stack of its own, so the divider, title and rows stay direct
               // children of the outer stack and take its spacing. The min keeps first() within
               // the list when fewer deadlines exist than rows, since asking a span for more than
               // it holds is undefined.
               return platform::Group({
                   platform::Divider(),
                   Text(localized("Hạn gần nhất"))
                       .font(12, bold)
                       .foregroundColor(theme.accentColor()),
                   ForEach(std::span(upcoming).first(std::min(shownUpcoming, upcoming.size())),
                           [&](const LiveUpcoming& live) { return upcomingRow(live, theme); }),
               });
             }),
      });

  // The colour callback captures the local theme by reference. That holds because
  // tazuWidgetBackground calls it before returning, so it must not be stored for later use.
  return tazuWidgetBackground(
             std::move(content), platform::EdgeInsets{8, 12, 8, 12},
             [&] { return theme.backgroundColor(); }, environment)
      .widgetURL(std::string(kCalendarURL));
}

// clang-format on

}  // namespace tazu
