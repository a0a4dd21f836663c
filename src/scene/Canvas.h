#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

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

// The shape a picture is meant to be seen in, in its own pixels' terms: its pixel
// size, widened or narrowed when its horizontal and vertical resolutions differ
// (pixels that are not square, as the CD+G picture's, whose 288 pixels are
// shown 256 wide), so that aspect fit and fill keep that shape.
inline QSizeF displaySize(const QImage& image) {
  const int across = image.dotsPerMeterX(), down = image.dotsPerMeterY();
  if (across <= 0 || down <= 0 || across == down) return image.size();
  return QSizeF(image.width() * double(down) / across, image.height());
}

}  // namespace glowmark::canvas

namespace glowmark {

// A picture that covers part of the programme canvas: its pixels are stretched
// over `rect` (canvas pixels, y up), whatever their own count. A camera layer
// hands over only its picture-in-picture rectangle this way instead of a mostly
// empty 1920×1080 picture.
struct CanvasPicture {
  QImage image;
  QRectF rect{0, 0, canvas::kWidth, canvas::kHeight};
};

}  // namespace glowmark
