#pragma once

namespace glowmark::platform {

// A timing curve: the cubic Bézier from (0, 0) through the control points
// (c1x, c1y) and (c2x, c2y) to (1, 1). `value(x)` answers the curve's y where its
// x equals the given fraction of the duration; the control x values are kept in
// 0…1 so that the curve is a function of x.
struct MediaTimingFunction {
  double c1x = 0;
  double c1y = 0;
  double c2x = 1;
  double c2y = 1;

  static constexpr MediaTimingFunction linear() { return {0, 0, 1, 1}; }
  static constexpr MediaTimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static constexpr MediaTimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static constexpr MediaTimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
  static MediaTimingFunction fromControlPoints(double c1x, double c1y, double c2x, double c2y);

  // The eased fraction for a fraction x of the duration (x is clamped to 0…1).
  double value(double x) const;

  bool operator==(const MediaTimingFunction&) const = default;
};

}  // namespace glowmark::platform
