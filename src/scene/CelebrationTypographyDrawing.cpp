// Drawing half of the celebration typography: template ornaments, the text
// block with its motions, and the marquee strip.
#include <QCache>
#include <QMutex>
#include <QPainterPath>
#include <cmath>

#include "scene/CacheBudget.h"
#include "scene/CacheKey.h"
#include "scene/CanvasDrawing.h"
#include "scene/CelebrationTypography.h"
#include "scene/SceneColor.h"
#include "scene/SceneFonts.h"

namespace glowmark::CelebrationTypography {
namespace {

// Limits each text separately: the marquee cuts headline, name and subtitle before joining them,
// so a strip can hold up to 540 characters plus separators.
constexpr int kCharacterLimit = 180;
constexpr QPointF kCanvasCentre(960, 540);

QString cut(const QString& text) {
  return scenetext::firstCharacters(text, kCharacterLimit);
}

// Replaces the colour's own alpha instead of multiplying it.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return color;
}

// Fills with the painter's compositing operation, as every ornament does.
void fillRectUp(QPainter& p, const QRectF& yUpRect, const QColor& color) {
  p.fillRect(canvas::toQt(yUpRect), color);
}

// The stroke straddles the rectangle's edge, half its width on each side. Clearing the brush keeps
// one left from earlier drawing from filling the shape.
void strokeRoundedUp(QPainter& p, const QRectF& yUpRect, double radius, double width, const QColor& color) {
  p.setPen(QPen(color, width));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(canvas::toQt(yUpRect), radius, radius);
}

void strokeCircleUp(QPainter& p, const QRectF& yUpRect, double width, const QColor& color) {
  p.setPen(QPen(color, width));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(canvas::toQt(yUpRect));
}

// The glow of "Spotlight": a radial fade from the oval's centre, whose outer
// circle encloses the oval's bounding box, clipped to the oval.
void spotlightGlow(QPainter& p, const QColor& accent) {
  const QRectF oval = canvas::toQt(QRectF(1120, -180, 1100, 1100));
  // For this 1100-unit square the radius is about 778 while the oval's is 550, so the clip cuts
  // the fade about 71% of the way out, before its transparent end.
  const double radius = std::hypot(oval.width(), oval.height()) / 2;
  QRadialGradient glow(oval.center(), radius);
  glow.setStops(canvas::straightStops(withAlpha(accent, 0.2), QColor(0, 0, 0, 0)));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(oval);
}

// The mutex must cover lookups too, because QCache::object() updates the order of recent use. The
// cache owns the images inserted into it.
struct StripCache {
  QMutex mutex;
  // The limit is divided by 1024 to match the cost that marqueeStrip passes on insertion; both
  // must keep the same unit.
  QCache<QString, QImage> strips{cache_budget::kMarqueeStrips / 1024};  // cost in KiB
};

StripCache& stripCache() {
  static auto* cache = new StripCache;  // never destroyed: drawing may happen during shutdown
  return *cache;
}

QImage makeMarqueeStrip(const Scene& scene) {
  QStringList parts;
  for (const QString* part : {&scene.headline, &scene.name, &scene.subtitle})
    if (!part->isEmpty()) parts.append(cut(*part));
  const QString joined = parts.join(QStringLiteral("   \u2022   "));
  const double size = 100 * textFactor(scene);
  QFont stripFont = font(scene, size);
  const double measured = scenetext::lineSize(joined, attributes(stripFont, Qt::white, 0, false)).width();
  // Shrinks the font in proportion: a text measuring 15000 at size 100 is set at 80. The width is
  // measured again below with the final style.
  if (measured > 12000) stripFont = font(scene, stripFont.pointSizeF() * 12000 / measured);
  const TextAttributes style = attributes(stripFont, SceneRenderer::color(scene.textColor), 1, false);
  const double textWidth = scenetext::lineSize(joined, style).width();
  // A text 950.2 wide gives 951 + 40 = 991 pixels. The bounds keep a short text at 200 or more and
  // cap the bitmap at 13000.
  const int width = static_cast<int>(std::max(std::min(std::ceil(textWidth) + 40, 13000.0), 200.0));
  constexpr int kHeight = 230;
  QImage strip = scenefonts::newBitmap(width, kHeight);
  if (strip.isNull()) return strip;
  QPainter p(&strip);
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  scenetext::draw(p, joined, style, canvas::toQt(QRectF(20, 25, width - 30, 200), kHeight));
  return strip;
}

}  // namespace

