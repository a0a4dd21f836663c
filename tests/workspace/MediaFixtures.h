#pragma once

// Picture and movie files made at test time.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "support/FixtureMedia.h"
#include "support/TestSupport.h"

namespace glowmark::test {

inline QByteArray solidPng(int width, int height, QColor colour = QColor(200, 40, 40)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return pngOf(image);
}

// A well-formed PNG that claims a picture far beyond any decoding budget
// (60,000 × 60,000 RGBA, 14 GB), with a few bytes of image data.
inline QByteArray hugePng() {
  return pngClaiming(60000, 60000);
}

// A one-second H.264 movie of a flat colour.
inline QString makeMovie(const QString& path, const QString& colour = QStringLiteral("red")) {
  return makeWithFfmpeg(path, {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=160x90:d=1").arg(colour),
                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

}  // namespace glowmark::test
