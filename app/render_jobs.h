// What the commands that draw a set of widget images (`render`, `verify`) share: the options that
// choose the widgets, families and schemes, the jobs they ask for, and the host for one moment or
// for every day of --dates (app/date_range.h).
//
//   Session session = openSession(ctx.global);
//   const WidgetHost host = widgetHostFor(session, options.dates);
//   const auto jobs = host.forEachEntry(chooseJobs(host, options, base, schemes));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/session.h"
#include "app/widget_jobs.h"
#include "platform/views/environment.h"

namespace app {

// --widget KIND… and --family F… (empty: all), and --color-scheme.
struct WidgetChoice {
  std::vector<std::string> widgets;
  std::vector<std::string> families;
  std::string colorScheme = "light";  // light, dark or both
};

// Adds --widget, --family and --color-scheme to `command`, read into `choice`.
void addWidgetChoiceOptions(CommandDefinition& command, WidgetChoice& choice);

// The help text of --dates.
inline constexpr const char* datesHelp =
    "FROM..TO: one image per widget for each day, at the local time of --now, the date in each\n"
    "file name (KIND-FAMILY-SCHEME-YYYY-MM-DD.EXT; at most 366 days)";

// The jobs asked for: every chosen widget × every asked family it offers × every scheme. A
// widget named explicitly must offer at least one of the asked families; throws
// app::Failure(exitUsage, …) otherwise. (Defined with `render`, in cmd_render.cpp.)
std::vector<WidgetJob> chooseJobs(const WidgetHost& host, const WidgetChoice& options,
                                  const platform::RenderRequest& base,
                                  const std::vector<platform::ColorScheme>& schemes);

// The host for the session's moment, or, given --dates, for each of those days (at most
// `maxDays`); throws app::Failure(exitUsage, …) for a bad range.
WidgetHost widgetHostFor(Session& session, const std::optional<std::string>& dates,
                         std::size_t maxDays = maxRenderedDays);

}  // namespace app
