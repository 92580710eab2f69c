// The render manifest and the per-image notes.
#include "app/render_manifest.h"

#include "app/json.h"

namespace app {
namespace {

// As `tree` writes its numbers.
constexpr platform::json::NumberStyle kSizes{.decimals = 4, .infinityAsString = true};

// Writes one value, so the caller must have written its key first: "size" and "overflow" both go
// through here and get the same shape.
void writeSize(json::Writer& w, const platform::Size& size) {
  w.beginObject().field("width", size.width).field("height", size.height).endObject();
}

}  // namespace

RenderedImage renderedImage(const platform::RenderedWidget& widget,
                            const std::filesystem::path& file) {
  // Positional initialisation: the order must follow the fields of RenderedImage, and a reordering
  // there must be repeated here.
  return {file,
          widget.kind,
          widget.environment.widgetFamily,
          widget.environment.colorScheme,
          widget.size,
          widget.overflow,
          widget.url};
}

std::string manifestJson(std::span<const RenderedImage> images) {
  json::Writer w(kSizes);
  w.beginArray();
  for (const auto& image : images) {
    w.beginObject()
        .field("file", image.file.string())
        .field("widget", image.widget)
        .field("family", platform::name(image.family))
        .field("scheme", platform::name(image.scheme))
        .key("size");
    writeSize(w, image.size);
    // The key is written for every image, with null when nothing overflows, so a reader can tell
    // "fits" from a missing field.
    w.key("overflow");
    if (image.overflow) {
      writeSize(w, *image.overflow);
    } else {
      w.null();
    }
    w.field("url", image.url).endObject();
  }
  w.endArray();
  return std::move(w).str();
}

std::vector<std::string> imageNotes(const platform::RenderedWidget& widget,
                                    const std::filesystem::path& file) {
  // The host names the rendering "KIND FAMILY: …"; the file names it better.
  const std::string host =
      widget.kind + " " + std::string(platform::name(widget.environment.widgetFamily)) + ": ";
  // With the file out/a.png, "KIND FAMILY: content overflows" becomes "out/a.png: content
  // overflows". A line without that exact prefix is kept whole behind the file name, so no text is
  // lost.
  const auto named = [&](const std::string& line) {
    return line.starts_with(host) ? file.string() + ": " + line.substr(host.size())
                                  : file.string() + ": " + line;
  };
  std::vector<std::string> notes;
  // The overflow note comes first, then the warnings in the host's order.
  if (auto overflow = platform::overflowMessage(widget)) notes.push_back(named(*overflow));
  for (const auto& warning : widget.warnings) notes.push_back(named(warning));
  return notes;
}

}  // namespace app
