#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace glowmark {

class RequestVisual;

// What the movie writer needs of a recording overlay to make one frame. The
// overlay is immutable and shared between the frame jobs that use it.
class RecordedFrameComposer {
 public:
  virtual ~RecordedFrameComposer() = default;

  // The live scene's fit: "Fill" fills the canvas with the base picture (cropping
  // it), any other word fits it inside (with black bars).
  virtual QString fit() const = 0;

  // The frame at host time `at` over `base`, which is already fitted to the
  // 1920×1080 canvas: black when `blackout` is set, else the base with the
  // camera picture, the overlay's layers and the request banner.
  virtual QImage apply(const QImage& base, double at, bool blackout, const std::optional<QImage>& camera,
                       const RequestVisual* requestVisual) const = 0;
};

}  // namespace glowmark
