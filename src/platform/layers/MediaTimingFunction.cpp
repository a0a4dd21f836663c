#include "platform/layers/MediaTimingFunction.h"

#include <algorithm>
#include <cmath>

namespace glowmark::platform {

namespace {

double clampUnit(double v) {
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// One coordinate of the Bézier with end points 0 and 1 and control values a, b.
double bezier(double a, double b, double t) {
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

double bezierSlope(double a, double b, double t) {
  const double u = 1 - t;
  return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

}  // namespace

MediaTimingFunction MediaTimingFunction::fromControlPoints(double c1x, double c1y, double c2x, double c2y) {
  // A curve whose x runs backwards would give two answers for one time; keep x in range.
  return {clampUnit(c1x), std::isfinite(c1y) ? c1y : 0, clampUnit(c2x), std::isfinite(c2y) ? c2y : 1};
}

double MediaTimingFunction::value(double x) const {
  x = clampUnit(x);
  if (x == 0 || x == 1) return x;
  if (c1x == c1y && c2x == c2y) return x;  // a straight line
  // Newton's method converges in a few steps on these curves; bisection catches
  // the flat stretches where the slope vanishes.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(c1x, c2x, t) - x;
    if (std::abs(error) < 1e-9) return bezier(c1y, c2y, t);
    const double slope = bezierSlope(c1x, c2x, t);
    if (std::abs(slope) < 1e-7) break;
    t -= error / slope;
    if (t < 0 || t > 1) break;
  }
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    const double v = bezier(c1x, c2x, t);
    if (std::abs(v - x) < 1e-10) break;
    (v < x ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return bezier(c1y, c2y, t);
}

}  // namespace glowmark::platform
