#pragma once

// Timing curves worked out independently of the layer code, for tests to compare against.

namespace glowmark::test {

// The y of the cubic Bézier timing curve from (0, 0) to (1, 1) with control points (c1x, c1y)
// and (c2x, c2y) at `x`, solved by bisection on x(t).
inline double bezierY(double c1x, double c1y, double c2x, double c2y, double x) {
  auto coord = [](double a, double b, double t) {
    return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 100; ++i) {
    const double mid = (lo + hi) / 2;
    (coord(c1x, c2x, mid) < x ? lo : hi) = mid;
  }
  return coord(c1y, c2y, (lo + hi) / 2);
}

}  // namespace glowmark::test
