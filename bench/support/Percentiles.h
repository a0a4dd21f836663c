#pragma once

// Figures of measured times: percentiles, the share within a bound, and the usual counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace glowmark::bench {

// The value below which `fraction` of `values` lie (the nearest rank); not a number for none.
inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(std::ceil(fraction * double(values.size())) - 1));
  return values[index];
}

// The percentage of `values` at or below `bound`.
inline double percentWithin(const std::vector<double>& values, double bound) {
  if (values.empty()) return 0;
  return 100.0 *
         double(std::count_if(values.begin(), values.end(), [bound](double v) { return v <= bound; })) /
         double(values.size());
}

// The median (as `<median>_ms`), the 95th percentile and the largest of `seconds`, in milliseconds.
inline void reportMilliseconds(benchmark::State& state, const std::vector<double>& seconds,
                               const std::string& median = "median") {
  state.counters[median + "_ms"] = percentile(seconds, 0.5) * 1000;
  state.counters["p95_ms"] = percentile(seconds, 0.95) * 1000;
  state.counters["max_ms"] = percentile(seconds, 1.0) * 1000;
}

}  // namespace glowmark::bench
