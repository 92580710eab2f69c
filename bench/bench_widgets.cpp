// Each widget of the bundle at each of its families: layout, and rendering to PNG at scale 3.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/example_device.h"
#include "bench/pixel_file.h"
#include "bench/ratio_reporter.h"
#include "bench/shown_texts.h"
#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"
#include "platform/views/widget_host.h"
#include "shell/provider.h"
#include "shell/widget_bundle.h"

namespace bench {
namespace {

// One widget image: the widget, its family, and the entry the host renders it with.
struct WidgetCase {
  const tazu::StaticConfiguration* widget;
  platform::RenderRequest request;
  std::string name;  // "TazuCalendarWidget-systemLarge"
};

struct Fixture {
  std::unique_ptr<platform::ExtensionProcess> process = exampleProcess();
  std::vector<tazu::StaticConfiguration> widgets = tazu::TazuWidgetBundle{}.body();
  tazu::TazuEntry entry = tazu::TazuProvider{}.snapshotEntry({.process = *process});
  std::vector<WidgetCase> cases;

  Fixture() {
    platform::RenderRequest request;
    request.pixelScale = 3;
    request.timeZone = exampleZone();
    for (const auto& widget : widgets) {
      for (const auto family : widget.configuration().supportedFamilies) {
        request.family = family;
        cases.push_back(
            {&widget, request, widget.kind() + "-" + std::string{platform::name(family)}});
      }
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

thread_local const platform::PangoTextMeasurer measurer;

std::optional<platform::RenderedWidget> renderTree(const WidgetCase& c) {
  auto result = platform::render(c.widget->configuration(), fixture().entry, c.request, measurer);
  if (auto* widget = std::get_if<platform::RenderedWidget>(&result)) return std::move(*widget);
  return std::nullopt;
}

// Every figure is of a first rendering: the host starts the widget process anew for nearly every
// request, so none of its texts has been shaped before. Each iteration therefore begins with the
// thread's kept shapings forgotten (see "platform/drawing/pango_text.h"), with the timer stopped:
// freeing the previous iteration's shapings is no part of a new process's first rendering. The
// memory the thread keeps for drawing its next PNG stays: the page faults of a first bitmap are
// in the whole-process figures, not in these.
void coldStart(benchmark::State& state) {
  state.PauseTiming();
  platform::detail::forgetShapedTexts();
  state.ResumeTiming();
}

void collectTexts(const platform::LayoutNode& node,
                  std::vector<const platform::LaidOutText*>& out) {
  if (node.type == platform::NodeType::text) out.push_back(&node.text);
  for (const auto& child : node.children) collectTexts(child, out);
}

// The texts `node` and its descendants show, for the floor process that draws them.
void collectShownTexts(const platform::LayoutNode& node, double pixelScale,
                       std::vector<ShownText>& out) {
  if (node.type == platform::NodeType::text && !node.text.text.empty()) {
    out.push_back({.weight = std::string{platform::name(node.text.font.weight)},
                   .size = node.text.font.size * node.text.scale * pixelScale,
                   .x = node.frame.x * pixelScale,
                   .y = node.frame.y * pixelScale,
                   .text = node.text.text});
  }
  for (const auto& child : node.children) collectShownTexts(child, pixelScale, out);
}

// Each of `texts` shaped once, as it is finally shown.
void shapeTexts(const std::vector<const platform::LaidOutText*>& texts, double pixelScale) {
  for (const auto* text : texts) {
    platform::Font font = text->font;
    font.size *= text->scale;
    auto measured =
        measurer.measure(text->content, font, text->wrapWidth, text->lineLimit, pixelScale);
    benchmark::DoNotOptimize(measured);
  }
}

// The widget laid out once and the texts it shows (pointing into `widget`); false, the benchmark
// skipped, when the host cannot render it.
bool shownTexts(benchmark::State& state, const WidgetCase& c,
                std::optional<platform::RenderedWidget>& widget,
                std::vector<const platform::LaidOutText*>& texts) {
  widget = renderTree(c);
  if (!widget) {
    state.SkipWithError("the host cannot render this widget");
    return false;
  }
  collectTexts(widget->root, texts);
  return true;
}

// The view built and laid out by the host, texts shaped by Pango; beside each, the floor of
// layout: each text of the laid-out tree shaped once, as it is finally shown, from a cold start
// too.
void layoutWidget(benchmark::State& state, const WidgetCase& c) {
  std::optional<platform::RenderedWidget> widget;
  std::vector<const platform::LaidOutText*> texts;
  if (!shownTexts(state, c, widget, texts)) return;
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          coldStart(state);
          auto laidOut = renderTree(c);
          benchmark::DoNotOptimize(laidOut);
        },
        [&] { shapeTexts(texts, c.request.pixelScale); }, platform::detail::forgetShapedTexts);
  }
  floor.report();
}

// The floor of layout in a run of its own.
void measureTexts(benchmark::State& state, const WidgetCase& c) {
  std::optional<platform::RenderedWidget> widget;
  std::vector<const platform::LaidOutText*> texts;
  if (!shownTexts(state, c, widget, texts)) return;
  for (auto _ : state) {
    coldStart(state);
    shapeTexts(texts, c.request.pixelScale);
  }
}

// The pixels of a widget as drawn, for encoding alone; none when it cannot be drawn.
std::optional<platform::Bitmap> drawnPixels(const WidgetCase& c) {
  const auto widget = renderTree(c);
  if (!widget) return std::nullopt;
  auto drawn = platform::renderBitmap(widget->root, widget->size, platform::drawOptions(*widget));
  if (auto* bitmap = std::get_if<platform::Bitmap>(&drawn)) return std::move(*bitmap);
  return std::nullopt;
}

// Layout, drawing and PNG encoding together, as one `render` of one image; beside each, the
// encoding of the same pixels alone.
void renderWidget(benchmark::State& state, const WidgetCase& c) {
  const auto pixels = drawnPixels(c);
  if (!pixels) {
    state.SkipWithError("the host cannot render this widget");
    return;
  }
  if (!renderTree(c)) {
    state.SkipWithError("the host cannot render this widget");
    return;
  }
  std::size_t pngBytes = 0;
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          coldStart(state);
          auto widget = renderTree(c);
          auto png = platform::renderImage(*widget, platform::ImageFormat::png);
          if (auto* bytes = std::get_if<std::string>(&png)) pngBytes = bytes->size();
          benchmark::DoNotOptimize(png);
        },
        [&] {
          auto alone = platform::encodePng(*pixels);
          benchmark::DoNotOptimize(alone);
        });
  }
  floor.report();
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
}

