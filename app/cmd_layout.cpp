// `tazu-widgets layout FILE`: one view document laid out by the platform's rules, as `tree`'s
// JSON or drawn.
//
// The document is JSON holding one node, the root view, in the vocabulary of `tree`'s output (a
// whole `tree` output is read too: its "root" is the root). Every node is an object with a
// "type", an optional "id" string that the output keeps, and, on containers and modifiers,
// "children". Fields by type, each optional unless said (null is the same as absent):
//   vstack, hstack   "alignment" (vstack: leading, center, trailing; hstack: top, center,
//                    bottom), "spacing" (absent: the default rule); any number of children
//   text             "text" (required), "content" (the whole text, read in place of "text"
//                    when given: `tree` prints it for a text it cut), "font" {"size",
//                    "weight": regular, semibold, bold}, "color", "lineLimit" (a whole number,
//                    1 or more), "minimumScaleFactor" (a number in (0, 1])
//   frame            "width", "height", "minWidth", "idealWidth", "maxWidth", "minHeight",
//                    "idealHeight", "maxHeight", "alignment" (center, leading, trailing, top,
//                    bottom, topLeading, topTrailing, bottomLeading, bottomTrailing); one child
//   padding          "insets" [top, leading, bottom, trailing]; one child
//   color, circle    "fill" (absent: the scheme's primary colour)
//   spacer           "minLength"
//   divider          nothing
//   background, containerBackground   "fill" (absent: clear); one child
//   clip             nothing (the shape is a circle); one child
//   widgetURL        "url" (required); one child
// Lengths are numbers or "infinity"; colours "#rrggbb", "#rrggbbaa" or "clear". A document
// nests at most 512 arrays and objects, and takes at most 1 MiB. Any other field
// ("frame", "scale", "truncated", …) is output only and ignored. The first bad place (a node's
// own fields before its children) — text that is not JSON, an unknown type, a field of the
// wrong type or out of range, a missing required field, a wrong number of children — is
// reported as one line naming its JSON Pointer, exit 1:
//   tazu-widgets: doc.json at "/children/1/font/size": a number was expected, not a string
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/command.h"
#include "app/command_line.h"
#include "app/drawing.h"
#include "app/errors.h"
#include "app/output.h"
#include "app/widget_jobs.h"
#include "platform/drawing/image_format.h"
#include "platform/foundation/text_file.h"
#include "platform/views/view.h"
#include "platform/views/widget_host.h"
#include "snapshot/decode.h"
#include "snapshot/diagnostics.h"

namespace app {
namespace {

using platform::Alignment;
using platform::Color;
using platform::View;

// A document larger than any widget's tree (the largest is about 60 KB).
constexpr std::size_t maxDocumentBytes = std::size_t{1} << 20;
// The largest side of the space a document is laid out in, in points.
constexpr double maxSide = 1024;

struct LayoutOptions {
  std::string file;
  std::string size = "338x158";  // a medium widget on the default screen
  std::string scale = "3";
  std::optional<std::string> os;
  std::string colorScheme = "light";
  std::string format = "json";
  std::optional<std::string> out;
};

// The first bad place of a document.
struct BadDocument {
  std::string pointer;
  std::string what;
};

std::string_view describe(simdjson::dom::element_type type) {
  using T = simdjson::dom::element_type;
  switch (type) {
    case T::ARRAY: return "an array";
    case T::OBJECT: return "an object";
    case T::INT64:
    case T::UINT64:
    case T::DOUBLE: return "a number";
    case T::STRING: return "a string";
    case T::BOOL: return "a boolean";
    case T::NULL_VALUE: return "null";
  }
  return "a value";
}

// "#rrggbb", "#rrggbbaa" or "clear", as `tree` prints colours.
std::optional<Color> parseColor(std::string_view text) {
  if (text == "clear") return Color::clear();
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
  std::uint8_t bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const char* first = text.data() + 1 + i;
    const auto [end, error] = std::from_chars(first, first + 2, bytes[i / 2], 16);
    if (error != std::errc() || end != first + 2) return std::nullopt;
  }
  return Color::rgb8(bytes[0], bytes[1], bytes[2], bytes[3] / 255.0);
}

std::optional<Alignment> parseAlignment(std::string_view text) {
  static constexpr std::pair<std::string_view, Alignment> names[] = {
      {"center", Alignment::center},
      {"leading", Alignment::leading},
      {"trailing", Alignment::trailing},
      {"top", Alignment::top},
      {"bottom", Alignment::bottom},
      {"topLeading", Alignment::topLeading},
      {"topTrailing", Alignment::topTrailing},
      {"bottomLeading", Alignment::bottomLeading},
      {"bottomTrailing", Alignment::bottomTrailing}};
  for (const auto& [name, alignment] : names) {
    if (name == text) return alignment;
  }
  return std::nullopt;
}

// Reads one node and everything under it into a view; throws BadDocument at the first fault.
class DocumentReader {
 public:
  View node(simdjson::dom::element element, const std::string& at) const {
    const simdjson::dom::object object = objectAt(element, at);
    const std::string type = requiredString(object, at, "type");
    auto id = optionalString(object, at, "id");
    View view = build(object, at, type);
    if (id) view.id = std::move(*id);
    return view;
  }

