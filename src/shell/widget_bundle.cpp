// The four widget configurations and the bundle that lists them.
#include "shell/widget_bundle.h"

#include "calendar/calendar_widget_view.h"
#include "plans/plan_display.h"
#include "plans/plan_widget_view.h"

namespace tazu {

using enum platform::WidgetFamily;

// Sets only the kind and the content; name, description and families stay empty until the
// modifiers below fill them. With no families, `supports` is false for every family, so rendering
// through `renderView` fails.
StaticConfiguration::StaticConfiguration(std::string kind, TazuProvider provider, Content content)
    : provider_(provider) {
  configuration_.kind = std::move(kind);
  configuration_.content = std::move(content);
}

// Runs only on an rvalue: it edits this object, then moves it into the result, so a chain passes
// one configuration along without copying it. A named configuration needs std::move and is left
// moved-from.
StaticConfiguration StaticConfiguration::configurationDisplayName(std::string name) && {
  configuration_.displayName = std::move(name);
  return std::move(*this);
}

StaticConfiguration StaticConfiguration::description(std::string text) && {
  configuration_.description = std::move(text);
  return std::move(*this);
}

StaticConfiguration StaticConfiguration::supportedFamilies(
    std::initializer_list<platform::WidgetFamily> families) && {
  // Replaces any earlier list, so the last call in a chain wins. The values are copied because the
  // initializer list's array does not outlive the call expression.
  configuration_.supportedFamilies.assign(families);
  return std::move(*this);
}

// TazuCalendarWidget

StaticConfiguration TazuCalendarWidget::body() const {
  // The content function captures nothing and gets the entry at each call, so one configuration
  // can render many entries.
  return StaticConfiguration(kind, TazuProvider(),
                             [](const TazuEntry& entry, const platform::Environment& environment) {
                               return CalendarWidgetView(entry).body(environment);
                             })
      .configurationDisplayName("Lịch hạn hồ sơ")
      .description("Lịch tháng với chấm hạn: đỏ quá hạn, cam sắp hạn, xanh còn xa.")
      .supportedFamilies({systemSmall, systemMedium, systemLarge});
}

// The three plan widgets differ only in the plan kind their view shows.

namespace {
StaticConfiguration::Content planContent(PlanKind kind) {
  // The kind is captured by value because the function is called after `planContent` has returned;
  // a reference would dangle.
  return [kind](const TazuEntry& entry, const platform::Environment& environment) {
    return PlanWidgetView(entry, kind).body(environment);
  };
}
}  // namespace

// TazuPlanWeekWidget

StaticConfiguration TazuPlanWeekWidget::body() const {
  return StaticConfiguration(kind, TazuProvider(), planContent(PlanKind::week))
      .configurationDisplayName("Kế hoạch tuần")
      .description("Việc kế hoạch tuần này và tiến độ hoàn thành.")
      .supportedFamilies({systemMedium, systemLarge});
}

// TazuPlanMonthWidget

StaticConfiguration TazuPlanMonthWidget::body() const {
  return StaticConfiguration(kind, TazuProvider(), planContent(PlanKind::month))
      .configurationDisplayName("Kế hoạch tháng")
      .description("Mục tiêu kế hoạch tháng và tiến độ hoàn thành.")
      .supportedFamilies({systemMedium, systemLarge});
}

// TazuPlanSuddenWidget

StaticConfiguration TazuPlanSuddenWidget::body() const {
  return StaticConfiguration(kind, TazuProvider(), planContent(PlanKind::sudden))
      .configurationDisplayName("Kế hoạch đột xuất")
      .description("Việc đột xuất theo giờ của ngày gần nhất.")
      .supportedFamilies({systemMedium, systemLarge});
}

// TazuWidgetBundle

std::vector<StaticConfiguration> TazuWidgetBundle::body() const {
  std::vector<StaticConfiguration> widgets;
  // The temporary widget may go at once, since its kind was copied into the configuration. The
  // order of these calls is the order the host sees.
  widgets.push_back(TazuCalendarWidget{}.body());
  widgets.push_back(TazuPlanWeekWidget{}.body());
  widgets.push_back(TazuPlanMonthWidget{}.body());
  widgets.push_back(TazuPlanSuddenWidget{}.body());
  return widgets;
}

// Scans in order and returns the first exact match. The pointer leads into the caller's vector, so
// it must not outlive that vector or a change that moves its elements; do not keep one obtained
// from a temporary `body()` result.
const StaticConfiguration* findWidget(const std::vector<StaticConfiguration>& widgets,
                                      std::string_view kind) {
  for (const auto& widget : widgets) {
    if (widget.kind() == kind) return &widget;
  }
  // An unknown kind or an empty list ends here, so callers must test for null.
  return nullptr;
}

}  // namespace tazu
