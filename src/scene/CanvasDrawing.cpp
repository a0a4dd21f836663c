/*
 * Prepares the gradients, colour stops and scaled pictures that drawing on the canvas needs. The
 * gradient code turns y-up input into the painter's y-down coordinates, and the stops are computed
 * as plain colours. Picture drawing compares the size on the device with the picture's own pixels
 * and, when it is clearly smaller, goes through a small list of reductions shared by all callers
 * under a mutex.
 */
#include "scene/CanvasDrawing.h"

#include <QMutex>
#include <cmath>
#include <deque>
#include <numbers>

#include "scene/CacheBudget.h"

namespace glowmark::canvas {

QLinearGradient angledGradient(const QRectF& yUpRect, double degrees) {
  const QRectF rect = toQt(yUpRect);
  const double radians = degrees * std::numbers::pi / 180;
  // y-up direction (cos, sin) is (cos, -sin) on the y-down painter.
  const QPointF direction(std::cos(radians), -std::sin(radians));
  // Half the rectangle's extent along the direction, so the end lines pass through opposite
  // corners. At 45° on 1920×1080 it is 0.707 × 960 + 0.707 × 540, about 1061; at 0° it is simply
  // 960.
  const double half =
      std::abs(direction.x()) * rect.width() / 2 + std::abs(direction.y()) * rect.height() / 2;
  const QPointF centre = rect.center();
  return QLinearGradient(centre - direction * half, centre + direction * half);
}

QGradientStops straightStops(const QColor& from, const QColor& to, int steps) {
  QGradientStops stops;
  // At least one step, so the division below never meets zero; the result has steps + 1 stops,
  // both ends included.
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

namespace {

struct Reduced {
  qint64 source = 0;
  QSize size;
  QImage image;
};

// The last few reductions, so that redrawing a scene does not reduce its photos again.
struct ReducedCache {
  QMutex mutex;
  std::deque<Reduced> entries;  // most recent first
};

ReducedCache& reducedCache() {
  static auto* cache = new ReducedCache;  // never destroyed: drawing may happen during shutdown
  return *cache;
}

// The lock is not held while scaling, so other threads can draw meanwhile. Two threads may then
// reduce the same picture at once and both store it, which costs only work and room. A hit does
// not move its entry forward.
QImage reduced(const QImage& image, const QSize& size) {
  ReducedCache& cache = reducedCache();
  {
    QMutexLocker lock(&cache.mutex);
    for (const Reduced& entry : cache.entries)
      if (entry.source == image.cacheKey() && entry.size == size) return entry.image;
  }
  QImage result = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QMutexLocker lock(&cache.mutex);
  cache.entries.push_front(Reduced{image.cacheKey(), size, result});
  // Within the budget, the newest always kept.
  qsizetype bytes = 0;
  size_t keep = 0;
  for (const Reduced& entry : cache.entries) {
    bytes += entry.image.sizeInBytes();
    if (keep > 0 && (keep >= 4 || bytes > cache_budget::kReducedPictures)) break;
    ++keep;
  }
  cache.entries.resize(keep);
  return result;
}

}  // namespace

void drawPicture(QPainter& painter, const QImage& image, const QRectF& rect) {
  // Written as a negated test so that a rectangle with NaN sides is rejected too.
  if (image.isNull() || !(rect.width() > 0 && rect.height() > 0)) return;
  const QTransform& t = painter.worldTransform();
  // Lengths of the transformed unit vectors, so a rotated painter still gives the true scale.
  const double sx = std::hypot(t.m11(), t.m12());
  const double sy = std::hypot(t.m21(), t.m22());
  const double deviceWidth = rect.width() * sx;
  const double deviceHeight = rect.height() * sy;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  constexpr double kReduceBelow = 0.75;
  // One axis below the limit is enough: a picture 1920 wide is reduced when it covers less than
  // 1440 device pixels. The bounds keep the reduced size between 1 and 16384 a side.
  if ((deviceWidth < kReduceBelow * image.width() || deviceHeight < kReduceBelow * image.height()) &&
      deviceWidth >= 1 && deviceHeight >= 1 && deviceWidth <= 16384 && deviceHeight <= 16384) {
    const QSize size(static_cast<int>(std::ceil(deviceWidth)), static_cast<int>(std::ceil(deviceHeight)));
    painter.drawImage(rect, reduced(image, size));
  } else {
    painter.drawImage(rect, image);
  }
  painter.restore();
}

}  // namespace glowmark::canvas