 private:
  static std::string field(const std::string& at, std::string_view name) {
    std::string pointer = at;
    tazu::appendPointerToken(pointer, name);
    return pointer;
  }

  [[noreturn]] static void fail(std::string pointer, std::string what) {
    throw BadDocument{std::move(pointer), std::move(what)};
  }

  [[noreturn]] static void wrongType(const std::string& pointer, simdjson::dom::element value,
                                     std::string_view expected) {
    fail(pointer,
         std::string(expected) + " was expected, not " + std::string(describe(value.type())));
  }

  static simdjson::dom::object objectAt(simdjson::dom::element element, const std::string& at) {
    simdjson::dom::object object;
    if (element.get(object) != simdjson::SUCCESS) wrongType(at, element, "a view (an object)");
    return object;
  }

  // The field's value; none when it is absent or null.
  static std::optional<simdjson::dom::element> value(simdjson::dom::object object,
                                                     std::string_view name) {
    simdjson::dom::element found;
    if (object[name].get(found) != simdjson::SUCCESS || found.is_null()) return std::nullopt;
    return found;
  }

  static std::optional<std::string> optionalString(simdjson::dom::object object,
                                                   const std::string& at, std::string_view name) {
    const auto found = value(object, name);
    if (!found) return std::nullopt;
    std::string_view text;
    if (found->get(text) != simdjson::SUCCESS) wrongType(field(at, name), *found, "a string");
    return std::string(text);
  }

  static std::string requiredString(simdjson::dom::object object, const std::string& at,
                                    std::string_view name) {
    auto text = optionalString(object, at, name);
    if (!text) fail(field(at, name), "is missing: a " + std::string(name) + " string is required");
    return std::move(*text);
  }

  // A number, or "infinity".
  static std::optional<double> length(simdjson::dom::object object, const std::string& at,
                                      std::string_view name) {
    const auto found = value(object, name);
    if (!found) return std::nullopt;
    return lengthOf(*found, field(at, name));
  }

  static double lengthOf(simdjson::dom::element element, const std::string& pointer) {
    double number = 0;
    if (element.get(number) == simdjson::SUCCESS) return number;
    std::string_view text;
    if (element.get(text) == simdjson::SUCCESS && text == "infinity") return platform::infinity;
    wrongType(pointer, element, "a length (a number or \"infinity\")");
  }

  static std::optional<double> number(simdjson::dom::object object, const std::string& at,
                                      std::string_view name) {
    const auto found = value(object, name);
    if (!found) return std::nullopt;
    double result = 0;
    if (found->get(result) != simdjson::SUCCESS) wrongType(field(at, name), *found, "a number");
    return result;
  }

  static std::optional<Color> color(simdjson::dom::object object, const std::string& at,
                                    std::string_view name) {
    const auto text = optionalString(object, at, name);
    if (!text) return std::nullopt;
    const auto parsed = parseColor(*text);
    if (!parsed) {
      fail(field(at, name), "\"" + *text + "\" is not a colour (#rrggbb, #rrggbbaa or clear)");
    }
    return parsed;
  }

