#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QUuid>

#include "output/RecordingOverlay.h"

namespace glowmark {

class RequestVisual;

// Makes each recorded frame at the movie's size straight from the programme
// picture, without an intermediate 1920×1080 canvas: the base fitted into the
// frame over black (as it would be fitted into the canvas and the canvas scaled
// to the frame), then the overlay's layers at the frame's time.
//
// One per recording, used on the recorder's queue only (not thread-safe): it
// keeps the last fitted base, so that a programme picture submitted again
// unchanged is not scaled again, the last request banner that does not run, and
// it reuses its frame buffer.
class RecordedFrameRenderer {
 public:
  // Where a base picture of `base` pixels lies in a frame of `frame` pixels:
  // scaled to cover the canvas (`fill`, cropping the overflow) or to fit inside it,
  // and centred.
  static QRectF fittedRect(QSize base, QSize frame, bool fill);

  // The frame at overlay.frameSize() and media time `at`: opaque black under
  // blackout, with nothing on it; otherwise `base` (any size; black when null)
  // fitted by the overlay scene's fit, the camera picture, the overlay's photo,
  // text and logo, and the request banner. The returned picture shares the
  // renderer's buffer until the next call.
  QImage render(const QImage& base, const RecordingOverlay& overlay, double at, bool blackout,
                const CanvasPicture* camera = nullptr, const RequestVisual* requestVisual = nullptr);

 private:
  const QImage& fittedBase(const QImage& base, QSize frame, bool fill);
  void drawBanner(QPainter& painter, const RecordingOverlay& overlay, const RequestVisual& visual, double at);

  qint64 baseKey_ = 0;
  bool baseNull_ = true;
  bool baseFill_ = false;
  QImage fitted_;
  QImage frame_;

  // A banner that does not run looks the same at every time: kept at frame scale.
  QUuid bannerId_;
  QSize bannerFrame_;
  QImage banner_;
  QPoint bannerOrigin_;
};

}  // namespace glowmark
