#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace glowmark::bench {

// The value at `fraction` (0 to 1) of the sorted values, nearest rank; not a number for none.
inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const double rank = std::max(0.0, std::ceil(fraction * double(values.size())) - 1);
  return values[std::min(values.size() - 1, std::size_t(rank))];
}

}  // namespace glowmark::bench
