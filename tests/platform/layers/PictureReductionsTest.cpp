#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/layers/PictureReductions.h"
#include "platform/layers/PictureScaling.h"

namespace glowmark::platform {
namespace {

// Noise, so that any other sampling or rounding shows in the pixels.
QImage noise(QSize size, quint32 seed, QImage::Format format = QImage::Format_RGB32) {
  QImage picture(size, format);
  std::mt19937 random(seed);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const quint32 pixel = random() | 0xff000000u;
      line[x] = format == QImage::Format_RGB32 ? pixel : qPremultiply(random());
    }
  }
  return picture;
}

// What the drawing thread makes itself when no reduction is found.
QImage quarterOf(const QImage& picture) {
  QImage quarter(picture.width() / 2 / 2, picture.height() / 2 / 2, picture.format());
  EXPECT_TRUE(samplePicture(picture, quarter));
  return quarter;
}

QImage eighthOf(const QImage& picture) {
  const QImage quarter = quarterOf(picture);
  QImage eighth(quarter.width() / 2, quarter.height() / 2, picture.format());
  EXPECT_TRUE(halvePicture(quarter, eighth));
  return eighth;
}

TEST(PictureReductions, AreThePixelsTheDrawingThreadWouldMake) {
  const struct {
    QSize size;
    QImage::Format format;
  } cases[] = {
      {{1920, 1080}, QImage::Format_RGB32},
      {{1918, 1078}, QImage::Format_RGB32},  // not a whole number of quarters
      {{1440, 1080}, QImage::Format_RGB32},
      {{640, 360}, QImage::Format_ARGB32_Premultiplied},
      {{17, 9}, QImage::Format_RGB32},
  };
  quint32 seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
    PictureReductions reductions;
    reductions.want(3);
    const QImage picture = noise(c.size, seed++, c.format);
    reductions.make(picture);
    QImage quarter, eighth;
    ASSERT_TRUE(reductions.find(picture, 2, quarter));
    ASSERT_TRUE(reductions.find(picture, 3, eighth));
    EXPECT_EQ(quarter, quarterOf(picture));
    EXPECT_EQ(eighth, eighthOf(picture));
  }
}

// As the converter hands them on: in bands, whole groups of four rows or not, the last band
// ending at the picture's height.
TEST(PictureReductions, MadeFromBandsOfRowsAreThePixelsOfTheWholePicture) {
  const QSize sizes[] = {{1920, 1080}, {1918, 1080}, {1918, 1078}, {640, 362}, {17, 9}};
  quint32 seed = 20;
  for (const QSize size : sizes)
    for (const int band : {32, 7, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " in bands of " << band);
      auto reductions = std::make_shared<PictureReductions>();
      PictureReductions::Maker maker(reductions);
      reductions->want(3);
      const QImage picture = noise(size, seed++);
      for (int row = 0; row < size.height(); row += band)
        maker.rows(picture, row, std::min(band, size.height() - row));
      QImage quarter, eighth;
      ASSERT_TRUE(reductions->find(picture, 2, quarter));
      ASSERT_TRUE(reductions->find(picture, 3, eighth));
      EXPECT_EQ(quarter, quarterOf(picture));
      EXPECT_EQ(eighth, eighthOf(picture));
    }
}

// A picture whose rows stop coming (a failed conversion) or come out of order is not published;
// the next picture is made as usual.
TEST(PictureReductions, APictureWithMissingRowsIsNotMade) {
  auto reductions = std::make_shared<PictureReductions>();
  PictureReductions::Maker maker(reductions);
  reductions->want(2);
  const QImage cut = noise({320, 180}, 1), skipped = noise({320, 180}, 2), next = noise({320, 180}, 3);
  maker.rows(cut, 0, 32);
  maker.rows(skipped, 0, 32);
  maker.rows(skipped, 64, 116);
  maker.rows(next, 32, 148);  // rows of a picture whose start never came
  QImage found;
  EXPECT_FALSE(reductions->find(cut, 2, found));
  EXPECT_FALSE(reductions->find(skipped, 2, found));
  EXPECT_FALSE(reductions->find(next, 2, found));
  maker.rows(next, 0, 100);
  maker.rows(next, 100, 80);
  ASSERT_TRUE(reductions->find(next, 2, found));
  EXPECT_EQ(found, quarterOf(next));
}

