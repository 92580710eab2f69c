// The view tree: plain values describing a widget's body, built with a declarative builder API.
//
// A body is one expression of nested views and chained modifiers, read top to bottom the way the
// widget is drawn:
//
//   using enum platform::FontWeight;
//   platform::View header = platform::HStack(platform::Alignment::center, 6, {
//       platform::Text(platform::localized("Tháng ", month, "/", std::to_string(year)))
//           .font(18, bold).foregroundColor(accent),
//       platform::Spacer(),
//       platform::If(!small, [&] { return platform::Text("Tazu").font(11, semibold); }),
//   });
//
// Views are immutable values; every modifier returns a new view wrapping (or, for the text
// styles, rewriting) the one it is called on. Nothing here lays anything out: the layout engine
// (platform/views/layout.h) turns a view into frames.
//
// Blocks and what they carry:
//   VStack, HStack    alignment (the horizontal part of an `Alignment` for VStack, the vertical
//                     part for HStack), spacing (none: the engine's default between neighbours)
//   Text              a verbatim string, or a `LocalizedStringKey` made by `localized(...)`
//   Spacer            a minimum length, or none
//   Divider           nothing
//   Circle            a `Shape`: `.fill(colour)` makes a view; also a clip shape
//   Color             any `platform::Color`, `Color::clear()` and `Color::white()` included
//   ForEach, If       groups and conditional content; a group's views become children of the
//                     stack they are placed in, an empty group contributes nothing
//   AnyView           type erasure; every view already has the one type `View`, so it is the
//                     identity, kept so that bodies read like their originals
//
// Modifiers: frame (fixed sizes, or minimum, ideal and maximum sizes, with an alignment), padding,
// background (a colour filling the view's box), clipShape, widgetURL, containerBackground, and
// the text styles font, foregroundColor, lineLimit, minimumScaleFactor. A text style set on a
// text applies to it; set on any other view it applies to every text inside that has not set it
// itself (the innermost setting wins). A modifier other than a text style, applied to a group,
// applies to each of the group's views.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/views/color.h"
#include "platform/views/text_measure.h"

namespace platform {

// An unbounded length, for `frame({.maxWidth = infinity})`.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

// A two-axis alignment. A VStack reads only `horizontal`, an HStack only `vertical`, a frame both;
// so `VStack(Alignment::leading, …)` and `HStack(Alignment::center, …)` read as on the platform.
struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;
  friend constexpr bool operator==(const Alignment&, const Alignment&) = default;

  static const Alignment topLeading, top, topTrailing, leading, center, trailing, bottomLeading,
      bottom, bottomTrailing;
};
inline constexpr Alignment Alignment::topLeading{HorizontalAlignment::leading,
                                                 VerticalAlignment::top};
inline constexpr Alignment Alignment::top{HorizontalAlignment::center, VerticalAlignment::top};
inline constexpr Alignment Alignment::topTrailing{HorizontalAlignment::trailing,
                                                  VerticalAlignment::top};
inline constexpr Alignment Alignment::leading{HorizontalAlignment::leading,
                                              VerticalAlignment::center};
inline constexpr Alignment Alignment::center{HorizontalAlignment::center,
                                             VerticalAlignment::center};
inline constexpr Alignment Alignment::trailing{HorizontalAlignment::trailing,
                                               VerticalAlignment::center};
inline constexpr Alignment Alignment::bottomLeading{HorizontalAlignment::leading,
                                                    VerticalAlignment::bottom};
inline constexpr Alignment Alignment::bottom{HorizontalAlignment::center,
                                             VerticalAlignment::bottom};
inline constexpr Alignment Alignment::bottomTrailing{HorizontalAlignment::trailing,
                                                     VerticalAlignment::bottom};

// "leading", "center", "trailing"; "top", "center", "bottom".
std::string_view name(HorizontalAlignment alignment);
std::string_view name(VerticalAlignment alignment);
// "topLeading", "top", …, "center", …, "bottomTrailing".
std::string_view name(Alignment alignment);

// Four lengths in points, in the order top, leading, bottom, trailing.
struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// The arguments of a frame, both of the platform's frame modifiers in one: a set `width` or
// `height` is fixed (`frame(width:height:alignment:)`) and the flexible arguments of that
// dimension are then not read; otherwise the minimum, ideal and maximum of a dimension make a
// flexible frame (`frame(minWidth:idealWidth:maxWidth:…)`; the layout engine's header has the
// rule). Write it with designated initialisers, in the platform's order:
// `.frame({.maxWidth = infinity})`, `.frame({.height = 15})`, `.frame({.minWidth = 40,
// .idealWidth = 60, .maxWidth = 80, .alignment = Alignment::leading})`.
struct FrameSpec {
  std::optional<double> width = std::nullopt;
  std::optional<double> height = std::nullopt;
  std::optional<double> minWidth = std::nullopt;  // each of these: a length or `infinity`
  std::optional<double> idealWidth = std::nullopt;
  std::optional<double> maxWidth = std::nullopt;
  std::optional<double> minHeight = std::nullopt;
  std::optional<double> idealHeight = std::nullopt;
  std::optional<double> maxHeight = std::nullopt;
  Alignment alignment = Alignment::center;
  friend bool operator==(const FrameSpec&, const FrameSpec&) = default;
};

