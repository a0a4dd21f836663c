#pragma once

#include <QPointF>
#include <QRectF>

namespace glowmark::canvas {

// The programme canvas: 1920×1080 with the origin at the bottom left and y up.
inline constexpr double kWidth = 1920;
inline constexpr double kHeight = 1080;

// The one conversion between the canvas's y-up rectangles and Qt's y-down ones
// (for a surface `height` high). Painters are never flipped: text would be upside down.
inline QRectF toQt(const QRectF& yUp, double height = kHeight) {
  return QRectF(yUp.x(), height - yUp.y() - yUp.height(), yUp.width(), yUp.height());
}
inline QPointF toQt(const QPointF& yUp, double height = kHeight) { return QPointF(yUp.x(), height - yUp.y()); }

}  // namespace glowmark::canvas
