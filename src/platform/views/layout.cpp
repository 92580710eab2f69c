// The layout engine: sizing by proposal and response, then placement into pixel-rounded frames.
#include "platform/views/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory_resource>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace platform {

std::string_view name(NodeType type) {
  switch (type) {
    case NodeType::vstack: return "vstack";
    case NodeType::hstack: return "hstack";
    case NodeType::text: return "text";
    case NodeType::spacer: return "spacer";
    case NodeType::divider: return "divider";
    case NodeType::clip: return "clip";
    case NodeType::circle: return "circle";
    case NodeType::color: return "color";
    case NodeType::frame: return "frame";
    case NodeType::padding: return "padding";
    case NodeType::background: return "background";
    case NodeType::containerBackground: return "containerBackground";
    case NodeType::widgetURL: return "widgetURL";
  }
  return "vstack";
}

Color dividerColor(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? Color::rgb8(84, 84, 88, 0.6) : Color::rgb8(60, 60, 67, 0.29);
}

Color primaryColor(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? Color::white() : Color::black();
}

double roundToPixel(double points, double pixelScale) {
  if (!std::isfinite(points) || pixelScale <= 0) return points;
  return std::round(points * pixelScale) / pixelScale;
}

namespace {

constexpr double defaultSpacing = 8;
constexpr double defaultSpacerLength = 8;
constexpr double unproposedShapeLength = 10;
constexpr Font defaultFont{17, FontWeight::regular};

enum class Axis { none, horizontal, vertical };

struct TextLayout {
  MeasuredText measured;
  double scale = 1;
  std::optional<double> wrapWidth;
  std::optional<int> lineLimit;  // the lines measured within
};

// A text's layout for one width and height offered (each none when unbounded).
struct TextAnswer {
  std::optional<double> wrap;
  std::optional<double> height;
  TextLayout layout;
};

// A view prepared for layout: the stack axis it sits in, and caches of its answers. Its
// containers, like every one the engine makes while laying out, take their memory from the
// layout's arena, freed at once when the layout is done.
struct Box {
  explicit Box(std::pmr::memory_resource* arena) : children(arena), sizes(arena), texts(arena) {}

  const View* view = nullptr;
  Axis axis = Axis::none;  // the enclosing stack's axis, seen through modifiers
  std::pmr::vector<Box> children;
  // Whether some length given in this subtree (a fixed frame, a spacer's minimum, insets, a
  // spacing) is not a plain finite one: only then can it take an infinite length when offered
  // finite ones. Maximum frame dimensions do not count: they clamp what is offered.
  bool givesUnboundedLength = false;
  mutable std::pmr::vector<std::pair<ProposedSize, Size>> sizes;
  mutable std::pmr::vector<TextAnswer> texts;
};

bool isStack(ViewKind kind) {
  return kind == ViewKind::vstack || kind == ViewKind::hstack || kind == ViewKind::group;
}

Axis stackAxis(ViewKind kind) {
  return kind == ViewKind::hstack ? Axis::horizontal : Axis::vertical;
}

// A length no sum of a few widgets' lengths can carry to infinity.
bool isPlainLength(std::optional<double> length) {
  return !length || std::abs(*length) < 1e100;  // false for NaN too
}

bool givesUnboundedLength(const View& view) {
  const FrameSpec& f = view.frameSpec;
  const EdgeInsets& e = view.insets;
  switch (view.kind) {
    case ViewKind::vstack:
    case ViewKind::hstack:
    case ViewKind::group: return !isPlainLength(view.spacing);
    case ViewKind::spacer: return !isPlainLength(view.minLength);
    case ViewKind::frame:
      return !isPlainLength(f.width) || !isPlainLength(f.height) || !isPlainLength(f.minWidth) ||
             !isPlainLength(f.minHeight);
    case ViewKind::padding:
      return !isPlainLength(e.top) || !isPlainLength(e.leading) || !isPlainLength(e.bottom) ||
             !isPlainLength(e.trailing);
    default: return false;
  }
}

Box prepare(const View& view, Axis axis, std::pmr::memory_resource* arena) {
  Box box(arena);
  box.view = &view;
  box.axis = axis;
  box.givesUnboundedLength = givesUnboundedLength(view);
  Axis inner = isStack(view.kind) ? stackAxis(view.kind) : axis;
  box.children.reserve(view.children.size());
  for (const auto& child : view.children) {
    box.children.push_back(prepare(child, inner, arena));
    box.givesUnboundedLength = box.givesUnboundedLength || box.children.back().givesUnboundedLength;
  }
  return box;
}

// The main and cross components of sizes and proposals for a stack's axis.
double& mainOf(Size& size, Axis axis) {
  return axis == Axis::horizontal ? size.width : size.height;
}
double& crossOf(Size& size, Axis axis) {
  return axis == Axis::horizontal ? size.height : size.width;
}
std::optional<double> mainOf(const ProposedSize& p, Axis axis) {
  return axis == Axis::horizontal ? p.width : p.height;
}
std::optional<double> crossOf(const ProposedSize& p, Axis axis) {
  return axis == Axis::horizontal ? p.height : p.width;
}
ProposedSize makeProposal(Axis axis, std::optional<double> main, std::optional<double> cross) {
  return axis == Axis::horizontal ? ProposedSize{main, cross} : ProposedSize{cross, main};
}

double offsetFor(HorizontalAlignment alignment, double space) {
  switch (alignment) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return space / 2;
    case HorizontalAlignment::trailing: return space;
  }
  return space / 2;
}

