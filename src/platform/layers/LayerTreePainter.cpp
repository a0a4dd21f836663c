#include <QPaintDevice>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "platform/layers/Layer.h"
#include "platform/layers/LayerTreeLock.h"

namespace glowmark::platform {

namespace {

// A pre-scaled copy larger than this (four canvases) is not worth its memory; such
// a picture is scaled by the painter while drawing instead.
constexpr qint64 kMaxScaledPixels = 4LL * 1920 * 1080;

QRect aligned(const QRectF& r) {
  const int left = qRound(r.left()), top = qRound(r.top());
  return QRect(left, top, qRound(r.right()) - left, qRound(r.bottom()) - top);
}

bool isFinite(const QTransform& t) {
  return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
         std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()) && std::isfinite(t.m13()) &&
         std::isfinite(t.m23()) && std::isfinite(t.m33());
}

bool isOpaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(line[x]) != 255) return false;
  }
  return true;
}

// The smallest rectangle outside which a picture is fully transparent. Text,
// cut-out and banner pictures cover the whole canvas but show little of it, and
// blending only that part is most of the drawing time saved.
QRect visiblePart(const QImage& image) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied) return image.rect();
  int top = image.height(), bottom = -1, left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width() && line[x] == 0) ++x;
    if (x == image.width()) continue;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, x);
    int end = image.width() - 1;
    while (line[end] == 0) --end;
    right = std::max(right, end);
  }
  return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The formats the raster engine blends fastest: opaque pictures as RGB32 (a plain
// copy), the rest premultiplied.
QImage preparedCopy(const QImage& source) {
  if (source.format() == QImage::Format_RGB32) return source;
  if (!source.hasAlphaChannel()) return source.convertToFormat(QImage::Format_RGB32);
  QImage premultiplied = source.format() == QImage::Format_ARGB32_Premultiplied
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (premultiplied.isNull()) return source;  // out of memory: draw the original
  if (isOpaque(premultiplied)) {
    QImage opaque = premultiplied.convertToFormat(QImage::Format_RGB32);
    if (!opaque.isNull()) return opaque;
  }
  return premultiplied;
}

QRectF gravityRect(const QRectF& bounds, const QSize& picture, ContentsGravity gravity) {
  if (gravity == ContentsGravity::Resize || picture.isEmpty()) return bounds;
  const double sx = bounds.width() / picture.width(), sy = bounds.height() / picture.height();
  const double s = gravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
  const QSizeF size(picture.width() * s, picture.height() * s);
  return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                size.height());
}

QTransform affine(const LayerTransform& t) {
  return QTransform(t.scaleX, 0, 0, t.scaleY, t.translationX, t.translationY);
}

}  // namespace

class LayerTreePainter {
 public:
  LayerTreePainter(QPainter& painter, double time)
      : p_(painter), time_(time), device_(0, 0, painter.device()->width(), painter.device()->height()) {}

  // `moving`: an ancestor is being animated, so this layer's drawn size may change every frame.
  void drawLayer(const Layer& layer, const QTransform& toDevice, double inheritedOpacity, bool moving);
  static bool isAnimating(const Layer& layer, double time);

 private:
  void clipTo(const QRectF& bounds, const QTransform& toDevice);
  void fill(const QRectF& rect, const QTransform& toDevice, const QColor& color, double opacity);
  void drawPicture(const QImage& source, const QRectF& rect, const QTransform& toDevice, double opacity,
                   Layer::ContentsCache* cache, bool moving);
  static const QImage& prepared(const QImage& source, Layer::ContentsCache& cache);
  static const QImage* scaledCopy(Layer::ContentsCache& cache, QSize size, bool mirrorH, bool mirrorV,
                                  bool moving);

  QPainter& p_;
  const double time_;
  const QRect device_;
};

