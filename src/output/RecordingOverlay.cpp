/*
 * Prepares the layers that lie over a recorded picture and places them for a given media time. The
 * constructor does the costly work once: it renders, scales and trims the photo, text, marquee
 * strip and logo into members that the const methods only read. For each frame, drawLayers() asks
 * textPose() where the text is and paints the layers in order, while apply() wraps this in a
 * complete frame of its own. Poses and scene geometry are in canvas pixels with y up; kx_ and ky_
 * bring them to frame pixels, and y is flipped just before drawing.
 */
#include "output/RecordingOverlay.h"

#include <algorithm>
#include <cmath>

#include "platform/layers/MediaClock.h"
#include "scene/Canvas.h"
#include "scene/CanvasDrawing.h"
#include "scene/CelebrationTypography.h"
#include "scene/RequestVisual.h"
#include "scene/SceneRenderer.h"

namespace glowmark {
namespace {

// Canvas pixels left empty between one copy of the strip and the next.
constexpr double kMarqueeGap = 180;
constexpr double kMarqueeSpeed = 120;  // canvas pixels per second at speed 1
// Distance in canvas pixels from the text's centre line down to the strip's bottom edge.
constexpr double kStripHalfHeight = 115;

// The smallest rectangle holding every pixel that is not fully transparent; empty when there is none.
QRect visibleBounds(const QImage& image) {
  // Rows are read as 32-bit QRgb, so the image must have a 32-bit ARGB layout; prepare() converts
  // before calling. left starts at the width so that the first visible row always lowers it.
  int top = -1, bottom = -1, left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) != 0) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    // This scan is sure to stop at a visible pixel, since the one at first is visible; a row with
    // a single such pixel gives last equal to first.
    for (int x = image.width() - 1; x >= first; --x) {
      if (qAlpha(row[x]) != 0) {
        last = x;
        break;
      }
    }
    if (top < 0) top = y;
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (top < 0) return {};
  // A QRect made from two corners includes both, so left 3 and right 3 make a width of 1.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage premultiplied(const QImage& image) {
  return image.format() == QImage::Format_ARGB32_Premultiplied
             ? image
             : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool usable(const QImage& image) {
  return !image.isNull() && image.width() > 0 && image.height() > 0;
}

// Only scales: the rectangle must already be in Qt's y-down canvas coordinates, which is why
// callers pass it through canvas::toQt() first.
QRectF frameRect(const QRectF& qtCanvasRect, double kx, double ky) {
  return QRectF(qtCanvasRect.x() * kx, qtCanvasRect.y() * ky, qtCanvasRect.width() * kx,
                qtCanvasRect.height() * ky);
}

}  // namespace

QRectF RecordingOverlay::canvas() {
  return QRectF(0, 0, canvas::kWidth, canvas::kHeight);
}

QSize RecordingOverlay::movieFrameSize() {
  return QSize(1280, 720);
}

