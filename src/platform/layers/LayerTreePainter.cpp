#include <QPaintDevice>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/layers/Layer.h"
#include "platform/layers/LayerTreeLock.h"
#include "platform/layers/PictureScaling.h"

namespace glowmark::platform {

namespace {

// A pre-scaled copy larger than this (four canvases) is not worth its memory; such
// a picture is scaled by the painter while drawing instead.
constexpr qint64 kMaxScaledPixels = 4LL * 1920 * 1080;
// Pictures that replace each other faster than this are frames of a movie.
constexpr double kStreamingSeconds = 0.25;
// A spare buffer for the next picture's scaled copy is kept up to one 32-bit canvas.
constexpr qint64 kMaxSpareBytes = 4LL * 1920 * 1080;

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
  const int width = image.width(), height = image.height();
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    if (std::any_of(line, line + width, [](QRgb pixel) { return qAlpha(pixel) != 255; })) return false;
  }
  return true;
}

// The smallest rectangle outside which a picture is fully transparent. Text,
// cut-out and banner pictures cover the whole canvas but show little of it, and
// blending only that part is most of the drawing time saved.
QRect visiblePart(const QImage& image) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied) return image.rect();
  const int width = image.width(), height = image.height();
  int top = height, bottom = -1, left = width, right = -1;
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const QRgb* end = line + width;
    const QRgb* first = std::find_if(line, end, [](QRgb pixel) { return pixel != 0; });
    if (first == end) continue;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, int(first - line));
    const QRgb* last = end - 1;
    while (*last == 0) --last;
    right = std::max(right, int(last - line));
  }
  return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// An opaque premultiplied picture read as RGB32 without a copy: the view keeps its own