  template <class Parse>
  static auto named(simdjson::dom::object object, const std::string& at, std::string_view name,
                    Parse parse, std::string_view choices) -> decltype(parse(std::string_view{})) {
    const auto text = optionalString(object, at, name);
    if (!text) return std::nullopt;
    auto parsed = parse(*text);
    if (!parsed) fail(field(at, name), "\"" + *text + "\" is not one of " + std::string(choices));
    return parsed;
  }

  std::vector<View> children(simdjson::dom::object object, const std::string& at) const {
    std::vector<View> views;
    const auto found = value(object, "children");
    if (!found) return views;
    const std::string pointer = field(at, "children");
    simdjson::dom::array array;
    if (found->get(array) != simdjson::SUCCESS) wrongType(pointer, *found, "an array of views");
    views.reserve(array.size());
    std::size_t index = 0;
    for (simdjson::dom::element child : array) {
      views.push_back(node(child, pointer + "/" + std::to_string(index++)));
    }
    return views;
  }

  View onlyChild(simdjson::dom::object object, const std::string& at, std::string_view type) const {
    std::vector<View> views = children(object, at);
    if (views.size() != 1) {
      fail(field(at, "children"), "a " + std::string(type) + " holds exactly one view, not " +
                                      std::to_string(views.size()));
    }
    return std::move(views.front());
  }

  void noChildren(simdjson::dom::object object, const std::string& at,
                  std::string_view type) const {
    if (!children(object, at).empty()) {
      fail(field(at, "children"), "a " + std::string(type) + " holds no views");
    }
  }

  View build(simdjson::dom::object object, const std::string& at, const std::string& type) const {
    if (type == "vstack" || type == "hstack") {
      const bool vertical = type == "vstack";
      const auto alignment = named(
          object, at, "alignment",
          [&](std::string_view text) -> std::optional<Alignment> {
            if (text == "center") return Alignment::center;
            if (vertical && text == "leading") return Alignment::leading;
            if (vertical && text == "trailing") return Alignment::trailing;
            if (!vertical && text == "top") return Alignment::top;
            if (!vertical && text == "bottom") return Alignment::bottom;
            return std::nullopt;
          },
          vertical ? "leading, center, trailing" : "top, center, bottom");
      const auto spacing = length(object, at, "spacing");
      std::vector<View> views = children(object, at);
      return vertical ? platform::VStack(alignment.value_or(Alignment::center), spacing,
                                         std::move(views))
                      : platform::HStack(alignment.value_or(Alignment::center), spacing,
                                         std::move(views));
    }
    if (type == "text") return text(object, at);
    if (type == "frame") {
      const auto alignment = named(object, at, "alignment", parseAlignment,
                                   "center, leading, trailing, top, bottom, topLeading, "
                                   "topTrailing, bottomLeading, bottomTrailing");
      const platform::FrameSpec given{.width = length(object, at, "width"),
                                      .height = length(object, at, "height"),
                                      .minWidth = length(object, at, "minWidth"),
                                      .idealWidth = length(object, at, "idealWidth"),
                                      .maxWidth = length(object, at, "maxWidth"),
                                      .minHeight = length(object, at, "minHeight"),
                                      .idealHeight = length(object, at, "idealHeight"),
                                      .maxHeight = length(object, at, "maxHeight"),
                                      .alignment = alignment.value_or(Alignment::center)};
      return onlyChild(object, at, type).frame(given);
    }
    if (type == "padding") return onlyChild(object, at, type).padding(insets(object, at));
    if (type == "color" || type == "circle") {
      const auto fill = color(object, at, "fill");
      noChildren(object, at, type);
      View view = type == "color" ? platform::ColorView(fill.value_or(Color::clear()))
                                  : View(platform::Circle());
      view.fill = fill;  // none: the scheme's primary colour
      return view;
    }
    if (type == "spacer") {
      const auto minimum = length(object, at, "minLength");
      noChildren(object, at, type);
      return platform::Spacer(minimum);
    }
    if (type == "divider") {
      noChildren(object, at, type);
      return platform::Divider();
    }
    if (type == "background" || type == "containerBackground") {
      const Color fill = color(object, at, "fill").value_or(Color::clear());
      View child = onlyChild(object, at, type);
      return type == "background" ? std::move(child).background(fill)
                                  : std::move(child).containerBackground(fill);
    }
    if (type == "clip") return onlyChild(object, at, type).clipShape(platform::Circle());
    if (type == "widgetURL") {
      std::string url = requiredString(object, at, "url");
      return onlyChild(object, at, type).widgetURL(std::move(url));
    }
    fail(field(at, "type"),
         "\"" + type +
             "\" is not a view type (vstack, hstack, text, spacer, divider, clip, "
             "circle, color, frame, padding, background, containerBackground, "
             "widgetURL)");
  }

