#include "platform/layers/PictureScaling.h"

#include <libyuv/scale_argb.h>

#include <algorithm>

namespace glowmark::platform {

bool isScalableFormat(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

namespace {

bool scaleInto(const QImage& source, bool flipRows, QImage& target, libyuv::FilterMode filter) {
  return libyuv::ARGBScale(source.constBits(), int(source.bytesPerLine()), source.width(),
                           flipRows ? -source.height() : source.height(), target.bits(),
                           int(target.bytesPerLine()), target.width(), target.height(), filter) == 0;
}

}  // namespace

bool halvePicture(const QImage& source, QImage& target) {
  if (source.isNull() || target.isNull() || source.format() != target.format() ||
      !isScalableFormat(source.format()) || target.size() != QSize(source.width() / 2, source.height() / 2))
    return false;
  return scaleInto(source, false, target, libyuv::kFilterBox);
}

bool samplePicture(const QImage& source, QImage& target) {
  if (source.isNull() || target.isNull() || source.format() != target.format() ||
      !isScalableFormat(source.format()))
    return false;
  return scaleInto(source, false, target, libyuv::kFilterBilinear);
}

bool scalePicture(const QImage& source, QImage& target, bool mirrorH, bool mirrorV) {
  if (source.isNull() || target.isNull() || source.format() != target.format() ||
      !isScalableFormat(source.format()))
    return false;
  // Each channel is filtered on its own, which is right for premultiplied pixels and for the
  // constant alpha of RGB32. The bilinear filter looks at two pixels a side only, so a picture
  // made much smaller is first halved exactly (each pixel the mean of four) until it is
  // within twice the size asked for. The halves are the caller thread's own, kept for the next.
  thread_local QImage halves[2];
  const QImage* from = &source;
  bool flip = mirrorV;
  for (int step = 0; from->width() >= 2 * target.width() && from->height() >= 2 * target.height(); ++step) {
    QImage& half = halves[step % 2];
    const QSize size(from->width() / 2, from->height() / 2);
    if (half.size() != size || half.format() != source.format()) half = QImage(size, source.format());
    if (half.isNull() || !scaleInto(*from, flip, half, libyuv::kFilterBox)) return false;
    flip = false;
    from = &half;
  }
  if (!scaleInto(*from, flip, target, libyuv::kFilterBilinear)) return false;
  if (mirrorH) {
    uchar* bits = target.bits();
    for (int y = 0; y < target.height(); ++y) {
      auto* line = reinterpret_cast<quint32*>(bits + y * target.bytesPerLine());
      std::reverse(line, line + target.width());
    }
  }
  return true;
}

}  // namespace glowmark::platform