void LayerTreePainter::drawLayer(const Layer& layer, const QTransform& superToDevice, double inheritedOpacity,
                                 bool moving) {
  if (layer.hidden_) return;
  for (const auto& entry : layer.animations_) moving = moving || animationIsLive(entry.second, time_);
  const AnimatedValues v = layer.presentationAt(time_);
  const double opacity =
      inheritedOpacity * (std::isfinite(v.opacity) ? std::clamp(v.opacity, 0.0, 1.0) : 1.0);
  if (!(opacity > 0)) return;

  const QRectF& b = layer.bounds_;
  const QPointF anchor(b.x() + layer.anchorPoint_.x() * b.width(),
                       b.y() + layer.anchorPoint_.y() * b.height());
  const QTransform toDevice = QTransform::fromTranslate(-anchor.x(), -anchor.y()) *
                              affine({.translationX = v.translationX,
                                      .translationY = v.translationY,
                                      .scaleX = v.scaleX,
                                      .scaleY = v.scaleY}) *
                              QTransform::fromTranslate(layer.position_.x(), layer.position_.y()) *
                              superToDevice;
  if (!isFinite(toDevice) || !std::isfinite(b.width()) || !std::isfinite(b.height())) return;

  const bool clips = layer.masksToBounds_;
  if (clips) {
    p_.save();
    clipTo(b, toDevice);
  }
  if (layer.backgroundColor_.isValid() && layer.backgroundColor_.alpha() > 0)
    fill(b, toDevice, layer.backgroundColor_, opacity);
  if (!layer.contents_.isNull())
    drawPicture(layer.contents_, gravityRect(b, layer.contents_.size(), layer.contentsGravity_), toDevice,
                opacity, &layer.cache_, moving);
  if (layer.kind_ == Layer::Kind::Player) {
    const auto& player = static_cast<const PlayerLayer&>(layer);
    if (player.source_) {
      const QImage frame = player.source_->frameForHostTime(time_);
      drawPicture(frame, gravityRect(b, frame.size(), player.videoGravity_), toDevice, opacity, nullptr,
                  true);
    }
  }

  if (!layer.sublayers_.empty()) {
    std::vector<const Layer*> order;
    order.reserve(layer.sublayers_.size());
    for (const auto& s : layer.sublayers_) order.push_back(s.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const Layer* a, const Layer* b) { return a->zPosition_ < b->zPosition_; });
    if (layer.kind_ == Layer::Kind::Replicator) {
      const auto& replicator = static_cast<const ReplicatorLayer&>(layer);
      const QTransform step = affine(replicator.instanceTransform_);
      const QTransform toAnchor = QTransform::fromTranslate(-anchor.x(), -anchor.y());
      const QTransform fromAnchor = QTransform::fromTranslate(anchor.x(), anchor.y());
      QTransform power;
      for (int i = 0; i < replicator.instanceCount_; ++i) {
        const QTransform instance = toAnchor * power * fromAnchor * toDevice;
        for (const Layer* s : order) drawLayer(*s, instance, opacity, moving);
        power = power * step;
      }
    } else {
      for (const Layer* s : order) drawLayer(*s, toDevice, opacity, moving);
    }
  }
  if (clips) p_.restore();
}

void LayerTreePainter::clipTo(const QRectF& bounds, const QTransform& toDevice) {
  const Qt::ClipOperation op = p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip;
  if (toDevice.type() <= QTransform::TxScale) {
    p_.setWorldTransform(QTransform());
    p_.setClipRect(aligned(toDevice.mapRect(bounds)), op);
  } else {
    p_.setWorldTransform(toDevice);
    p_.setClipRect(bounds, op);
  }
}

void LayerTreePainter::fill(const QRectF& rect, const QTransform& toDevice, const QColor& color,
                            double opacity) {
  p_.setOpacity(opacity);
  if (toDevice.type() <= QTransform::TxScale) {
    p_.setWorldTransform(QTransform());
    p_.fillRect(aligned(toDevice.mapRect(rect)), color);
  } else {
    p_.setWorldTransform(toDevice);
    p_.fillRect(rect, color);
  }
}

