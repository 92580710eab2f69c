// Helpers of the widget suites (calendar, plans, shell): entries on a fixed day, rendering
// through the host, and reading texts and nodes back from the laid-out tree.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/calendar.h"
#include "platform/views/color.h"
#include "platform/views/environment.h"
#include "platform/views/fixed_text_measurer.h"
#include "platform/views/layout.h"
#include "platform/views/widget_host.h"
#include "snapshot/decode.h"
#include "snapshot/entry.h"

namespace platform {
inline std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << "rgba(" << c.red * 255 << ", " << c.green * 255 << ", " << c.blue * 255 << ", "
             << c.opacity << ")";
}
}  // namespace platform

namespace widgettest {

namespace chr = std::chrono;

inline platform::TimeZone zone() { return platform::TimeZone::named("Asia/Ho_Chi_Minh").value(); }

// Local wall-clock time in Ho Chi Minh City: at(2025, 3, 5, 9) is 09:00 on 5 March 2025.
inline platform::Date at(int year, unsigned month, unsigned day, int hour = 9, int minute = 0) {
  const chr::local_seconds local =
      chr::local_days{chr::year{year} / chr::month{month} / chr::day{day}} + chr::hours{hour} +
      chr::minutes{minute};
  return zone().toInstant(local);
}

inline tazu::WidgetSnapshot decode(std::string_view json) {
  auto result = tazu::decodeSnapshot(json);
  if (auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&result)) return *snapshot;
  ADD_FAILURE() << "fixture does not decode: " << json;
  return {};
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The example snapshot, made for Wednesday 5 March 2025.
inline tazu::TazuEntry exampleEntry(platform::Date date = at(2025, 3, 5)) {
  return {date, decode(readFile(TAZU_SOURCE_DIR "/examples/tazu-widget-snapshot.json")),
          std::nullopt};
}

inline tazu::TazuEntry entryWith(std::string_view json, platform::Date date = at(2025, 3, 5)) {
  return {date, decode(json), std::nullopt};
}

inline tazu::TazuEntry entryWithout(std::optional<std::string> statusMessage,
                                    platform::Date date = at(2025, 3, 5)) {
  return {date, std::nullopt, std::move(statusMessage)};
}

struct Appearance {
  platform::WidgetFamily family = platform::WidgetFamily::systemLarge;
  platform::ColorScheme scheme = platform::ColorScheme::light;
  platform::SystemVersion os{18, 0};
};

inline platform::Environment environment(const Appearance& a) {
  return {a.family, a.scheme, a.os, zone()};
}

// Lays a built view out as the host does, with the fixed-advance measurer.
template <class Body>
platform::RenderedWidget host(std::string_view kind, const Body& body, const Appearance& a,
                              const platform::TextMeasurer* measurer = nullptr) {
  static const platform::FixedTextMeasurer fixed;
  const platform::WidgetFamily families[] = {a.family};
  platform::RenderRequest request{
      .family = a.family, .colorScheme = a.scheme, .systemVersion = a.os, .timeZone = zone()};
  auto result = platform::renderView(
      kind, families, [&](const platform::Environment& env) { return body(env); }, request,
      measurer ? *measurer : fixed);
  if (auto* error = std::get_if<platform::RenderError>(&result)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<platform::RenderedWidget>(std::move(result));
}

// The content's outermost stack, below the framing and the link.
inline const platform::LayoutNode& outerStack(const platform::LayoutNode& root) {
  const platform::LayoutNode* node = &root;
  while (node->type != platform::NodeType::vstack && !node->children.empty())
    node = &node->children[0];
  return *node;
}

inline void collect(const platform::LayoutNode& node, platform::NodeType type,
                    std::vector<const platform::LayoutNode*>& out) {
  if (node.type == type) out.push_back(&node);
  for (const auto& child : node.children) collect(child, type, out);
}

// Every node of `type` in tree order.
inline std::vector<const platform::LayoutNode*> all(const platform::LayoutNode& node,
                                                    platform::NodeType type) {
  std::vector<const platform::LayoutNode*> out;
  collect(node, type, out);
  return out;
}

// The texts as drawn, in tree order.
inline std::vector<std::string> texts(const platform::LayoutNode& node) {
  std::vector<std::string> out;
  for (const auto* text : all(node, platform::NodeType::text)) out.push_back(text->text.content);
  return out;
}

// The first text node showing `content`, or null.
inline const platform::LayoutNode* findText(const platform::LayoutNode& node,
                                            std::string_view content) {
  for (const auto* text : all(node, platform::NodeType::text)) {
    if (text->text.content == content) return text;
  }
  return nullptr;
}

}  // namespace widgettest
