#pragma once

// Picture and movie files made at test time.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QtEndian>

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
  const auto crc = [](const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data) {
      c ^= quint8(byte);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto chunk = [&crc](const char* type, const QByteArray& body) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(body.size()), out.data());
    const QByteArray typed = QByteArray(type) + body;
    out += typed;
    QByteArray sum(4, '\0');
    qToBigEndian(crc(typed), sum.data());
    return out + sum;
  };
  QByteArray header(13, '\0');
  qToBigEndian(quint32(60000), header.data());
  qToBigEndian(quint32(60000), header.data() + 4);
  header[8] = 8;                                                    // bit depth
  header[9] = 6;                                                    // RGBA
  const QByteArray idat = QByteArray::fromHex("789c030000000001");  // an empty zlib stream
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) +
         chunk("IEND", QByteArray());
}

// A one-second H.264 movie of a flat colour.
inline QString makeMovie(const QString& path, const QString& colour = QStringLiteral("red")) {
  return makeWithFfmpeg(path, {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=160x90:d=1").arg(colour),
                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

}  // namespace glowmark::test