  View text(simdjson::dom::object object, const std::string& at) const {
    const auto content = optionalString(object, at, "content");
    const std::string shown = requiredString(object, at, "text");
    View view = platform::Text(content ? *content : shown);
    if (const auto font = value(object, "font")) {
      const std::string pointer = field(at, "font");
      const simdjson::dom::object fontObject = objectAt(*font, pointer);
      platform::Font chosen;
      if (const auto size = number(fontObject, pointer, "size")) {
        if (!(*size > 0)) fail(field(pointer, "size"), "a font size is above 0");
        chosen.size = *size;
      }
      const auto weight = named(
          fontObject, pointer, "weight",
          [](std::string_view text) -> std::optional<platform::FontWeight> {
            using enum platform::FontWeight;
            for (const auto w : {regular, semibold, bold}) {
              if (platform::name(w) == text) return w;
            }
            return std::nullopt;
          },
          "regular, semibold, bold");
      chosen.weight = weight.value_or(platform::FontWeight::regular);
      view = std::move(view).font(chosen);
    }
    if (const auto fill = color(object, at, "color")) view = std::move(view).foregroundColor(*fill);
    if (const auto limit = value(object, "lineLimit")) {
      std::int64_t lines = 0;
      if (limit->get(lines) != simdjson::SUCCESS || lines < 1 || lines > 1'000'000) {
        fail(field(at, "lineLimit"), "a line limit is a whole number, 1 or more");
      }
      view = std::move(view).lineLimit(static_cast<int>(lines));
    }
    if (const auto factor = number(object, at, "minimumScaleFactor")) {
      if (!(*factor > 0 && *factor <= 1)) {
        fail(field(at, "minimumScaleFactor"), "a minimum scale factor lies in (0, 1]");
      }
      view = std::move(view).minimumScaleFactor(*factor);
    }
    noChildren(object, at, "text");
    return view;
  }

  static platform::EdgeInsets insets(simdjson::dom::object object, const std::string& at) {
    const auto found = value(object, "insets");
    if (!found) return {};
    const std::string pointer = field(at, "insets");
    simdjson::dom::array array;
    if (found->get(array) != simdjson::SUCCESS || array.size() != 4) {
      fail(pointer, "four lengths [top, leading, bottom, trailing] were expected");
    }
    double edges[4] = {};
    std::size_t index = 0;
    for (simdjson::dom::element edge : array) {
      edges[index] = lengthOf(edge, pointer + "/" + std::to_string(index));
      ++index;
    }
    return platform::EdgeInsets{edges[0], edges[1], edges[2], edges[3]};
  }
};

// The document's root view; a whole `tree` output gives its "root".
View readDocument(std::string_view json) {
  // As deep as a snapshot may be: simdjson, which counts only non-empty containers and admits
  // one fewer than its limit, then refuses only documents the scanner finds too deep as well.
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  auto error = parser.allocate(std::max<std::size_t>(json.size(), 4096), tazu::maxNestingDepth + 1);
  if (error == simdjson::SUCCESS) error = parser.parse(json.data(), json.size()).get(document);
  if (error != simdjson::SUCCESS) {
    throw BadDocument{
        "", std::string("not JSON (") + simdjson::error_message(error) + ") at byte " +
                std::to_string(tazu::detail::locateSyntaxError(json, tazu::maxNestingDepth))};
  }
  simdjson::dom::object object;
  simdjson::dom::element root;
  if (document.get(object) == simdjson::SUCCESS && object["type"].error() != simdjson::SUCCESS &&
      object["root"].get(root) == simdjson::SUCCESS) {
    return DocumentReader{}.node(root, "/root");
  }
  return DocumentReader{}.node(document, "");
}

// "WxH" in points, each above 0 and at most `maxSide`.
platform::Size parseSizeOption(std::string_view text) {
  const auto cross = text.find('x');
  const auto side = [&](std::string_view part) -> std::optional<double> {
    double value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || part.empty() ||
        !(value > 0 && value <= maxSide)) {
      return std::nullopt;
    }
    return value;
  };
  if (cross != std::string_view::npos) {
    const auto width = side(text.substr(0, cross));
    const auto height = side(text.substr(cross + 1));
    if (width && height) return platform::Size{*width, *height};
  }
  throw Failure(exitUsage, "not a size: " + echo(text) +
                               " (WxH in points, each above 0 and at most 1024, e.g. 338x158)");
}

