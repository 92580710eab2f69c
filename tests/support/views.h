// Helpers of the suites that lay views out (platform/views, and the widget host's in appearance):
// laying a view out pinned to the top-leading corner, and reading back the frames of the tree.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/views/fixed_text_measurer.h"
#include "platform/views/layout.h"
#include "platform/views/view.h"

namespace platform {
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
inline std::ostream& operator<<(std::ostream& out, const Size& s) {
  return out << "{" << s.width << " x " << s.height << "}";
}
}  // namespace platform

namespace viewtest {

// Lays `view` out in a box of `width` × `height` at the origin, its top-leading corner pinned
// there (through a full-size top-leading frame, which is the root of the result).
inline platform::LayoutNode layOut(const platform::View& view, double width, double height,
                                   double scale = 1) {
  static const platform::FixedTextMeasurer measurer;
  platform::LayoutContext context{measurer, scale, platform::ColorScheme::light};
  auto pinned = view.frame({.maxWidth = platform::infinity,
                            .maxHeight = platform::infinity,
                            .alignment = platform::Alignment::topLeading});
  return platform::layout(pinned, platform::Rect{0, 0, width, height}, context);
}

inline void collectLeaves(const platform::LayoutNode& node, std::vector<platform::Rect>& out) {
  if (node.children.empty()) out.push_back(node.frame);
  for (const auto& child : node.children) collectLeaves(child, out);
}

// The frames of the nodes without children, in tree order.
inline std::vector<platform::Rect> leafFrames(const platform::LayoutNode& node) {
  std::vector<platform::Rect> out;
  collectLeaves(node, out);
  return out;
}

// Whether two frames are the same but for rounding (within 1e-9 points on each side).
inline bool near(const platform::Rect& a, const platform::Rect& b) {
  return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 &&
         std::abs(a.width - b.width) < 1e-9 && std::abs(a.height - b.height) < 1e-9;
}

// The first node of `type` in tree order, or null.
inline const platform::LayoutNode* find(const platform::LayoutNode& node, platform::NodeType type) {
  if (node.type == type) return &node;
  for (const auto& child : node.children) {
    if (const auto* found = find(child, type)) return found;
  }
  return nullptr;
}

}  // namespace viewtest
