// The view builder: constructors of every block and the modifiers that wrap them.
#include "platform/views/view.h"

#include <string>

namespace platform {

// Each enumerator returns from its own case, so the return after the switch serves only a value
// outside the enumeration. An enumerator added later without a case would be reported as "center"
// too.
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

// The vertical part picks the prefix and a centred horizontal part adds no suffix, so top with
// center gives "top" and bottom with trailing gives "bottomTrailing".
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
    // With the vertical part centred, the horizontal name alone is the answer: center with leading
    // is "leading", and center with center is "center".
    case V::center: break;
  }
  return name(alignment.horizontal);
}

// The argument is ignored, so a second shape kind would also be named "circle" until this tells
// them apart.
std::string_view name(ShapeKind) { return "circle"; }

// ---- Localisable keys

namespace detail {
// Doubles each '%' of the literal so that `resolved` can't take it for a placeholder: "50%" is
// stored as "50%%" and comes back as "50%".
void appendLiteral(LocalizedStringKey& key, std::string_view literal) {
  for (char c : literal) {
    key.key += c;
    if (c == '%') key.key += '%';
  }
}
// The placeholder and its argument are appended together. `resolved` pairs them by position alone,
// so adding one without the other would shift every later argument.
void appendInteger(LocalizedStringKey& key, long long value) {
  key.key += "%lld";
  key.arguments.emplace_back(value);
}
void appendString(LocalizedStringKey& key, std::string value) {
  key.key += "%@";
  key.arguments.emplace_back(std::move(value));
}
}  // namespace detail

