// `tazu_bench`: every benchmark of the widgets, then the table of figures against their floors.
#include <benchmark/benchmark.h>

#include "bench/benchmarks.h"
#include "bench/ratio_reporter.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::registerDecodeBenchmarks();
  bench::registerTimelineBenchmarks();
  bench::registerCalendarBenchmarks();
  bench::registerWidgetBenchmarks();
  bench::registerProcessBenchmarks();
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
