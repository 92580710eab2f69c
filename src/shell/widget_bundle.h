// The extension's widgets as the host sees them: the bundle, its four configurations, in order.
//
//   kind                   display name          families                  view
//   TazuCalendarWidget     "Lịch hạn hồ sơ"      small, medium, large      CalendarWidgetView
//   TazuPlanWeekWidget     "Kế hoạch tuần"       medium, large             PlanWidgetView, week
//   TazuPlanMonthWidget    "Kế hoạch tháng"      medium, large             PlanWidgetView, month
//   TazuPlanSuddenWidget   "Kế hoạch đột xuất"   medium, large             PlanWidgetView, sudden
//
// Every widget is a static configuration (no user configuration) over the same `TazuProvider`
// and `TazuEntry`; each body is built in the same order: the configuration with its kind,
// provider and content function, then the display name, the description and the families. The
// views supply their own background, padding and deep link.
//
// The host starts from the bundle, asks it for its widgets in order, asks each widget's provider
// for entries and renders them through the configuration's content function:
//
//   for (const tazu::StaticConfiguration& widget : tazu::TazuWidgetBundle{}.body()) {
//     auto entry = widget.provider().snapshotEntry(context);
//     auto result = platform::render(widget.configuration(), entry, request, measurer);
//   }
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/views/environment.h"
#include "platform/views/view.h"
#include "platform/views/widget_host.h"
#include "shell/provider.h"
#include "snapshot/entry.h"

namespace tazu {

// StaticConfiguration(kind:provider:content:) and its configuration modifiers: what one widget
// declares to the host.
class StaticConfiguration {
 public:
  using Content = std::function<platform::View(const TazuEntry&, const platform::Environment&)>;

  StaticConfiguration(std::string kind, TazuProvider provider, Content content);

  StaticConfiguration configurationDisplayName(std::string name) &&;
  StaticConfiguration description(std::string text) &&;
  StaticConfiguration supportedFamilies(std::initializer_list<platform::WidgetFamily> families) &&;

  const platform::WidgetConfiguration<TazuEntry>& configuration() const { return configuration_; }
  const TazuProvider& provider() const { return provider_; }
  const std::string& kind() const { return configuration_.kind; }

 private:
  platform::WidgetConfiguration<TazuEntry> configuration_;
  TazuProvider provider_;
};

// The deadline calendar: the month with deadline dots, the summary, the nearest deadlines.
struct TazuCalendarWidget {
  std::string kind = "TazuCalendarWidget";

  StaticConfiguration body() const;
};

// This week's planned tasks and their progress.
struct TazuPlanWeekWidget {
  std::string kind = "TazuPlanWeekWidget";
  StaticConfiguration body() const;
};

// The month's plan goals and their progress.
struct TazuPlanMonthWidget {
  std::string kind = "TazuPlanMonthWidget";
  StaticConfiguration body() const;
};

// Ad-hoc tasks by hour for the nearest day.
struct TazuPlanSuddenWidget {
  std::string kind = "TazuPlanSuddenWidget";
  StaticConfiguration body() const;
};

// The extension's declared entry type: its four widgets, in this order.
struct TazuWidgetBundle {
  std::vector<StaticConfiguration> body() const;
};

// The widget of `kind` in the bundle, or none.
const StaticConfiguration* findWidget(const std::vector<StaticConfiguration>& widgets,
                                      std::string_view kind);

}  // namespace tazu
