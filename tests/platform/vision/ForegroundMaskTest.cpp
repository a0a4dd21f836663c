/*
 * Checks foregroundMask and applyForegroundMask on two shared photos and on pictures drawn in
 * code. A mask is judged by probe points, at least 250 inside the subject and at most 5 in the
 * background, which leaves the exact outline free. The tests also separate three outcomes: found
 * with an alpha image, noSubject with a null one, and failed for a null picture. Drawn noise uses
 * fixed seeds, so its pixels are the same on each run.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <opencv2/core.hpp>

#include "platform/vision/ForegroundMask.h"
#include "support/TestSupport.h"

using glowmark::platform::applyForegroundMask;
using glowmark::platform::defaultFaceDetectorPath;
using glowmark::platform::foregroundMask;
using glowmark::platform::ForegroundMask;
using Outcome = glowmark::platform::ForegroundMask::Outcome;

namespace {

// A grey pixel comes back with equal red, green and blue, and qGray's weights then return that
// same level, 0 to 255.
int alphaAt(const ForegroundMask& mask, QPoint p) {
  return qGray(mask.alpha.pixel(p));
}

// Probes given on the 512×512 portrait, scaled to the picture's size.
void expectPortraitCutOut(const ForegroundMask& mask, double scale) {
  // An ASSERT in a helper leaves just the helper, so the calling test goes on after a wrong
  // outcome; the failure is still recorded.
  ASSERT_EQ(mask.outcome, Outcome::found);
  // With scale 4 the face probe (225, 120) is read at (900, 480).
  const auto at = [&](int x, int y) { return alphaAt(mask, QPoint(int(x * scale), int(y * scale))); };
  // Face, hair, suit, mission patch, the collar ring.
  for (const QPoint p :
       {QPoint(225, 120), QPoint(225, 40), QPoint(120, 400), QPoint(170, 385), QPoint(150, 230)})
    EXPECT_GE(at(p.x(), p.y()), 250) << "subject at " << p.x() << "," << p.y();
  // Both top corners, the wall above the shoulders, the flag's top, the model shuttle.
  for (const QPoint p : {QPoint(8, 8), QPoint(503, 8), QPoint(330, 60), QPoint(40, 60), QPoint(400, 170)})
    EXPECT_LE(at(p.x(), p.y()), 5) << "background at " << p.x() << "," << p.y();
}

QImage filled(QSize size, const QColor& colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A magenta disc on a green, noisy ground: a subject without a face.
QImage discOnNoise() {
  QImage image(600, 400, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(40 + random.bounded(64), 90 + random.bounded(64), 40 + random.bounded(64)));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(230, 40, 120));
  // The radii are 110 and 130, so the disc covers x 190 to 410 and y 80 to 340. The probe at (300,
  // 100) is 20 pixels inside its top, and the one at (300, 60) 20 pixels outside.
  painter.drawEllipse(QPoint(300, 210), 110, 130);
  return image;
}

TEST(ForegroundMaskTest, PortraitIsCutOutBelowItsFace) {
  // The face check below needs the detector's file, so a machine without it stops here with a
  // plain message.
  ASSERT_FALSE(defaultFaceDetectorPath().isEmpty()) << "the face detector of opencv-data is missing";
  const QImage photo(glowmark::test::sharedFixture("photos/astronaut.png"));
  ASSERT_FALSE(photo.isNull());
  const ForegroundMask mask = foregroundMask(photo);
  EXPECT_EQ(mask.alpha.size(), photo.size());
  EXPECT_EQ(mask.alpha.format(), QImage::Format_Grayscale8);
  EXPECT_TRUE(mask.face.contains(QPoint(225, 120))) << mask.face.x() << "," << mask.face.y();
  expectPortraitCutOut(mask, 1.0);
}

TEST(ForegroundMaskTest, LargePhotoIsSegmentedSmallAndScaledBackUp) {
  const QImage photo = QImage(glowmark::test::sharedFixture("photos/astronaut.png"))
                           .scaled(2048, 2048, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const ForegroundMask mask = foregroundMask(photo);
  EXPECT_EQ(mask.alpha.size(), QSize(2048, 2048));
  expectPortraitCutOut(mask, 4.0);
  // The edge is soft, not a staircase of working pixels: somewhere along it alpha is partial.
  int partial = 0;
  // Row 400 is row 100 of the original portrait and crosses the head, so it meets the outline on
  // both sides. Levels from 11 to 244 count as partial, clear of the small deviations the probes
  // allow.
  for (int x = 0; x < 2048; ++x) {
    const int a = alphaAt(mask, QPoint(x, 400));
    partial += a > 10 && a < 245;
  }
  EXPECT_GT(partial, 0);
}

TEST(ForegroundMaskTest, SubjectWithoutAFaceStartsFromTheCentre) {
  // Also what happens when the face detector is not installed.
  const ForegroundMask mask = foregroundMask(discOnNoise(), QString());
  ASSERT_EQ(mask.outcome, Outcome::found);
  // An empty face rectangle shows that the subject was found without a detection.
  EXPECT_TRUE(mask.face.isEmpty());
  for (const QPoint p : {QPoint(300, 210), QPoint(300, 100), QPoint(220, 260)})
    EXPECT_GE(alphaAt(mask, p), 250);
  for (const QPoint p : {QPoint(5, 5), QPoint(594, 394), QPoint(100, 200), QPoint(500, 200), QPoint(300, 60)})
    EXPECT_LE(alphaAt(mask, p), 5) << p.x() << "," << p.y();
}

TEST(ForegroundMaskTest, StillLifeGivesItsCentralObjectTheSameEveryTime) {
  const QImage photo(glowmark::test::sharedFixture("photos/coffee.png"));
  const ForegroundMask mask = foregroundMask(photo);
  ASSERT_EQ(mask.outcome, Outcome::found);
  EXPECT_TRUE(mask.face.isEmpty());
  EXPECT_GE(alphaAt(mask, QPoint(290, 140)), 250);  // the coffee in the cup
  EXPECT_GE(alphaAt(mask, QPoint(200, 120)), 250);  // the cup's rim
  for (const QPoint p : {QPoint(5, 5), QPoint(594, 5), QPoint(5, 394), QPoint(594, 394)})
    EXPECT_LE(alphaAt(mask, p), 5);
}

TEST(ForegroundMaskTest, NothingStandsOut) {
  QImage ramp(600, 400, QImage::Format_RGB32);
  QImage vignette(600, 400, QImage::Format_RGB32);
  QImage noise(600, 400, QImage::Format_RGB32);
  QImage grain(600, 400, QImage::Format_RGB888);
  QRandomGenerator random(3);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 600; ++x) {
      ramp.setPixel(x, y, qRgb(x * 255 / 600, 100, y * 255 / 400));
      // The brightness falls from 200 in the centre to 49 in the corners, where the distance is
      // about 360.6. It is a bright middle with no edge anywhere.
      const int v = int(200 - 150 * std::hypot(x - 300, y - 200) / 360.0);
      vignette.setPixel(x, y, qRgb(v, v, v));
      noise.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
      // Gives -2 to 2, added alike to all three channels, so the grain changes brightness by a
      // step or two and hardly touches the colour.
      const int g = random.bounded(5) - 2;
      grain.setPixel(x, y, qRgb(30 + g, 120 + g, 200 + g));
    }
  }
  const struct {
    const char* what;
    QImage image;
  } cases[] = {
      {"one colour", filled({640, 480}, QColor(30, 120, 200))},
      {"one colour with sensor grain", grain},
      {"colour ramp", ramp},
      {"vignette", vignette},
      {"noise", noise},
      {"too small to hold anything", filled({8, 8}, Qt::red)},
      {"a sliver", discOnNoise().scaled(1200, 24)},
  };
  // The sliver does hold the disc, but squeezed to about 16 pixels high in a strip of 24, and it
  // too must report no subject rather than a poor mask.
  for (const auto& c : cases) {
    const ForegroundMask mask = foregroundMask(c.image);
    EXPECT_EQ(mask.outcome, Outcome::noSubject) << c.what;
    EXPECT_TRUE(mask.alpha.isNull()) << c.what;
  }
  // A null picture is an error of the input and is reported apart from a readable picture in which
  // nothing stands out.
  EXPECT_EQ(foregroundMask(QImage()).outcome, Outcome::failed);
}

TEST(ForegroundMaskTest, TransparentSurroundingsStayBackground) {
  QImage picture(400, 400, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  {
    // The painter ends with this block, before the picture is handed on.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 200, 30));
    painter.drawEllipse(QPoint(200, 200), 120, 120);
    painter.setBrush(QColor(20, 60, 160));
    painter.drawRect(150, 150, 100, 100);
  }
  const ForegroundMask mask = foregroundMask(picture, QString());
  ASSERT_EQ(mask.outcome, Outcome::found);
  // The two probes lie on different colours, the blue square and the yellow disc around it, so the
  // mask has to take both as one subject. The point (60, 60) is about 198 pixels from the centre,
  // well beyond the radius of 120.
  EXPECT_GE(alphaAt(mask, QPoint(200, 200)), 250);
  EXPECT_GE(alphaAt(mask, QPoint(200, 100)), 250);
  EXPECT_LE(alphaAt(mask, QPoint(60, 60)), 5);
}

TEST(ForegroundMaskTest, ApplyingTheMaskKeepsColoursAndClearsTheRest) {
  QImage picture(4, 1, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(200, 100, 50));
  picture.setPixel(1, 0, qRgb(200, 100, 50));
  picture.setPixel(2, 0, qRgb(10, 20, 30));
  picture.setPixel(3, 0, qRgb(10, 20, 30));
  QImage alpha(4, 1, QImage::Format_Grayscale8);
  // Covers full, half, zero and the smallest non-zero alpha. The last one shows that colour is
  // cleared at exactly 0 and not merely near it.
  const uchar levels[] = {255, 128, 0, 1};
  std::copy(levels, levels + 4, alpha.scanLine(0));

  const QImage cut = applyForegroundMask(picture, alpha);
  // The format matters for the values below: in a premultiplied one the half-transparent red of
  // 200 would be stored as about 100.
  ASSERT_EQ(cut.format(), QImage::Format_ARGB32);
  EXPECT_EQ(cut.pixel(0, 0), qRgba(200, 100, 50, 255));
  EXPECT_EQ(cut.pixel(1, 0), qRgba(200, 100, 50, 128));  // straight: the colour stays, only alpha drops
  EXPECT_EQ(cut.pixel(2, 0), 0u);                        // fully transparent pixels are zeroed
  EXPECT_EQ(cut.pixel(3, 0), qRgba(10, 20, 30, 1));
  EXPECT_EQ(picture.pixel(1, 0), qRgb(200, 100, 50)) << "the caller's picture is untouched";

  // A mask one pixel narrower than the picture gives a null image; it is neither stretched nor
  // applied in part.
  EXPECT_TRUE(applyForegroundMask(picture, QImage(3, 1, QImage::Format_Grayscale8)).isNull());
  EXPECT_TRUE(applyForegroundMask(QImage(), alpha).isNull());
}

}  // namespace