// reference to the pixels, which nobody writes while it is shared.
QImage sharedAsOpaque(const QImage& source) {
  auto* keep = new QImage(source);
  QImage view(
      keep->constBits(), keep->width(), keep->height(), keep->bytesPerLine(), QImage::Format_RGB32,
      [](void* image) { delete static_cast<QImage*>(image); }, keep);
  if (view.isNull()) {
    delete keep;
    return source;
  }
  return view;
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
  if (isOpaque(premultiplied)) return sharedAsOpaque(premultiplied);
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

// ---- the drawing's operations ----

struct LayerFrame::Operation {
  enum class Kind : quint8 { fill, blit, transformed, transformedFill };
  Kind kind = Kind::fill;
  QRect bounds;  // device pixels it may write
  double opacity = 1;
  bool opaque = false;  // writes every pixel of `bounds` with an opaque colour
  QColor color;         // fills
  QImage image;         // pictures
  QRect source;         // the part of the picture drawn
  QPoint at;            // blit: where the source's top-left lands
  QTransform transform;  // transformed: picture pixels (or the fill's rectangle) to device
  QRectF rect;           // transformed fill, in the layer's units
  QRegion visible;       // `bounds` less what opaque operations above cover

  bool sameLook(const Operation& o) const {
    if (kind != o.kind || bounds != o.bounds || opacity != o.opacity) return false;
    switch (kind) {
      case Kind::fill:
        return color == o.color;
      case Kind::blit:
        return image.cacheKey() == o.image.cacheKey() && source == o.source && at == o.at;
      case Kind::transformed:
        return image.cacheKey() == o.image.cacheKey() && source == o.source && transform == o.transform;
      case Kind::transformedFill:
        return color == o.color && rect == o.rect && transform == o.transform;
    }
    return false;
  }
};

LayerFrame::LayerFrame() = default;
LayerFrame::~LayerFrame() = default;
LayerFrame::LayerFrame(const LayerFrame&) = default;
LayerFrame& LayerFrame::operator=(const LayerFrame&) = default;

void LayerFrame::paint(QPainter& painter) const {
  paint(painter, QRegion(QRect(QPoint(0, 0), deviceSize_)));
}

void LayerFrame::paint(QPainter& painter, const QRegion& area) const {
  if (!operations_ || area.isEmpty()) return;
  if (!painter.isActive()) {
    qWarning("The layer tree cannot be drawn: the painter is not active.");
    return;
  }
  painter.save();
  const bool callerClips = painter.hasClipping();
  painter.setWorldTransform(QTransform());
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (const Operation& op : *operations_) {
    const QRegion part = op.visible.intersected(area);
    if (part.isEmpty()) continue;
    painter.setOpacity(op.opacity);
    switch (op.kind) {
      case Operation::Kind::fill:
        for (const QRect& r : part) painter.fillRect(r, op.color);
        break;
      case Operation::Kind::blit: {
        const QPoint toPicture = op.source.topLeft() - op.at;
        for (const QRect& r : part) painter.drawImage(r.topLeft(), op.image, r.translated(toPicture));
        break;
      }
      case Operation::Kind::transformed:
      case Operation::Kind::transformedFill:
        painter.save();
        painter.setClipRegion(part, callerClips ? Qt::IntersectClip : Qt::ReplaceClip);
        painter.setWorldTransform(op.transform);
        if (op.kind == Operation::Kind::transformedFill) {
          painter.fillRect(op.rect, op.color);
        } else {
          painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
          painter.drawImage(QRectF(op.source), op.image, QRectF(op.source));
        }
        painter.restore();
        break;
    }
  }
  painter.restore();
}

QRegion LayerFrame::damage(const LayerFrame& before, const LayerFrame& after) {
  const QRect all(QPoint(0, 0), after.deviceSize_);
  if (!after.operations_) return before.deviceSize_ == after.deviceSize_ ? QRegion() : QRegion(all);
  if (!before.operations_ || before.deviceSize_ != after.deviceSize_) return QRegion(all);
  const auto& a = *before.operations_;
  const auto& b = *after.operations_;
  // Operations that are alike at the start and at the end are matched in order; the ones
  // between (changed, added or removed) damage everything they drew or draw.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head].sameLook(b[head])) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail].sameLook(b[b.size() - 1 - tail]))
    ++tail;
  QRegion damage;
  for (size_t i = head; i < a.size() - tail; ++i) damage += a[i].bounds;
  for (size_t i = head; i < b.size() - tail; ++i) damage += b[i].bounds;
  return damage;
}

qint64 LayerFrame::paintedPixels(const QRegion& area) const {
  qint64 pixels = 0;
  if (!operations_) return 0;
  for (const Operation& op : *operations_)
    for (const QRect& r : op.visible.intersected(area)) pixels += qint64(r.width()) * r.height();
  return pixels;
}

// ---- capturing a tree ----

class LayerTreePainter {
 public:
  using Operation = LayerFrame::Operation;

  LayerTreePainter(double time, QSize deviceSize) : time_(time), device_(QPoint(0, 0), deviceSize) {}

  // `moving`: an ancestor is being animated, so this layer's drawn size may change every frame.
  // `clip`: the device pixels the ancestors let through.
  void drawLayer(const Layer& layer, const QTransform& toDevice, double inheritedOpacity, bool moving,
                 const QRect& clip);
  static bool isAnimating(const Layer& layer, double time);
  LayerFrame finish();

 private:
  void fill(const QRectF& rect, const QTransform& toDevice, const QColor& color, double opacity,
            const QRect& clip);
  void drawPicture(const QImage& source, const QRectF& rect, const QTransform& toDevice, double opacity,
                   Layer::ContentsCache& cache, bool moving, const QRect& clip);
  static const QImage& prepared(const QImage& source, Layer::ContentsCache& cache);
  static const QImage* scaledCopy(Layer::ContentsCache& cache, QSize size, bool mirrorH, bool mirrorV,
                                  bool moving);

  const double time_;
  const QRect device_;
  std::vector<Operation> operations_;
};

void LayerTreePainter::drawLayer(const Layer& layer, const QTransform& superToDevice, double inheritedOpacity,
                                 bool moving, const QRect& superClip) {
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

  QRect clip = superClip;
  if (layer.masksToBounds_) {
    const QRectF mapped = toDevice.mapRect(b);
    clip &= toDevice.type() <= QTransform::TxScale ? aligned(mapped) : mapped.toAlignedRect();
    if (clip.isEmpty()) return;
  }
  if (layer.backgroundColor_.isValid() && layer.backgroundColor_.alpha() > 0)
    fill(b, toDevice, layer.backgroundColor_, opacity, clip);
  if (!layer.contents_.isNull())
    drawPicture(layer.contents_, gravityRect(b, layer.contents_.size(), layer.contentsGravity_), toDevice,
                opacity, layer.cache_, moving, clip);
  if (layer.kind_ == Layer::Kind::Player) {
    const auto& player = static_cast<const PlayerLayer&>(layer);
    if (player.source_) {
      const QImage frame = player.source_->frameForHostTime(time_);
      // A player layer has no contents of its own, so its cache keeps the movie's frames.
      drawPicture(frame, gravityRect(b, frame.size(), player.videoGravity_), toDevice, opacity, layer.cache_,
                  true, clip);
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
        for (const Layer* s : order) drawLayer(*s, instance, opacity, moving, clip);
        power = power * step;
      }
    } else {
      for (const Layer* s : order) drawLayer(*s, toDevice, opacity, moving, clip);
    }
  }
}

