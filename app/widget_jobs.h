// What the widget commands (`widgets`, `tree`, `render`, `verify`, `gallery`) share: reading their
// option values, choosing widgets and families from the bundle, and rendering many at once.
//
// Option values, field by field (a bad one throws app::Failure(exitUsage, "<one line>")); words
// are matched ignoring letter case (app/option_words.h):
//   --widget KIND         a kind of the bundle ("TazuCalendarWidget");
//   --family F            "small", "medium", "large" or the "system…" names;
//   --color-scheme S      "light" or "dark" ("both" too where a command says so);
//   --os V                a system version such as "18", "17.0", "16.4" (the patch is ignored),
//                         no lower than the extension's minimum, 15.2;
//   --screen WxH          one of the screens widget sizes are known for ("390x844");
//   --scale N             pixels per point, a number in [1, 8].
//
//   const Session session = openSession(ctx.global);
//   const WidgetHost host(session);
//   parallelFor(jobs.size(), renderThreads(jobs, /*drawsBitmaps=*/false),
//               [&](std::size_t i) { results[i] = host.render(jobs[i]); });
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/date_range.h"
#include "app/drawing.h"
#include "app/session.h"
#include "platform/views/environment.h"
#include "platform/views/widget_host.h"
#include "shell/widget_bundle.h"
#include "snapshot/entry.h"

namespace app {

// The oldest system the extension runs on.
inline constexpr platform::SystemVersion minimumSystemVersion{15, 2};

platform::WidgetFamily parseFamilyOption(std::string_view text);
platform::ColorScheme parseSchemeOption(std::string_view text);
// "light", "dark" or "both", in that order.
std::vector<platform::ColorScheme> parseSchemesOption(std::string_view text);
platform::SystemVersion parseOsOption(std::string_view text);
platform::Screen parseScreenOption(std::string_view text);
double parseScaleOption(std::string_view text);

// One rendering to make: which widget, and how.
struct WidgetJob {
  const tazu::StaticConfiguration* widget = nullptr;
  platform::RenderRequest request;
  std::size_t entry = 0;  // which of the host's entries it shows
};

// The extension as a host sees it for one command: the bundle, the session's device zone and
// one timeline entry from the provider (or one per day of `--dates`), rendered as many times as
// asked, its texts measured by the drawing module (opened here; app::Failure when it cannot be).
class WidgetHost {
 public:
  explicit WidgetHost(const Session& session);
  // One entry per day, each asked for with the clock at the day's moment; the session's clock is
  // left at the last.
  WidgetHost(Session& session, std::span<const DayMoment> days);

  const std::vector<tazu::StaticConfiguration>& widgets() const { return widgets_; }
  const tazu::TazuEntry& entry(std::size_t i = 0) const { return entries_[i]; }
  // The day entry `i` stands for; absent for a host made without days.
  std::optional<DayMoment> day(std::size_t i) const {
    if (i < days_.size()) return days_[i];
    return std::nullopt;
  }

  // `jobs` for every entry in turn: all of them for the first, then for the second, and so on.
  std::vector<WidgetJob> forEachEntry(const std::vector<WidgetJob>& jobs) const;
  // imageFileName of the job, with its entry's day before the extension for a host of days:
  // "TazuCalendarWidget-systemSmall-light-2025-03-05.png".
  std::string fileName(const WidgetJob& job, std::string_view extension) const;
  const platform::TextMeasurer& measurer() const { return drawing_.measurer(); }
  const Drawing& drawing() const { return drawing_; }

  // The widget of `kind`; throws app::Failure(exitUsage, …) naming the known kinds.
  const tazu::StaticConfiguration& widget(std::string_view kind) const;

  // Renders as the host does on the device: in the session's time zone, whatever the job says.
  platform::RenderResult render(const WidgetJob& job) const;

 private:
  std::vector<tazu::StaticConfiguration> widgets_;
  std::vector<tazu::TazuEntry> entries_;
  std::vector<DayMoment> days_;  // one per entry, or none
  platform::TimeZone zone_;
  const Drawing& drawing_;
};

// What the workers rendering a command's images may hold at once, in bytes. The process itself
// takes about 16 MiB once it has loaded the text and graphics libraries and the fonts, and the
// largest snapshot the loader admits a few more; with this, a `render` stays within 25 MiB.
// Each worker also shapes anew (and makes Pango's fonts of its own when a text needs Pango), so
// one worker costs the least time too.
inline constexpr std::size_t renderWorkerMemory = std::size_t{6} << 20;

// How many threads to render `jobs` on: one per processor, no more than there are jobs, and no
// more than fit in `renderWorkerMemory` their text state and, when they are drawn to PNG
// (`drawsBitmaps`), their bitmaps, `bitmapsEach` per worker; at least one. At scale 3, with a
// large widget among the jobs, that is one.
std::size_t renderThreads(std::span<const WidgetJob> jobs, bool drawsBitmaps,
                          std::size_t processors = std::thread::hardware_concurrency(),
                          double bitmapsEach = 1);

// The largest image among `jobs`: the size and pixel scale of the one with the most pixels; none
// when no job's family has a size on its screen.
struct ImageExtent {
  platform::Size size;
  double pixelScale = 1;
};
std::optional<ImageExtent> largestImage(std::span<const WidgetJob> jobs);

// Runs `work(i)` for every i in [0, count) on up to `maxThreads` threads, each freeing its text
// state when it ends; returns when all are done. `work` must be safe to run concurrently for
// different i.
void parallelFor(std::size_t count, std::size_t maxThreads,
                 const std::function<void(std::size_t)>& work);

// The tiles of a gallery sheet: each of `jobs` rendered, in job order, on renderThreads(jobs,
// withPngs) threads and, `withPngs` (an HTML sheet), drawn to PNG by its worker too; a PNG sheet
// draws its tiles afterwards, on the caller's thread. The first failure in job order throws
// app::Failure(exitFailure, its message).
struct RenderedTiles {
  std::vector<platform::RenderedWidget> widgets;
  std::vector<std::string> pngs;  // one per job; empty strings without `withPngs`
};
RenderedTiles renderTiles(const WidgetHost& host, const std::vector<WidgetJob>& jobs,
                          bool withPngs);

// The bytes of a gallery sheet's file: its HTML page (`html`), else its PNG at `pixelScale`
// pixels per point; throws app::Failure(exitFailure, …) when it cannot be made.
std::string sheetBytes(const WidgetHost& host, const platform::GallerySheet& sheet, bool html,
                       double pixelScale);

// "KIND-FAMILY-SCHEME.EXT", e.g. "TazuCalendarWidget-systemLarge-dark.png".
std::string imageFileName(std::string_view kind, platform::WidgetFamily family,
                          platform::ColorScheme scheme, std::string_view extension);

}  // namespace app
