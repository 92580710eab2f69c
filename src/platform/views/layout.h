// The layout engine: turns a view tree into a tree of frames, by proposal and response.
//
// The renderer draws from the `LayoutNode` tree this produces and from nothing else; keep it
// stable. Every frame is in points, in the widget's coordinates (origin at its top-left), with
// each edge rounded to a whole pixel at the render scale.
//
// Drawing, per node type (children are drawn after their parent, in order, on top):
//   vstack, hstack, frame, padding, spacer, widgetURL   nothing of their own
//   containerBackground   nothing of its own: the host lifts its fill behind the whole widget
//   color                 `fill` over `frame`
//   circle                `fill` in the circle of diameter min(width, height) centred in `frame`
//   divider               `fill` over `frame` (one pixel thick, across its stack)
//   background            `fill` over `frame`, then the child on top
//   clip                  its children clipped to `clipShape` inscribed in `frame` (a circle of
//                         diameter min(width, height), centred)
//   text                  `text.text` (already cut with "…" when truncated) in the font of
//                         `text.font` at `text.font.size * text.scale` and weight, colour
//                         `text.color`, lines aligned to the leading edge of `frame`, the first
//                         baseline at the system ascender below its top; wrap it exactly as the
//                         engine measured it: `TextMeasurer::measure(text.content, scaled font,
//                         text.wrapWidth, text.measuredLineLimit, pixelScale)`
//
// Rules of layout. A parent proposes a size to a child (each dimension a length, infinity, or
// unset); the child answers with the size it takes; the parent then places it.
//
// Stacks (HStack: main axis horizontal; VStack: vertical).
//   - Children of a group (ForEach, If) are children of the stack; an empty group is no child.
//   - Spacing: a given spacing lies between each pair of neighbours. With none given, 8 between
//     two views and 0 when either is a Spacer. The total is taken off the main proposal first.
//   - Division of the main axis: non-spacer children are sized first, least flexible first
//     (flexibility: the length taken when offered infinity minus the length taken when offered
//     0; ties keep source order). Each is offered max(remaining / children left, 0) and what it
//     takes is subtracted from remaining. Meanwhile only the spacers' minimum lengths are held
//     back; then the spacers share what is left in the same way. An unset main proposal is passed
//     on unset to every child.
//   - Children are placed in source order; a stack may end up longer than its proposal (that is
//     overflow): a child is never squeezed below what it takes when offered its share (a fixed
//     frame, a one-line text), while a flexible one (a wrapping text, a flexible frame) takes
//     the less it is offered. A text is flexible in height too, so a stack short of room sizes
//     a text of several lines after its less flexible neighbours and it shows fewer lines.
//   - Cross axis: every child is offered the stack's cross proposal; the stack's cross size is
//     the widest child; children are aligned within it (default centre).
//   - Only direct Spacer children count as spacers; a Spacer or Divider inside modifiers still
//     knows its stack's axis.
// Spacer: minimum length 8 unless given. Along its stack's axis it takes max(proposal, minimum)
//   (unset: the minimum); across it takes 0. Outside any stack it behaves as in a VStack.
// Divider: one pixel (1 / pixelScale) along its stack's axis; across it takes the proposal
//   (unset: 0). Outside any stack it is a horizontal line. Colour rgb(60,60,67) at 29% in light,
//   rgb(84,84,88) at 60% in dark.
// Text: measured by the `TextMeasurer`, offered the proposed width (unset or infinity: one line
//   per paragraph at natural width). Offered a height, it shows the whole lines that fit in it
//   (lines × systemLineHeight × size), never fewer than one, within its line limit, and the
//   rest is cut with "…"; its frame is the lines it shows and `truncated` says a cut was made.
//   An unset or infinite height lets it take all its lines. With a minimum scale factor f < 1
//   and a text that does not fit at full size (cut, or taller than the offered height), the
//   largest scale in [f, 1] on a grid of 0.01 (f itself included) at which it fits the offered
//   width and height within its line limit is taken, by bisection, which first brackets the
//   measurer's estimate when it gives one (the same scale, in fewer probes); when even f does
//   not fit, f is applied and the text is cut to the lines that fit at f. Defaults: system font
//   17 regular, the primary colour (black in light, white in dark), no line limit.
// Color and shapes take the whole proposal; an unset dimension becomes 10.
// Frame: a fixed dimension offers itself to the child and is the frame's size. Otherwise, per
//   dimension, the child is offered the proposal (an unset one: the ideal, if given) clamped to
//   the minimum and maximum given, and the frame takes
//     - with neither minimum nor maximum: the child's size;
//     - with both: the proposal clamped to them (an unset one: the ideal if given, else the
//       child's size, clamped);
//     - with only a minimum: the proposal clamped to it when the proposal (or ideal) is less than
//       the child's size, else the child's size;
//     - with only a maximum: the proposal clamped to it when the proposal (or ideal) is greater
//       than the child's size, else the child's size.
//   So `frame({.maxWidth = infinity})` fills what it is offered, and offered nothing takes its
//   child's size. Where a minimum exceeds the maximum, the minimum wins. The child is placed by
//   the alignment (and may overflow the frame).
// Padding: the child is offered the proposal minus the insets (never below 0); the result is the
//   child plus the insets.
// Background, clip, containerBackground, widgetURL: the child's layout unchanged.
// The root is offered the bounds' size and centred in the bounds.
//
//   platform::FixedTextMeasurer measurer;
//   platform::LayoutContext context{measurer};
//   auto root = platform::layout(view, platform::Rect{16, 16, 306, 322}, context);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/views/color.h"
#include "platform/views/environment.h"
#include "platform/views/text_measure.h"
#include "platform/views/view.h"