double offsetFor(VerticalAlignment alignment, double space) {
  switch (alignment) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::center: return space / 2;
    case VerticalAlignment::bottom: return space;
  }
  return space / 2;
}

bool isSpacer(const Box& box) { return box.view->kind == ViewKind::spacer; }

double spacerMinimum(const View& view) { return view.minLength.value_or(defaultSpacerLength); }

// A stack's decisions for one proposal: each child's proposal and size, the gaps between them.
struct StackPlan {
  explicit StackPlan(std::pmr::memory_resource* arena)
      : proposals(arena), sizes(arena), gaps(arena) {}

  std::pmr::vector<ProposedSize> proposals;
  std::pmr::vector<Size> sizes;
  std::pmr::vector<double> gaps;  // gaps[i] lies between child i and child i + 1
  Size total;
};

// Memory for one layout: a stack's plan, its order of sizing and the boxes' caches are made
// hundreds of times and all live until the layout is done, so they are carved from blocks that
// go together at the end instead of being allocated one by one.
class Arena {
 public:
  std::pmr::memory_resource* get() { return &resource_; }

 private:
  std::array<std::byte, 8192> first_;  // enough for a small widget's boxes
  std::pmr::monotonic_buffer_resource resource_{first_.data(), first_.size()};
};

class Engine {
 public:
  Engine(const LayoutContext& context, std::pmr::memory_resource* arena)
      : context_(context), arena_(arena) {}

  Size size(const Box& box, const ProposedSize& proposal) const {
    for (const auto& [p, s] : box.sizes) {
      if (p == proposal) return s;
    }
    Size result = computeSize(box, proposal);
    if (box.sizes.empty()) box.sizes.reserve(4);  // most views are asked a few proposals
    box.sizes.emplace_back(proposal, result);
    return result;
  }

  LayoutNode place(const Box& box, const ProposedSize& proposal, double x, double y) const {
    LayoutNode node;
    placeInto(node, box, proposal, x, y);
    return node;
  }

 private:
  // Lays `box` out into `node` (default-made), its children made in place in their vector rather
  // than each moved there from a node of its own.
  void placeInto(LayoutNode& node, const Box& box, const ProposedSize& proposal, double x,
                 double y) const;
  Size computeSize(const Box& box, const ProposedSize& proposal) const;
  StackPlan planStack(const Box& box, const ProposedSize& proposal) const;
  TextLayout layoutText(const Box& box, const ProposedSize& proposal) const;
  TextLayout fitText(const Box& box, std::optional<double> wrap,
                     std::optional<double> height) const;
  bool orderIsFree(const Box& stack, std::span<const std::size_t> others, Axis axis,
                   std::optional<double> cross, double available) const;
  ProposedSize frameChildProposal(const FrameSpec& desc, const ProposedSize& proposal) const;

