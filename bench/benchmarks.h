// The benchmark families of `tazu_bench`; each registers its benchmarks and its comparisons.
#pragma once

namespace bench {

void registerDecodeBenchmarks();

}  // namespace bench
