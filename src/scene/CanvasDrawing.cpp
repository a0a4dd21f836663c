#include "scene/CanvasDrawing.h"

#include <cmath>
#include <numbers>

namespace glowmark::canvas {

QLinearGradient angledGradient(const QRectF& yUpRect, double degrees) {
  const QRectF rect = toQt(yUpRect);
  const double radians = degrees * std::numbers::pi / 180;
  // y-up direction (cos, sin) is (cos, -sin) on the y-down painter.
  const QPointF direction(std::cos(radians), -std::sin(radians));
  const double half =
      std::abs(direction.x()) * rect.width() / 2 + std::abs(direction.y()) * rect.height() / 2;
  const QPointF centre = rect.center();
  return QLinearGradient(centre - direction * half, centre + direction * half);
}

QGradientStops straightStops(const QColor& from, const QColor& to, int steps) {
  QGradientStops stops;
  steps = std::max(steps, 1);
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    stops.append({t, QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())),
                                      static_cast<float>(mix(a.greenF(), b.greenF())),
                                      static_cast<float>(mix(a.blueF(), b.blueF())),
                                      static_cast<float>(mix(a.alphaF(), b.alphaF())))});
  }
  return stops;
}

}  // namespace glowmark::canvas