  // Each edge to the nearest pixel; lengths in whole pixels, so that neighbours abut exactly.
  Rect pixelRect(double x, double y, Size s) const {
    const double scale = context_.pixelScale;
    auto pixels = [&](double v) { return std::isfinite(v) ? std::round(v * scale) : v; };
    double x0 = pixels(x), y0 = pixels(y), x1 = pixels(x + s.width), y1 = pixels(y + s.height);
    return Rect{x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale};
  }

  const LayoutContext& context_;
  std::pmr::memory_resource* arena_;
};

// Whether the stack's children (`others`, spacers left out) take the same sizes in any order of
// sizing, so that their flexibilities need not be worked out. So it is
//   - with one child, or with an infinite length to share (every child is offered it);
//   - when each child takes a length of its own whatever it is offered: a frame of fixed length
//     along the axis, a text of one line at full size in a vertical stack (offered any height,
//     it shows that line: its height follows from its width alone);
//   - and besides those, with texts across a horizontal stack that keep their unbounded layout
//     at any width that holds it (whole size, not cut), when `available` holds every child at the
//     widest such text's width plus the fixed lengths: each is then offered at least its width.
bool Engine::orderIsFree(const Box& stack, std::span<const std::size_t> others, Axis axis,
                         std::optional<double> cross, double available) const {
  if (others.size() <= 1 || std::isinf(available)) return true;
  if (!(available >= 0)) return false;  // also NaN
  double widest = 0;
  double fixed = 0;
  bool anyText = false;
  const ProposedSize unbounded = makeProposal(axis, infinity, cross);
  for (auto i : others) {
    const Box& child = stack.children[i];
    const View& view = *child.view;
    const FrameSpec& frame = view.frameSpec;
    const auto fixedLength = axis == Axis::horizontal ? frame.width : frame.height;
    const bool ownLength =
        (view.kind == ViewKind::frame && fixedLength && std::isfinite(*fixedLength)) ||
        (view.kind == ViewKind::text && axis == Axis::vertical &&
         !(view.text.minimumScaleFactor.value_or(1.0) < 1) &&
         layoutText(child, unbounded).measured.lines <= 1);
    if (ownLength) {
      Size taken = size(child, unbounded);
      fixed += mainOf(taken, axis);
    } else if (view.kind == ViewKind::text && axis == Axis::horizontal) {
      const TextLayout text = layoutText(child, unbounded);
      if (text.scale != 1 || text.measured.truncated) return false;
      widest = std::max(widest, text.measured.width);
      anyText = true;
    } else {
      return false;
    }
  }
  return !anyText || available >= static_cast<double>(others.size()) * widest + fixed;
}