TEST(PictureReductions, AreMadeOnlyWhileAskedForAndOnlyForTheirPicture) {
  PictureReductions reductions;
  const QImage first = noise({64, 36}, 1);
  reductions.make(first);
  QImage found;
  EXPECT_FALSE(reductions.find(first, 2, found)) << "nobody asked";

  reductions.want(2);
  reductions.make(first);
  EXPECT_TRUE(reductions.find(first, 2, found));
  EXPECT_FALSE(reductions.find(first, 3, found)) << "the eighth was not asked for";
  EXPECT_FALSE(reductions.find(noise({64, 36}, 1), 2, found)) << "equal pixels, another picture";
  EXPECT_FALSE(reductions.find(first, 1, found));

  // Asks stop: a few pictures later nothing more is made.
  QImage last;
  for (int i = 0; i <= PictureReductions::kWantedFor; ++i) {
    last = noise({64, 36}, quint32(10 + i));
    reductions.make(last);
  }
  EXPECT_FALSE(reductions.find(last, 2, found));

  // Too small to quarter, or a format the scaler does not take: nothing, and no harm.
  reductions.want(3);
  const QImage tiny = noise({3, 3}, 2);
  reductions.make(tiny);
  EXPECT_FALSE(reductions.find(tiny, 2, found));
  const QImage indexed(64, 36, QImage::Format_Indexed8);
  reductions.make(indexed);
  EXPECT_FALSE(reductions.find(indexed, 2, found));
}

TEST(PictureReductions, KeepTheNewestAndNeverDrawIntoOneStillHeld) {
  PictureReductions reductions;
  reductions.want(2);
  const QImage held = noise({256, 144}, 7);
  reductions.make(held);
  QImage shown;
  ASSERT_TRUE(reductions.find(held, 2, shown));
  const QImage expected = shown.copy();

  std::vector<QImage> later;
  for (int i = 0; i < 3 * PictureReductions::kKept; ++i) {
    reductions.want(2);
    later.push_back(noise({256, 144}, quint32(100 + i)));
    reductions.make(later.back());
  }
  EXPECT_EQ(shown, expected) << "a reduction a canvas holds was drawn into";
  QImage found;
  EXPECT_FALSE(reductions.find(held, 2, found)) << "only the newest are kept";
  int kept = 0;
  for (const QImage& picture : later) kept += reductions.find(picture, 2, found) ? 1 : 0;
  EXPECT_EQ(kept, PictureReductions::kKept);
  ASSERT_TRUE(reductions.find(later.back(), 2, found));
  EXPECT_EQ(found, quarterOf(later.back()));
}

// One thread makes while another finds, as the player's thread and the drawing thread do:
// whatever is found is exactly its own picture's reduction.
TEST(PictureReductions, AFoundReductionIsAlwaysWhole) {
  PictureReductions reductions;
  std::vector<QImage> pictures;
  std::vector<QImage> quarters;
  for (int i = 0; i < 6; ++i) {
    pictures.push_back(noise({320, 180}, quint32(i + 1)));
    quarters.push_back(quarterOf(pictures.back()));
  }
  reductions.want(2);
  std::atomic<bool> done{false};
  std::thread maker([&] {
    for (int round = 0; round < 200; ++round)
      for (const QImage& picture : pictures) {
        reductions.want(2);
        reductions.make(picture);
      }
    done = true;
  });
  int found = 0;
  while (!done) {
    for (size_t i = 0; i < pictures.size(); ++i) {
      QImage quarter;
      if (!reductions.find(pictures[i], 2, quarter)) continue;
      ++found;
      ASSERT_EQ(quarter, quarters[i]);
    }
  }
  maker.join();
  // Each picture is made again over and over; the latest of each is found whole at the end.
  for (size_t i = 0; i < pictures.size(); ++i) {
    QImage quarter;
    ASSERT_TRUE(reductions.find(pictures[i], 2, quarter));
    EXPECT_EQ(quarter, quarters[i]);
  }
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace glowmark::platform
