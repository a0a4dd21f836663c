#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include "scene/Scene.h"
#include "support/TestSupport.h"

namespace glowmark::test {

// A canvas point (y up) in a 1280×720 recorded frame.
inline QPoint framePoint(double x, double yUp) {
  return QPoint(static_cast<int>(x * 2 / 3), static_cast<int>((1080 - yUp) * 2 / 3));
}

inline QImage solid(const QColor& color, int width = 1280, int height = 720) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// Pixels brighter than `threshold` in some channel: the white text over a black base.
inline QRect brightBounds(const QImage& image, int threshold = 120) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = row[x];
      if (std::max({qRed(p), qGreen(p), qBlue(p)}) > threshold) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

inline int brightest(const QImage& image) {
  int best = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      best = std::max({best, qRed(row[x]), qGreen(row[x]), qBlue(row[x])});
  }
  return best;
}

// A scene with white text only (no photo), moving as `motion` at `speed`.
inline Scene textScene(const QString& motion, double speed = 1) {
  Scene scene;
  scene.name = QStringLiteral("Maria");
  scene.headline = QStringLiteral("HAPPY BIRTHDAY");
  scene.subtitle = QStringLiteral("Forty and fabulous");
  scene.accent = QStringLiteral("#FFFFFF");
  scene.style = CelebrationStyle{.motion = motion, .speed = speed};
  return scene;
}

}  // namespace glowmark::test
