// How the commands that draw (`tree`, `layout`, `render`, `verify`, `gallery`) reach the text
// and graphics libraries: through the drawing module, tazu-widgets-render.so, opened on first
// use.
//
// Text shaping and drawing bring some thirty shared libraries (HarfBuzz, fontconfig, FreeType,
// Cairo, pixman, glib, X11; the module opens Pango and a dozen more only when a text needs it)
// whose loading alone costs a process several megabytes of resident memory. The program records
// no dependency on them; only a process that measures or draws text opens the module, and with
// it those libraries.
//
// Where the module is looked for, in order:
//   1. beside the program (the build tree: build/app/tazu-widgets-render.so);
//   2. the folder it is installed to, found from the program's own (app/modules.h):
//      <prefix>/lib/tazu-widgets/ for a program installed as <prefix>/bin/tazu-widgets.
// A module that cannot be opened, or that is not this program's, is app::Failure(exitFailure,
// "cannot load the drawing module: <reason>"), one line on stderr. So is a system without the
// stand-in font, Inter: "the font Inter is not installed: install the Debian package fonts-inter
// …" (app/modules/font_check.h), rather than drawing with another font.
//
// Threads: `drawing()` may be called from any thread; the module's functions are those of
// platform/drawing/render.h, platform/drawing/pango_text.h, platform/drawing/gallery.h and
// platform/drawing/image_compare.h and run on many threads at once.
//
//   const app::Drawing& draw = app::drawing();
//   auto result = platform::render(configuration, entry, request, draw.measurer());
//   auto failed = draw.writeImage(std::get<platform::RenderedWidget>(result),
//                                 platform::ImageFormat::png, "calendar.png");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/drawing/gallery.h"
#include "platform/drawing/image_compare.h"
#include "platform/drawing/image_format.h"
#include "platform/views/text_measure.h"
#include "platform/views/widget_host.h"

namespace app {

// Bumped whenever this class or a type it passes changes, so that a module of another build is
// refused instead of misread.
inline constexpr int drawingInterfaceVersion = 4;

inline constexpr const char* drawingModuleName = "tazu-widgets-render.so";

// What the module offers; each function is its namesake in platform/.
class Drawing {
 public:
  // Why the module cannot draw as the device does (the stand-in font is missing); none when it can.
  virtual std::optional<std::string> fontProblem() const noexcept = 0;
  // The Pango measurer (PangoTextMeasurer); lives as long as the process.
  virtual const platform::TextMeasurer& measurer() const noexcept = 0;
  virtual std::variant<std::string, platform::ImageError> renderImage(
      const platform::RenderedWidget& widget, platform::ImageFormat format) const noexcept = 0;
  virtual void reserveImageMemory(const platform::Size& size, double pixelScale) const noexcept = 0;
  // PNG is encoded straight into the file, without an in-memory copy.
  virtual std::optional<platform::ImageError> writeImage(
      const platform::RenderedWidget& widget, platform::ImageFormat format,
      const std::filesystem::path& path) const noexcept = 0;
  virtual std::variant<std::string, platform::ImageError> galleryPng(
      const platform::GallerySheet& sheet, double pixelScale) const noexcept = 0;
  // An empty page only when memory runs out.
  virtual std::string galleryHtml(const platform::GallerySheet& sheet) const noexcept = 0;
  // The widget's pixels against a golden PNG file (platform/drawing/image_compare.h).
  virtual std::variant<platform::ImageComparison, platform::ImageError> compareWithPng(
      const platform::RenderedWidget& widget, const std::filesystem::path& golden,
      const platform::PixelTolerance& tolerance,
      const platform::ComparisonFiles& files) const noexcept = 0;

 protected:
  ~Drawing() = default;
};

// The module's entry point, extern "C": its `Drawing` when it was built for `interfaceVersion`,
// else null.
inline constexpr const char* drawingEntryPoint = "tazu_widgets_drawing";
using DrawingEntryPoint = const Drawing* (*)(int interfaceVersion);

// The drawing module's functions, opening it on first use; throws app::Failure as above.
const Drawing& drawing();

}  // namespace app
