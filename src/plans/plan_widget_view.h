// The plan widgets' one view: header, the first rows of a plan section with done marks, the
// rows left out, and the completion line; or the status message when there is no section.
//
// The body, as direct children of one leading-aligned VStack with spacing 6:
//   1. header       HStack(center, 6): the kind's title 15 bold in the accent colour, Spacer(),
//                   and the period label 11 semibold muted (only with a display whose label is
//                   not empty);
//   with a display of the kind's section:
//   2. rows         the empty text (12 regular muted, 3 lines) when the section has no rows;
//                   else the first 9 rows on systemLarge, 4 otherwise, each one line of 13
//                   semibold: "✓ " or "○ ", the title, and " · " and the sub text when there
//                   is one, muted when done; then "+N việc nữa" (11 semibold muted) when the
//                   section's `overflow` is 1 or more (rows cut by the limit are not counted);
//   3. Spacer(minLength: 2), pushing the rest to the bottom;
//   4. progress     "D/T · P%" (11 semibold in the text colour) when `total` is 1 or more;
//   without one (no snapshot, no plans, no section of the kind):
//   2. the entry's status message, even when empty, or "Mở app Tazu để cập nhật dữ liệu"
//      (12 regular muted, 3 lines); 3. Spacer(minLength: 2).
// Then the framing (`tazuWidgetBackground`, 12 on every edge before 17.0) and, outermost, the
// kind's deep link.
//
//   tazu::PlanWidgetView view{entry, tazu::PlanKind::week};
//   platform::View body = view.body({.widgetFamily = platform::WidgetFamily::systemMedium});
#pragma once

#include <string>
#include <string_view>

#include "plans/plan_display.h"
#include "platform/views/environment.h"
#include "platform/views/view.h"
#include "snapshot/entry.h"

namespace tazu {

// "Kế hoạch tuần", "Kế hoạch tháng", "Kế hoạch đột xuất".
std::string_view planTitle(PlanKind kind);
// "tazu://ke-hoach-tuan", "tazu://ke-hoach-thang", "tazu://ke-hoach-dot-xuat".
std::string_view planURL(PlanKind kind);
// The rows a plan widget shows at most: 9 on systemLarge, 4 otherwise.
constexpr int planRowLimit(platform::WidgetFamily family) {
  return family == platform::WidgetFamily::systemLarge ? 9 : 4;
}
// One row's text: "✓ Họp giao ban · Thứ Hai", "○ Cập nhật sổ" (no separator without a sub).
std::string planRowText(const PlanDisplay::Row& row);

// A view reads its entry where it lies, which must outlive it (a view is made for its body):
// an entry's lists are never copied for a rendering.
class PlanWidgetView {
 public:
  PlanWidgetView(const TazuEntry& entry, PlanKind kind) : entry_(&entry), kind_(kind) {}
  PlanWidgetView(TazuEntry&&, PlanKind) = delete;  // the entry would not outlive the view

  const TazuEntry& entry() const { return *entry_; }
  PlanKind kind() const { return kind_; }

  // The whole widget for the family and colour scheme of `environment`.
  platform::View body(const platform::Environment& environment) const;

 private:
  const TazuEntry* entry_;
  PlanKind kind_;
};

}  // namespace tazu
