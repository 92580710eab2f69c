// The widget choice and the widget host of `render` and `verify`: one moment, or every day of
// --dates.
#include "app/render_jobs.h"

namespace app {

void addWidgetChoiceOptions(CommandDefinition& command, WidgetChoice& choice) {
  command.option("--widget", choice.widgets, "A widget kind; repeat for several (default: all)");
  command.option("--family", choice.families,
                 "small, medium or large; repeat for several (default: every family offered)");
  command.option("--color-scheme", choice.colorScheme, "light, dark or both (default: light)");
}

WidgetHost widgetHostFor(Session& session, const std::optional<std::string>& dates,
                         std::size_t maxDays) {
  if (!dates) return WidgetHost(session);
  const DayRange range = dayRangeOption(*dates, maxDays);
  const auto days = dayMoments(range, session.clock().now(), session.timeZone());
  return WidgetHost(session, days);
}

}  // namespace app
