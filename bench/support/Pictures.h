#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace glowmark::bench {

// A picture with detail across all of it, from `from` at the top left to `to` at the bottom
// right: what the benchmarks stand in for photos, logos and programme pictures.
inline QImage gradient(int width, int height, QColor from, QColor to) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient g(0, 0, width, height);
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  painter.fillRect(image.rect(), g);
  return image;
}

// The PNG file of a picture, as a logo or a cutout holds it.
inline QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace glowmark::bench
