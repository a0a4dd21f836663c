#include "scene/SceneRenderer.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMutex>
#include <algorithm>
#include <cmath>
#include <deque>

#include "scene/CacheBudget.h"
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

void drawSubject(QPainter& p, const Scene& scene, const QImage& image) {
  const QSizeF shown = canvas::displaySize(image);
  const double s = std::min(950.0 / shown.height(), 1650.0 / shown.width()) * scene.subjectScale;
  const double width = shown.width() * s;
  const double height = shown.height() * s;
  // A zero, negative or undefined size draws nothing visible.
  if (!(width > 0 && height > 0)) return;
  const double dx = scene.subjectX * 700;
  const double dy = 450 * scene.layoutGeometry().portraitY();
  const QRectF at((canvas::kWidth - width) / 2 + dx, (canvas::kHeight - height) / 2 + dy, width, height);
  canvas::drawPicture(p, image, canvas::toQt(at));
}

void drawVignette(QPainter& p) {
  QLinearGradient shade = canvas::angledGradient(kCanvas, -90);
  shade.setStops(canvas::straightStops(QColor(0, 0, 0, 0), withAlpha(Qt::black, 0.72)));
  p.fillRect(canvas::toQt(kCanvas), shade);
}

// Recent pictures by key, most recent first, within a byte budget (the newest
// picture is always kept).
template <typename Key>
class RecentImages {
 public:
  explicit RecentImages(qsizetype budget) : budget_(budget) {}

  std::optional<QImage> find(const Key& key) {
    QMutexLocker lock(&mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        auto hit = *it;
        entries_.erase(it);
        entries_.push_front(hit);
        return hit.second;
      }
    }
    for (const std::weak_ptr<const Held>& weak : held_)
      if (const std::shared_ptr<const Held> held = weak.lock(); held && held->key == key) return held->image;
    return std::nullopt;
  }
  // Keeps the picture findable, whatever the budget, while the answer lives.
  std::shared_ptr<const void> hold(const Key& key, const QImage& image) {
    auto held = std::make_shared<const Held>(Held{key, image});
    QMutexLocker lock(&mutex_);
    std::erase_if(held_, [](const std::weak_ptr<const Held>& weak) { return weak.expired(); });
    held_.push_back(held);
    return held;
  }
  void insert(const Key& key, const QImage& image) {
    QMutexLocker lock(&mutex_);
    entries_.emplace_front(key, image);
    qsizetype bytes = 0;
    size_t keep = 0;
    for (const auto& entry : entries_) {
      bytes += entry.second.sizeInBytes();
      if (keep > 0 && bytes > budget_) break;
      ++keep;
    }
    entries_.resize(keep);
  }

 private:
  struct Held {
    Key key;
    QImage image;
  };
  QMutex mutex_;
  std::deque<std::pair<Key, QImage>> entries_;
  std::vector<std::weak_ptr<const Held>> held_;
  qsizetype budget_;
};