RecordingOverlay::RecordingOverlay(const Scene& scene, const LogoOverlaySettings& logo, bool textEnabled,
                                   QSize frameSize)
    : scene_(scene), startedAt_(platform::currentMediaTime()), frameSize_(frameSize) {
  // An unusable size is replaced before the scales are taken from it. For 1280×720 both kx_ and
  // ky_ are 2/3.
  if (frameSize_.width() < 1 || frameSize_.height() < 1) frameSize_ = movieFrameSize();
  kx_ = frameSize_.width() / canvas::kWidth;
  ky_ = frameSize_.height() / canvas::kHeight;
  const CelebrationStyle style = scene_.visualStyle();
  fit_ = style.fit;

  // A canvas picture brought to the frame's scale once, and trimmed to what it shows,
  // so that a frame blits only the pixels that can change it.
  const auto prepare = [this](const QImage& canvasPicture) -> FrameLayer {
    if (!usable(canvasPicture)) return {};
    QImage picture = premultiplied(canvasPicture);
    if (picture.size() != frameSize_) {
      // Area averaging: bilinear sampling would alias the text's fine strokes.
      picture = picture.scaled(frameSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The bounds' top-left corner is kept as the origin, so the trimmed picture lands where it lay
    // in the whole frame.
    const QRect bounds = visibleBounds(picture);
    if (bounds.isEmpty()) return {};
    return FrameLayer{picture.copy(bounds), bounds.topLeft()};
  };

  if (scene_.imagePath || scene_.cutoutPNG)
    portrait_ = prepare(SceneRenderer::overlay(scene_, false, true, 0));

  if (textEnabled) {
    // Where the drawing puts the block, for the motions applied per frame.
    textGeometry_ = CelebrationTypography::textPlacement(scene_).geometry;
    // The text is drawn still; its recorded motion is applied per frame.
    Scene still = scene_;
    // Only the copy is made still; scene_ keeps the real motion, which textPose() reads for each
    // frame.
    CelebrationStyle stillStyle = style;
    stillStyle.motion = QStringLiteral("Still");
    still.setVisualStyle(stillStyle);
    text_ = prepare(SceneRenderer::overlay(still, true, false, 0));

    // text_ has been prepared even for a marquee. If no usable strip comes back, textPose() finds
    // hasStrip() false and shows that still text instead.
    if (style.motion == QStringLiteral("Marquee")) {
      const QImage strip = CelebrationTypography::marqueeStrip(scene_);
      if (usable(strip)) {
        // Width and bottom are stored in canvas pixels, taken before scaling, because the
        // marquee's period and speed are in canvas pixels too.
        stripWidth_ = strip.width();
        stripBottom_ = CelebrationTypography::centerY(scene_) - kStripHalfHeight;
        // At least one pixel each way, so that a very small frame scale cannot round the strip
        // away.
        const QSize scaled(std::max(1, qRound(strip.width() * kx_)),
                           std::max(1, qRound(strip.height() * ky_)));
        strip_ = premultiplied(scaled == strip.size()
                                   ? strip
                                   : strip.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      }
    }
  }

  if (logo.enabled && logo.png) {
    if (const std::optional<QImage> decoded = decodePicture(*logo.png); decoded && usable(*decoded)) {
      const QRectF target =
          frameRect(canvas::toQt(logo.imageRect(decoded->width(), decoded->height())), kx_, ky_);
      // Rounded to whole pixels and scaled to exactly that size here, so that drawLayers() can
      // blit the logo without sampling.
      const QRect pixels = target.toRect();
      if (pixels.width() > 0 && pixels.height() > 0) {
        QImage scaled = decoded->size() == pixels.size()
                            ? *decoded
                            : decoded->scaled(pixels.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        logo_ = FrameLayer{premultiplied(scaled), pixels.topLeft()};
      }
    }
  }
}

std::shared_ptr<const RecordingOverlay> RecordingOverlay::make(const Scene& scene,
                                                               const LogoOverlaySettings& logo,
                                                               bool textEnabled, QSize frameSize) {
  return std::make_shared<const RecordingOverlay>(scene, logo, textEnabled, frameSize);
}

double RecordingOverlay::elapsed(double at) const {
  const double e = at - startedAt_;
  // An undefined or endless time would make every motion undefined: it counts as the start.
  if (!std::isfinite(e)) return 0;
  // A time before startedAt_ counts as the start: at 9.5 with a start of 10 gives 0, not −0.5.
  return std::max(e, 0.0);
}

RecordingOverlay::TextPose RecordingOverlay::textPose(double at) const {
  const double e = elapsed(at);
  const CelebrationStyle style = scene_.visualStyle();
  const double s = style.safeSpeed();
  const OverlayGeometry& geometry = textGeometry_;
  const double gs = geometry.scale();
  const QString& motion = style.motion;

  TextPose pose;
  if (motion == QStringLiteral("Flash")) {
    // Shown in the first half of each cycle. At speed 1, 2.3 seconds leaves 0.3 and the text
    // shows; 2.7 leaves 0.7 and the kind stays none.
    if (hasText() && std::fmod(s * e, 1.0) < 0.5) pose.kind = TextPose::Kind::text;
    return pose;
  }
  if (motion == QStringLiteral("Marquee") && hasStrip()) {
    pose.kind = TextPose::Kind::marquee;
    // A strip 1020 wide gives a period of 1200. After 15 seconds at speed 1 it has run 1800
    // pixels, so shift is 600, and copies is ceil(1.6) + 2 = 4: enough to fill the canvas at any
    // shift below one period.
    pose.period = stripWidth_ + kMarqueeGap;
    pose.shift = std::fmod(s * e * kMarqueeSpeed, pose.period);
    pose.copies = static_cast<int>(std::ceil(canvas::kWidth / pose.period)) + 2;
    return pose;
  }
  if (!hasText()) return pose;
  pose.kind = TextPose::Kind::text;
  if (motion == QStringLiteral("Float")) {
    pose.rise = 12 * std::sin(1.6 * s * e) * gs;
  } else if (motion == QStringLiteral("Rise")) {
    // Starts 100 pixels below its place, times the text scale, and arrives when s * e reaches 1.
    // At 0.25 it is still 75 below with opacity 0.25.
    pose.rise = -100 * std::max(0.0, 1 - s * e) * gs;
    pose.opacity = std::min(1.0, s * e);
  } else if (motion == QStringLiteral("Pulse")) {
    // Swings between 0.95 and 1.05 around the text block's centre, which is given with y up.
    pose.scale = 1 + 0.05 * std::sin(3 * s * e);
    pose.centre = QPointF(960 + 960 * geometry.x(), 540 + 540 * geometry.y());
  } else if (motion == QStringLiteral("Scroll up") || motion == QStringLiteral("Scroll down")) {
    // d runs from −1080 to just under 1080 and then wraps. At speed 1 the text passes its own
    // place after 6.75 seconds and starts again after 13.5.
    const double d = std::fmod(160 * s * e, 2160) - 1080;
    pose.rise = (motion == QStringLiteral("Scroll up") ? d : -d) * gs;
  }
  return pose;
}

void RecordingOverlay::drawText(QPainter& painter, const TextPose& pose) const {
  if (pose.kind == TextPose::Kind::marquee) return drawMarquee(painter, pose);
  // Written as a negated comparison so that an undefined opacity is turned away along with zero,
  // the value Rise has at its first instant.
  if (pose.kind != TextPose::Kind::text || !(pose.opacity > 0)) return;
  painter.save();
  if (pose.opacity < 1) painter.setOpacity(pose.opacity);
  // The pose counts upwards and the painter downwards, hence the sign: a rise of 12 at ky_ 2/3
  // gives −8.
  const double down = -pose.rise * ky_;
  if (pose.scale != 1) {
    const QPointF centre = canvas::toQt(pose.centre);
    const QPointF frameCentre(centre.x() * kx_, centre.y() * ky_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Move, scale, move back: the centre stays fixed while the picture grows or shrinks around it.
    painter.translate(frameCentre);
    painter.scale(pose.scale, pose.scale);
    painter.translate(-frameCentre);
    painter.drawImage(QPointF(text_.origin.x(), text_.origin.y() + down), text_.image);
  } else {
    // Whole pixels: a plain blit, which is what keeps a frame cheap.
    painter.drawImage(QPoint(text_.origin.x(), text_.origin.y() + static_cast<int>(std::lround(down))),
                      text_.image);
  }
  painter.restore();
}

void RecordingOverlay::drawMarquee(QPainter& painter, const TextPose& pose) const {
  const OverlayGeometry& geometry = textGeometry_;
  const double gs = geometry.scale();
  const double gx = geometry.x();
  const double gy = geometry.y();
  const double stripHeight = strip_.height() / ky_;
  // Turns the bottom edge with y up into a top edge with y down. A bottom of 100 and a height of
  // 230 give 1080 − 100 − 230 = 750, or 500 in a 720-pixel frame.
  const double top = (canvas::kHeight - stripBottom_ - stripHeight) * ky_;
  painter.save();
  if (gs == 1 && gx == 0 && gy == 0) {
    for (int i = 0; i < pose.copies; ++i) {
      // With period 1200, shift 600 and kx_ 2/3, the copies start at −400, 400, 1200 and 2000.
      const double x = (i * pose.period - pose.shift) * kx_;
      painter.drawImage(QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(top))), strip_);
    }
  } else {
    // The tiled strips, cut to the canvas, then placed like the text block:
    // scaled by gs about the canvas centre and moved by (960·gx, 540·gy).
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // gy counts upwards, so it is subtracted: 0.5 puts the centre at canvas y 270, which is 180 in
    // a 720-pixel frame.
    painter.translate((canvas::kWidth / 2 + 960 * gx) * kx_, (canvas::kHeight / 2 - 540 * gy) * ky_);
    painter.scale(gs, gs);
    painter.translate(-canvas::kWidth / 2 * kx_, -canvas::kHeight / 2 * ky_);
    // Set after the transforms, so the clip is scaled and moved with the strips; at gs 0.5 it is
    // half the frame's size. Intersecting keeps any clip the caller had set.
    painter.setClipRect(QRectF(QPointF(0, 0), QSizeF(frameSize_)), Qt::IntersectClip);
    for (int i = 0; i < pose.copies; ++i) {
      const double x = (i * pose.period - pose.shift) * kx_;
      painter.drawImage(QPointF(x, top), strip_);
    }
  }
  painter.restore();
}

void RecordingOverlay::drawLayers(QPainter& painter, double at, const CanvasPicture* camera,
                                  const RequestVisual* requestVisual) const {
  // The caller's painter may arrive in any state; the settings below are fixed for the layers and
  // undone by restore().
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Smooth sampling only where a picture is scaled: with it on, even a plain blit
  // takes the painter's slow general path.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(1);

  if (camera && usable(camera->image) && camera->rect.isValid()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(frameRect(canvas::toQt(camera->rect), kx_, ky_), camera->image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  if (hasPortrait()) painter.drawImage(portrait_.origin, portrait_.image);
  drawText(painter, textPose(at));
  if (hasLogo()) painter.drawImage(logo_.origin, logo_.image);
  if (requestVisual) drawRequestBanner(painter, *requestVisual, at);
  painter.restore();
}

void RecordingOverlay::drawRequestBanner(QPainter& painter, const RequestVisual& requestVisual,
                                         double at) const {
  const QImage banner = requestVisual.image(at);
  // The banner draws nothing outside its plate: only that part is scaled into the frame.
  const QRect plate = canvas::toQt(requestVisual.rect()).toAlignedRect() & banner.rect();
  if (!usable(banner) || plate.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(frameRect(plate, kx_, ky_), banner, plate);
  painter.restore();
}

QRect RecordingOverlay::requestBannerBounds(const RequestVisual& requestVisual) const {
  const QRect plate = canvas::toQt(requestVisual.rect()).toAlignedRect() & canvas::toQt(canvas()).toRect();
  // Rounded outwards again after scaling, so a cache of this size loses no edge: a plate from x
  // 100 to 500 at kx_ 2/3 gives 66 to 334. A plate wholly off the canvas gives an empty rectangle.
  return frameRect(plate, kx_, ky_).toAlignedRect() & QRect(QPoint(0, 0), frameSize_);
}

QImage RecordingOverlay::apply(const QImage& base, double at, bool blackout, const CanvasPicture* camera,
                               const RequestVisual* requestVisual) const {
  QImage frame(frameSize_, QImage::Format_ARGB32_Premultiplied);
  if (frame.isNull()) return frame;
  frame.fill(Qt::black);
  if (blackout) return frame;
  {
    QPainter painter(&frame);
    // Without a usable base the black fill stays as the background, and the layers are still
    // drawn.
    if (usable(base)) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(QRect(QPoint(0, 0), frameSize_), base);
    }
    drawLayers(painter, at, camera, requestVisual);
  }  // a picture copied while a painter is active is copied deeply
  return frame;
}

}  // namespace glowmark