enum class ShapeKind { circle };
std::string_view name(ShapeKind kind);  // "circle"

// A localisable text key built by string interpolation: literal pieces stay in the key, integers
// become "%lld" insertions, strings "%@" insertions, a literal "%" is "%%". There is no translation
// table, so the text shown is the key with its insertions substituted (`resolved()`).
//
//   auto key = platform::localized("Tháng ", 3, "/", std::string("2025"));
//   key.key == "Tháng %lld/%@", key.resolved() == "Tháng 3/2025"
struct LocalizedStringKey {
  using Argument = std::variant<long long, std::string>;
  std::string key;
  std::vector<Argument> arguments;

  // "%lld" gives plain decimal digits, a minus sign when negative, no grouping.
  std::string resolved() const;
  friend bool operator==(const LocalizedStringKey&, const LocalizedStringKey&) = default;
};

namespace detail {
void appendLiteral(LocalizedStringKey& key, std::string_view literal);
void appendInteger(LocalizedStringKey& key, long long value);
void appendString(LocalizedStringKey& key, std::string value);

template <class T>
void appendPiece(LocalizedStringKey& key, T&& piece) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                std::is_array_v<std::remove_reference_t<T>>) {
    appendLiteral(key, std::string_view(piece));
  } else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool> &&
                       !std::is_same_v<U, char>) {
    appendInteger(key, static_cast<long long>(piece));
  } else {
    static_assert(std::is_convertible_v<T, std::string_view>,
                  "pieces are string literals, integers, or strings");
    appendString(key, std::string(std::string_view(piece)));
  }
}
}  // namespace detail

// String literals (`const char*`) are literal parts of the key; integers are "%lld" insertions;
// `std::string` and `std::string_view` values are "%@" insertions.
template <class... Pieces>
LocalizedStringKey localized(Pieces&&... pieces) {
  LocalizedStringKey key;
  (detail::appendPiece(key, std::forward<Pieces>(pieces)), ...);
  return key;
}

enum class ViewKind {
  group,  // ForEach, If, EmptyView: views spliced into the enclosing stack
  vstack,
  hstack,
  text,
  spacer,
  divider,
  circle,
  color,
  frame,
  padding,
  background,
  clip,
  containerBackground,
  widgetURL,
};

// What a text shows and the styles set on it; unset styles take the engine's defaults (system
// font 17 regular, the scheme's primary colour, no line limit, scale factor 1).
struct TextSpec {
  std::string content;                    // what is shown, insertions substituted
  std::optional<LocalizedStringKey> key;  // present for localisable texts
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<std::optional<int>> lineLimit;  // outer: set at all; inner: none means no limit
  std::optional<double> minimumScaleFactor;     // (0, 1]
  friend bool operator==(const TextSpec&, const TextSpec&) = default;
};

class Shape;

// One node of the view tree. Construct views with the free functions below, never directly.
// The fields are public so that the layout engine and tests can read them.
struct View {
  ViewKind kind = ViewKind::group;
  std::vector<View> children;               // stacks and groups: in order; modifiers: exactly one
  Alignment alignment = Alignment::center;  // stacks, frames
  std::optional<double> spacing;            // stacks: as given
  TextSpec text;                            // text
  std::optional<double> minLength;          // spacer: as given
  std::optional<Color> fill;                // circle (none: the primary colour), color, background,
                                            // containerBackground
  FrameSpec frameSpec;                      // frame
  EdgeInsets insets;                        // padding
  ShapeKind shape = ShapeKind::circle;      // clip
  std::string url;                          // widgetURL
  std::string id;                           // any: a name a view document gave it, kept in the
                                            // laid-out tree; empty: none

  // Modifiers. Called on a temporary, as in a modifier chain, a modifier takes the view over;
  // called on a named view, it copies it.
  //
  // Frames. `frame(7, 7)` is `frame({.width = 7, .height = 7})`.
  View frame(const FrameSpec& desc) const&;
  View frame(const FrameSpec& desc) &&;
  View frame(double fixedWidth, double fixedHeight, Alignment placement = Alignment::center) const&;
  View frame(double fixedWidth, double fixedHeight, Alignment placement = Alignment::center) &&;
  // Insets on each edge; `padding(12)` on all four.
  View padding(const EdgeInsets& insets) const&;
  View padding(const EdgeInsets& insets) &&;
  View padding(double all) const&;
  View padding(double all) &&;
  // A colour behind the view, filling its box (centred, reaching all edges).
  View background(const Color& color) const&;
  View background(const Color& color) &&;
  View clipShape(const Shape& shape) const&;
  View clipShape(const Shape& shape) &&;
  // The link a tap opens; an absent URL (an unparsable string) leaves the view unchanged.
  View widgetURL(std::optional<std::string> url) const&;
  View widgetURL(std::optional<std::string> url) &&;
  // The widget's container background (placement widget, alignment centre).
  View containerBackground(const Color& color) const&;
  View containerBackground(const Color& color) &&;

