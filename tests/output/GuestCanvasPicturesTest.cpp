#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/GuestVideoLoop.h"
#include "output/GuestCanvasPictures.h"
#include "output/MediaSourceViews.h"
#include "output/OutputView.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

namespace glowmark {
namespace {

QImage flat(QSize size, QColor colour) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

struct AdmitAll : GuestMediaAccess {
  void allow(const QString&) override {}
  std::optional<QString> resolve(const QString& path) const override {
    return QFileInfo(path).canonicalFilePath();
  }
  void clear() override {}
};

// Each canvas gets the smallest of the picture and its halvings that still covers what it draws.
TEST(GuestCanvasPictures, EachCanvasGetsTheSmallestHalvingThatCoversWhatItDraws) {
  const struct {
    QSize picture, programme, expected;
  } cases[] = {
      {{1920, 1080}, {1920, 1080}, {1920, 1080}},  // the full-screen audience: as it is
      {{1920, 1080}, {1280, 720}, {1920, 1080}},   // the half would be enlarged
      {{1920, 1080}, {960, 540}, {960, 540}},
      {{1920, 1080}, {378, 213}, {480, 270}},
      {{1920, 1080}, {200, 113}, {240, 135}},
      {{1920, 1080}, {100, 56}, {240, 135}},     // no more than three halvings
      {{1280, 720}, {1920, 1080}, {1280, 720}},  // smaller than the canvas: enlarged by the canvas
      {{1440, 1080}, {480, 270}, {360, 270}},    // narrower: its height decides
      {{1920, 1080}, {0, 0}, {1920, 1080}},      // a canvas not laid out yet
  };
  for (const auto& c : cases) {
    GuestCanvasPictures pictures;
    SCOPED_TRACE(testing::Message() << c.programme.width() << "x" << c.programme.height());
    EXPECT_EQ(pictures.forCanvas(flat(c.picture, Qt::red), c.programme).size(), c.expected);
  }
}

TEST(GuestCanvasPictures, AHalvingIsMadeOncePerPictureAndAveragesItsPixels) {
  GuestCanvasPictures pictures;
  // Columns alternating black and white: every halving is mid grey.
  QImage stripes(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < stripes.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(stripes.scanLine(y));
    for (int x = 0; x < stripes.width(); ++x) line[x] = x % 2 ? 0xffffffffu : 0xff000000u;
  }
  const QImage half = pictures.forCanvas(stripes, {960, 540});
  const QImage again = pictures.forCanvas(stripes, {960, 540});
  EXPECT_EQ(again.cacheKey(), half.cacheKey()) << "two canvases of one size share one halving";
  EXPECT_TRUE(test::nearColor(half.pixelColor(480, 270), QColor(128, 128, 128), 2));
  const QImage eighth = pictures.forCanvas(stripes, {200, 113});
  EXPECT_TRUE(test::nearColor(eighth.pixelColor(100, 60), QColor(128, 128, 128), 2));

  // The next picture gets halvings of its own, in buffers that nobody holds any more.
  const uchar* shownBuffer = half.constBits();
  const QImage next = pictures.forCanvas(flat({1920, 1080}, Qt::blue), {960, 540});
  EXPECT_NE(next.constBits(), shownBuffer) << "a halving still held is never drawn into";
  EXPECT_TRUE(test::nearColor(next.pixelColor(10, 10), Qt::blue, 2));
  EXPECT_TRUE(test::nearColor(half.pixelColor(480, 270), QColor(128, 128, 128), 2));
}

// The small canvases take the player's reductions, which are the pixels they would make.
TEST(GuestCanvasPictures, TheQuarterAndTheEighthComeFromThePlayersReductions) {
  QImage picture(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) line[x] = qRgb(x * 7 + y, x ^ y, y * 13 - x);
  }
  auto reductions = std::make_shared<platform::PictureReductions>();
  GuestCanvasPictures withReductions(reductions), alone;
  // The first picture asks for them; the player makes them for the pictures after it.
  withReductions.forCanvas(picture.copy(), {378, 213});
  withReductions.forCanvas(picture.copy(), {200, 113});
  reductions->make(picture);
  for (const QSize programme : {QSize(378, 213), QSize(200, 113)}) {
    SCOPED_TRACE(testing::Message() << programme.width());
    const QImage taken = withReductions.forCanvas(picture, programme);
    QImage made;
    ASSERT_TRUE(reductions->find(picture, programme.width() > 300 ? 2 : 3, made));
    EXPECT_EQ(taken.cacheKey(), made.cacheKey());
    EXPECT_EQ(taken, alone.forCanvas(picture, programme));
  }
  // A picture the player did not make them for (the poster) is halved here as before.
  const QImage poster = flat({1280, 720}, Qt::green);
  const QImage quarter = withReductions.forCanvas(poster, {200, 113});
  EXPECT_EQ(quarter.size(), QSize(320, 180));
  EXPECT_TRUE(test::nearColor(quarter.pixelColor(10, 10), Qt::green, 2));
}

// A canvas that grows while the loop shows its poster is given the larger picture again.
TEST(GuestCanvasPictures, ACanvasThatGrowsGetsTheLargerPicture) {
  QTemporaryDir folder;
  const QString movie = test::makeWithFfmpeg(
      folder.filePath("guest.mp4"), {"-f", "lavfi", "-i", "color=c=white:s=1920x1080:r=30:d=0.2", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  GuestVideoLoop loop([](const QStringList&) { return std::make_unique<AdmitAll>(); });
  loop.prepare(movie, {});
  ASSERT_TRUE(test::waitUntil([&] { return !loop.preparing(); }));
  ASSERT_TRUE(loop.ready()) << loop.status().toStdString();
  ASSERT_EQ(loop.poster().size(), QSize(1280, 720));

  GuestLoopFeed feed(loop);
  OutputView canvas(QRect(0, 0, 200, 113));
  canvas.show();  // a hidden widget hears of its new size only when shown
  feed.registerView(&canvas);
  ASSERT_TRUE(canvas.guestLayer());
  EXPECT_EQ(canvas.guestLayer()->contents().size(), QSize(320, 180));
  canvas.resize(1280, 720);
  ASSERT_TRUE(test::waitUntil([&] { return canvas.guestLayer()->contents().size() == QSize(1280, 720); }));
  EXPECT_EQ(canvas.guestLayer()->contents().cacheKey(), loop.poster().cacheKey());

  // Once it has left the loop, a resize brings no guest picture back.
  feed.unregisterView(&canvas);
  EXPECT_FALSE(canvas.guestLayer());
  canvas.resize(640, 360);
  QCoreApplication::processEvents();
  EXPECT_FALSE(canvas.guestLayer());
}

// Playing, a small canvas shows the quarter the player made of each picture as it converted it,
// with the pixels the canvas would have made itself.
TEST(GuestCanvasPictures, APlayingLoopsSmallCanvasShowsThePlayersQuarter) {
  QTemporaryDir folder;
  const QString movie = test::makeWithFfmpeg(
      folder.filePath("guest.mp4"), {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=1", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  GuestVideoLoop loop([](const QStringList&) { return std::make_unique<AdmitAll>(); });
  loop.prepare(movie, {});
  ASSERT_TRUE(test::waitUntil([&] { return !loop.preparing(); }));
  ASSERT_TRUE(loop.ready()) << loop.status().toStdString();

  GuestLoopFeed feed(loop);
  OutputView canvas(QRect(0, 0, 160, 90));
  canvas.show();
  feed.registerView(&canvas);
  ASSERT_TRUE(loop.start());
  QImage shown, quarter;
  // The first pictures ask for the quarter; those converted after that bring it along (a canvas
  // that finds the table busy makes its own, so one such picture is enough).
  ASSERT_TRUE(test::waitUntil([&] {
    shown = loop.picture();
    return shown.size() == QSize(640, 360) && loop.reductions()->find(shown, 2, quarter) &&
           canvas.guestLayer() && canvas.guestLayer()->contents().cacheKey() == quarter.cacheKey();
  })) << "the canvas never showed the player's quarter";
  EXPECT_EQ(quarter, GuestCanvasPictures().forCanvas(shown, {160, 90}));
  loop.stopPlayback();
}

}  // namespace
}  // namespace glowmark
