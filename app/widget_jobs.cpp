// Option values of the widget commands, the command-line widget host, its thread pool and the
// gallery sheets' tiles.
#include "app/widget_jobs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>
#include <utility>
#include <variant>

#include "app/errors.h"
#include "app/option_words.h"
#include "platform/views/timeline.h"
#include "snapshot/decode.h"

namespace app {

// matchWord gives a position in the word list, so `families` and both lists must keep the same
// order: "large" and "systemLarge" are both at 2, which picks the third family.
platform::WidgetFamily parseFamilyOption(std::string_view text) {
  using platform::WidgetFamily;
  constexpr WidgetFamily families[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                       WidgetFamily::systemLarge};
  if (auto i = matchWord(text, {"small", "medium", "large"})) return families[*i];
  if (auto i = matchWord(text, {"systemSmall", "systemMedium", "systemLarge"})) return families[*i];
  throw Failure(exitUsage, "unknown widget family: " + echo(text) +
                               " (use small, medium, large or their system names)");
}

platform::ColorScheme parseSchemeOption(std::string_view text) {
  if (auto i = matchWord(text, {"light", "dark"})) {
    return *i == 0 ? platform::ColorScheme::light : platform::ColorScheme::dark;
  }
  throw Failure(exitUsage, "unknown colour scheme: " + echo(text) + " (use light or dark)");
}

// A single scheme comes back as a list of one, so a caller can loop over the result in either
// case.
std::vector<platform::ColorScheme> parseSchemesOption(std::string_view text) {
  if (sameWord(text, "both")) return {platform::ColorScheme::light, platform::ColorScheme::dark};
  if (auto i = matchWord(text, {"light", "dark"})) {
    return {*i == 0 ? platform::ColorScheme::light : platform::ColorScheme::dark};
  }
  throw Failure(exitUsage, "unknown colour scheme: " + echo(text) + " (use light, dark or both)");
}

// Text that does not parse and a version that is too old get different messages: "abc" fails the
// first check, 15.1 the second.
platform::SystemVersion parseOsOption(std::string_view text) {
  const auto version = platform::SystemVersion::parse(text);
  if (!version) {
    throw Failure(exitUsage, "not a system version: " + echo(text) + " (for example 18.0 or 16.4)");
  }
  if (*version < minimumSystemVersion) {
    throw Failure(exitUsage, "the widgets need iOS " + minimumSystemVersion.text() +
                                 " or later: " + echo(text));
  }
  return *version;
}

platform::Screen parseScreenOption(std::string_view text) {
  // The text is lowered first, so "390X844" is looked up as "390x844".
  if (auto screen = platform::Screen::parse(lowerAscii(text))) return *screen;
  std::string known;
  for (const auto& screen : platform::knownScreens()) {
    known += (known.empty() ? "" : ", ") + screen.text();
  }
  throw Failure(exitUsage, "unknown screen: " + echo(text) + " (known: " + known + ")");
}

// from_chars does not depend on the locale and stops at the first character it cannot use, so the
// end is compared too: "2x" reads as 2 but is refused for the "x" left over. The isfinite test is
// needed for NaN, which would pass both range comparisons because each is false for it.
double parseScaleOption(std::string_view text) {
  double scale = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) ||
      scale < 1 || scale > 8) {
    throw Failure(exitUsage, "scale must be a number from 1 to 8: " + echo(text));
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

// Members are initialised in the order the class declares them, and `drawing_` comes after
// `entries_`. So the entry is already decoded when drawingOnceDecoded releases the decoder's
// memory; declaring `drawing_` earlier would reverse that.
WidgetHost::WidgetHost(const Session& session)
    : widgets_(tazu::TazuWidgetBundle{}.body()),
      entries_{session.request(platform::TimelineRequest::timeline).entry},
      zone_(session.timeZone()),
      drawing_(drawingOnceDecoded()) {}

// The drawing module is opened plainly here, without releasing the decoder's memory, because the
// entries are requested only afterwards, in the body.
WidgetHost::WidgetHost(Session& session, std::span<const DayMoment> days)
    : widgets_(tazu::TazuWidgetBundle{}.body()),
      days_(days.begin(), days.end()),
      zone_(session.timeZone()),
      drawing_(app::drawing()) {
  entries_.reserve(days.size());
  // Entries are added in the order of `days_`, so index i means the same day in both, which day()
  // and fileName rely on.
  for (const DayMoment& day : days) {
    session.setNow(day.at);
    entries_.push_back(session.request(platform::TimelineRequest::timeline).entry);
  }
}

// Two jobs and three entries give six jobs, and job j for entry e lands at e * 2 + j. Any entry
// index already set in `jobs` is overwritten in the copy.
std::vector<WidgetJob> WidgetHost::forEachEntry(const std::vector<WidgetJob>& jobs) const {
  std::vector<WidgetJob> all;
  all.reserve(jobs.size() * entries_.size());
  for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
    for (WidgetJob job : jobs) {
      job.entry = entry;
      all.push_back(job);
    }
  }
  return all;
}