// Scans the key left to right, replacing each placeholder with the next argument: "%lld%% of %@"
// with 5 and "x" gives "5% of x".
std::string LocalizedStringKey::resolved() const {
  std::string out;
  std::size_t next = 0;
  std::string_view rest = key;
  while (!rest.empty()) {
    // Tested before the placeholders so that an escaped percent is consumed as a pair: "%%@"
    // becomes the text "%@" and uses up no argument.
    if (rest.starts_with("%%")) {
      out += '%';
      rest.remove_prefix(2);
    } else if (rest.starts_with("%lld") || rest.starts_with("%@")) {
      bool integer = rest[1] == 'l';
      rest.remove_prefix(integer ? 4 : 2);
      // A placeholder with no argument left produces nothing, and surplus arguments are ignored.
      if (next < arguments.size()) {
        const auto& argument = arguments[next++];
        // The type held by the argument decides the formatting, not the placeholder: a string
        // paired with "%lld" is still inserted as a string.
        if (const auto* number = std::get_if<long long>(&argument)) {
          out += std::to_string(*number);
        } else {
          out += std::get<std::string>(argument);
        }
      }
    } else {
      // Anything else is copied byte by byte, including a lone '%' that starts no known
      // placeholder.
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
  // Reserves only while `out` is empty. Nested groups append to the same vector, so the count is a
  // starting guess and the vector may still grow.
  if (out.empty()) out.reserve(children.size());
  for (auto& child : children) {
    // A group is replaced by its own children at its position, so a, group(b, group(c)), d becomes
    // a, b, c, d, and an empty group disappears.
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
  // An absent spacing is kept as absent, since the default gap depends on which neighbours meet
  // and is settled during layout.
  view.spacing = spacing;
  splice(view.children, std::move(children));
  return view;
}

}  // namespace

View VStack(Alignment alignment, std::optional<double> spacing, ViewList children) {
  return stack(ViewKind::vstack, alignment, spacing, std::move(children).take());
}
// The shorter overloads only fill in centre alignment or absent spacing and end in the
// three-argument one, where the children are flattened.
View VStack(Alignment alignment, ViewList children) {
  return VStack(alignment, std::nullopt, std::move(children));
}
View VStack(ViewList children) {
  return VStack(Alignment::center, std::nullopt, std::move(children));
}
View HStack(Alignment alignment, std::optional<double> spacing, ViewList children) {
  return stack(ViewKind::hstack, alignment, spacing, std::move(children).take());
}
View HStack(Alignment alignment, ViewList children) {
  return HStack(alignment, std::nullopt, std::move(children));
}
View HStack(ViewList children) {
  return HStack(Alignment::center, std::nullopt, std::move(children));
}

View Text(std::string_view verbatim) {
  View view = leaf(ViewKind::text);
  view.text.content = std::string(verbatim);
  return view;
}

View Text(LocalizedStringKey key) {
  View view = leaf(ViewKind::text);
  // The key must be resolved before the next line moves it away. Both forms are kept: `content` is
  // the finished text, `key` the placeholders and arguments.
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

// A group without children: a stack splices it away, leaving no gap, and wrapping modifiers return
// it still empty.
View EmptyView() { return leaf(ViewKind::group); }

View Group(ViewList views) {
  View view = leaf(ViewKind::group);
  splice(view.children, std::move(views).take());
  return view;
}

View Shape::fill(const Color& color) const {
  View view = leaf(ViewKind::circle);
  view.fill = color;
  return view;
}

// Leaves `fill` as a fresh view has it, whereas `fill()` sets a colour.
Shape::operator View() const { return leaf(ViewKind::circle); }

// ---- Modifiers

namespace {

// Wraps `content` in a modifier node made by `make`; a group has each of its views wrapped.
template <class Make>
View wrap(View content, Make make) {
  // A group never gets a modifier node of its own. `make` runs once per view inside, so padding a
  // group of two gives two padded views, which a stack can still splice in as separate children.
  if (content.kind == ViewKind::group) {
    View group = leaf(ViewKind::group);
    group.children.reserve(content.children.size());
    for (auto& child : content.children) group.children.push_back(wrap(std::move(child), make));
    return group;
  }
  View view = make();
  // The content becomes the only child, so the last modifier applied is the outermost node:
  // `padding` then `background` gives background(padding(view)), with the colour behind the insets
  // too.
  view.children.push_back(std::move(content));
  return view;
}

// Sets a text style on `view` if it is a text, else on every text inside that has not set it.
template <class Apply>
void style(View& view, Apply apply, bool outer = true) {
  if (view.kind == ViewKind::text) {
    apply(view.text, outer);
    return;
  }
  for (auto& child : view.children) style(child, apply, false);
}

// A background or container background of `color` around `content`.
View filledBehind(View content, ViewKind kind, const Color& color) {
  return wrap(std::move(content), [&] {
    View view = leaf(kind);
    view.fill = color;
    return view;
  });
}

}  // namespace

// On a named view each modifier copies it and modifies the copy, as on a temporary.
View View::frame(const FrameSpec& desc) const& { return View(*this).frame(desc); }
View View::frame(const FrameSpec& desc) && {
  return wrap(std::move(*this), [&] {
    View view = leaf(ViewKind::frame);
    view.frameSpec = desc;
    // The alignment is stored twice, in the spec and on the node itself, so code that changes one
    // must change the other.
    view.alignment = desc.alignment;
    return view;
  });
}

View View::frame(double fixedWidth, double fixedHeight, Alignment placement) const& {
  return View(*this).frame(fixedWidth, fixedHeight, placement);
}
View View::frame(double fixedWidth, double fixedHeight, Alignment placement) && {
  return std::move(*this).frame(
      FrameSpec{.width = fixedWidth, .height = fixedHeight, .alignment = placement});
}

View View::padding(const EdgeInsets& edges) const& { return View(*this).padding(edges); }
View View::padding(const EdgeInsets& edges) && {
  return wrap(std::move(*this), [&] {
    View view = leaf(ViewKind::padding);
    view.insets = edges;
    return view;
  });
}

View View::padding(double all) const& { return View(*this).padding(all); }
View View::padding(double all) && {
  return std::move(*this).padding(EdgeInsets{all, all, all, all});
}

View View::background(const Color& color) const& { return View(*this).background(color); }
View View::background(const Color& color) && {
  return filledBehind(std::move(*this), ViewKind::background, color);
}

View View::clipShape(const Shape& clip) const& { return View(*this).clipShape(clip); }
View View::clipShape(const Shape& clip) && {
  return wrap(std::move(*this), [&] {
    View view = leaf(ViewKind::clip);
    view.shape = clip.kind();
    return view;
  });
}

View View::widgetURL(std::optional<std::string> link) const& {
  return View(*this).widgetURL(std::move(link));
}
View View::widgetURL(std::optional<std::string> link) && {
  // Without a link the view comes back with no extra node. This check also guards the dereference
  // of `link` below.
  if (!link) return std::move(*this);
  return wrap(std::move(*this), [&] {
    View view = leaf(ViewKind::widgetURL);
    view.url = std::move(*link);
    return view;
  });
}

View View::containerBackground(const Color& color) const& {
  return View(*this).containerBackground(color);
}
View View::containerBackground(const Color& color) && {
  return filledBehind(std::move(*this), ViewKind::containerBackground, color);
}

View View::font(const Font& value) const& { return View(*this).font(value); }
View View::font(const Font& value) && {
  // The font is set as a whole: a text that already has one keeps both its size and its weight
  // when a container's font arrives.
  style(*this, [&](TextSpec& desc, bool outer) {
    if (outer || !desc.font) desc.font = value;
  });
  // The styling was done in place and adds no node. The explicit move matters because `*this` is
  // an lvalue here, and returning it plainly would copy the whole tree.
  return std::move(*this);
}

View View::font(double size, FontWeight weight) const& { return View(*this).font(size, weight); }
View View::font(double size, FontWeight weight) && {
  return std::move(*this).font(Font{size, weight});
}

View View::foregroundColor(const Color& color) const& { return View(*this).foregroundColor(color); }
View View::foregroundColor(const Color& color) && {
  // Only texts are visited, so the fills of colours, circles and backgrounds inside keep their own
  // colour.
  style(*this, [&](TextSpec& desc, bool outer) {
    if (outer || !desc.color) desc.color = color;
  });
  return std::move(*this);
}

View View::lineLimit(std::optional<int> lines) const& { return View(*this).lineLimit(lines); }
View View::lineLimit(std::optional<int> lines) && {
  style(*this, [&](TextSpec& desc, bool outer) {
    if (outer || !desc.lineLimit) desc.lineLimit = lines;
  });
  return std::move(*this);
}

View View::minimumScaleFactor(double factor) const& {
  return View(*this).minimumScaleFactor(factor);
}
View View::minimumScaleFactor(double factor) && {
  style(*this, [&](TextSpec& desc, bool outer) {
    // The factor is stored as given, with no clamping to a range here.
    if (outer || !desc.minimumScaleFactor) desc.minimumScaleFactor = factor;
  });
  return std::move(*this);
}

}  // namespace platform
