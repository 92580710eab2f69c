// The benchmark families of `tazu_bench`; each registers its benchmarks and its comparisons.
#pragma once

namespace bench {

void registerDecodeBenchmarks();    // bench_decode.cpp
void registerTimelineBenchmarks();  // bench_timeline.cpp; needs the example device
void registerCalendarBenchmarks();  // bench_calendar.cpp
void registerWidgetBenchmarks();    // bench_widgets.cpp; needs the example device

}  // namespace bench
