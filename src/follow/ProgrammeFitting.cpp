#include "follow/ProgrammeFitting.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>

namespace glowmark {

namespace {

QImage black(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  image.setColorSpace(QColorSpace::SRgb);
  return image;
}

}  // namespace

QImage fittedFollowPicture(const QImage& picture, QSize size) {
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return black(size);
  const bool direct =
      picture.format() == QImage::Format_ARGB32_Premultiplied || picture.format() == QImage::Format_RGB32;
  if (picture.size() == size && direct) return picture;
  const double s = std::min(double(size.height()) / picture.height(), double(size.width()) / picture.width());
  const double w = picture.width() * s, h = picture.height() * s;
  QImage result = black(size);
  QPainter painter(&result);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF((size.width() - w) * 0.5, (size.height() - h) * 0.5, w, h), picture);
  painter.end();
  return result;
}

}  // namespace glowmark