namespace platform {

struct Size {
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  constexpr double maxX() const { return x + width; }
  constexpr double maxY() const { return y + height; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// What a parent offers a child; an unset dimension asks for the child's ideal size.
struct ProposedSize {
  std::optional<double> width = std::nullopt;   // points, or infinity
  std::optional<double> height = std::nullopt;  // points, or infinity
  friend constexpr bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

enum class NodeType {
  vstack,
  hstack,
  text,
  spacer,
  divider,
  clip,
  circle,
  color,
  frame,
  padding,
  background,
  containerBackground,
  widgetURL,
};

// "vstack", "hstack", "text", "spacer", "divider", "clip", "circle", "color", "frame", "padding",
// "background", "containerBackground", "widgetURL".
std::string_view name(NodeType type);

// A text as laid out.
struct LaidOutText {
  std::string text;     // as drawn, "…" included when truncated
  std::string content;  // the whole text, before truncation
  Font font;            // as declared; drawn at font.size * scale
  Color color;
  std::optional<int> lineLimit = std::nullopt;  // none: no limit
  double minimumScaleFactor = 1;                // as declared
  double scale = 1;                             // applied, [minimumScaleFactor, 1]
  bool truncated = false;
  int lines = 1;
  std::optional<double> wrapWidth = std::nullopt;  // the width measured in; none: unbounded
  // The lines measured within: `lineLimit`, or fewer where the offered height holds fewer;
  // none: no limit.
  std::optional<int> measuredLineLimit = std::nullopt;
  friend bool operator==(const LaidOutText&, const LaidOutText&) = default;
};

// One laid-out view. Only the fields of its type are meaningful.
struct LayoutNode {
  NodeType type = NodeType::vstack;
  Rect frame;                        // points, widget coordinates, pixel-rounded
  std::vector<LayoutNode> children;  // containers and modifiers, in order

  Alignment alignment;              // vstack (horizontal part), hstack (vertical part), frame
  std::optional<double> spacing;    // stacks: as given; none: the default rule
  Color fill;                       // circle, color, divider, background, containerBackground
  LaidOutText text;                 // text
  std::optional<double> minLength;  // spacer: as given; none: the default 8
  FrameSpec frameSpec;              // frame: the arguments as given
  EdgeInsets insets;                // padding
  ShapeKind clipShape = ShapeKind::circle;  // clip
  std::string url;                          // widgetURL
  std::string id;                           // any: the view's `id`, empty when it has none

  friend bool operator==(const LayoutNode&, const LayoutNode&) = default;
};

// What layout needs besides the view: the text measurer, the render scale that lengths round
// to, and the colour scheme that resolves default colours.
struct LayoutContext {
  const TextMeasurer& measurer;
  double pixelScale = 3;
  ColorScheme colorScheme = ColorScheme::light;
};

// The size `view` takes when offered `proposal`, unrounded.
Size sizeThatFits(const View& view, const ProposedSize& proposal, const LayoutContext& context);

// Lays `view` out offered `bounds`' size and centred in `bounds`. An empty group yields an empty
// vstack of size 0; a non-empty root group is laid out as a VStack.
LayoutNode layout(const View& view, const Rect& bounds, const LayoutContext& context);

// The colour a `Divider` is drawn in.
Color dividerColor(ColorScheme scheme);
// The default text and shape colour: black in light, white in dark.
Color primaryColor(ColorScheme scheme);

// Rounds a length to the nearest pixel at `pixelScale` (3: thirds of a point).
double roundToPixel(double points, double pixelScale);

}  // namespace platform