bool sameNumber(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// What the opaque backdrop layers depend on.
struct BackdropKey {
  QString background, accent, templateName, fit;
  PictureSource backdropFile, poster;
  friend bool operator==(const BackdropKey&, const BackdropKey&) = default;
};

// What the layers below the text depend on.
struct StillKey {
  bool transparent = false;
  BackdropKey backdrop;
  PictureSource subject;
  bool subjectIsPhoto = false;
  double subjectScale = 0, subjectX = 0, portraitY = 0;
  friend bool operator==(const StillKey& a, const StillKey& b) {
    return a.transparent == b.transparent && a.backdrop == b.backdrop && a.subject == b.subject &&
           a.subjectIsPhoto == b.subjectIsPhoto && sameNumber(a.subjectScale, b.subjectScale) &&
           sameNumber(a.subjectX, b.subjectX) && sameNumber(a.portraitY, b.portraitY);
  }
};

// Drawing keeps no state of its own, but a moving text redraws only itself: the
// layers below it are kept for the last few scenes (and the backdrop layers on
// their own, for a subject being dragged), keyed by everything they depend on,
// files by their identity on disk.
RecentImages<BackdropKey>& backdropCache() {
  // Never destroyed: drawing may happen during shutdown.
  static auto* cache = new RecentImages<BackdropKey>(cache_budget::kBackdropLayers);
  return *cache;
}
RecentImages<StillKey>& stillCache() {
  static auto* cache = new RecentImages<StillKey>(cache_budget::kStillLayers);
  return *cache;
}

// Preset colour, accent wash and frame, template backdrop and backdrop picture, drawn
// through whatever scale the painter has.
void paintBackdropLayers(QPainter& p, const Scene& scene, const BackdropKey& key) {
  const QRectF whole = canvas::toQt(kCanvas);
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
  std::optional<QImage> picture = scenepictures::load(key.backdropFile);
  if (!picture) picture = scenepictures::load(key.poster);
  if (picture) drawBackdrop(p, *picture, kCanvas, key.fit == QStringLiteral("Fill"));
}

QImage drawBackdropLayers(const Scene& scene, const BackdropKey& key) {
  QImage image = scenefonts::newBitmap(canvas::kWidth, canvas::kHeight);
  if (image.isNull()) return image;
  QPainter p(&image);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  paintBackdropLayers(p, scene, key);
  return image;
}

QImage backdropLayers(const Scene& scene, const BackdropKey& key) {
  if (auto hit = backdropCache().find(key)) return *hit;
  QImage image = drawBackdropLayers(scene, key);
  backdropCache().insert(key, image);
  return image;
}

// Everything below the text: the layers that no time changes.
QImage drawStill(const Scene& scene, const StillKey& key) {
  const std::optional<QImage> subject = scenepictures::load(key.subject);
  const bool hasSubject = subject && subject->width() > 0 && subject->height() > 0;
  QImage image = key.transparent ? scenefonts::newBitmap(canvas::kWidth, canvas::kHeight)
                                 : backdropLayers(scene, key.backdrop);
  if (!hasSubject || image.isNull()) return image;
  QPainter p(&image);  // detaches from the cached backdrop layers
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  drawSubject(p, scene, *subject);
  if (!key.transparent && key.subjectIsPhoto) drawVignette(p);
  return image;
}

StillKey stillKey(const Scene& scene, bool transparent, bool includeMedia) {
  const CelebrationStyle style = scene.visualStyle();
  StillKey key{.transparent = transparent};
  if (!transparent) {
    key.backdrop = BackdropKey{.background = scene.background,
                               .accent = scene.accent,
                               .templateName = style.template_,
                               .fit = style.fit};
    if (scene.backgroundImagePath)
      key.backdrop.backdropFile = PictureSource::file(*scene.backgroundImagePath);
    if (scene.posterPNG) key.backdrop.poster = PictureSource::data(*scene.posterPNG);
  }
  if (includeMedia) {
    if (scene.useCutout && scene.cutoutPNG) {
      key.subject = PictureSource::data(*scene.cutoutPNG);
    } else if (scene.imagePath) {
      key.subject = PictureSource::file(*scene.imagePath);
      key.subjectIsPhoto = true;
    }
    key.subjectScale = scene.subjectScale;
    key.subjectX = scene.subjectX;
    key.portraitY = scene.layoutGeometry().portraitY();
  }
  return key;
}

QImage still(const Scene& scene, bool transparent, bool includeMedia) {
  const StillKey key = stillKey(scene, transparent, includeMedia);
  if (auto hit = stillCache().find(key)) return *hit;
  QImage image = drawStill(scene, key);
  stillCache().insert(key, image);
  return image;
}

// The copy of a scene that overlay() draws: without the movie, CD+G pair, poster and backdrop.
Scene withoutMedia(const Scene& scene) {
  Scene copy = scene;
  copy.cdgPath.reset();
  copy.karaokeAudioPath.reset();
  copy.videoPath.reset();
  copy.posterPNG.reset();
  copy.backgroundImagePath.reset();
  return copy;
}

// The two still layers a commit draws from pictures: the opaque backdrop and the subject.
struct CommitStill {
  Scene scene;
  bool transparent = false;
  bool includeMedia = false;
};

std::vector<CommitStill> commitStills(const Scene& scene, bool backdrop) {
  std::vector<CommitStill> stills;
  if (backdrop) stills.push_back({scene, false, false});
  stills.push_back({withoutMedia(scene), true, true});
  return stills;
}

// Pictures that may be drawn on the spot once decoded: no more pixels than twice the canvas.
constexpr qint64 kSmallPicture = qint64(2) * 1920 * 1080;

// Whether drawing from the source needs neither a decode nor the scaling of a large picture.
bool ready(const PictureSource& source) {
  if (source.kind == PictureSource::Kind::None) return true;
  const std::optional<QSize> decoded = scenepictures::decodedSize(source);
  return decoded && qint64(decoded->width()) * decoded->height() <= kSmallPicture;
}

// The pictures a drawing of the scene with these flags draws from: the backdrop picture and the
// poster below an opaque one, the subject picture with media.
std::vector<PictureSource> sourcesOf(const StillKey& key, bool transparent, bool includeMedia) {
  std::vector<PictureSource> sources;
  if (!transparent) sources = {key.backdrop.backdropFile, key.backdrop.poster};
  if (includeMedia) sources.push_back(key.subject);
  return sources;
}

}  // namespace