StackPlan Engine::planStack(const Box& box, const ProposedSize& proposal) const {
  const View& view = *box.view;
  Axis axis = stackAxis(view.kind);
  const auto& children = box.children;
  std::size_t count = children.size();
  StackPlan plan(arena_);
  plan.proposals.resize(count);
  plan.sizes.resize(count);
  plan.gaps.reserve(count);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    bool nextToSpacer = isSpacer(children[i]) || isSpacer(children[i + 1]);
    plan.gaps.push_back(view.spacing ? *view.spacing : (nextToSpacer ? 0 : defaultSpacing));
  }
  double totalGap = std::accumulate(plan.gaps.begin(), plan.gaps.end(), 0.0);
  auto cross = crossOf(proposal, axis);
  auto main = mainOf(proposal, axis);

  auto sizeChild = [&](std::size_t i, std::optional<double> offer) {
    plan.proposals[i] = makeProposal(axis, offer, cross);
    plan.sizes[i] = size(children[i], plan.proposals[i]);
  };

  if (!main) {
    for (std::size_t i = 0; i < count; ++i) sizeChild(i, std::nullopt);
  } else {
    // The children in the order they are sized: the others, then the spacers.
    std::pmr::vector<std::size_t> order(arena_);
    order.reserve(count);
    double heldBack = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!isSpacer(children[i])) order.push_back(i);
    }
    const auto othersEnd = static_cast<std::ptrdiff_t>(order.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (!isSpacer(children[i])) continue;
      order.push_back(i);
      heldBack += spacerMinimum(*children[i].view);
    }
    const std::span<std::size_t> others{order.begin(), order.begin() + othersEnd};
    const std::span<std::size_t> spacers{order.begin() + othersEnd, order.end()};
    const double available = *main - totalGap - heldBack;
    if (!orderIsFree(box, others, axis, cross, available)) {
      std::pmr::vector<double> flexibility(count, 0, arena_);
      for (auto i : others) {
        Size atMost = size(children[i], makeProposal(axis, infinity, cross));
        // A child that takes infinity when offered it, and a finite length when offered 0, has
        // infinite flexibility whatever that length: it need not be worked out.
        if (mainOf(atMost, axis) == infinity && !children[i].givesUnboundedLength) {
          flexibility[i] = infinity;
          continue;
        }
        Size atLeast = size(children[i], makeProposal(axis, 0.0, cross));
        flexibility[i] = mainOf(atMost, axis) - mainOf(atLeast, axis);
      }
      // Least flexible first, ties in source order: an insertion sort, stable and without the
      // buffer std::stable_sort takes, for the few children a stack holds.
      for (std::size_t k = 1; k < others.size(); ++k) {
        const std::size_t moving = others[k];
        std::size_t j = k;
        for (; j > 0 && flexibility[moving] < flexibility[others[j - 1]]; --j) {
          others[j] = others[j - 1];
        }
        others[j] = moving;
      }
    }

    double remaining = available;
    auto divide = [&](std::span<const std::size_t> sized) {
      std::size_t left = sized.size();
      for (auto i : sized) {
        double offer = std::isinf(remaining) ? remaining
                                             : std::max(remaining / static_cast<double>(left), 0.0);
        sizeChild(i, offer);
        if (!std::isinf(remaining)) remaining -= mainOf(plan.sizes[i], axis);
        --left;
      }
    };
    divide(others);
    remaining += heldBack;
    divide(spacers);
  }

  double length = totalGap;
  double breadth = 0;
  for (auto s : plan.sizes) {
    length += mainOf(s, axis);
    breadth = std::max(breadth, crossOf(s, axis));
  }
  mainOf(plan.total, axis) = length;
  crossOf(plan.total, axis) = breadth;
  return plan;
}

// Heights within this of each other (points) are taken as equal when lines are fitted.
constexpr double heightSlack = 1e-9;
// Above this many lines the height may hold, the search for a scale does without an estimate.
constexpr int maxEstimatedLines = 6;

// The whole lines of text of `size` points that `height` holds, never fewer than one; none
// when that is more than any text has.
std::optional<int> linesIn(double height, double size) {
  const double lineHeight = systemLineHeight * size;
  if (!(lineHeight > 0)) return std::nullopt;
  const double lines = std::floor((height + heightSlack) / lineHeight);
  if (!(lines < 1e6)) return std::nullopt;  // NaN too
  return std::max(static_cast<int>(lines), 1);
}

