// The plan widgets' body: header, rows, overflow line, progress line, or the status message.
#include "plans/plan_widget_view.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "appearance/background.h"
#include "appearance/theme.h"

namespace tazu {

using platform::Alignment;
using platform::ForEach;
using platform::HStack;
using platform::If;
using platform::localized;
using platform::Spacer;
using platform::Text;
using platform::View;
using platform::VStack;
using enum platform::FontWeight;

namespace {
// Shown only when the entry has no status message at all; an empty message does not fall back to
// this.
constexpr std::string_view kNoData = "Mở app Tazu để cập nhật dữ liệu";
// Both marks carry their own trailing space, so `planRowText` appends the title directly.
constexpr std::string_view kDone = "✓ ";
constexpr std::string_view kOpen = "○ ";
constexpr std::string_view kJoin = " · ";
}  // namespace

std::string_view planTitle(PlanKind kind) {
  switch (kind) {
    case PlanKind::week: return "Kế hoạch tuần";
    case PlanKind::month: return "Kế hoạch tháng";
    case PlanKind::sudden: return "Kế hoạch đột xuất";
  }
  // A value outside the enumerators falls back to the week title, and `planURL` falls back to the
  // week link, so the two stay in step.
  return "Kế hoạch tuần";
}

std::string_view planURL(PlanKind kind) {
  switch (kind) {
    case PlanKind::week: return "tazu://ke-hoach-tuan";
    case PlanKind::month: return "tazu://ke-hoach-thang";
    case PlanKind::sudden: return "tazu://ke-hoach-dot-xuat";
  }
  return "tazu://ke-hoach-tuan";
}

// The separator is added together with the sub text, so a row without one never ends in a dangling
// " · ".
std::string planRowText(const PlanDisplay::Row& row) {
  std::string text{row.done ? kDone : kOpen};
  text += row.title;
  if (!row.sub.empty()) {
    text += kJoin;
    text += row.sub;
  }
  return text;
}

// clang-format off: a view body keeps the nesting of the views it builds.
View PlanWidgetView::body(const platform::Environment& environment) const {
  const TazuEntry& entry = *entry_;
  const Theme theme = Theme::resolve(entry, environment.colorScheme);
  // The limit is 9 or 4, so the cast cannot wrap. Passing it to `display` means that only the rows
  // to be shown are copied out of the snapshot.
  const auto limit = static_cast<std::size_t>(planRowLimit(environment.widgetFamily));
  const std::optional<PlanDisplay> plan = display(kind_, entry.snapshot, limit);

  // Shared by the empty text and the status message. It captures `theme` by reference, as the
  // builders below capture the locals of this body, so none of them may be kept past the return.
  auto mutedLine = [&](std::string_view text) {
    return Text(text).font(12, regular).foregroundColor(theme.mutedColor()).lineLimit(3);
  };

  View content = VStack(
      Alignment::leading, 6,
      {
          HStack(Alignment::center, 6,
                 {
                     Text(planTitle(kind_)).font(15, bold).foregroundColor(theme.accentColor()),
                     Spacer(),
                     If(plan && !plan->periodLabel.empty(),
                        [&] {
                          // The header is built with or without a plan, so the condition tests
                          // `plan` before reading its label.
                          return Text(plan->periodLabel)
                              .font(11, semibold)
                              .foregroundColor(theme.mutedColor());
                        }),
                 }),
          If(
              plan.has_value(),
              [&] {
                return platform::Group({
                    If(
                        plan->rows.empty(), [&] { return mutedLine(plan->emptyText); },
                        [&] {
                          // The overflow line belongs to this branch, so a section with no rows
                          // shows only its empty text, even if its stored `overflow` is 3.
                          return platform::Group({
                              ForEach(
                                  std::span(plan->rows).first(std::min(limit, plan->rows.size())),
                                  [&](const PlanDisplay::Row& row) {
                                    return Text(planRowText(row))
                                        .font(13, semibold)
                                        .foregroundColor(row.done ? theme.mutedColor()
                                                                  : theme.textColor())
                                        .lineLimit(1);
                                  }),
                              If(plan->overflow >= 1,
                                 [&] {
                                   // The number is the section's stored `overflow` alone. With 6
                                   // stored rows, an `overflow` of 2 and a limit of 4, the line
                                   // says 2, not 4.
                                   return Text(localized("+", plan->overflow, " việc nữa"))
                                       .font(11, semibold)
                                       .foregroundColor(theme.mutedColor());
                                 }),
                          });
                        }),
                    Spacer(2),
                    If(plan->total >= 1,
                       [&] {
                         // All three figures come from the section as stored: 3 done, a total of 4
                         // and a `pct` of 75 read "3/4 · 75%". A total of 0 leaves the line out.
                         return Text(localized(plan->doneCount, "/", plan->total, " · ", plan->pct,
                                               "%"))
                             .font(11, semibold)
                             .foregroundColor(theme.textColor());
                       }),
                });
              },
              [&] {
                // This branch also covers a snapshot that merely lacks this kind's section. The
                // explicit `string_view` refers to the entry's own message without copying it.
                return platform::Group({
                    mutedLine(entry.statusMessage ? std::string_view(*entry.statusMessage)
                                                  : kNoData),
                    Spacer(2),
                });
              }),
      });

  // `content` is moved from here and must not be used afterwards. The link is applied last, to the
  // framed widget rather than to the content inside it.
  return tazuWidgetBackground(
             std::move(content), platform::EdgeInsets{12, 12, 12, 12},
             [&] { return theme.backgroundColor(); }, environment)
      .widgetURL(std::string(planURL(kind_)));
}

// clang-format on

}  // namespace tazu