PreparedPictures preparePictures(const Scene& scene, bool backdrop) {
  PreparedPictures prepared;
  for (const CommitStill& still : commitStills(scene, backdrop)) {
    const StillKey key = stillKey(still.scene, still.transparent, still.includeMedia);
    // Decoded first to learn whether it decodes; drawing the still below finds it decoded.
    if (!still.transparent && key.backdrop.backdropFile.kind != PictureSource::Kind::None)
      prepared.backdropFileFailed = !scenepictures::load(key.backdrop.backdropFile);
    if (key.subjectIsPhoto) prepared.photoFailed = !scenepictures::load(key.subject);
    const QImage image = SceneRenderer::still(still.scene, still.transparent, still.includeMedia);
    prepared.held.push_back(stillCache().hold(key, image));
  }
  return prepared;
}

bool picturesReady(const Scene& scene, bool backdrop) {
  for (const CommitStill& still : commitStills(scene, backdrop))
    if (!drawsAtOnce(still.scene, still.transparent, still.includeMedia)) return false;
  return true;
}

bool drawsAtOnce(const Scene& scene, bool transparent, bool includeMedia, QSize pictureSize) {
  const StillKey key = stillKey(scene, transparent, includeMedia);
  const std::vector<PictureSource> sources = sourcesOf(key, transparent, includeMedia);
  if (std::all_of(sources.begin(), sources.end(), ready)) return true;
  // At the canvas's own size the layers below the text come from the cache of drawn ones.
  const bool ownSize = !pictureSize.isValid() || pictureSize == size();
  return ownSize && stillCache().find(key);
}

Scene withReadyPictures(const Scene& scene, bool transparent, bool includeMedia) {
  const StillKey key = stillKey(scene, transparent, includeMedia);
  Scene copy = scene;
  if (!transparent) {
    // The poster shows only where the backdrop picture does not: both wait for the backdrop.
    if (!ready(key.backdrop.backdropFile)) copy.backgroundImagePath.reset(), copy.posterPNG.reset();
    if (!ready(key.backdrop.poster)) copy.posterPNG.reset();
  }
  if (includeMedia && !ready(key.subject)) {
    // Without the one, the other would become the subject.
    copy.imagePath.reset();
    copy.cutoutPNG.reset();
  }
  return copy;
}

std::vector<scenepictures::PictureSource> pictureSources(const Scene& scene, bool transparent,
                                                         bool includeMedia) {
  return sourcesOf(stillKey(scene, transparent, includeMedia), transparent, includeMedia);
}

QSize size() {
  return QSize(static_cast<int>(canvas::kWidth), static_cast<int>(canvas::kHeight));
}

namespace {

// The layers of render() drawn through the painter's scale, without the caches, which keep
// full-size pictures only.
void paintScene(QPainter& p, const Scene& scene, bool transparent, bool includeMedia, bool includeText,
                double time) {
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const StillKey key = stillKey(scene, transparent, includeMedia);
  if (!transparent) paintBackdropLayers(p, scene, key.backdrop);
  if (includeMedia) {
    if (const std::optional<QImage> subject = scenepictures::load(key.subject);
        subject && subject->width() > 0 && subject->height() > 0) {
      drawSubject(p, scene, *subject);
      if (!transparent && key.subjectIsPhoto) drawVignette(p);
    }
  }
  if (includeText) CelebrationTypography::draw(p, scene, time);
}

QImage renderAtSize(const Scene& scene, bool transparent, bool includeMedia, bool includeText, double time,
                    QSize size) {
  QImage image = scenefonts::newBitmap(size.width(), size.height());
  if (image.isNull()) return image;
  QPainter p(&image);
  p.scale(size.width() / canvas::kWidth, size.height() / canvas::kHeight);
  paintScene(p, scene, transparent, includeMedia, includeText, time);
  return image;
}

}  // namespace

QImage render(const Scene& scene, bool transparent, bool includeMedia, bool includeText, double time,
              QSize pictureSize) {
  if (pictureSize.isValid() && pictureSize != size())
    return renderAtSize(scene, transparent, includeMedia, includeText, time, pictureSize);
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
  const QSizeF shown = canvas::displaySize(image);
  const double sx = rect.width() / shown.width();
  const double sy = rect.height() / shown.height();
  const double scale = fill ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF drawn(shown.width() * scale, shown.height() * scale);
  const QRectF at(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                  drawn.width(), drawn.height());
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(1);
  canvas::drawPicture(painter, image, canvas::toQt(at));
  painter.restore();
}

QImage overlay(const Scene& scene, bool includeText, bool includeMedia, double time, QSize pictureSize) {
  return render(withoutMedia(scene), true, includeMedia, includeText, time, pictureSize);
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
  // Drawn at its own size through a scaled painter: a thirty-sixth of the pixels, and
  // pictures inside are still reduced by area.
  return renderAtSize(copy, false, true, true, 0, QSize(320, 180));
}

}  // namespace glowmark::SceneRenderer
