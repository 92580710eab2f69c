// Option values of the widget commands, the command-line widget host and its thread pool.
#include "app/widget_jobs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include "platform/views/timeline.h"
#include "snapshot/decode.h"

namespace app {

platform::WidgetFamily parseFamilyOption(std::string_view text) {
  if (auto family = platform::parseWidgetFamily(text)) return *family;
  throw Failure(exitUsage, "unknown widget family: " + std::string(text) +
                               " (use small, medium, large or their system names)");
}

platform::ColorScheme parseSchemeOption(std::string_view text) {
  if (auto scheme = platform::parseColorScheme(text)) return *scheme;
  throw Failure(exitUsage, "unknown colour scheme: " + std::string(text) + " (use light or dark)");
}

std::vector<platform::ColorScheme> parseSchemesOption(std::string_view text) {
  if (text == "both") return {platform::ColorScheme::light, platform::ColorScheme::dark};
  if (auto scheme = platform::parseColorScheme(text)) return {*scheme};
  throw Failure(exitUsage,
                "unknown colour scheme: " + std::string(text) + " (use light, dark or both)");
}

platform::SystemVersion parseOsOption(std::string_view text) {
  if (auto version = platform::SystemVersion::parse(text)) return *version;
  throw Failure(exitUsage, "not a system version: " + std::string(text) + " (for example 18.0 or 16.4)");
}

platform::Screen parseScreenOption(std::string_view text) {
  if (auto screen = platform::Screen::parse(text)) return *screen;
  std::string known;
  for (const auto& screen : platform::knownScreens()) {
    known += (known.empty() ? "" : ", ") + screen.text();
  }
  throw Failure(exitUsage, "unknown screen: " + std::string(text) + " (known: " + known + ")");
}

double parseScaleOption(std::string_view text) {
  double scale = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) ||
      scale < 1 || scale > 8) {
    throw Failure(exitUsage, "scale must be a number from 1 to 8: " + std::string(text));
  }
  return scale;
}

namespace {
// The drawing module, opened once the entry is decoded: the decoder's kept memory is given back
// first, since the entry is all the command decodes and the drawing needs the room.
const Drawing& drawingOnceDecoded() {
  tazu::releaseDecoderMemory();
  return app::drawing();
}
}  // namespace

WidgetHost::WidgetHost(const Session& session)
    : widgets_(tazu::TazuWidgetBundle{}.body()),
      entry_(session.request(platform::TimelineRequest::timeline).entry),
      zone_(session.timeZone()),
      drawing_(drawingOnceDecoded()) {}

const tazu::StaticConfiguration& WidgetHost::widget(std::string_view kind) const {
  if (const auto* found = tazu::findWidget(widgets_, kind)) return *found;
  std::string known;
  for (const auto& w : widgets_) known += (known.empty() ? "" : ", ") + w.kind();
  throw Failure(exitUsage, "unknown widget: " + std::string(kind) + " (known: " + known + ")");
}

platform::RenderResult WidgetHost::render(const WidgetJob& job) const {
  platform::RenderRequest request = job.request;
  request.timeZone = zone_;
  return platform::render(job.widget->configuration(), entry_, request, drawing_.measurer());
}

std::size_t renderThreads(std::span<const WidgetJob> jobs, bool drawsBitmaps,
                          std::size_t processors) {
  // What one worker holds at once: its bitmap, if it draws one, and its own Pango font map,
  // shaping caches and glyphs (about 1.5 MiB, measured).
  constexpr double textStateBytes = 1.5 * (1 << 20);
  double largestBitmap = 0;
  if (drawsBitmaps) {
    for (const WidgetJob& job : jobs) {
      if (auto size = platform::widgetSize(job.request.family, job.request.screen)) {
        const double scale = job.request.pixelScale;
        largestBitmap = std::max(largestBitmap, 4 * std::round(size->width * scale) *
                                                    std::round(size->height * scale));
      }
    }
  }
  const auto fitting =
      static_cast<std::size_t>(static_cast<double>(renderWorkerMemory) / (largestBitmap + textStateBytes));
  return std::clamp<std::size_t>(std::min(fitting, processors), 1, std::max<std::size_t>(jobs.size(), 1));
}

void parallelFor(std::size_t count, std::size_t maxThreads,
                 const std::function<void(std::size_t)>& work) {
  const std::size_t threads = std::min(count, std::max<std::size_t>(maxThreads, 1));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    // Thread t takes every threads-th item: the jobs are of similar cost.
    pool.emplace_back([&, t] {
      for (std::size_t i = t; i < count; i += threads) work(i);
    });
  }
  for (auto& thread : pool) thread.join();
}

std::string imageFileName(std::string_view kind, platform::WidgetFamily family,
                          platform::ColorScheme scheme, std::string_view extension) {
  std::string name{kind};
  name += '-';
  name += platform::name(family);
  name += '-';
  name += platform::name(scheme);
  name += '.';
  name += extension;
  return name;
}

}  // namespace app