// On stdout (main checks that it all went), else into the file `out`.
void writeOut(const std::optional<std::string>& out, const std::string& bytes) {
  if (out) {
    writeFile(*out, bytes);
  } else {
    print(bytes);
  }
}

void runLayout(const LayoutOptions& options) {
  const platform::Size size = parseSizeOption(options.size);
  platform::RenderRequest request{
      .family = platform::WidgetFamily::systemMedium,
      .colorScheme = parseSchemeOption(options.colorScheme),
      .systemVersion = options.os ? parseOsOption(*options.os) : platform::SystemVersion{0, 0},
      .pixelScale = parseScaleOption(options.scale)};
  std::optional<platform::ImageFormat> image;
  if (options.format != "json") {
    image = platform::parseImageFormat(options.format);
    if (!image) {
      throw Failure(exitUsage, "unknown output format: " + echo(options.format) +
                                   " (use json, png, svg or pdf)");
    }
  }

  auto read = platform::readUtf8Text(options.file, maxDocumentBytes);
  if (const auto* failure = std::get_if<platform::ReadFailure>(&read)) {
    throw Failure(exitFailure,
                  echo(options.file) + ": " + std::string(platform::describe(*failure)));
  }
  std::optional<View> view;
  try {
    view = readDocument(std::get<std::string>(read));
  } catch (const BadDocument& bad) {
    throw Failure(exitFailure,
                  echo(options.file) + " at \"" + echo(bad.pointer) + "\": " + bad.what);
  }

  const Drawing& draw = drawing();
  const auto result = platform::renderViewAt(
      options.file, size, [&](const platform::Environment&) { return *view; }, request,
      draw.measurer());
  if (const auto* error = std::get_if<platform::RenderError>(&result)) {
    throw Failure(exitFailure, error->message);
  }
  const auto& widget = std::get<platform::RenderedWidget>(result);
  if (!image) {
    writeOut(options.out, platform::layoutJson(widget) + "\n");
  } else {
    auto drawn = draw.renderImage(widget, *image);
    if (const auto* error = std::get_if<platform::ImageError>(&drawn)) {
      throw Failure(exitFailure, error->message);
    }
    writeOut(options.out, std::get<std::string>(drawn));
  }
  for (const auto& warning : widget.warnings) warn(warning);
}

}  // namespace

void addLayoutCommand(CLI::App& root, Context& ctx) {
  addCommand(
      root, "layout",
      "Lay out one view document (JSON in the vocabulary of `tree`'s output) by the platform's\n"
      "rules and print its laid-out tree as JSON, or draw it. Exit 1 for a document that cannot\n"
      "be read (one line naming the JSON Pointer of the first bad place), 2 for a bad option.",
      [&ctx](CommandDefinition& command) {
        auto options = std::make_shared<LayoutOptions>();
        command.option("FILE", options->file, "The view document",
                       CommandDefinition::Presence::required);
        command.option(
            "--size", options->size,
            "The space to lay out in, WxH in points (default: 338x158, a medium widget)");
        command.option("--scale", options->scale, "Pixels per point, 1 to 8 (default: 3)");
        command.option("--os", options->os,
                       "Frame as a widget on this system version: from 17.0 inside the host's\n"
                       "16-point margins, the container background behind the whole (default: no "
                       "margins)");
        command.option("--color-scheme", options->colorScheme, "light or dark (default: light)");
        command.option("--format", options->format, "json, png, svg or pdf (default: json)");
        command.option("--out", options->out, "The file to write (default: standard output)");
        command.callback([&ctx, options] {
          runLayout(*options);
          ctx.exitCode = exitOk;
        });
      });
}

}  // namespace app