  // Text styles.
  View font(const Font& font) const&;
  View font(const Font& font) &&;
  View font(double size, FontWeight weight = FontWeight::regular) const&;
  View font(double size, FontWeight weight = FontWeight::regular) &&;
  View foregroundColor(const Color& color) const&;
  View foregroundColor(const Color& color) &&;
  View lineLimit(std::optional<int> lines) const&;
  View lineLimit(std::optional<int> lines) &&;
  View minimumScaleFactor(double factor) const&;
  View minimumScaleFactor(double factor) &&;

  friend bool operator==(const View&, const View&) = default;
};

// A shape: drawn with `fill`, or used by `clipShape`. Converts to a view drawn in the primary
// colour, as an unfilled shape is on the platform.
class Shape {
 public:
  constexpr explicit Shape(ShapeKind kind) : kind_(kind) {}
  constexpr ShapeKind kind() const { return kind_; }
  View fill(const Color& color) const;
  operator View() const;  // NOLINT: a shape is a view
 private:
  ShapeKind kind_;
};

// The children of a stack or group. A braced list's views are taken over, not copied (the
// elements of an initializer list are const, so a `std::vector<View>` made from one copies every
// subtree); a vector is taken as it is.
class ViewList {
 public:
  // One view of a braced list, held so that the list can move it out.
  class Element {
   public:
    template <class T>
    requires std::convertible_to<T&&, View> Element(T&& view)
        : view_(std::forward<T>(view)) {}  // NOLINT: any view goes in a list
   private:
    friend class ViewList;
    mutable View view_;
  };

  ViewList(std::initializer_list<Element> views) {
    views_.reserve(views.size());
    for (const Element& element : views) views_.push_back(std::move(element.view_));
  }
  ViewList(std::vector<View> views) : views_(std::move(views)) {}  // NOLINT: a vector is a list

  std::vector<View> take() && { return std::move(views_); }

 private:
  std::vector<View> views_;
};

// Stacks. Children that are groups (ForEach, If) are spliced in place.
//   VStack(Alignment::leading, 5, {…}); VStack(Alignment::leading, {…}); VStack({…})
View VStack(Alignment alignment, std::optional<double> spacing, ViewList children);
View VStack(Alignment alignment, ViewList children);
View VStack(ViewList children);
View HStack(Alignment alignment, std::optional<double> spacing, ViewList children);
View HStack(Alignment alignment, ViewList children);
View HStack(ViewList children);

// A verbatim text: `Text("T2")`, `Text(record.code)`.
View Text(std::string_view verbatim);
// A localisable text: `Text(localized("còn ", days, " ngày"))`.
View Text(LocalizedStringKey key);

// `Spacer()` has the default minimum length; `Spacer(0)` none at all.
View Spacer(std::optional<double> minLength = std::nullopt);
View Divider();
constexpr Shape Circle() { return Shape(ShapeKind::circle); }
// A colour as a view, taking all the space it is offered: `ColorView(Color::clear())`.
View ColorView(const Color& color);
// Nothing: an empty group.
View EmptyView();
// Type erasure; the identity.
inline View AnyView(View view) { return view; }
// Splices views into the enclosing stack.
View Group(ViewList views);

// One view per element of `range`, in order. The element's identity (by position or by text on
// the platform) only matters to animations, so no id is taken.
//   ForEach(std::views::iota(0, rows), [&](int row) { return HStack(…); })
template <std::ranges::input_range Range, class Content>
View ForEach(Range&& range, Content&& content) {
  std::vector<View> views;
  if constexpr (std::ranges::sized_range<Range>) views.reserve(std::ranges::size(range));
  for (auto&& element : range) views.push_back(View(content(element)));
  return Group(std::move(views));
}

// Conditional content. `then` and `otherwise` are views or functions returning one; a function
// runs only when its branch is taken.
template <class Then>
View If(bool condition, Then&& then) {
  if (!condition) return EmptyView();
  if constexpr (std::is_invocable_v<Then>)
    return View(then());
  else
    return View(std::forward<Then>(then));
}
template <class Then, class Otherwise>
View If(bool condition, Then&& then, Otherwise&& otherwise) {
  if (condition) return If(true, std::forward<Then>(then));
  return If(true, std::forward<Otherwise>(otherwise));
}

}  // namespace platform