void LayerTreePainter::drawPicture(const QImage& source, const QRectF& rect, const QTransform& toDevice,
                                   double opacity, Layer::ContentsCache* cache, bool moving) {
  if (source.isNull() || !(rect.width() > 0) || !(rect.height() > 0)) return;
  const QImage& image = cache ? prepared(source, *cache) : source;
  const double w = image.width(), h = image.height();
  // Picture rows run downwards; the layer's y runs upwards, so row 0 goes to the
  // top edge of the rectangle and the picture stays upright.
  const QTransform toDeviceFromPixels =
      QTransform(rect.width() / w, 0, 0, -rect.height() / h, rect.x(), rect.y() + rect.height()) * toDevice;
  p_.setOpacity(opacity);
  if (toDeviceFromPixels.type() <= QTransform::TxScale) {
    const QRect target = aligned(toDeviceFromPixels.mapRect(QRectF(0, 0, w, h)));
    if (target.isEmpty() || !target.intersects(device_)) return;
    const bool mirrorH = toDeviceFromPixels.m11() < 0, mirrorV = toDeviceFromPixels.m22() < 0;
    const QImage* ready = nullptr;
    QRect visible;
    if (target.size() == image.size() && !mirrorH && !mirrorV) {
      ready = &image;
      visible = cache ? cache->preparedVisible : image.rect();
    } else if (cache) {
      ready = scaledCopy(*cache, target.size(), mirrorH, mirrorV, moving);
      visible = cache->scaledVisible;
    }
    if (ready) {
      if (visible.isEmpty()) return;
      p_.setWorldTransform(QTransform());
      p_.drawImage(target.topLeft() + visible.topLeft(), *ready, visible);
      return;
    }
  }
  const QRect visible = cache ? cache->preparedVisible : image.rect();
  if (visible.isEmpty()) return;
  p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p_.setWorldTransform(toDeviceFromPixels);
  p_.drawImage(QRectF(visible), image, QRectF(visible));
  p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

const QImage& LayerTreePainter::prepared(const QImage& source, Layer::ContentsCache& cache) {
  if (cache.prepared.isNull() || cache.sourceKey != source.cacheKey()) {
    cache = Layer::ContentsCache{};
    cache.sourceKey = source.cacheKey();
    cache.prepared = preparedCopy(source);
    cache.preparedVisible = visiblePart(cache.prepared);
  }
  return cache.prepared;
}

// A picture whose drawn size changes every frame (a pulse, say) is scaled by the
// painter; only a size that holds for two frames running is worth a scaled copy.
// A picture that nothing moves gets its copy at once: it may be painted only this
// once, and the painter's bilinear sampling of a much smaller size is jagged.
const QImage* LayerTreePainter::scaledCopy(Layer::ContentsCache& cache, QSize size, bool mirrorH,
                                           bool mirrorV, bool moving) {
  if (!cache.scaled.isNull() && cache.scaledSize == size && cache.scaledMirrorH == mirrorH &&
      cache.scaledMirrorV == mirrorV)
    return &cache.scaled;
  const bool steady =
      !moving || (cache.lastRequest == size && cache.lastMirrorH == mirrorH && cache.lastMirrorV == mirrorV);
  cache.lastRequest = size;
  cache.lastMirrorH = mirrorH;
  cache.lastMirrorV = mirrorV;
  if (!steady || qint64(size.width()) * size.height() > kMaxScaledPixels) return nullptr;
  QImage scaled = cache.prepared.size() == size
                      ? cache.prepared
                      : cache.prepared.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (!scaled.isNull() && (mirrorH || mirrorV)) scaled = scaled.mirrored(mirrorH, mirrorV);
  if (scaled.isNull()) return nullptr;  // out of memory: the painter scales instead
  cache.scaled = scaled;
  cache.scaledVisible = visiblePart(scaled);
  cache.scaledSize = size;
  cache.scaledMirrorH = mirrorH;
  cache.scaledMirrorV = mirrorV;
  return &cache.scaled;
}

bool LayerTreePainter::isAnimating(const Layer& layer, double time) {
  if (layer.hidden_) return false;
  for (const auto& entry : layer.animations_)
    if (animationIsLive(entry.second, time)) return true;
  if (layer.kind_ == Layer::Kind::Player && static_cast<const PlayerLayer&>(layer).source_) return true;
  for (const auto& s : layer.sublayers_)
    if (isAnimating(*s, time)) return true;
  return false;
}

void renderLayerTree(const Layer& root, QPainter& painter, double time, QSizeF canvasSize) {
  if (!painter.isActive()) {
    qWarning("The layer tree cannot be drawn: the painter is not active.");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(layerTreeMutex());
  painter.save();
  const QTransform canvasToDevice =
      QTransform(1, 0, 0, -1, 0, canvasSize.height()) * painter.worldTransform();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  LayerTreePainter(painter, time).drawLayer(root, canvasToDevice, 1.0, false);
  painter.restore();
}

bool layerTreeIsAnimating(const Layer& root, double time) {
  std::lock_guard<std::recursive_mutex> lock(layerTreeMutex());
  return LayerTreePainter::isAnimating(root, time);
}

}  // namespace glowmark::platform