std::string WidgetHost::fileName(const WidgetJob& job, std::string_view extension) const {
  const auto dated = day(job.entry);
  if (!dated)
    return imageFileName(job.widget->kind(), job.request.family, job.request.colorScheme,
                         extension);
  // The stem comes from imageFileName, so dated and undated names stay alike up to the day.
  std::string name =
      imageFileName(job.widget->kind(), job.request.family, job.request.colorScheme, "");
  name.pop_back();  // the '.' before the empty extension
  name += '-';
  name += dayText(dated->day);
  name += '.';
  name += extension;
  return name;
}

// The reference points into `widgets_`, which does not change after construction, so it and the
// pointers kept in jobs are good only while the host lives.
const tazu::StaticConfiguration& WidgetHost::widget(std::string_view kind) const {
  for (const auto& w : widgets_) {
    if (sameWord(kind, w.kind())) return w;
  }
  std::string known;
  for (const auto& w : widgets_) known += (known.empty() ? "" : ", ") + w.kind();
  throw Failure(exitUsage, "unknown widget: " + echo(kind) + " (known: " + known + ")");
}

// The request is copied so that the zone can be replaced without touching the job. An entry index
// out of range throws from at().
platform::RenderResult WidgetHost::render(const WidgetJob& job) const {
  platform::RenderRequest request = job.request;
  request.timeZone = zone_;
  return platform::render(job.widget->configuration(), entries_.at(job.entry), request,
                          drawing_.measurer());
}

namespace {

// Each side is rounded to whole pixels before multiplying: 100.4 by 100.4 points at scale 1.5 is
// 151 by 151 pixels.
double pixelsOf(const ImageExtent& image) {
  return std::round(image.size.width * image.pixelScale) *
         std::round(image.size.height * image.pixelScale);
}

}  // namespace

std::optional<ImageExtent> largestImage(std::span<const WidgetJob> jobs) {
  std::optional<ImageExtent> largest;
  for (const WidgetJob& job : jobs) {
    if (auto size = platform::widgetSize(job.request.family, job.request.screen)) {
      const ImageExtent image{*size, job.request.pixelScale};
      // Images are compared by pixels, not points, since jobs may differ in scale. On a tie the
      // earlier job's image is kept.
      if (!largest || pixelsOf(image) > pixelsOf(*largest)) largest = image;
    }
  }
  return largest;
}

