/*
 * Encodes pictures with `encodePng`, decodes the result with Qt's own PNG reader and compares the
 * pixels, so the check doesn't depend on the encoder's own idea of the format. The first test
 * demands exact equality for the two 32-bit formats; the second covers formats that need
 * converting, where premultiplied colour may be slightly off, and the null picture, which must
 * give no bytes.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

#include "platform/imaging/PngEncoder.h"

using glowmark::platform::encodePng;

namespace {

QImage randomPicture(QSize size, QImage::Format format, quint32 seed) {
  QImage image(size, format);
  QRandomGenerator random(seed);
  // Rows 0 to 6 are smooth, 7 to 13 noisy and so on, so the 97 × 3 picture holds gradients only.
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      // Smooth areas and noise, so that every row filter gets chosen somewhere.
      const bool smooth = (y / 7) % 2 == 0;
      const int r = smooth ? x % 256 : random.bounded(256), g = smooth ? y % 256 : random.bounded(256);
      image.setPixel(x, y,
                     qRgba(r, g, (x + y) % 256, format == QImage::Format_ARGB32 ? random.bounded(256) : 255));
    }
  return image;
}

TEST(PngEncoderTest, DecodesToTheSamePixels) {
  const struct {
    QSize size;
    QImage::Format format;
  } cases[] = {
      {{1, 1}, QImage::Format_RGB32},      {{1, 1}, QImage::Format_ARGB32},
      {{97, 3}, QImage::Format_RGB32},     {{3, 97}, QImage::Format_ARGB32},
      {{301, 517}, QImage::Format_ARGB32},  // several bands, one per thread
      {{640, 200}, QImage::Format_RGB32},
  };
  quint32 seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
    // A new seed for each case varies the noise, yet every run sees the same pictures.
    const QImage picture = randomPicture(c.size, c.format, seed++);
    const QByteArray png = encodePng(picture);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
    EXPECT_EQ(decoded.hasAlphaChannel(), c.format == QImage::Format_ARGB32);
    // The decoder may choose another pixel format, so both pictures are brought to the same one
    // before comparing.
    decoded = decoded.convertToFormat(c.format);
    ASSERT_EQ(decoded.size(), c.size);
    // Counting the differences gives one failure per picture instead of one per pixel.
    int differing = 0;
    for (int y = 0; y < c.size.height(); ++y)
      for (int x = 0; x < c.size.width(); ++x) differing += decoded.pixel(x, y) != picture.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

TEST(PngEncoderTest, OtherFormatsAreConvertedFirst) {
  QImage premultiplied(2, 1, QImage::Format_ARGB32_Premultiplied);
  premultiplied.setPixel(0, 0, qPremultiply(qRgba(200, 100, 50, 128)));
  premultiplied.setPixel(1, 0, qPremultiply(qRgba(0, 0, 0, 0)));
  const QImage decoded = QImage::fromData(encodePng(premultiplied)).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(decoded.size(), QSize(2, 1));
  // Premultiplying rounds: 200 × 128 / 255 is stored as 100, which turns back into about 199,
  // hence the tolerance. Alpha isn't scaled and must match exactly.
  EXPECT_NEAR(qRed(decoded.pixel(0, 0)), 200, 2);
  EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 128);
  EXPECT_EQ(qAlpha(decoded.pixel(1, 0)), 0);

  QImage grey(5, 5, QImage::Format_Grayscale8);
  grey.fill(77);
  const QImage decodedGrey = QImage::fromData(encodePng(grey));
  EXPECT_FALSE(decodedGrey.hasAlphaChannel());
  EXPECT_EQ(decodedGrey.pixel(2, 2), qRgb(77, 77, 77));

  EXPECT_TRUE(encodePng(QImage()).isEmpty());
}

}  // namespace
