// The contact sheet of the calendar widget across days.
#include "app/date_sheet.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <vector>

#include "app/date_range.h"
#include "app/output.h"
#include "app/session.h"
#include "app/widget_jobs.h"
#include "platform/drawing/gallery.h"
#include "shell/widget_bundle.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Rows are counted from the first day of the range, not from a fixed weekday: 31 days make four
// rows of 7 and one of 3.
constexpr std::size_t kDaysPerRow = 7;

// "14:05", local time of day.
std::string clockText(seconds timeOfDay) {
  char text[8];
  // Expects a value within one day, as timeOfDay returns. 50700 gives 50700 / 3600 = 14 and 845 %
  // 60 = 5, so "14:05"; leftover seconds are dropped.
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(timeOfDay.count() / 3600),
                static_cast<int>(timeOfDay.count() / 60 % 60));
  return text;
}

seconds timeOfDay(platform::Date at, const platform::TimeZone& zone) {
  const local_seconds local = zone.toLocal(at);
  return local - floor<days>(local);
}

// "Wed 2025-03-05", and the time when the day's moment is not at `asked`.
std::string caption(const DayMoment& day, seconds asked, const platform::TimeZone& zone) {
  static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // c_encoding counts from Sunday as 0, which is the order of the table.
  std::string text = weekdays[weekday{sys_days{day.day}}.c_encoding()];
  text += ' ' + dayText(day.day);
  // They differ when the asked local time does not exist that day. Asked for 00:30 in
  // America/Sao_Paulo, the tile for 4 November 2018 is drawn at 01:00 and reads "Sun 2018-11-04
  // 01:00".
  if (const seconds drawn = timeOfDay(day.at, zone); drawn != asked) text += ' ' + clockText(drawn);
  return text;
}

}  // namespace

void writeDateSheet(const GlobalOptions& global, const DateSheetOptions& options,
                    const platform::RenderRequest& base, const fs::path& out, bool html,
                    double sheetScale) {
  // The three option values are parsed before the session is opened, so a bad one is reported
  // first.
  const DayRange range = dayRangeOption(options.dates, maxSheetDays);
  const auto family = parseFamilyOption(options.family);
  const auto schemes = parseSchemesOption(options.colorScheme);
  Session session = openSession(global);
  const platform::TimeZone zone = session.timeZone();
  const seconds asked = timeOfDay(session.clock().now(), zone);
  const auto days = dayMoments(range, session.clock().now(), zone);
  const WidgetHost host(session, days);
  const auto& widget = host.widget(tazu::TazuCalendarWidget{}.kind);
  // Checked before any job is made, so an unsupported family ends the command with no rendering
  // done and no file written.
  if (!widget.configuration().supports(family)) {
    throw Failure(exitUsage,
                  widget.kind() + " does not offer " + std::string(platform::name(family)));
  }

  // Scheme by scheme, day by day.
  std::vector<WidgetJob> jobs;
  // This order is a contract with the loops that build the sheet: they find a tile by its position
  // alone. The tile for day i of scheme s is number s * days.size() + i.
  for (auto scheme : schemes) {
    for (std::size_t i = 0; i < days.size(); ++i) {
      WidgetJob job{&widget, base, i};
      job.request.family = family;
      job.request.colorScheme = scheme;
      jobs.push_back(job);
    }
  }
  RenderedTiles tiles = renderTiles(host, jobs, html);

  const auto& c = widget.configuration();
  platform::GallerySheet sheet;
  sheet.title = "Tazu widgets · " + c.displayName;
  sheet.subtitle = base.screen.text() + " · iOS " + base.systemVersion.text() + " · " +
                   std::string(platform::name(family)) + " · " + dayText(range.from) + " – " +
                   dayText(range.to) + ", each day at " + clockText(asked) + " " +
                   std::string(zone.name());
  // Runs on across schemes and is not reset: with 10 days, the second scheme starts at tile 10.
  // Changing the nesting or order of either set of loops would put captions on the wrong pictures.
  std::size_t next = 0;
  for (auto scheme : schemes) {
    platform::GallerySection section{
        c.displayName + " · " + std::string(platform::name(scheme)), c.description, {}};
    for (std::size_t first = 0; first < days.size(); first += kDaysPerRow) {
      // Inclusive, so it can also index the day for the row's label. With 10 days the second row
      // has first = 7 and last = min(14, 10) - 1 = 9.
      const std::size_t last = std::min(first + kDaysPerRow, days.size()) - 1;
      platform::GalleryRow row{dayText(days[first].day) + " – " + dayText(days[last].day), {}};
      for (std::size_t i = first; i <= last; ++i, ++next) {
        // The sheet only points at the widget in `tiles`, so `tiles` must stay alive and unresized
        // until sheetBytes has run. The PNG is moved out, so each entry can be used only once.
        row.tiles.push_back(
            {caption(days[i], asked, zone), &tiles.widgets[next], std::move(tiles.pngs[next])});
      }
      section.rows.push_back(std::move(row));
    }
    sheet.sections.push_back(std::move(section));
  }

  std::error_code error;
  // A bare file name has no parent and skips this. The overload with an error code does not throw
  // for a directory it cannot create.
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), error);
  writeFile(out, sheetBytes(host, sheet, html, sheetScale));
  // Printed last, so the path appears on stdout only after writeFile has returned.
  std::printf("%s\n", out.string().c_str());
}

}  // namespace app
