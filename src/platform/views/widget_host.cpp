// The widget host's rendering pass and the JSON form of a laid-out widget.
#include "platform/views/widget_host.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/foundation/json_writer.h"

namespace platform {

namespace {

// One row of the size table below: a screen and the widget size each family gets on it.
struct ScreenSizes {
  Screen screen;
  Size small;
  Size medium;
  Size large;
};

// Rows are found by exact match on both dimensions, so 390x844 with the medium family gives 338 by
// 158. A new row needs the count raised here and in `screens`; raising only this one makes the
// loop below index past its array, which fails to compile.
constexpr std::array<ScreenSizes, 10> screenTable{{
    {{430, 932}, {170, 170}, {364, 170}, {364, 382}},
    {{428, 926}, {170, 170}, {364, 170}, {364, 382}},
    {{414, 896}, {169, 169}, {360, 169}, {360, 379}},
    {{414, 736}, {159, 159}, {348, 157}, {348, 357}},
    {{393, 852}, {158, 158}, {338, 158}, {338, 354}},
    {{390, 844}, {158, 158}, {338, 158}, {338, 354}},
    {{375, 812}, {155, 155}, {329, 155}, {329, 345}},
    {{360, 780}, {155, 155}, {329, 155}, {329, 345}},
    {{375, 667}, {148, 148}, {321, 148}, {321, 324}},
    {{320, 568}, {141, 141}, {292, 141}, {292, 311}},
}};

// Copied from the table at compile time, so the list of known screens and the sizes cannot drift
// apart.
constexpr std::array<Screen, 10> screens = [] {
  std::array<Screen, 10> out{};
  for (std::size_t i = 0; i < screenTable.size(); ++i) out[i] = screenTable[i].screen;
  return out;
}();

// Reads a whole string as an unsigned decimal number, or gives none. `from_chars` stops at the
// first character that is not a digit, so "390pt" is caught by the test on `end`, and a value too
// big for an int by `ec`.
std::optional<int> parseDimension(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` accepts a minus sign, so "-0" would pass as 0 without the sign test. The empty
  // test must stay ahead of `text[0]`.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || text[0] == '-' ||
      text[0] == '+') {
    return std::nullopt;
  }
  return value;
}

// ---- JSON

using JsonWriter = json::Writer;

// Lengths to four decimals (a thousandth of a pixel at scale 3 and below), written shortest:
// 29.3333, 12, 0.88. Infinities are "infinity", NaN null.
constexpr json::NumberStyle treeNumbers{.decimals = 4, .infinityAsString = true};

// Gives "clear", "#rrggbb" or "#rrggbbaa". Red 1, green 0.5, blue 0 becomes "#ff8000", as 0.5 *
// 255 = 127.5 rounds to 128, hex 80.
std::string colorText(const Color& color) {
  if (color.isClear()) return "clear";
  // Clamping first keeps the result within 0 to 255, so it fits the two hex digits `append`
  // writes.
  auto byte = [](double component) {
    return static_cast<unsigned>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
  };
  constexpr char hex[] = "0123456789abcdef";
  std::string out = "#";
  auto append = [&](unsigned b) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  };
  append(byte(color.red));
  append(byte(color.green));
  append(byte(color.blue));
  // The test is on the unrounded opacity: 0.999 still adds two digits, and they are "ff".
  if (color.opacity < 1) append(byte(color.opacity));
  return out;
}

bool hasChildren(NodeType type) {
  switch (type) {
    case NodeType::vstack:
    case NodeType::hstack:
    case NodeType::frame:
    case NodeType::padding:
    case NodeType::background:
    case NodeType::clip:
    case NodeType::containerBackground:
    case NodeType::widgetURL: return true;
    case NodeType::text:
    case NodeType::spacer:
    case NodeType::divider:
    case NodeType::circle:
    case NodeType::color: return false;
  }
  return false;
}

// Writes a node and, by recursion, its subtree: the members shared by all types, then those of its
// own type, then the children. The writer must be at a place where a value may stand.
void writeNode(JsonWriter& json, const LayoutNode& node) {
  json.beginObject();
  json.key("type").value(name(node.type));
  // Left out when empty, so a reader must take a missing "id" as no name.
  if (!node.id.empty()) json.key("id").value(node.id);
  json.key("frame").beginObject();
  json.key("x").value(node.frame.x).key("y").value(node.frame.y);
  json.key("width").value(node.frame.width).key("height").value(node.frame.height);
  json.endObject();
  switch (node.type) {
    case NodeType::vstack:
      json.key("alignment").value(name(node.alignment.horizontal));
      json.key("spacing").value(node.spacing);
      break;
    case NodeType::hstack:
      json.key("alignment").value(name(node.alignment.vertical));
      json.key("spacing").value(node.spacing);
      break;
    case NodeType::text: {
      const LaidOutText& text = node.text;
      json.key("text").value(text.text);
      // Written only when the shown text differs from the full one; a missing "content" means they
      // are the same.
      if (text.text != text.content) json.key("content").value(text.content);
      json.key("font").beginObject();
      json.key("size").value(text.font.size).key("weight").value(name(text.font.weight));
      json.endObject();
      json.key("color").value(colorText(text.color));
      json.key("lineLimit").value(text.lineLimit);
      json.key("minimumScaleFactor").value(text.minimumScaleFactor);
      json.key("scale").value(text.scale);
      json.key("truncated").value(text.truncated);
      break;
    }
    case NodeType::spacer: json.key("minLength").value(node.minLength); break;
    case NodeType::divider:
    // The clip shape is not written. `ShapeKind` has a single value, and a second one would need a
    // member here to be told apart.
    case NodeType::clip: break;
    case NodeType::circle:
    case NodeType::color:
    case NodeType::background:
    case NodeType::containerBackground: json.key("fill").value(colorText(node.fill)); break;
    case NodeType::frame: {
      const FrameSpec& desc = node.frameSpec;
      // These are the lengths the view asked for; the "frame" object above holds the size that
      // layout gave it.
      json.key("width").value(desc.width).key("height").value(desc.height);
      json.key("minWidth").value(desc.minWidth).key("idealWidth").value(desc.idealWidth);
      json.key("maxWidth").value(desc.maxWidth);
      json.key("minHeight").value(desc.minHeight).key("idealHeight").value(desc.idealHeight);
      json.key("maxHeight").value(desc.maxHeight);
      json.key("alignment").value(name(node.alignment));
      break;
    }
    case NodeType::padding: {
      const EdgeInsets& e = node.insets;
      // Positions carry the meaning here: top, leading, bottom, trailing, the order of
      // `EdgeInsets`.
      json.key("insets").beginArray();
      json.value(e.top).value(e.leading).value(e.bottom).value(e.trailing);
      json.endArray();
      break;
    }
    case NodeType::widgetURL: json.key("url").value(node.url); break;
  }
  if (hasChildren(node.type)) {
    // A container without children still gets an empty array, so the key's presence depends on the
    // type alone.
    json.key("children").beginArray();
    for (const auto& child : node.children) writeNode(json, child);
    json.endArray();
  }
  json.endObject();
}

// ---- Walking the laid-out tree

struct Found {
  // Points into the laid-out tree, so it is valid only while that tree is neither moved nor
  // changed.
  const LayoutNode* node = nullptr;
  int depth = 0;
};

// Every node of `type`, in tree order, with its depth.
void collect(const LayoutNode& node, NodeType type, int depth, std::vector<Found>& out) {
  // The walk goes on below a match, so a node nested in another of the same type is collected too.
  if (node.type == type) out.push_back(Found{&node, depth});
  for (const auto& child : node.children) collect(child, type, depth + 1, out);
}

// The shallowest of `found`, the first in tree order among equals.
const LayoutNode* outermost(const std::vector<Found>& found) {
  const Found* best = nullptr;
  for (const auto& f : found) {
    // The strict comparison keeps the earlier of two equals: depths 3, 2, 2 select the second
    // entry.
    if (!best || f.depth < best->depth) best = &f;
  }
  return best ? best->node : nullptr;
}

// Grows `box` to cover the frames of the node and all its descendants, which must share one
// coordinate system. A box {0, 0, 100, 50} and a frame {90, -10, 30, 20} give {0, -10, 120, 60}.
// Start from a real frame, since an all-zero box would pull the origin into the result.
void extent(const LayoutNode& node, Rect& box) {
  double minX = std::min(box.x, node.frame.x);
  double minY = std::min(box.y, node.frame.y);
  double maxX = std::max(box.maxX(), node.frame.maxX());
  double maxY = std::max(box.maxY(), node.frame.maxY());
  box = Rect{minX, minY, maxX - minX, maxY - minY};
  for (const auto& child : node.children) extent(child, box);
}

// Uses the JSON writer and its style, so numbers in messages are rounded as they are in the tree.
std::string numberText(double number) {
  JsonWriter json(treeNumbers);
  json.value(number);
  return std::move(json).str();
}

}  // namespace

// Accepts only screens in the table: "390x844" parses, "100x100" does not. The split is at the
// first 'x', so a second one lands in the height and makes it fail.
std::optional<Screen> Screen::parse(std::string_view text) {
  auto cross = text.find('x');
  if (cross == std::string_view::npos) return std::nullopt;
  auto width = parseDimension(text.substr(0, cross));
  auto height = parseDimension(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  Screen screen{*width, *height};
  for (const auto& known : screens) {
    if (known == screen) return screen;
  }
  return std::nullopt;
}

std::string Screen::text() const { return std::to_string(width) + "x" + std::to_string(height); }

// The span views a static array, so it stays valid for the whole run; the order is the table's.
std::span<const Screen> knownScreens() { return screens; }

// Gives none for a screen without a row; there is no nearest match.
std::optional<Size> widgetSize(WidgetFamily family, const Screen& screen) {
  for (const auto& row : screenTable) {
    if (row.screen != screen) continue;
    switch (family) {
      case WidgetFamily::systemSmall: return row.small;
      case WidgetFamily::systemMedium: return row.medium;
      case WidgetFamily::systemLarge: return row.large;
    }
  }
  return std::nullopt;
}

// Checks that the widget offers the family, turns family and screen into a size, and leaves the
// rest to `renderViewAt`.
RenderResult renderView(std::string_view kind, std::span<const WidgetFamily> families,
                        const std::function<View(const Environment&)>& content,
                        const RenderRequest& request, const TextMeasurer& measurer) noexcept {
  // An exception leaving a `noexcept` function ends the program, so those thrown in this block are
  // turned into a `RenderError`.
  try {
    if (std::find(families.begin(), families.end(), request.family) == families.end()) {
      return RenderError{std::string(kind) + " does not offer " +
                         std::string(name(request.family))};
    }
    auto size = widgetSize(request.family, request.screen);
    if (!size)
      return RenderError{"no widget sizes are known for the screen " + request.screen.text()};
    return renderViewAt(kind, *size, content, request, measurer);
  } catch (const std::exception& error) {
    return RenderError{std::string(kind) + ": " + error.what()};
  } catch (...) {
    return RenderError{std::string(kind) + ": rendering failed"};
  }
}

// Renders at a size the caller chooses. The screen is only recorded here, and the family is not
// checked against what the widget offers.
RenderResult renderViewAt(std::string_view kind, Size size,
                          const std::function<View(const Environment&)>& content,
                          const RenderRequest& request, const TextMeasurer& measurer) noexcept {
  try {
    // Phrased as the negation of what is valid because comparisons with NaN are false, so NaN is
    // refused as well. Infinity passes `> 0` and needs `isfinite`.
    if (!(size.width > 0 && size.height > 0 && std::isfinite(size.width) &&
          std::isfinite(size.height))) {
      return RenderError{"a widget's size must be positive, not " + numberText(size.width) + " × " +
                         numberText(size.height)};
    }
    if (!(request.pixelScale >= 1 && request.pixelScale <= 8)) {
      return RenderError{"the render scale must lie between 1 and 8, not " +
                         numberText(request.pixelScale)};
    }

    RenderedWidget widget;
    widget.kind = std::string(kind);
    // Must be filled before `content` runs, which reads it to build the body.
    widget.environment =
        Environment{request.family, request.colorScheme, request.systemVersion, request.timeZone};
    widget.screen = request.screen;
    widget.pixelScale = request.pixelScale;
    widget.size = size;
    bool margins = request.systemVersion >= containerBackgroundVersion;
    widget.contentBounds = margins
                               ? Rect{contentMargin, contentMargin, size.width - 2 * contentMargin,
                                      size.height - 2 * contentMargin}
                               : Rect{0, 0, size.width, size.height};

    // Caller's code, which may throw; an empty `std::function` throws here too and ends as a
    // `RenderError`.
    View view = content(widget.environment);
    LayoutContext context{measurer, request.pixelScale, request.colorScheme};
    widget.root = layout(view, widget.contentBounds, context);

    std::string where = widget.kind + " " + std::string(name(request.family));
    std::vector<Found> links;
    collect(widget.root, NodeType::widgetURL, 0, links);
    if (const LayoutNode* link = outermost(links)) {
      widget.url = link->url;
      if (links.size() > 1) {
        std::string ignored;
        for (const auto& f : links) {
          // Compares nodes rather than URLs, so a second link with the same URL is still listed as
          // ignored.
          if (f.node == link) continue;
          ignored += (ignored.empty() ? "\"" : ", \"") + f.node->url + "\"";
        }
        widget.warnings.push_back(where + ": several widgetURLs; kept the outermost \"" +
                                  link->url + "\", ignored " + ignored);
      }
    }
    // For system versions below `containerBackgroundVersion` the backgrounds are not looked at: no
    // colour is recorded and no warning given.
    if (margins) {
      std::vector<Found> backgrounds;
      collect(widget.root, NodeType::containerBackground, 0, backgrounds);
      if (const LayoutNode* background = outermost(backgrounds)) {
        widget.containerBackground = background->fill;
        if (backgrounds.size() > 1) {
          widget.warnings.push_back(where + ": several containerBackgrounds; kept the outermost");
        }
      }
    }

    Rect reach = widget.root.frame;
    extent(widget.root, reach);
    // Adds up what sticks out on opposite sides: a reach from -4 to 174 in a width of 170 gives 4
    // + 4 = 8.
    auto beyond = [&](const Rect& bounds) -> std::optional<Size> {
      double dx = std::max(0.0, bounds.x - reach.x) + std::max(0.0, reach.maxX() - bounds.maxX());
      double dy = std::max(0.0, bounds.y - reach.y) + std::max(0.0, reach.maxY() - bounds.maxY());
      // Rounded before the test, so an excess that rounds to no pixels does not count as overflow.
      dx = roundToPixel(dx, request.pixelScale);
      dy = roundToPixel(dy, request.pixelScale);
      if (dx > 0 || dy > 0) return Size{dx, dy};
      return std::nullopt;
    };
    // Measured against the whole widget, not `contentBounds`, so content that only runs into the
    // margins is not reported.
    widget.overflow = beyond(Rect{0, 0, size.width, size.height});
    return widget;
  } catch (const std::exception& error) {
    return RenderError{std::string(kind) + ": " + error.what()};
  } catch (...) {
    return RenderError{std::string(kind) + ": rendering failed"};
  }
}

namespace {

void writeSize(JsonWriter& json, const Size& size) {
  json.beginObject();
  json.key("width").value(size.width).key("height").value(size.height);
  json.endObject();
}

// The key is written in both cases; without overflow its value is an empty optional.
void writeOverflow(JsonWriter& json, const RenderedWidget& widget) {
  json.key("overflow");
  if (widget.overflow) {
    writeSize(json, *widget.overflow);
  } else {
    json.value(std::optional<double>{});
  }
}

}  // namespace

// The full form, with the environment and the link ahead of the tree. Warnings are not part of it,
// so a caller has to read them from the widget.
std::string treeJson(const RenderedWidget& widget) {
  JsonWriter json(treeNumbers);
  json.beginObject();
  json.key("widget").value(widget.kind);
  json.key("family").value(name(widget.environment.widgetFamily));
  json.key("colorScheme").value(name(widget.environment.colorScheme));
  json.key("os").value(widget.environment.systemVersion.text());
  json.key("size");
  writeSize(json, widget.size);
  json.key("url").value(widget.url);
  writeOverflow(json, widget);
  json.key("root");
  writeNode(json, widget.root);
  json.endObject();
  return std::move(json).str();
}

// Only what layout produced, without kind, family, colour scheme, system version or link as
// top-level members.
std::string layoutJson(const RenderedWidget& widget) {
  JsonWriter json(treeNumbers);
  json.beginObject();
  json.key("size");
  writeSize(json, widget.size);
  writeOverflow(json, widget);
  json.key("root");
  writeNode(json, widget.root);
  json.endObject();
  return std::move(json).str();
}

// Frames are written as stored, so a subtree's coordinates are not moved to start at zero.
std::string nodeJson(const LayoutNode& node) {
  JsonWriter json(treeNumbers);
  writeNode(json, node);
  return std::move(json).str();
}

// Gives none when the content fits. Both lengths are named even if one is zero: an overflow of {8,
// 0} reads "8 points in width and 0 in height".
std::optional<std::string> overflowMessage(const RenderedWidget& widget) {
  if (!widget.overflow) return std::nullopt;
  return widget.kind + " " + std::string(name(widget.environment.widgetFamily)) +
         ": content overflows its widget by " + numberText(widget.overflow->width) +
         " points in width and " + numberText(widget.overflow->height) + " in height";
}

}  // namespace platform
