// The view builder: constructors of every block and the modifiers that wrap them.
#include "platform/view.h"

#include <string>

namespace platform {

// Builds a declarative view tree out of plain View nodes, each tagged with a kind. Block
// constructors make one node and, for stacks and groups, splice nested groups away so their views
// become direct children. Modifiers are const and return a new tree: layout and decoration ones go
// through wrap, which puts a node around the content, while text ones go through style, which
// edits the text nodes in place within a copy. Localised texts collect a format key plus
// arguments, which resolved() turns into the displayed content.
std::string_view name(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading: return "leading";
    case HorizontalAlignment::center: return "center";
    case HorizontalAlignment::trailing: return "trailing";
  }
  return "center";
}

std::string_view name(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top: return "top";
    case VerticalAlignment::center: return "center";
    case VerticalAlignment::bottom: return "bottom";
  }
  return "center";
}

// The vertical part picks the prefix and the horizontal part the suffix. Vertical centre adds
// nothing, so it leaves the switch and the horizontal name stands alone: center with leading gives
// "leading", center with center gives "center".
std::string_view name(Alignment alignment) {
  using H = HorizontalAlignment;
  using V = VerticalAlignment;
  switch (alignment.vertical) {
    case V::top:
      return alignment.horizontal == H::leading    ? "topLeading"
             : alignment.horizontal == H::trailing ? "topTrailing"
                                                   : "top";
    case V::bottom:
      return alignment.horizontal == H::leading    ? "bottomLeading"
             : alignment.horizontal == H::trailing ? "bottomTrailing"
                                                   : "bottom";
    case V::center: break;
  }
  return name(alignment.horizontal);
}

std::string_view name(ShapeKind) { return "circle"; }

// ---- Localisable keys

namespace detail {
// Doubles every percent sign so that resolved() cannot mistake literal text for a placeholder:
// "50%" is stored as "50%%" and comes out as "50%" again.
void appendLiteral(LocalizedStringKey& key, std::string_view literal) {
  for (char c : literal) {
    key.key += c;
    if (c == '%') key.key += '%';
  }
}
// Placeholder and argument must be appended together, because resolved() pairs them purely by
// order.
void appendInteger(LocalizedStringKey& key, long long value) {
  key.key += "%lld";
  key.arguments.emplace_back(value);
}
void appendString(LocalizedStringKey& key, std::string value) {
  key.key += "%@";
  key.arguments.emplace_back(std::move(value));
}
}  // namespace detail

// Scans the key from left to right, consuming arguments in order. For example, the key "%lld/%@"
// with arguments 3 and "x" gives "3/x". A percent sign that starts no known sequence is copied as
// it is.
std::string LocalizedStringKey::resolved() const {
  std::string out;
  std::size_t next = 0;
  std::string_view rest = key;
  while (!rest.empty()) {
    // Tested before the placeholders, so "%%lld" yields the literal "%lld" and uses up no
    // argument.
    if (rest.starts_with("%%")) {
      out += '%';
      rest.remove_prefix(2);
    } else if (rest.starts_with("%lld") || rest.starts_with("%@")) {
      bool integer = rest[1] == 'l';
      rest.remove_prefix(integer ? 4 : 2);
      // A placeholder with no argument left is dropped from the output; surplus arguments are
      // ignored.
      if (next < arguments.size()) {
        const auto& argument = arguments[next++];
        // The stored type decides the formatting, not the placeholder that was matched.
        if (const auto* number = std::get_if<long long>(&argument)) {
          out += std::to_string(*number);
        } else {
          out += std::get<std::string>(argument);
        }
      }
    } else {
      out += rest.front();
      rest.remove_prefix(1);
    }
  }
  return out;
}

// ---- Blocks

namespace {

View leaf(ViewKind kind) {
  View view;
  view.kind = kind;
  return view;
}

// Children with groups spliced in place, recursively.
void splice(std::vector<View>& out, std::vector<View>&& children) {
  for (auto& child : children) {
    // The group node itself is discarded and its views take its place in order: A, Group{B, C}
    // becomes A, B, C, and an empty group leaves nothing.
    if (child.kind == ViewKind::group) {
      splice(out, std::move(child.children));
    } else {
      out.push_back(std::move(child));
    }
  }
}

View stack(ViewKind kind, Alignment alignment, std::optional<double> spacing,
           std::vector<View>&& children) {
  View view = leaf(kind);
  view.alignment = alignment;
  view.spacing = spacing;
  splice(view.children, std::move(children));
  return view;
}

}  // namespace

View VStack(Alignment alignment, std::optional<double> spacing, std::vector<View> children) {
  return stack(ViewKind::vstack, alignment, spacing, std::move(children));
}
View VStack(Alignment alignment, std::vector<View> children) {
  return VStack(alignment, std::nullopt, std::move(children));
}
View VStack(std::vector<View> children) {
  return VStack(Alignment::center, std::nullopt, std::move(children));
}
View HStack(Alignment alignment, std::optional<double> spacing, std::vector<View> children) {
  return stack(ViewKind::hstack, alignment, spacing, std::move(children));
}
View HStack(Alignment alignment, std::vector<View> children) {
  return HStack(alignment, std::nullopt, std::move(children));
}
View HStack(std::vector<View> children) {
  return HStack(Alignment::center, std::nullopt, std::move(children));
}

