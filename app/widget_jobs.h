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
//   WidgetHost host(session);
//   auto results = host.renderAll(jobs);  // on several threads, results in job order
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "platform/environment.h"
#include "platform/pango_text.h"
#include "platform/widget_host.h"
#include "shell/entry.h"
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

// The extension as a host sees it for one command: the bundle of the session's device zone and
// one timeline entry from the provider, rendered as many times as asked.
class WidgetHost {
 public:
  explicit WidgetHost(const Session& session);

  const std::vector<tazu::StaticConfiguration>& widgets() const { return widgets_; }
  const tazu::TazuEntry& entry() const { return entry_; }
  const platform::TextMeasurer& measurer() const { return measurer_; }

  // The widget of `kind`; throws app::Failure(exitUsage, …) naming the known kinds.
  const tazu::StaticConfiguration& widget(std::string_view kind) const;

  platform::RenderResult render(const WidgetJob& job) const;

 private:
  std::vector<tazu::StaticConfiguration> widgets_;
  tazu::TazuEntry entry_;
  platform::PangoTextMeasurer measurer_;
};

// Runs `work(i)` for every i in [0, count) on up to one thread per processor; returns when all
// are done. `work` must be safe to run concurrently for different i.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work);

// "KIND-FAMILY-SCHEME.EXT", e.g. "TazuCalendarWidget-systemLarge-dark.png".
std::string imageFileName(std::string_view kind, platform::WidgetFamily family,
                          platform::ColorScheme scheme, std::string_view extension);

}  // namespace app
