// What the widget commands (`widgets`, `tree`, `render`, `gallery`) share: reading their option
// values, choosing widgets and families from the bundle, and rendering many at once.
//
// Option values, field by field (a bad one throws app::Failure(exitUsage, "<one line>")):
//   --widget KIND         a kind of the bundle, exactly ("TazuCalendarWidget");
//   --family F            "small", "medium", "large" or the "system…" names;
//   --color-scheme S      "light" or "dark" ("both" too where a command says so);
//   --os V                a system version such as "18", "17.0", "16.4" (the patch is ignored);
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

#include "app/drawing.h"
#include "app/session.h"
#include "platform/views/environment.h"
#include "platform/views/widget_host.h"
#include "snapshot/entry.h"
#include "shell/widget_bundle.h"

namespace app {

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
};

// The extension as a host sees it for one command: the bundle, the session's device zone and
// one timeline entry from the provider, rendered as many times as asked, its texts measured by
// the drawing module (opened here; app::Failure when it cannot be).
class WidgetHost {
 public:
  explicit WidgetHost(const Session& session);

  const std::vector<tazu::StaticConfiguration>& widgets() const { return widgets_; }
  const tazu::TazuEntry& entry() const { return entry_; }
  const platform::TextMeasurer& measurer() const { return drawing_.measurer(); }
  const Drawing& drawing() const { return drawing_; }

  // The widget of `kind`; throws app::Failure(exitUsage, …) naming the known kinds.
  const tazu::StaticConfiguration& widget(std::string_view kind) const;

  // Renders as the host does on the device: in the session's time zone, whatever the job says.
  platform::RenderResult render(const WidgetJob& job) const;

 private:
  std::vector<tazu::StaticConfiguration> widgets_;
  tazu::TazuEntry entry_;
  platform::TimeZone zone_;
  const Drawing& drawing_;
};

// What the workers rendering a command's images may hold at once, in bytes. The process itself
// takes about 16 MiB once it has loaded the text and graphics libraries and the fonts, and the
// largest snapshot the loader admits a few more; with this, a `render` stays within 25 MiB.
// Each worker also loads the fonts and shapes anew, so one worker costs the least time too.
inline constexpr std::size_t renderWorkerMemory = std::size_t{6} << 20;

// How many threads to render `jobs` on: one per processor, no more than there are jobs, and no
// more than fit in `renderWorkerMemory` their text state and, when they are drawn to PNG
// (`drawsBitmaps`), their bitmaps; at least one. At scale 3, with a large widget among the jobs,
// that is one.
std::size_t renderThreads(std::span<const WidgetJob> jobs, bool drawsBitmaps,
                          std::size_t processors = std::thread::hardware_concurrency());

// Runs `work(i)` for every i in [0, count) on up to `maxThreads` threads, each freeing its text
// state when it ends; returns when all are done. `work` must be safe to run concurrently for
// different i.
void parallelFor(std::size_t count, std::size_t maxThreads,
                 const std::function<void(std::size_t)>& work);

// "KIND-FAMILY-SCHEME.EXT", e.g. "TazuCalendarWidget-systemLarge-dark.png".
std::string imageFileName(std::string_view kind, platform::WidgetFamily family,
                          platform::ColorScheme scheme, std::string_view extension);

}  // namespace app
