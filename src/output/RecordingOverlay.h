#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "scene/Canvas.h"
#include "scene/OverlaySettings.h"
#include "scene/Scene.h"

namespace glowmark {

class RequestVisual;

// What the recorder lays over a programme frame while the live scene is on air:
// the scene's photo or cut-out, its text with the scene's motion, the DJ logo,
// and per frame the camera picture and the request banner. Everything that costs
// text layout, decoding or scaling happens once here, at the size of the recorded
// frame; a frame only blits and moves the prepared pictures.
//
// Immutable once made and shared between threads (std::shared_ptr<const …>):
// the main thread builds a new one whenever the live scene, the logo or the text
// switch change, while the recorder's queue composes frames with the old one.
class RecordingOverlay {
 public:
  // The programme canvas, (0, 0, 1920, 1080) with y up.
  static QRectF canvas();
  // The movie's picture size, at which recorded frames are composed.
  static QSize movieFrameSize();

  // Takes the current media clock reading as the origin of every text motion.
  // Never fails: a layer that cannot be made is left out.
  RecordingOverlay(const Scene& scene, const LogoOverlaySettings& logo, bool textEnabled,
                   QSize frameSize = movieFrameSize());
  static std::shared_ptr<const RecordingOverlay> make(const Scene& scene, const LogoOverlaySettings& logo,
                                                      bool textEnabled, QSize frameSize = movieFrameSize());

  // The live scene as given, with its own motion.
  const Scene& scene() const { return scene_; }
  // The media clock (platform::currentMediaTime) when the overlay was made.
  double startedAt() const { return startedAt_; }
  // The size of the frames this overlay composes; its layers are prepared at this scale.
  QSize frameSize() const { return frameSize_; }
  // The scene's fit, which decides how the base picture covers the canvas:
  // "Fill" fills it (cropping the overflow), any other word fits inside it.
  const QString& fit() const { return fit_; }

  bool hasPortrait() const { return !portrait_.image.isNull(); }
  bool hasText() const { return !text_.image.isNull(); }
  bool hasStrip() const { return !strip_.isNull(); }
  bool hasLogo() const { return !logo_.image.isNull(); }

  // Where the text layer is at a frame time.
  struct TextPose {
    enum class Kind { none, text, marquee };
    Kind kind = Kind::none;
    double rise = 0;     // vertical move in canvas pixels, upwards when positive
    double opacity = 1;  // 0…1
    double scale = 1;    // about `centre`
    QPointF centre;      // canvas pixels, y up
    // The marquee: copies of the strip every `period` pixels, the first at x = −shift.
    double shift = 0;
    double period = 0;
    int copies = 0;
  };
  // The recorded motion of the text at media time `at` (elapsed time from
  // startedAt, floored at 0; an undefined time counts as 0).
  TextPose textPose(double at) const;

  // Draws camera picture, photo, text, logo and request banner, in that order,
  // over what a painter on a frame of frameSize() already holds.
  void drawLayers(QPainter& painter, double at, const CanvasPicture* camera,
                  const RequestVisual* requestVisual) const;

  // The request banner as it looks at media time `at`, scaled into a frame of frameSize().
  void drawRequestBanner(QPainter& painter, const RequestVisual& requestVisual, double at) const;
  // The part of a frame of frameSize() that the banner can cover.
  QRect requestBannerBounds(const RequestVisual& requestVisual) const;

  // One frame of frameSize() at media time `at` over `base`, which already covers
  // the canvas (a different size is stretched to the frame): opaque black and
  // nothing else under blackout, else the base with drawLayers() on top.
  QImage apply(const QImage& base, double at, bool blackout, const CanvasPicture* camera = nullptr,
               const RequestVisual* requestVisual = nullptr) const;

 private:
  // A prepared picture at frame scale, placed at whole frame pixels (y down).
  struct FrameLayer {
    QImage image;
    QPoint origin;
  };

  double elapsed(double at) const;
  void drawText(QPainter& painter, const TextPose& pose) const;
  void drawMarquee(QPainter& painter, const TextPose& pose) const;

  Scene scene_;
  double startedAt_ = 0;
  QSize frameSize_;
  double kx_ = 1;  // frame pixels per canvas pixel
  double ky_ = 1;
  QString fit_;
  // The text block's placement in force (the scene's, moved into the safe area where needed).
  OverlayGeometry textGeometry_;
  FrameLayer portrait_;
  FrameLayer text_;
  FrameLayer logo_;
  QImage strip_;            // at frame scale
  double stripWidth_ = 0;   // canvas pixels
  double stripBottom_ = 0;  // canvas pixels, y up
};

}  // namespace glowmark
