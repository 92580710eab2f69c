// What the fuzz targets share: the fixed day and zone they run the widget logic at.
#pragma once

#include <chrono>

#include "platform/foundation/calendar.h"

namespace fuzzing {

// 09:00 on Wednesday 5 March 2025 in Ho Chi Minh City, the example snapshot's day.
inline platform::Date fixedNow() {
  using namespace std::chrono;
  return sys_days{year{2025} / March / day{5}} + hours{2};
}

// The zone is looked up once; a zone with daylight-saving changes makes the day arithmetic
// take its harder paths, so a second one is kept too.
inline const platform::TimeZone& hoChiMinh() {
  static const platform::TimeZone zone =
      platform::TimeZone::named("Asia/Ho_Chi_Minh").value_or(platform::TimeZone::utc());
  return zone;
}
inline const platform::TimeZone& newYork() {
  static const platform::TimeZone zone =
      platform::TimeZone::named("America/New_York").value_or(platform::TimeZone::utc());
  return zone;
}

}  // namespace fuzzing