void LayerTreePainter::fill(const QRectF& rect, const QTransform& toDevice, const QColor& color, double opacity,
                            const QRect& clip) {
  Operation op;
  op.color = color;
  op.opacity = opacity;
  if (toDevice.type() <= QTransform::TxScale) {
    op.kind = Operation::Kind::fill;
    op.bounds = aligned(toDevice.mapRect(rect)) & clip;
    op.opaque = color.alpha() == 255 && opacity >= 1;
  } else {
    op.kind = Operation::Kind::transformedFill;
    op.rect = rect;
    op.transform = toDevice;
    op.bounds = toDevice.mapRect(rect).toAlignedRect().adjusted(-1, -1, 1, 1) & clip;
  }
  if (op.bounds.isEmpty()) return;
  operations_.push_back(std::move(op));
}

void LayerTreePainter::drawPicture(const QImage& source, const QRectF& rect, const QTransform& toDevice,
                                   double opacity, Layer::ContentsCache& cache, bool moving, const QRect& clip) {
  if (source.isNull() || !(rect.width() > 0) || !(rect.height() > 0)) return;
  const QImage& image = prepared(source, cache);
  const double w = image.width(), h = image.height();
  // Picture rows run downwards; the layer's y runs upwards, so row 0 goes to the
  // top edge of the rectangle and the picture stays upright.
  const QTransform toDeviceFromPixels =
      QTransform(rect.width() / w, 0, 0, -rect.height() / h, rect.x(), rect.y() + rect.height()) * toDevice;
  Operation op;
  op.opacity = opacity;
  if (toDeviceFromPixels.type() <= QTransform::TxScale) {
    // The size is rounded apart from the place, so that a picture that moves keeps its
    // drawn size (and its scaled copy) while it lands on whole pixels.
    const QRectF exact = toDeviceFromPixels.mapRect(QRectF(0, 0, w, h));
    const QRect target(qRound(exact.x()), qRound(exact.y()), qRound(exact.width()), qRound(exact.height()));
    if (target.isEmpty() || !target.intersects(device_) || !target.intersects(clip)) return;
    const bool mirrorH = toDeviceFromPixels.m11() < 0, mirrorV = toDeviceFromPixels.m22() < 0;
    const QImage* ready = nullptr;
    QRect visible;
    if (target.size() == image.size() && !mirrorH && !mirrorV) {
      ready = &image;
      visible = cache.preparedVisible;
    } else {
      ready = scaledCopy(cache, target.size(), mirrorH, mirrorV, moving);
      visible = cache.scaledVisible;
    }
    if (ready) {
      if (visible.isEmpty()) return;
      op.kind = Operation::Kind::blit;
      op.image = *ready;
      op.source = visible;
      op.at = target.topLeft() + visible.topLeft();
      op.bounds = QRect(op.at, visible.size()) & clip & device_;
      op.opaque = !ready->hasAlphaChannel() && opacity >= 1;
      if (op.bounds.isEmpty()) return;
      operations_.push_back(std::move(op));
      return;
    }
  }
  const QRect visible = cache.preparedVisible;
  if (visible.isEmpty()) return;
  op.kind = Operation::Kind::transformed;
  op.image = image;
  op.source = visible;
  op.transform = toDeviceFromPixels;
  // Smooth sampling reaches half a pixel past the picture's edge.
  op.bounds = toDeviceFromPixels.mapRect(QRectF(visible)).toAlignedRect().adjusted(-1, -1, 1, 1) & clip & device_;
  if (op.bounds.isEmpty()) return;
  operations_.push_back(std::move(op));
}