// Divides the shared memory allowance by what one worker needs. Text alone needs 1.5 MiB, so 6 MiB
// fits four workers. A bitmap of 1092 by 1146 pixels adds 5,005,728 bytes, making 6,578,592, more
// than the 6,291,456 allowed: the quotient truncates to 0 and the lower bound makes it one worker.
std::size_t renderThreads(std::span<const WidgetJob> jobs, bool drawsBitmaps,
                          std::size_t processors, double bitmapsEach) {
  // What one worker holds at once: its bitmap, if it draws one, and its own shaping caches and
  // glyphs, with a Pango font map when a text needs Pango (about 1.5 MiB then, measured).
  constexpr double textStateBytes = 1.5 * (1 << 20);
  double largestBitmap = 0;
  if (const auto largest = largestImage(jobs); largest && drawsBitmaps) {
    // Four bytes are counted for each pixel.
    largestBitmap = 4 * pixelsOf(*largest);
  }
  const auto fitting = static_cast<std::size_t>(static_cast<double>(renderWorkerMemory) /
                                                (bitmapsEach * largestBitmap + textStateBytes));
  // The lower bound also covers hardware_concurrency, which may return 0. The upper bound is kept
  // at 1 or more for an empty job list, because std::clamp requires its bounds to be in order.
  return std::clamp<std::size_t>(std::min(fitting, processors), 1,
                                 std::max<std::size_t>(jobs.size(), 1));
}

void parallelFor(std::size_t count, std::size_t maxThreads,
                 const std::function<void(std::size_t)>& work) {
  const std::size_t threads = std::min(count, std::max<std::size_t>(maxThreads, 1));
  // With one thread the work runs on the caller's own thread, where an exception reaches the
  // caller. On a pool thread an escaping exception would end the process, so `work` should record
  // its failures instead.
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

RenderedTiles renderTiles(const WidgetHost& host, const std::vector<WidgetJob>& jobs,
                          bool withPngs) {
  // Results, PNGs and errors each get one slot per job before the threads start. A worker writes
  // only the slots of its own index and no vector is resized meanwhile, so no lock is needed and
  // job order is kept.
  std::vector<std::optional<platform::RenderedWidget>> rendered(jobs.size());
  RenderedTiles tiles;
  tiles.pngs.resize(jobs.size());
  std::vector<std::string> errors(jobs.size());
  const auto largest = largestImage(jobs);
  parallelFor(jobs.size(), renderThreads(jobs, withPngs), [&](std::size_t i) {
    // The size asked for is that of the largest image among all the jobs, not of this one, so it
    // is the same for each item a worker takes.
    if (withPngs && largest) host.drawing().reserveImageMemory(largest->size, largest->pixelScale);
    auto result = host.render(jobs[i]);
    if (auto* error = std::get_if<platform::RenderError>(&result)) {
      // The message is stored, not thrown, as this may be a pool thread; the remaining jobs still
      // run.
      errors[i] = error->message;
      return;
    }
    // The widget is moved into its slot first, and the drawing below reads it from there.
    rendered[i] = std::get<platform::RenderedWidget>(std::move(result));
    if (withPngs) {
      auto png = host.drawing().renderImage(*rendered[i], platform::ImageFormat::png);
      if (auto* bytes = std::get_if<std::string>(&png))
        tiles.pngs[i] = std::move(*bytes);
      else
        errors[i] = std::get<platform::ImageError>(png).message;
    }
  });
  // Overflow and link warnings are `render`'s to report; a sheet shows what is drawn.
  for (const auto& error : errors) {
    if (!error.empty()) throw Failure(exitFailure, error);
  }
  tiles.widgets.reserve(jobs.size());
  for (auto& widget : rendered) tiles.widgets.push_back(std::move(*widget));
  return tiles;
}

std::string sheetBytes(const WidgetHost& host, const platform::GallerySheet& sheet, bool html,
                       double pixelScale) {
  // The two forms signal failure differently: an empty page for HTML, an ImageError in the result
  // for PNG. `pixelScale` is used only for PNG.
  if (html) {
    std::string page = host.drawing().galleryHtml(sheet);
    if (page.empty()) throw Failure(exitFailure, "out of memory writing the gallery");
    return page;
  }
  auto png = host.drawing().galleryPng(sheet, pixelScale);
  if (auto* failed = std::get_if<platform::ImageError>(&png))
    throw Failure(exitFailure, failed->message);
  return std::get<std::string>(std::move(png));
}

// The extension is given without its dot. The dot is written even when the extension is empty, and
// fileName relies on that when it removes the last character.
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
