// The widget host of `render` and `verify`: one moment, or every day of --dates.
#include "app/render_jobs.h"

namespace app {

WidgetHost widgetHostFor(Session& session, const std::optional<std::string>& dates, std::size_t maxDays) {
  if (!dates) return WidgetHost(session);
  const DayRange range = dayRangeOption(*dates, maxDays);
  const auto days = dayMoments(range, session.clock().now(), session.timeZone());
  return WidgetHost(session, days);
}

}  // namespace app