const QImage& LayerTreePainter::prepared(const QImage& source, Layer::ContentsCache& cache) {
  if (cache.prepared.isNull() || cache.sourceKey != source.cacheKey()) {
    if (cache.sourceKey != 0) cache.forgetPicture();  // setContents() forgot it already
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
  const QImage& from = cache.prepared;
  QImage scaled;
  // Movie pictures are scaled on this thread by the fast filter; a still keeps Qt's exact one.
  if (cache.streaming && isScalableFormat(from.format())) {
    // The spare buffer is reused unless a drawing still shows it.
    if (cache.spare.size() == size && cache.spare.format() == from.format() && cache.spare.isDetached())
      scaled = std::exchange(cache.spare, QImage());
    else
      scaled = QImage(size, from.format());
    if (!scaled.isNull() && !scalePicture(from, scaled, mirrorH, mirrorV)) scaled = QImage();
  } else {
    scaled = from.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!scaled.isNull() && (mirrorH || mirrorV)) scaled = scaled.mirrored(mirrorH, mirrorV);
  }
  if (scaled.isNull()) return nullptr;  // out of memory: the painter scales instead
  if (!cache.scaled.isNull()) cache.spare = std::exchange(cache.scaled, QImage());
  cache.scaled = scaled;
  cache.scaledVisible = visiblePart(scaled);
  cache.scaledSize = size;
  cache.scaledMirrorH = mirrorH;
  cache.scaledMirrorV = mirrorV;
  return &cache.scaled;
}

LayerFrame LayerTreePainter::finish() {
  // From the top down: what opaque operations above cover is never painted below.
  QRegion covered;
  for (auto op = operations_.rbegin(); op != operations_.rend(); ++op) {
    op->visible = QRegion(op->bounds).subtracted(covered);
    if (op->opaque) covered += op->bounds;
  }
  LayerFrame frame;
  frame.deviceSize_ = device_.size();
  frame.operations_ = std::make_shared<const std::vector<Operation>>(std::move(operations_));
  return frame;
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

void Layer::ContentsCache::forgetPicture() {
  // A picture replaced within a few frames of the one before is taken for a movie's.
  const double now = currentMediaTime();
  streaming = pictureSince > 0 && now - pictureSince < kStreamingSeconds;
  pictureSince = now;
  sourceKey = 0;
  prepared = QImage();
  preparedVisible = QRect();
  // The copy stays as the spare when it is small enough to be worth keeping.
  if (!scaled.isNull() && scaled.sizeInBytes() <= kMaxSpareBytes) spare = std::exchange(scaled, QImage());
  scaled = QImage();
  scaledVisible = QRect();
  scaledSize = QSize();
}

LayerFrame captureLayerTree(const Layer& root, double time, QSize deviceSize, QSizeF canvasSize,
                            const QTransform& deviceTransform) {
  std::lock_guard<std::recursive_mutex> lock(layerTreeMutex());
  const QTransform canvasToDevice = QTransform(1, 0, 0, -1, 0, canvasSize.height()) * deviceTransform;
  LayerTreePainter painter(time, deviceSize);
  const QRect device(QPoint(0, 0), deviceSize);
  painter.drawLayer(root, canvasToDevice, 1.0, false, device);
  return painter.finish();
}

void renderLayerTree(const Layer& root, QPainter& painter, double time, QSizeF canvasSize) {
  if (!painter.isActive()) {
    qWarning("The layer tree cannot be drawn: the painter is not active.");
    return;
  }
  const QSize device(painter.device()->width(), painter.device()->height());
  captureLayerTree(root, time, device, canvasSize, painter.worldTransform()).paint(painter);
}

bool layerTreeIsAnimating(const Layer& root, double time) {
  std::lock_guard<std::recursive_mutex> lock(layerTreeMutex());
  return LayerTreePainter::isAnimating(root, time);
}

}  // namespace glowmark::platform