// The save and restore pair keeps pens, brushes and hints from leaking to the caller. An
// unrecognised template name gets the last branch.
void backdrop(QPainter& p, const Scene& scene, const QRectF& rect) {
  const QColor accent = SceneRenderer::color(scene.accent);
  const QString templateName = scene.visualStyle().template_;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (templateName == QStringLiteral("Editorial")) {
    fillRectUp(p, QRectF(0, 0, 520, rect.height()), withAlpha(accent, 0.12));
    fillRectUp(p, QRectF(65, 70, 9, 940), withAlpha(accent, 0.7));
  } else if (templateName == QStringLiteral("Neon")) {
    const QColor stroke = withAlpha(accent, 0.45);
    strokeRoundedUp(p, rect.adjusted(80, 80, -80, -80), 40, 4, stroke);
    strokeRoundedUp(p, rect.adjusted(100, 100, -100, -100), 40, 4, stroke);
  } else if (templateName == QStringLiteral("Classic")) {
    const QColor stroke = withAlpha(accent, 0.5);
    // Both circles are centred on (960, 540), with radii 340 and 360, so changing one rectangle
    // alone would break the concentric rings.
    strokeCircleUp(p, QRectF(620, 200, 680, 680), 2, stroke);
    strokeCircleUp(p, QRectF(600, 180, 720, 720), 1, stroke);
  } else {
    spotlightGlow(p, accent);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(accent, 0.3));
    // Positions depend only on the index, so the dots stay still between frames. For i = 7, x is
    // 721 and y is 100 + 959 % 860 = 199.
    for (int i = 0; i < 20; ++i) {
      const double diameter = i % 3 == 0 ? 7 : 3;
      p.drawEllipse(canvas::toQt(QRectF(140 + 83 * i, 100 + (137 * i) % 860, diameter, diameter)));
    }
  }
  p.restore();
}

