// Many threads draw widgets to PNG bytes at the same moment: Cairo surfaces, Pango shaping per
// thread, the fonts first loaded at once, the circle masks and shape clips shared by size. Built to
// run under ThreadSanitizer (scripts/tsan), where a data race fails the run; under any build it
// checks that every image drawn among others is byte for byte the one drawn alone.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/extension_process.h"
#include "platform/views/timeline.h"
#include "platform/views/widget_host.h"
#include "shell/widget_bundle.h"
#include "storage/app_group.h"

namespace {

using namespace std::chrono;

constexpr int threads = 8;

// 09:00 on 5 March 2025 in Ho Chi Minh City, the example snapshot's day.
const platform::FixedClock& exampleClock() {
  static const platform::FixedClock clock(sys_days{year{2025} / March / day{5}} + hours{2});
  return clock;
}

// One image to draw: a widget of the bundle at one family, scheme and system version.
struct Job {
  std::size_t widget;
  platform::RenderRequest request;
};

std::vector<Job> everyImage(const std::vector<tazu::StaticConfiguration>& widgets,
                            const platform::TimeZone& zone) {
  std::vector<Job> jobs;
  for (std::size_t w = 0; w < widgets.size(); ++w)
    for (auto family : widgets[w].configuration().supportedFamilies)
      for (auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark})
        for (const platform::SystemVersion version :
             {platform::SystemVersion{16, 0}, platform::SystemVersion{18, 0}})
          jobs.push_back({w,
                          {.family = family,
                           .colorScheme = scheme,
                           .systemVersion = version,
                           .timeZone = zone}});
  return jobs;
}

TEST(Concurrency, DrawingOnManyThreadsGivesTheImagesDrawnAlone) {
  platform::ProcessOptions options;
  options.device = TAZU_SOURCE_DIR "/examples/device";
  options.extensionBundle = tazu::extensionBundleName();
  options.clock = &exampleClock();
  options.timeZone = platform::TimeZone::named("Asia/Ho_Chi_Minh");
  ASSERT_TRUE(options.timeZone);
  const platform::TimeZone zone = *options.timeZone;
  platform::ExtensionProcess process(std::move(options));

  const auto widgets = tazu::TazuWidgetBundle{}.body();
  tazu::TazuEntry entry;
  widgets.front().provider().getTimeline(platform::TimelineContext{.process = process},
                                         [&](platform::Timeline<tazu::TazuEntry> timeline) {
                                           ASSERT_FALSE(timeline.entries.empty());
                                           entry = timeline.entries.front();
                                         });
  ASSERT_TRUE(entry.snapshot);
  const auto jobs = everyImage(widgets, zone);

  // Each job's image drawn on one thread; every thread lays out its own copy of the widget.
  const auto draw = [&](const Job& job) -> std::string {
    static const platform::PangoTextMeasurer measurer;
    auto rendered =
        platform::render(widgets[job.widget].configuration(), entry, job.request, measurer);
    const auto* widget = std::get_if<platform::RenderedWidget>(&rendered);
    if (widget == nullptr) return "not rendered";
    auto png = platform::renderImage(*widget, platform::ImageFormat::png);
    const auto* bytes = std::get_if<std::string>(&png);
    return bytes != nullptr ? *bytes : "not drawn";
  };

  // All at once first, while fonts and masks are first made; then one thread alone.
  std::latch start(threads);
  std::vector<std::vector<std::string>> drawn(threads, std::vector<std::string>(jobs.size()));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      // Every thread draws a third of the images, starting at a different one, so that each
      // image is drawn by several threads at the same time and each size's masks are made in
      // several threads at once.
      const auto first = static_cast<std::size_t>(t);
      for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::size_t j = (first + i) % jobs.size();
        if ((j + first) % 3 == 0) drawn[first][j] = draw(jobs[j]);
      }
    });
  }
  for (auto& thread : pool) thread.join();

  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const std::string alone = draw(jobs[j]);
    ASSERT_EQ(alone.substr(0, 4), "\x89PNG") << "job " << j << ": " << alone.substr(0, 40);
    int drawers = 0;
    for (int t = 0; t < threads; ++t) {
      const auto& image = drawn[static_cast<std::size_t>(t)][j];
      if (image.empty()) continue;
      ++drawers;
      EXPECT_EQ(image, alone) << "job " << j << " drawn on thread " << t << " differs";
    }
    EXPECT_GE(drawers, 2) << "job " << j;
  }
}

// Texts shaped without Pango and texts that need it, each first shaped on many threads at once:
// Inter's shared faces are made once and Pango is opened once, while other threads shape, and
// every text measures and draws as it does on one thread alone.
TEST(Concurrency, TextsWithAndWithoutPangoFirstShapedOnManyThreads) {
  const char* const texts[] = {"Tháng 3/2025", "○ Họp khẩn về phòng chống cháy rừng · 14:00",
                               "Họp 👍 nhé",    "mở (ngoặc) “trích”",
                               "שלום עולם",    "Dòng một\nhai"};
  const auto shaped = [&](const char* text) {
    static const platform::PangoTextMeasurer measurer;
    const platform::Font font{13, platform::FontWeight::semibold};
    const platform::MeasuredText m = measurer.measure(text, font, 120.0, 2, 3);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 120);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 3, 3);
    platform::drawText(cr, 1, 1, text, font, 120.0, 2, platform::Color{0, 0, 0, 1});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(surface));
    std::string pixels(data,
                       static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * 120);
    cairo_surface_destroy(surface);
    return std::to_string(m.width) + "/" + std::to_string(m.lines) + "/" + m.drawn + "/" + pixels;
  };
  std::latch start(threads);
  std::vector<std::vector<std::string>> results(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread starts at another text, so that first shapings of both kinds overlap.
      for (std::size_t i = 0; i < std::size(texts); ++i) {
        results[static_cast<std::size_t>(t)].push_back(
            shaped(texts[(i + static_cast<std::size_t>(t)) % std::size(texts)]));
      }
    });
  }
  for (auto& thread : pool) thread.join();
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const std::string alone = shaped(texts[i]);
    EXPECT_NE(alone.substr(0, 2), "0/") << texts[i] << " measured empty";
    for (int t = 0; t < threads; ++t) {
      const std::size_t at =
          (i + std::size(texts) - static_cast<std::size_t>(t) % std::size(texts)) %
          std::size(texts);
      EXPECT_EQ(results[static_cast<std::size_t>(t)][at], alone) << texts[i] << " on thread " << t;
    }
  }
}

}  // namespace
