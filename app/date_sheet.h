// `gallery --dates FROM..TO`: one contact sheet of the calendar widget across those days, to see
// how it turns from day to day, month to month and across daylight-saving changes.
//
// The sheet: one section per colour scheme asked for, each one row per seven days (from FROM
// on, the last row shorter), one tile per day, the widget as it is drawn on that day at the local
// time of --now (app/date_range.h), captioned with the weekday and the date, and the time too
// when that day has no such local time and the moment moved (a daylight-saving gap). At most
// `maxSheetDays` days.
//
//   app::writeDateSheet(ctx.global, {"2025-02-24..2025-03-09", "small", "both"}, base,
//                       "march.png", /*html=*/false, 2);
#pragma once

#include <filesystem>
#include <string>

#include "app/command.h"
#include "platform/views/widget_host.h"

namespace app {

struct DateSheetOptions {
  std::string dates;                  // FROM..TO
  std::string family = "small";       // the calendar's family
  std::string colorScheme = "light";  // light, dark or both
};

// Draws the sheet for `base` (screen, system version, pixel scale of the tiles) and writes it to
// `out` as PNG at `sheetScale` pixels per point, or as HTML; prints the path. Throws app::Failure.
void writeDateSheet(const GlobalOptions& global, const DateSheetOptions& options,
                    const platform::RenderRequest& base, const std::filesystem::path& out,
                    bool html, double sheetScale);

}  // namespace app
