/*
 * Builds encoded pictures at run time, damages some of them, and checks what the reader returns
 * for each. One table drives both `readPictureData` and `pictureDataComplete`, so the two must
 * agree on which data counts as cut off. The second test covers scaling to a bound and reading by
 * path, where a missing path and a directory both have to fail as unreadable. The GIF fixture
 * needs a working ffmpeg; the other inputs come from the test helpers or from literal bytes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/imaging/PictureReader.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"

namespace glowmark::platform {
namespace {

using Failure = PictureReadFailure;

// The values depend on the coordinates alone, so two calls with the same size give identical
// pixels and a failure can be repeated.
QImage pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
  return image;
}

// A one-frame GIF of a test pattern, made by ffmpeg (Qt writes no GIF).
QByteArray gifFixture(const QTemporaryDir& dir) {
  QFile file(test::makeWithFfmpeg(dir.filePath(QStringLiteral("pattern.gif")),
                                  {"-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1"}));
  // A file that can't be opened gives an empty array, which the caller has to check for.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JPEG whose header carries a second, complete little JPEG (as a camera's preview does)
// ahead of its own picture: an end-of-image marker inside a segment ends nothing.
QByteArray withEmbeddedPreview(const QByteArray& jpeg) {
  const QByteArray preview = test::jpegOf(pattern(8, 8));
  QByteArray segment("\xFF\xE1", 2);
  // A JPEG segment's length counts its own two bytes but not the marker before it, and is stored
  // high byte first: a 700-byte preview gives 702, written as 02 BE.
  const int length = int(preview.size()) + 2;
  segment.append(char(length >> 8)).append(char(length & 0xFF)).append(preview);
  // The first two bytes are the start-of-image marker, which must stay in front, so the segment
  // goes in straight after it.
  return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(PictureReader, ReadsWholePicturesAndRefusesCutOffOnes) {
  const QByteArray jpeg = test::jpegOf(pattern(400, 300));
  const QByteArray png = test::pngOf(pattern(400, 300));
  const QByteArray bmp = test::encodedAs(pattern(400, 300), "BMP");
  const QTemporaryDir dir;
  const QByteArray gif = gifFixture(dir);
  ASSERT_FALSE(gif.isEmpty());
  struct Case {
    const char* name;
    QByteArray data;
    // Empty means the picture must be read.
    std::optional<Failure> failure;
  } cases[] = {
      {"jpeg", jpeg, std::nullopt},
      {"jpeg with its preview", withEmbeddedPreview(jpeg), std::nullopt},
      {"jpeg cut in half", jpeg.left(jpeg.size() / 2), Failure::incomplete},
      {"jpeg cut before its end marker", jpeg.left(jpeg.size() - 2), Failure::incomplete},
      {"jpeg with its preview, cut", withEmbeddedPreview(jpeg).left(jpeg.size()), Failure::incomplete},
      {"png", png, std::nullopt},
      {"png cut in half", png.left(png.size() / 2), Failure::unreadable},
      {"bmp", bmp, std::nullopt},
      {"bmp cut in half", bmp.left(bmp.size() / 2), Failure::incomplete},
      {"gif", gif, std::nullopt},
      {"gif cut inside its picture", gif.left(gif.size() / 2), Failure::incomplete},
      {"gif without its trailer", gif.left(gif.size() - 1), std::nullopt},
      {"png claiming 50000 x 50000", test::pngClaiming(50000, 50000), Failure::tooLarge},
      {"png claiming one pixel over the limit",
       test::pngClaiming(quint32(picturePixelLimit() / 4096) + 1, 4096), Failure::tooLarge},
      {"bmp header whose rows overflow any size",
       QByteArray::fromBase64("Qk02JAAAAAAAADIAAAAoAAAAx///X0AACHnQABgAAAAAAABBAP8="), Failure::incomplete},
      {"no bytes", QByteArray(), Failure::unreadable},
      {"text", QByteArray("not a picture"), Failure::unreadable},
  };
  for (const Case& c : cases) {
    const PictureRead read = readPictureData(c.data);
    EXPECT_EQ(read.failure, c.failure) << c.name;
    EXPECT_EQ(read.picture.isNull(), c.failure.has_value()) << c.name;
    // Only the rows that expect `incomplete` count as cut off here: the halved PNG, the text and
    // the empty array all have to pass as complete.
    EXPECT_EQ(pictureDataComplete(c.data), c.failure != Failure::incomplete) << c.name;
  }
}

TEST(PictureReader, FitsWithinAskedBoundsAndReadsOnlyRegularFiles) {
  // The scale is 512 / 4000 = 0.128, so the height becomes 2000 × 0.128 = 256 and the proportions
  // hold.
  const PictureRead wide = readPictureData(test::pngOf(pattern(4000, 2000)), {.fitWithin = QSize(512, 512)});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide.picture.size(), QSize(512, 256));
  // A picture already inside the bound keeps its size; it isn't enlarged.
  const PictureRead small = readPictureData(test::jpegOf(pattern(40, 20)), {.fitWithin = QSize(512, 512)});
  ASSERT_TRUE(small);
  EXPECT_EQ(small.picture.size(), QSize(40, 20));

  QTemporaryDir dir;
  const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
  QFile file(photo);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(test::jpegOf(pattern(64, 48)));
  // Closing flushes the buffered bytes, so the reader sees the whole file.
  file.close();
  EXPECT_EQ(readPictureFile(photo).picture.size(), QSize(64, 48));
  EXPECT_EQ(readPictureFile(dir.filePath(QStringLiteral("missing.jpg"))).failure, Failure::unreadable);
  EXPECT_EQ(readPictureFile(dir.path()).failure, Failure::unreadable);
}

}  // namespace
}  // namespace glowmark::platform
