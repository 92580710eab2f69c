// tazu-widgets-render.so: the drawing module, Pango and Cairo behind app::Drawing.
#include <exception>

#include "app/drawing.h"
#include "app/modules/font_check.h"
#include "platform/drawing/gallery.h"
#include "platform/drawing/image_compare.h"
#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"

namespace app {
namespace {

// Passes each drawing call on to the platform's Pango and Cairo code. The measurer is the only
// state, and every override is const. They are also noexcept: an exception that got out of one
// would end the process, so failures must travel back as return values.
class ModuleDrawing final : public Drawing {
 public:
  // The `app::` is needed: a bare `fontProblem()` would find this member first and call itself
  // without end.
  std::optional<std::string> fontProblem() const noexcept override { return app::fontProblem(); }

  const platform::TextMeasurer& measurer() const noexcept override { return measurer_; }

  std::variant<std::string, platform::ImageError> renderImage(
      const platform::RenderedWidget& widget,
      platform::ImageFormat format) const noexcept override {
    return platform::renderImage(widget, format);
  }

  void reserveImageMemory(const platform::Size& size, double pixelScale) const noexcept override {
    platform::reserveImageMemory(size, pixelScale);
  }

  std::optional<platform::ImageError> writeImage(
      const platform::RenderedWidget& widget, platform::ImageFormat format,
      const std::filesystem::path& path) const noexcept override {
    return platform::writeImage(widget, format, path);
  }

  std::variant<std::string, platform::ImageError> galleryPng(
      const platform::GallerySheet& sheet, double pixelScale) const noexcept override {
    return platform::galleryPng(sheet, pixelScale);
  }

  std::string galleryHtml(const platform::GallerySheet& sheet) const noexcept override {
    try {
      return platform::galleryHtml(sheet);
    } catch (const std::exception&) {
      // The return type has no place for an error, so an empty page is the sign of failure.
      return {};
    }
  }

  std::variant<platform::ImageComparison, platform::ImageError> compareWithPng(
      const platform::RenderedWidget& widget, const std::filesystem::path& golden,
      const platform::PixelTolerance& tolerance,
      const platform::ComparisonFiles& files) const noexcept override {
    return platform::compareWithPng(widget, golden, tolerance, files);
  }

 private:
  platform::PangoTextMeasurer measurer_;
};

}  // namespace
}  // namespace app

// C linkage keeps the name unmangled, so dlsym can find it by its plain text.
extern "C" __attribute__((visibility("default"))) const app::Drawing* tazu_widgets_drawing(
    int interfaceVersion) {
  // Built on the first call and kept for the process: callers share this one object and must not
  // delete it.
  static const app::ModuleDrawing drawing;
  // A caller built for another interface version gets null before it can make a virtual call.
  return interfaceVersion == app::drawingInterfaceVersion ? &drawing : nullptr;
}
