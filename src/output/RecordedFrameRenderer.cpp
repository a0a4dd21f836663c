/*
 * Builds each recorded frame by copying a cached, already fitted base into a reused buffer and
 * painting the overlay's layers and the request banner over it. render() drives the path: it takes
 * the size from the overlay, returns early under blackout, then calls fittedBase() and
 * drawBanner(). Both helpers keep their last result in members beside the keys it was made for, so
 * calls on one object must not overlap.
 */
#include "output/RecordedFrameRenderer.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "scene/Canvas.h"
#include "scene/RequestVisual.h"

namespace glowmark {

QRectF RecordedFrameRenderer::fittedRect(QSize base, QSize frame, bool fill) {
  // Fitted on the canvas first, then the canvas mapped onto the frame.
  const double w = base.width(), h = base.height();
  const double sx = canvas::kWidth / std::max(w, 1.0);
  const double sy = canvas::kHeight / std::max(h, 1.0);
  const double k = fill ? std::max(sx, sy) : std::min(sx, sy);
  // kx and ky turn canvas pixels into frame pixels. A 1000×1000 base on the 1920×1080 canvas has
  // sx 1.92 and sy 1.08; in a 1280×720 frame, fitting gives x 280 and 720×720, filling gives y
  // −280 and 1280×1280.
  const double kx = frame.width() / canvas::kWidth;
  const double ky = frame.height() / canvas::kHeight;
  return QRectF((canvas::kWidth - w * k) / 2 * kx, (canvas::kHeight - h * k) / 2 * ky, w * k * kx,
                h * k * ky);
}

const QImage& RecordedFrameRenderer::fittedBase(const QImage& base, QSize frame, bool fill) {
  const bool baseNull = base.isNull() || base.width() < 1 || base.height() < 1;
  // The key is not compared for a null base, because every null base gives the same black picture.
  if (!fitted_.isNull() && fitted_.size() == frame && baseNull == baseNull_ && fill == baseFill_ &&
      (baseNull || base.cacheKey() == baseKey_))
    return fitted_;

  if (fitted_.size() != frame || fitted_.format() != QImage::Format_ARGB32_Premultiplied)
    fitted_ = QImage(frame, QImage::Format_ARGB32_Premultiplied);
  baseNull_ = baseNull;
  baseFill_ = fill;
  baseKey_ = baseNull ? 0 : base.cacheKey();
  if (fitted_.isNull()) return fitted_;
  if (baseNull) {
    fitted_.fill(Qt::black);
    return fitted_;
  }
  const QRectF at = fittedRect(base.size(), frame, fill);
  const bool covers = at.contains(QRectF(QPointF(0, 0), QSizeF(frame)));
  // An opaque base that covers the frame overwrites every pixel. In the other cases the previous
  // picture would show in the bars or through transparent parts, so black goes down first.
  if (!covers || base.hasAlphaChannel()) fitted_.fill(Qt::black);
  QPainter painter(&fitted_);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (at == QRectF(QPointF(0, 0), QSizeF(frame)) && base.size() == frame) {
    painter.drawImage(QPoint(0, 0), base);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(at, base);
  }
  return fitted_;
}

void RecordedFrameRenderer::drawBanner(QPainter& painter, const RecordingOverlay& overlay,
                                       const RequestVisual& visual, double at) {
  if (visual.marquee()) return overlay.drawRequestBanner(painter, visual, at);
  if (visual.id() != bannerId_ || overlay.frameSize() != bannerFrame_) {
    const QRect bounds = overlay.requestBannerBounds(visual);
    banner_ = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    bannerOrigin_ = bounds.topLeft();
    // Empty bounds make a null image; the key is stored all the same, so the empty result is
    // reused too.
    if (!banner_.isNull()) {
      banner_.fill(Qt::transparent);
      QPainter cache(&banner_);
      cache.translate(-bannerOrigin_);
      overlay.drawRequestBanner(cache, visual, at);
    }
    bannerId_ = visual.id();
    bannerFrame_ = overlay.frameSize();
  }
  if (!banner_.isNull()) painter.drawImage(bannerOrigin_, banner_);
}

QImage RecordedFrameRenderer::render(const QImage& base, const RecordingOverlay& overlay, double at,
                                     bool blackout, const CanvasPicture* camera,
                                     const RequestVisual* requestVisual) {
  const QSize size = overlay.frameSize();
  if (frame_.size() != size || frame_.format() != QImage::Format_ARGB32_Premultiplied)
    frame_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
  if (frame_.isNull()) return frame_;
  if (blackout) {
    frame_.fill(Qt::black);
    return frame_;
  }
  const QImage& fitted = fittedBase(base, size, overlay.fit() == QStringLiteral("Fill"));
  // The copy below relies on both buffers having the same size and format, and so the same row
  // length.
  if (fitted.isNull()) return QImage();
  // bits() gives the buffer to this frame alone, even if the last frame is still held elsewhere.
  std::memcpy(frame_.bits(), fitted.constBits(), static_cast<size_t>(fitted.sizeInBytes()));
  {
    QPainter painter(&frame_);
    // Null is passed for the banner because drawBanner() adds it from its cache; passing it here
    // would draw it twice.
    overlay.drawLayers(painter, at, camera, nullptr);
    if (requestVisual) drawBanner(painter, overlay, *requestVisual, at);  // the top layer
  }  // a picture copied while a painter is active is copied deeply
  return frame_;
}

}  // namespace glowmark
