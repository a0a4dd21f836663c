#include "scene/SceneRenderer.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMutex>
#include <cmath>
#include <deque>

#include "scene/CanvasDrawing.h"
#include "scene/CelebrationTypography.h"
#include "scene/SceneFonts.h"
#include "scene/ScenePictures.h"

namespace glowmark::SceneRenderer {
namespace {

using scenepictures::PictureSource;

const QRectF kCanvas(0, 0, canvas::kWidth, canvas::kHeight);

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

QColor presetColor(const QString& background) {
  if (background == QStringLiteral("Warm amber")) return QColor::fromRgbF(0.16f, 0.10f, 0.045f);
  if (background == QStringLiteral("Black")) return QColor(0, 0, 0);
  return QColor::fromRgbF(0.025f, 0.035f, 0.055f);
}

// Where the backdrop picture and the subject picture come from.
struct Sources {
  PictureSource backdropFile;  // the backdrop file, first choice
  PictureSource poster;        // used when the backdrop file gives no picture
  PictureSource subject;
  bool subjectIsPhoto = false;
};

Sources sourcesOf(const Scene& scene, bool transparent, bool includeMedia) {
  Sources s;
  if (!transparent) {
    if (scene.backgroundImagePath) s.backdropFile = PictureSource::file(*scene.backgroundImagePath);
    if (scene.posterPNG) s.poster = PictureSource::data(*scene.posterPNG);
  }
  if (includeMedia) {
    if (scene.useCutout && scene.cutoutPNG) {
      s.subject = PictureSource::data(*scene.cutoutPNG);
    } else if (scene.imagePath) {
      s.subject = PictureSource::file(*scene.imagePath);
      s.subjectIsPhoto = true;
    }
  }
  return s;
}

void drawSubject(QPainter& p, const Scene& scene, const QImage& image) {
  const double s = std::min(950.0 / image.height(), 1650.0 / image.width()) * scene.subjectScale;
  const double width = image.width() * s;
  const double height = image.height() * s;
  // A zero, negative or undefined size draws nothing visible.
  if (!(width > 0 && height > 0)) return;
  const double dx = scene.subjectX * 700;
  const double dy = 450 * scene.layoutGeometry().portraitY();
  const QRectF at((canvas::kWidth - width) / 2 + dx, (canvas::kHeight - height) / 2 + dy, width, height);
  p.drawImage(canvas::toQt(at), image);
}

void drawVignette(QPainter& p) {
  QLinearGradient shade = canvas::angledGradient(kCanvas, -90);
  shade.setStops(canvas::straightStops(QColor(0, 0, 0, 0), withAlpha(Qt::black, 0.72)));
  p.fillRect(canvas::toQt(kCanvas), shade);
}

// Everything below the text: the layers that no time changes.
QImage drawStill(const Scene& scene, bool transparent, const Sources& sources) {
  QImage image = scenefonts::newBitmap(canvas::kWidth, canvas::kHeight);
  if (image.isNull()) return image;
  QPainter p(&image);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const QRectF whole = canvas::toQt(kCanvas);
  if (!transparent) {
    const QColor fill = presetColor(scene.background);
    p.fillRect(whole, fill);
    if (scene.background != QStringLiteral("Black")) {
      const QColor accent = color(scene.accent);
      QLinearGradient wash = canvas::angledGradient(kCanvas, 20);
      wash.setStops(canvas::straightStops(withAlpha(accent, 0.13), fill));
      p.fillRect(whole, wash);
      p.setPen(QPen(withAlpha(accent, 0.32), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(canvas::toQt(kCanvas.adjusted(58, 58, -58, -58)));
    }
    CelebrationTypography::backdrop(p, scene, kCanvas);
    std::optional<QImage> picture = scenepictures::load(sources.backdropFile);
    if (!picture) picture = scenepictures::load(sources.poster);
    if (picture) drawBackdrop(p, *picture, kCanvas, scene.visualStyle().fit == QStringLiteral("Fill"));
  }
  const std::optional<QImage> subject = scenepictures::load(sources.subject);
  if (subject && subject->width() > 0 && subject->height() > 0) {
    drawSubject(p, scene, *subject);
    if (!transparent && sources.subjectIsPhoto) drawVignette(p);
  }
  return image;
}

// The still layers of the last few scenes: a moving text redraws only itself.
struct StillKey {
  bool transparent = false;
  QString background, accent, templateName, fit;
  double subjectScale = 0, subjectX = 0, portraitY = 0;
  Sources sources;

  bool sameAs(const StillKey& o) const {
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return transparent == o.transparent && background == o.background && accent == o.accent &&
           templateName == o.templateName && fit == o.fit && same(subjectScale, o.subjectScale) &&
           same(subjectX, o.subjectX) && same(portraitY, o.portraitY) && sources.backdropFile == o.sources.backdropFile &&
           sources.poster == o.sources.poster && sources.subject == o.sources.subject &&
           sources.subjectIsPhoto == o.sources.subjectIsPhoto;
  }
};

struct StillCache {
  QMutex mutex;
  std::deque<std::pair<StillKey, QImage>> entries;  // most recent first
};

StillCache& stillCache() {
  static auto* cache = new StillCache;  // never destroyed: drawing may happen during shutdown
  return *cache;
}

QImage still(const Scene& scene, bool transparent, bool includeMedia) {
  const CelebrationStyle style = scene.visualStyle();
  const StillKey key{.transparent = transparent,
                     .background = transparent ? QString() : scene.background,
                     .accent = transparent ? QString() : scene.accent,
                     .templateName = transparent ? QString() : style.template_,
                     .fit = transparent ? QString() : style.fit,
                     .subjectScale = includeMedia ? scene.subjectScale : 0,
                     .subjectX = includeMedia ? scene.subjectX : 0,
                     .portraitY = includeMedia ? scene.layoutGeometry().portraitY() : 0,
                     .sources = sourcesOf(scene, transparent, includeMedia)};
  StillCache& cache = stillCache();
  {
    QMutexLocker lock(&cache.mutex);
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (it->first.sameAs(key)) {
        auto hit = *it;
        cache.entries.erase(it);
        cache.entries.push_front(hit);
        return hit.second;
      }
    }
  }
  QImage image = drawStill(scene, transparent, key.sources);
  QMutexLocker lock(&cache.mutex);
  cache.entries.emplace_front(key, image);
  constexpr size_t kEntries = 4;
  if (cache.entries.size() > kEntries) cache.entries.resize(kEntries);
  return image;
}

}  // namespace

QSize size() { return QSize(static_cast<int>(canvas::kWidth), static_cast<int>(canvas::kHeight)); }

QImage render(const Scene& scene, bool transparent, bool includeMedia, bool includeText, double time) {
  QImage image = (transparent && !includeMedia) ? scenefonts::newBitmap(canvas::kWidth, canvas::kHeight)
                                                : still(scene, transparent, includeMedia);
  if (includeText && !image.isNull()) {
    QPainter p(&image);  // detaches from the cached still layers
    CelebrationTypography::draw(p, scene, time);
  }
  return image;
}

void drawBackdrop(QPainter& painter, const QImage& image, const QRectF& rect, bool fill) {
  if (image.width() <= 0 || image.height() <= 0) return;
  const double sx = rect.width() / image.width();
  const double sy = rect.height() / image.height();
  const double scale = fill ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF drawn(image.width() * scale, image.height() * scale);
  const QRectF at(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2, drawn.width(),
                  drawn.height());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(1);
  painter.drawImage(canvas::toQt(at), image);
  painter.restore();
}

QImage overlay(const Scene& scene, bool includeText, bool includeMedia, double time) {
  Scene copy = scene;
  copy.cdgPath.reset();
  copy.karaokeAudioPath.reset();
  copy.videoPath.reset();
  copy.posterPNG.reset();
  copy.backgroundImagePath.reset();
  return render(copy, true, includeMedia, includeText, time);
}

std::optional<QByteArray> png(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return std::nullopt;
  return bytes;
}

QImage thumbnail(const Scene& scene) {
  Scene copy = scene;
  CelebrationStyle style = copy.visualStyle();
  style.motion = QStringLiteral("Still");
  copy.setVisualStyle(style);
  const QImage full = render(copy, false, true, true, 0);
  QImage small = scenefonts::newBitmap(320, 180);
  if (small.isNull() || full.isNull()) return small;
  // Area averaging in one step: a painter's bilinear scaling would alias at a sixth of the size.
  const QImage scaled = full.scaled(320, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPainter p(&small);
  p.drawImage(QPointF(0, 0), scaled);
  return small;
}

}  // namespace glowmark::SceneRenderer