void draw(QPainter& p, const Scene& scene, double time) {
  const bool finiteTime = std::isfinite(time);
  const double t = finiteTime ? time : 0;  // the unclamped time, read as 0 when it is not a number
  // Motions with a starting point hold it at negative times; the sine motions use t directly.
  const double tPlus = t >= 0 ? t : 0;
  const CelebrationStyle style = scene.visualStyle();
  const double s = style.safeSpeed();
  const double f = textFactor(scene);
  const QString& motion = style.motion;
  const TextPlacement placement = textPlacement(scene);

  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  // The block is scaled about the canvas centre, then moved: to the scene's place,
  // or as near to it as keeps the texts inside the safe area.
  p.setWorldTransform(placementTransform(placement.geometry), true);

  if (motion == QStringLiteral("Scroll up") || motion == QStringLiteral("Scroll down")) {
    // One pass covers 2160 units, from -1080 to 1080, and takes 13.5 seconds at speed 1. The block
    // is at its resting place halfway through.
    const double d = std::fmod(tPlus * 160 * s, 2160) - 1080;
    canvas::translateUp(p, 0, motion == QStringLiteral("Scroll up") ? d : -d);
  }
  if (motion == QStringLiteral("Flash")) {
    const double phase = tPlus * s;
    // Shows the first half of each cycle: phase 2.3 draws, 2.7 does not. The early return must
    // still balance the save above.
    if (phase - std::floor(phase) >= 0.5) {
      p.restore();
      return;
    }
  }
  if (motion == QStringLiteral("Marquee")) {
    const QImage strip = marqueeStrip(scene);
    // The 180-unit gap also keeps the period above zero when the strip is null, so fmod and the
    // division below have a usable divisor.
    const double period = strip.width() + 180;
    const double offset = std::fmod(tPlus * 120 * s, period);
    const double anchor = centerY(scene);
    p.save();
    p.setClipRect(canvas::toQt(QRectF(0, 0, 1920, 1080)), Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform, p.worldTransform().type() > QTransform::TxTranslate);
    // With a period of 1171, n is 2 and four copies are drawn. The extra copies fill the right
    // side as the first slides left by up to one period.
    const int n = static_cast<int>(std::ceil(1920 / period));
    for (int i = 0; i <= n + 1; ++i) {
      const QRectF at(i * period - offset, anchor - strip.height() / 2.0, strip.width(), strip.height());
      p.drawImage(canvas::toQt(at), strip);
    }
    p.restore();
    p.restore();
    return;
  }

  // Everything before the pulse stays put for the text pictures' cache; the
  // pulse and the vertical offset only move or scale them.
  const QTransform basis = p.worldTransform();
  p.save();
  if (motion == QStringLiteral("Pulse")) canvas::scaleAbout(p, kCanvasCentre, 1 + 0.05 * std::sin(3 * s * t));

  double o = 0;
  double a = 1;
  if (motion == QStringLiteral("Float")) o = 12 * std::sin(1.6 * s * t);
  if (motion == QStringLiteral("Rise")) {
    // Negative is down in these coordinates. At speed 1 and time 0.25 the block sits 75 units low
    // with opacity 0.25, and it arrives at one second.
    o = -100 * std::max(1 - s * tPlus, 0.0);
    a = (finiteTime && time >= 0) ? std::min(s * t, 1.0) : 0;
  }

  const QColor accent = SceneRenderer::color(scene.accent);
  for (const std::optional<TextBlock>* block : {&placement.headline, &placement.subtitle, &placement.message})
    if (*block)
      scenetext::drawCached(p, (*block)->text, (*block)->attributes,
                            canvas::toQt((*block)->rect.translated(0, o)), a, basis);

  if (style.flair && a > 0) {
    const QColor fill = withAlpha(accent, 0.85 * a);
    const double y = placement.flourishY + o;
    fillRectUp(p, QRectF(840, y, 240, 2), fill);
    QPainterPath diamond;
    // The text factor stretches only the diamond's height; its width stays at 14.
    diamond.moveTo(canvas::toQt(QPointF(960, y + 13 * f)));
    diamond.lineTo(canvas::toQt(QPointF(967, y)));
    diamond.lineTo(canvas::toQt(QPointF(960, y - 13 * f)));
    diamond.lineTo(canvas::toQt(QPointF(953, y)));
    diamond.closeSubpath();
    p.fillPath(diamond, fill);
  }
  p.restore();
  p.restore();
}

// The key must include every scene value that affects makeMarqueeStrip, or a stale strip is
// returned. The font at size 100 suffices because the factor, keyed separately, determines the
// starting size.
QImage marqueeStrip(const Scene& scene) {
  const QString key = CacheKey()
                          .add(scene.headline)
                          .add(scene.name)
                          .add(scene.subtitle)
                          .add(font(scene, 100).key())
                          .add(textFactor(scene))
                          .add(scene.textColor)
                          .text();
  StripCache& cache = stripCache();
  {
    // The lock is released before rendering, so a slow strip does not block other threads. Two
    // threads may then render the same strip, and the later insertion replaces the earlier.
    QMutexLocker lock(&cache.mutex);
    if (const QImage* hit = cache.strips.object(key)) return *hit;
  }
  QImage strip = makeMarqueeStrip(scene);
  QMutexLocker lock(&cache.mutex);
  // QCache takes ownership and may delete the copy at once if it exceeds the limit. The local
  // image shares its pixels and remains valid to return.
  cache.strips.insert(key, new QImage(strip), std::max<qsizetype>(1, strip.sizeInBytes() / 1024));
  return strip;
}

}  // namespace glowmark::CelebrationTypography
