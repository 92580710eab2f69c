// The benchmark families of `tazu_bench`; each registers its benchmarks and its comparisons.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

void registerDecodeBenchmarks();    // bench_decode.cpp
void registerTimelineBenchmarks();  // bench_timeline.cpp; needs the example device
void registerCalendarBenchmarks();  // bench_calendar.cpp
void registerWidgetBenchmarks();    // bench_widgets.cpp; needs the example device
void registerProcessBenchmarks();   // bench_process.cpp; needs the example device and programs

// Each widget image of the example device (every widget at every family it offers, light, at
// scale 3: what `tazu-widgets render` draws there by default) drawn and written into `folder`
// as a pixel file ("bench/pixel_file.h"), the texts it shows beside it ("bench/shown_texts.h"):
// (name, pixel file path) pairs in bundle order, the names as "TazuCalendarWidget-systemSmall".
// Defined in bench_widgets.cpp.
std::vector<std::pair<std::string, std::filesystem::path>> writeWidgetPixels(
    const std::filesystem::path& folder);

}  // namespace bench
