#include "follow/ProgrammeFitting.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <atomic>

#include "scene/DeckTransitionRenderer.h"

namespace glowmark {

namespace {

bool opaqueFormat(const QImage& picture) {
  return picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied;
}

void tagSRgb(QImage& picture) {
  static const QColorSpace sRgb(QColorSpace::SRgb);
  if (picture.colorSpace() != sRgb) picture.setColorSpace(sRgb);
}

// Over black: a premultiplied colour over black is that same colour at full alpha.
QImage overBlack(QImage picture) {
  if (picture.format() != QImage::Format_ARGB32_Premultiplied) return picture;
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) line[x] |= 0xff000000u;
  }
  picture.reinterpretAsFormat(QImage::Format_RGB32);
  return picture;
}

}  // namespace

QImage PictureRecycler::take(QSize size, QImage::Format format) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->size() != size || !it->isDetached()) continue;
    // The last other holder let go on another thread: its writes come before ours.
    std::atomic_thread_fence(std::memory_order_acquire);
    QImage picture = std::move(*it);
    kept_.erase(it);
    if (picture.format() != format && !picture.reinterpretAsFormat(format)) break;
    return picture;
  }
  QImage picture(size, format);
  if (!picture.isNull()) tagSRgb(picture);
  return picture;
}

void PictureRecycler::keep(const QImage& picture) {
  if (picture.isNull()) return;
  kept_.push_front(picture);
  qint64 bytes = 0;
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    bytes += it->sizeInBytes();
    if (bytes > kKeptBytes) {
      kept_.erase(it, kept_.end());
      break;
    }
  }
}

QImage fittedFollowPicture(const QImage& picture, QSize size, PictureRecycler* recycler) {
  const bool usable = !picture.isNull() && picture.width() > 0 && picture.height() > 0;
  if (usable && picture.size() == size && opaqueFormat(picture)) return picture;
  QImage result = recycler ? recycler->take(size, QImage::Format_RGB32) : QImage(size, QImage::Format_RGB32);
  if (result.isNull()) return result;
  tagSRgb(result);
  if (!usable) {
    result.fill(Qt::black);
  } else {
    const double s =
        std::min(double(size.height()) / picture.height(), double(size.width()) / picture.width());
    const double w = picture.width() * s, h = picture.height() * s;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(result.rect(), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF((size.width() - w) * 0.5, (size.height() - h) * 0.5, w, h), picture);
  }
  if (recycler) recycler->keep(result);
  return result;
}

QImage composedProgramme(const QImage& left, const QImage& right, double cross, double leftLevel,
                         double rightLevel, DeckTransitionEffect effect, QSize size, PictureRecycler& recycler) {
  const QImage a = fittedFollowPicture(left, size, &recycler);
  const QImage b = fittedFollowPicture(right, size, &recycler);
  QImage mixed = DeckTransitionRenderer::composeMix(a, b, cross, leftLevel, rightLevel, effect,
                                                    QRect(QPoint(0, 0), size),
                                                    recycler.take(size, QImage::Format_ARGB32_Premultiplied));
  if (mixed.isNull() || mixed.cacheKey() == a.cacheKey() || mixed.cacheKey() == b.cacheKey()) return mixed;
  mixed = overBlack(std::move(mixed));
  tagSRgb(mixed);
  recycler.keep(mixed);
  return mixed;
}

QImage presentedProgramme(const QImage& programme, QSize size, PictureRecycler& recycler) {
  if (programme.isNull() || size.isEmpty()) return QImage();
  QImage result = recycler.take(size, QImage::Format_RGB32);
  if (result.isNull()) return result;
  {
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), programme);
  }
  tagSRgb(result);
  recycler.keep(result);
  return result;
}

}  // namespace glowmark