// The usual alternative: the same image, encoded by Cairo's own PNG writer (libpng's defaults).
void renderWithCairoWriter(benchmark::State& state, const WidgetCase& c) {
  std::size_t pngBytes = 0;
  for (auto _ : state) {
    coldStart(state);
    auto widget = renderTree(c);
    if (!widget) {
      state.SkipWithError("the host cannot render this widget");
      break;
    }
    auto drawn = platform::renderBitmap(widget->root, widget->size, platform::drawOptions(*widget));
    auto* bitmap = std::get_if<platform::Bitmap>(&drawn);
    if (bitmap == nullptr) {
      state.SkipWithError("the widget cannot be drawn");
      break;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        bitmap->data.data(), CAIRO_FORMAT_ARGB32, bitmap->width, bitmap->height, bitmap->stride);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    pngBytes = png.size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
}

// The floor of rendering: encoding the same pixels to PNG alone, with the renderer's encoder.
void encodePixels(benchmark::State& state, const WidgetCase& c) {
  const auto pixels = drawnPixels(c);
  if (!pixels) {
    state.SkipWithError("the widget cannot be drawn");
    return;
  }
  for (auto _ : state) {
    auto png = platform::encodePng(*pixels);
    benchmark::DoNotOptimize(png);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels->data.size()));
}

}  // namespace

std::vector<std::pair<std::string, std::filesystem::path>> writeWidgetPixels(
    const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::filesystem::path>> written;
  for (const WidgetCase& c : fixture().cases) {
    const auto widget = renderTree(c);
    if (!widget) continue;
    auto drawn = platform::renderBitmap(widget->root, widget->size, platform::drawOptions(*widget));
    const auto* pixels = std::get_if<platform::Bitmap>(&drawn);
    if (pixels == nullptr) continue;
    const auto path = folder / (c.name + ".pixels");
    const PixelSize size{static_cast<std::uint32_t>(pixels->width),
                         static_cast<std::uint32_t>(pixels->height),
                         static_cast<std::uint32_t>(pixels->stride)};
    std::vector<ShownText> texts;
    collectShownTexts(widget->root, c.request.pixelScale, texts);
    if (writePixelFile(path.string(), size, pixels->data.data()) &&
        writeShownTexts(shownTextsPath(path).string(), texts))
      written.emplace_back(c.name, path);
  }
  return written;
}

void registerWidgetBenchmarks() {
  if (exampleDevicePath().empty()) return;
  addComparison({.group = "layout",
                 .ours = "tazu",
                 .floor = "shape_texts",
                 .secondFloor = {},
                 .alternative = {},
                 .note = "view and host layout; floor = shaping each shown text once"});
  addComparison({.group = "render",
                 .ours = "tazu",
                 .floor = "png_encode",
                 .secondFloor = {},
                 .alternative = "cairo_png",
                 .note = "layout, drawing and PNG at scale 3; floor = encoding the same pixels; "
                         "alternative = the same with Cairo's PNG writer"});
  using Run = void (*)(benchmark::State&, const WidgetCase&);
  for (const WidgetCase& c : fixture().cases) {
    for (const auto& [name, run] :
         {std::pair<const char*, Run>{"layout/tazu/", layoutWidget},
          std::pair<const char*, Run>{"layout/shape_texts/", measureTexts},
          std::pair<const char*, Run>{"render/tazu/", renderWidget},
          std::pair<const char*, Run>{"render/png_encode/", encodePixels},
          std::pair<const char*, Run>{"render/cairo_png/", renderWithCairoWriter}}) {
      registerBenchmark(name + c.name, [&c, run = run](benchmark::State& s) { run(s, c); });
    }
  }
}

}  // namespace bench