// The fewer of two line limits (none: no limit).
std::optional<int> fewer(std::optional<int> a, std::optional<int> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

TextLayout Engine::layoutText(const Box& box, const ProposedSize& proposal) const {
  std::optional<double> wrap = proposal.width;
  if (wrap && std::isinf(*wrap)) wrap.reset();
  if (wrap) *wrap = std::max(*wrap, 0.0);
  std::optional<double> height = proposal.height;
  if (height && (std::isnan(*height) || *height == infinity)) height.reset();
  if (height) *height = std::max(*height, 0.0);

  // What the text was found to take offered `wrap` and `offered`, if it was.
  const auto kept = [&](std::optional<double> offered) -> std::optional<TextLayout> {
    for (const auto& answer : box.texts) {
      if (answer.height != offered) continue;
      if (answer.wrap == wrap) return answer.layout;
      // Laid out unbounded, the text already fits this width: wrapping there changes nothing.
      const TextLayout& text = answer.layout;
      if (!answer.wrap && wrap && text.scale == 1 && !text.measured.truncated &&
          text.measured.width <= *wrap) {
        return text;
      }
    }
    return std::nullopt;
  };
  const auto keep = [&](std::optional<double> offered, const TextLayout& text) {
    box.texts.push_back(TextAnswer{wrap, offered, text});
  };
  const auto answer = [&](std::optional<double> offered) {
    if (auto found = kept(offered)) return std::move(*found);
    TextLayout made = fitText(box, wrap, offered);
    keep(offered, made);
    return made;
  };

  if (!height) return answer(std::nullopt);
  const TextSpec& desc = box.view->text;
  if (desc.minimumScaleFactor.value_or(1.0) < 1) {
    // Offered a height that holds all it takes unbounded, the text takes just that: a height
    // only rejects scales and lines.
    TextLayout whole = answer(std::nullopt);
    if (whole.measured.height <= *height + heightSlack) return whole;
    return answer(height);
  }

  // At full size alone, the height counts only by the lines it holds: heights that hold as many
  // share one layout, and one that holds all the text's lines changes nothing.
  const double size = desc.font.value_or(defaultFont).size;
  const auto lines = linesIn(*height, size);
  if (!lines) return answer(std::nullopt);
  if (auto whole = kept(std::nullopt); whole && whole->measured.lines <= *lines) {
    return std::move(*whole);
  }
  const double holding = *lines * systemLineHeight * size;
  if (auto found = kept(holding)) return std::move(*found);
  TextLayout made = fitText(box, wrap, holding);
  // Not cut by the height, it is what the text takes at any height: kept as that.
  const auto limit = desc.lineLimit ? *desc.lineLimit : std::nullopt;
  if (!made.measured.truncated || (limit && *limit >= 1 && *limit <= *lines)) {
    made.lineLimit = limit && *limit >= 1 ? limit : std::nullopt;
    keep(std::nullopt, made);
  } else {
    keep(holding, made);
  }
  return made;
}

// The layout of the box's text offered `wrap` and `height` (each none: unbounded).
TextLayout Engine::fitText(const Box& box, std::optional<double> wrap,
                           std::optional<double> height) const {
  const TextSpec& desc = box.view->text;
  Font font = desc.font.value_or(defaultFont);
  std::optional<int> limit = desc.lineLimit ? *desc.lineLimit : std::nullopt;
  if (limit && *limit < 1) limit.reset();  // no limit, as the measurer reads it
  double factor = std::clamp(desc.minimumScaleFactor.value_or(1.0), 0.01, 1.0);
  auto scaled = [&](double scale) { return Font{font.size * scale, font.weight}; };
  // The lines the text may take at `scale`: its limit, and no more than the height holds.
  auto limitAt = [&](double scale) {
    return height ? fewer(limit, linesIn(*height, font.size * scale)) : limit;
  };
  auto laidOut = [&](MeasuredText m, double scale) {
    return TextLayout{std::move(m), scale, wrap, limitAt(scale)};
  };
  auto measureAt = [&](double scale) {
    return laidOut(context_.measurer.measure(desc.content, scaled(scale), wrap, limitAt(scale),
                                             context_.pixelScale),
                   scale);
  };
  auto fits = [&](const MeasuredText& m) {
    return !m.truncated && (!wrap || m.width <= *wrap + 1e-9) &&
           (!height || m.height <= *height + heightSlack);
  };
  // A trial scale is kept only when the text fits there, so a cut text need not be measured whole.
  auto fittingAt = [&](double scale) -> std::optional<MeasuredText> {
    auto m = context_.measurer.measureUncut(desc.content, scaled(scale), wrap, limitAt(scale),
                                            context_.pixelScale);
    if (m && !fits(*m)) m.reset();
    return m;
  };

  // The measurer's estimate of the largest scale that fits, where the search starts. Offered a
  // height, that is the largest, over the line counts n the text may take, of the lesser of
  // the scale at which it keeps to n lines and the scale at which n lines fill the height. Below
  // full size, full size is left to the search rather than tried first: once the search has
  // found a scale that fits and one just above it that does not, full size cannot fit either.
  std::optional<double> estimate;
  if (factor < 1 && wrap && !height) {
    if (limit) estimate = context_.measurer.fittingScaleEstimate(desc.content, font, *wrap, *limit);
  } else if (factor < 1 && wrap) {
    const auto most = limitAt(factor);
    for (int n = 1; most && *most <= maxEstimatedLines && n <= *most; ++n) {
      const auto keeps = context_.measurer.fittingScaleEstimate(desc.content, font, *wrap, n);
      if (!keeps) {
        estimate.reset();
        break;
      }
      const double holds = *height / (n * systemLineHeight * font.size);
      estimate = std::max(estimate.value_or(0.0), std::min(*keeps, holds));
    }
  }
  const bool belowFullSize = estimate && *estimate >= 0 && *estimate < 1;

  TextLayout result;
  std::optional<MeasuredText> whole;
  if (!(factor < 1)) {
    result = measureAt(1);
  } else if (!belowFullSize && (whole = fittingAt(1))) {
    result = laidOut(std::move(*whole), 1);
  } else {
    // `factor` is applied, fitting or not, unless a larger scale on a grid of hundredths above
    // it fits: then the largest that does. Every scale below `low` fits (or is not above
    // `factor`), none above `high` does: a text that fits at one scale fits at every smaller
    // one, whose lines are no more and no taller.
    int low = static_cast<int>(std::ceil(factor * 100 - 1e-9));
    int high = belowFullSize ? 100 : 99;
    std::optional<TextLayout> fitting;  // at the largest scale above `factor` found to fit
    const auto probe = [&](int mid) {
      if (auto m = fittingAt(mid / 100.0)) {
        fitting = laidOut(std::move(*m), mid / 100.0);
        low = mid + 1;
        return true;
      }
      high = mid - 1;
      return false;
    };
    // With the measurer's estimate, the search starts there and steps outward, doubling, until
    // the answer is bracketed: two probes when the estimate is right, where bisection takes
    // about five, and `factor` is measured only if nothing above it fits. Without one, or with
    // one at `factor` or below, `factor` first: when even it is cut there is nothing to search.
    const int guess = estimate && *estimate >= 0
                          ? std::clamp(static_cast<int>(std::floor(*estimate * 100 + 1e-9)), low,
                                       std::max(low, high))
                          : 0;
    const bool fromEstimate = low <= high && guess / 100.0 > factor;
    if (fromEstimate) {
      if (probe(guess)) {
        for (int step = 1; low <= high; step *= 2) {
          if (!probe(std::min(low - 1 + step, high))) break;
        }
      } else {
        for (int step = 1; low <= high; step *= 2) {
          if (probe(std::max(high + 1 - step, low))) break;
        }
      }
    } else {
      result = measureAt(factor);
      if (!fits(result.measured)) high = low - 1;
    }
    while (low <= high) {
      int mid = (low + high) / 2;
      if (mid / 100.0 <= factor) {
        low = mid + 1;
        continue;
      }
      probe(mid);
    }
    if (fitting) {
      result = std::move(*fitting);
    } else if (fromEstimate) {
      result = measureAt(factor);
    }
  }
  return result;
}

// One dimension of a frame's arguments, read in place.
struct FrameDimension {
  const std::optional<double>& fixed;
  const std::optional<double>& minimum;
  const std::optional<double>& ideal;
  const std::optional<double>& maximum;

  static FrameDimension width(const FrameSpec& f) {
    return {f.width, f.minWidth, f.idealWidth, f.maxWidth};
  }
  static FrameDimension height(const FrameSpec& f) {
    return {f.height, f.minHeight, f.idealHeight, f.maxHeight};
  }

  // `length` within the minimum and maximum; the minimum wins where they cross.
  double clamped(double length) const {
    if (maximum) length = std::min(length, *maximum);
    if (minimum) length = std::max(length, *minimum);
    return length;
  }

  // What the child is offered, of `offered`.
  std::optional<double> offer(std::optional<double> offered) const {
    if (fixed) return fixed;
    if (!minimum && !maximum && !ideal) return offered;
    const std::optional<double> wanted = offered ? offered : ideal;
    if (!wanted) return std::nullopt;
    return clamped(*wanted);
  }

  // The frame's length, offered `offered`, around a child that took `child`.
  double take(std::optional<double> offered, double child) const {
    if (fixed) return *fixed;
    const std::optional<double> wanted = offered ? offered : ideal;
    if (minimum && maximum) return clamped(wanted.value_or(child));
    if (minimum) return wanted && *wanted < child ? std::max(*wanted, *minimum) : child;
    if (maximum) return wanted && *wanted > child ? std::min(*wanted, *maximum) : child;
    return child;
  }
};

ProposedSize Engine::frameChildProposal(const FrameSpec& desc, const ProposedSize& p) const {
  return ProposedSize{FrameDimension::width(desc).offer(p.width),
                      FrameDimension::height(desc).offer(p.height)};
}

Size Engine::computeSize(const Box& box, const ProposedSize& p) const {
  const View& view = *box.view;
  auto inset = [](std::optional<double> offered, double by) -> std::optional<double> {
    if (!offered) return offered;
    return std::max(*offered - by, 0.0);
  };
  switch (view.kind) {
    case ViewKind::group:
    case ViewKind::vstack:
    case ViewKind::hstack: return planStack(box, p).total;
    case ViewKind::text: {
      TextLayout text = layoutText(box, p);
      return Size{text.measured.width, text.measured.height};
    }
    case ViewKind::spacer: {
      double minimum = spacerMinimum(view);
      Axis axis = box.axis == Axis::horizontal ? Axis::horizontal : Axis::vertical;
      Size s;
      auto offered = mainOf(p, axis);
      mainOf(s, axis) = offered ? std::max(*offered, minimum) : minimum;
      return s;
    }
    case ViewKind::divider: {
      double pixel = 1 / context_.pixelScale;
      if (box.axis == Axis::horizontal) return Size{pixel, p.height.value_or(0)};
      return Size{p.width.value_or(0), pixel};
    }
    case ViewKind::circle:
    case ViewKind::color:
      return Size{p.width.value_or(unproposedShapeLength),
                  p.height.value_or(unproposedShapeLength)};
    case ViewKind::frame: {
      const FrameSpec& desc = view.frameSpec;
      Size child = size(box.children.front(), frameChildProposal(desc, p));
      return Size{FrameDimension::width(desc).take(p.width, child.width),
                  FrameDimension::height(desc).take(p.height, child.height)};
    }
    case ViewKind::padding: {
      const EdgeInsets& e = view.insets;
      Size child = size(box.children.front(), ProposedSize{inset(p.width, e.leading + e.trailing),
                                                           inset(p.height, e.top + e.bottom)});
      return Size{child.width + e.leading + e.trailing, child.height + e.top + e.bottom};
    }
    case ViewKind::background:
    case ViewKind::clip:
    case ViewKind::containerBackground:
    case ViewKind::widgetURL: return size(box.children.front(), p);
  }
  return Size{};
}

NodeType nodeType(ViewKind kind) {
  switch (kind) {
    case ViewKind::group:
    case ViewKind::vstack: return NodeType::vstack;
    case ViewKind::hstack: return NodeType::hstack;
    case ViewKind::text: return NodeType::text;
    case ViewKind::spacer: return NodeType::spacer;
    case ViewKind::divider: return NodeType::divider;
    case ViewKind::circle: return NodeType::circle;
    case ViewKind::color: return NodeType::color;
    case ViewKind::frame: return NodeType::frame;
    case ViewKind::padding: return NodeType::padding;
    case ViewKind::background: return NodeType::background;
    case ViewKind::clip: return NodeType::clip;
    case ViewKind::containerBackground: return NodeType::containerBackground;
    case ViewKind::widgetURL: return NodeType::widgetURL;
  }
  return NodeType::vstack;
}

void Engine::placeInto(LayoutNode& node, const Box& box, const ProposedSize& p, double x,
                       double y) const {
  const View& view = *box.view;
  Size own = size(box, p);
  node.type = nodeType(view.kind);
  node.frame = pixelRect(x, y, own);
  node.alignment = view.alignment;
  node.id = view.id;
  switch (view.kind) {
    case ViewKind::group:
    case ViewKind::vstack:
    case ViewKind::hstack: {
      node.spacing = view.spacing;
      Axis axis = stackAxis(view.kind);
      StackPlan plan = planStack(box, p);
      double along = axis == Axis::horizontal ? x : y;
      node.children.reserve(box.children.size());
      for (std::size_t i = 0; i < box.children.size(); ++i) {
        Size s = plan.sizes[i];
        double space = crossOf(plan.total, axis) - crossOf(s, axis);
        if (axis == Axis::horizontal) {
          placeInto(node.children.emplace_back(), box.children[i], plan.proposals[i], along,
                    y + offsetFor(view.alignment.vertical, space));
        } else {
          placeInto(node.children.emplace_back(), box.children[i], plan.proposals[i],
                    x + offsetFor(view.alignment.horizontal, space), along);
        }
        along += mainOf(s, axis) + (i < plan.gaps.size() ? plan.gaps[i] : 0);
      }
      break;
    }
    case ViewKind::text: {
      TextLayout laid = layoutText(box, p);
      const TextSpec& desc = view.text;
      node.text = LaidOutText{
          .text = std::move(laid.measured.drawn),
          .content = desc.content,
          .font = desc.font.value_or(defaultFont),
          .color = desc.color.value_or(primaryColor(context_.colorScheme)),
          .lineLimit = desc.lineLimit ? *desc.lineLimit : std::nullopt,
          .minimumScaleFactor = desc.minimumScaleFactor.value_or(1.0),
          .scale = laid.scale,
          .truncated = laid.measured.truncated,
          .lines = laid.measured.lines,
          .wrapWidth = laid.wrapWidth,
          .measuredLineLimit = laid.lineLimit,
      };
      break;
    }
    case ViewKind::spacer: node.minLength = view.minLength; break;
    case ViewKind::divider: node.fill = dividerColor(context_.colorScheme); break;
    case ViewKind::circle:
    case ViewKind::color: node.fill = view.fill.value_or(primaryColor(context_.colorScheme)); break;
    case ViewKind::frame: {
      node.frameSpec = view.frameSpec;
      ProposedSize inner = frameChildProposal(view.frameSpec, p);
      Size child = size(box.children.front(), inner);
      placeInto(node.children.emplace_back(), box.children.front(), inner,
                x + offsetFor(view.alignment.horizontal, own.width - child.width),
                y + offsetFor(view.alignment.vertical, own.height - child.height));
      break;
    }
    case ViewKind::padding: {
      node.insets = view.insets;
      const EdgeInsets& e = view.insets;
      auto inset = [](std::optional<double> offered, double by) -> std::optional<double> {
        if (!offered) return offered;
        return std::max(*offered - by, 0.0);
      };
      ProposedSize inner{inset(p.width, e.leading + e.trailing), inset(p.height, e.top + e.bottom)};
      placeInto(node.children.emplace_back(), box.children.front(), inner, x + e.leading,
                y + e.top);
      break;
    }
    case ViewKind::background:
    case ViewKind::containerBackground:
    case ViewKind::clip:
    case ViewKind::widgetURL:
      node.fill = view.fill.value_or(Color::clear());
      node.clipShape = view.shape;
      node.url = view.url;
      placeInto(node.children.emplace_back(), box.children.front(), p, x, y);
      break;
  }
}

}  // namespace

Size sizeThatFits(const View& view, const ProposedSize& proposal, const LayoutContext& context) {
  Arena arena;
  Box box = prepare(view, Axis::none, arena.get());
  return Engine(context, arena.get()).size(box, proposal);
}

LayoutNode layout(const View& view, const Rect& bounds, const LayoutContext& context) {
  Arena arena;
  Box box = prepare(view, Axis::none, arena.get());
  Engine engine(context, arena.get());
  ProposedSize proposal{bounds.width, bounds.height};
  Size s = engine.size(box, proposal);
  return engine.place(box, proposal, bounds.x + (bounds.width - s.width) / 2,
                      bounds.y + (bounds.height - s.height) / 2);
}

}  // namespace platform