View Text(std::string_view verbatim) {
  View view = leaf(ViewKind::text);
  view.text.content = std::string(verbatim);
  return view;
}

View Text(LocalizedStringKey key) {
  View view = leaf(ViewKind::text);
  // Resolve before the move on the next line, which may leave the key empty.
  view.text.content = key.resolved();
  view.text.key = std::move(key);
  return view;
}

View Spacer(std::optional<double> minLength) {
  View view = leaf(ViewKind::spacer);
  view.minLength = minLength;
  return view;
}

View Divider() { return leaf(ViewKind::divider); }

View ColorView(const Color& color) {
  View view = leaf(ViewKind::color);
  view.fill = color;
  return view;
}

// A group without children: spliced into a stack it vanishes, and wrap returns it still empty, so
// modifiers add no node to it.
View EmptyView() { return leaf(ViewKind::group); }

View Group(std::vector<View> views) {
  View view = leaf(ViewKind::group);
  splice(view.children, std::move(views));
  return view;
}

View Shape::fill(const Color& color) const {
  View view = leaf(ViewKind::circle);
  view.fill = color;
  return view;
}

Shape::operator View() const { return leaf(ViewKind::circle); }

// ---- Modifiers

namespace {

// Wraps `content` in a modifier node made by `make`; a group has each of its views wrapped.
template <class Make>
View wrap(const View& content, Make make) {
  // Padding a group of two views gives a group of two padded views, not one padded box. The result
  // stays a group, so an enclosing stack can still splice it.
  if (content.kind == ViewKind::group) {
    View group = leaf(ViewKind::group);
    for (const auto& child : content.children) group.children.push_back(wrap(child, make));
    return group;
  }
  View view = make();
  view.children.push_back(content);
  return view;
}

// Sets a text style on `view` if it is a text, else on every text inside that has not set it.
template <class Apply>
View style(const View& view, Apply apply, bool outer = true) {
  View result = view;
  // `outer` is true only when the modifier is called directly on a text, where the latest call
  // wins. Texts reached through any other node get false and keep a style they already have, so
  // the innermost setting wins. A padded text counts as inside: Text with font a, then padding,
  // then font b keeps a.
  if (result.kind == ViewKind::text) {
    apply(result.text, outer);
    return result;
  }
  for (auto& child : result.children) child = style(child, apply, false);
  return result;
}

}  // namespace

View View::frame(const FrameSpec& desc) const {
  return wrap(*this, [&] {
    View view = leaf(ViewKind::frame);
    view.frameSpec = desc;
    // The alignment is held both in the spec and in the node's own field, so the two must be kept
    // equal.
    view.alignment = desc.alignment;
    return view;
  });
}

View View::frame(double fixedWidth, double fixedHeight, Alignment placement) const {
  return frame(FrameSpec{.width = fixedWidth, .height = fixedHeight, .alignment = placement});
}

View View::padding(const EdgeInsets& edges) const {
  return wrap(*this, [&] {
    View view = leaf(ViewKind::padding);
    view.insets = edges;
    return view;
  });
}

View View::padding(double all) const { return padding(EdgeInsets{all, all, all, all}); }

View View::background(const Color& color) const {
  return wrap(*this, [&] {
    View view = leaf(ViewKind::background);
    view.fill = color;
    return view;
  });
}

View View::clipShape(const Shape& clip) const {
  return wrap(*this, [&] {
    View view = leaf(ViewKind::clip);
    view.shape = clip.kind();
    return view;
  });
}

View View::widgetURL(std::optional<std::string> link) const {
  // Without a link no node is added, and the caller gets a plain copy.
  if (!link) return *this;
  return wrap(*this, [&] {
    View view = leaf(ViewKind::widgetURL);
    view.url = *link;
    return view;
  });
}

View View::containerBackground(const Color& color) const {
  return wrap(*this, [&] {
    View view = leaf(ViewKind::containerBackground);
    view.fill = color;
    return view;
  });
}

View View::font(const Font& value) const {
  return style(*this, [&](TextSpec& desc, bool outer) {
    // Replaces the font as a whole, size and weight together; an inner text that has a font takes
    // neither from an outer one.
    if (outer || !desc.font) desc.font = value;
  });
}

View View::font(double size, FontWeight weight) const { return font(Font{size, weight}); }

View View::foregroundColor(const Color& color) const {
  return style(*this, [&](TextSpec& desc, bool outer) {
    if (outer || !desc.color) desc.color = color;
  });
}

View View::lineLimit(std::optional<int> lines) const {
  return style(*this, [&](TextSpec& desc, bool outer) {
    if (outer || !desc.lineLimit) desc.lineLimit = lines;
  });
}

View View::minimumScaleFactor(double factor) const {
  return style(*this, [&](TextSpec& desc, bool outer) {
    if (outer || !desc.minimumScaleFactor) desc.minimumScaleFactor = factor;
  });
}

}  // namespace platform
