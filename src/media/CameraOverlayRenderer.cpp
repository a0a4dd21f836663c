/*
 * Paints the camera picture into a new layer the size of the settings' rectangle: the border
 * colour first, then a black inner area, then the scaled picture clipped to that area.
 */
#include "media/CameraOverlayRenderer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace glowmark::CameraOverlayRenderer {

std::optional<CanvasPicture> image(const QImage& frame, const CameraOverlaySettings& settings) {
  const QRectF outer = settings.rect();
  if (frame.isNull() || frame.width() < 1 || frame.height() < 1 || outer.width() <= 0 || outer.height() <= 0)
    return std::nullopt;
  // Whole pixels that the drawing in canvas units is stretched over.
  QImage layer(int(std::ceil(outer.width())), int(std::ceil(outer.height())),
               QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull()) return std::nullopt;
  const double inset = settings.border ? 4 : 0;
  const QRectF inner(inset, inset, std::max(0.0, outer.width() - 2 * inset),
                     std::max(0.0, outer.height() - 2 * inset));
  layer.fill(settings.border ? Qt::white : Qt::black);
  QPainter painter(&layer);
  // A width of 320.5 units gets 321 pixels, so the drawing is stretched by 321/320.5 to reach the
  // layer's edge.
  painter.scale(layer.width() / outer.width(), layer.height() / outer.height());
  painter.fillRect(inner, Qt::black);
  const double sx = inner.width() / frame.width(), sy = inner.height() / frame.height();
  // For a 640×480 frame in a 320×180 inner area, sx is 0.5 and sy 0.375. Fitting gives 240×180
  // with bars at the sides; filling gives 320×240, of which the clip removes 30 units above and
  // below.
  const double k = settings.fill ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF placed(frame.width() * k, frame.height() * k);
  const QRectF target(inner.center().x() - placed.width() / 2, inner.center().y() - placed.height() / 2,
                      placed.width(), placed.height());
  painter.setClipRect(inner);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (settings.mirrored) {
    // Flipped about the target's own centre line, so it covers the same place.
    painter.translate(target.center().x() * 2, 0);
    painter.scale(-1, 1);
  }
  painter.drawImage(target, frame);
  // The painter must let go of the layer before it is moved.
  painter.end();
  return CanvasPicture{.image = std::move(layer), .rect = outer};
}

}  // namespace glowmark::CameraOverlayRenderer
