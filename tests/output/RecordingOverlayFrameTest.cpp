/*
 * Checks the pixels of recorded 1280×720 frames against the positions, colours and times that the
 * scene asks for. Frames come by two routes: RecordingOverlay::apply, and
 * RecordedFrameRenderer::render, whose renderer object is kept across frames in several tests to
 * show that nothing stale carries over. Plain coloured pictures stand for the layers, so one
 * sampled pixel tells which layer is on top there. Expected positions are worked out on the
 * 1920×1080 canvas and scaled by 2/3.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "RecordingOverlayTestSupport.h"
#include "output/RecordedFrameRenderer.h"
#include "output/RecordingOverlay.h"
#include "scene/Canvas.h"
#include "scene/CelebrationTypography.h"
#include "scene/RequestVisual.h"
#include "scene/SceneRenderer.h"
#include "support/TestSupport.h"

using namespace glowmark;
using test::framePoint;
using test::nearColor;
using test::solid;

namespace {

// Unlike any of the layer colours, so a pixel of this colour shows that nothing was drawn there.
const QColor kBase(20, 40, 60);

QColor at(const QImage& frame, const QPoint& point) {
  return frame.pixelColor(point);
}

// The canvas rectangle (y up) mapped into a 1280×720 frame.
QRectF frameRect(const QRectF& yUp) {
  // toQt turns the y axis round first; after that one factor serves both axes, since 1280/1920 and
  // 720/1080 are both 2/3.
  const QRectF qt = canvas::toQt(yUp);
  return QRectF(qt.x() * 2 / 3, qt.y() * 2 / 3, qt.width() * 2 / 3, qt.height() * 2 / 3);
}

// Time counts from the overlay's own start, and the base is black, so whatever is bright in the
// result belongs to the overlay.
QImage textFrame(const RecordingOverlay& overlay, double elapsed) {
  return overlay.apply(solid(Qt::black), overlay.startedAt() + elapsed, false);
}

// Compares the whole 32-bit value, so alpha must match as well; qRgb() gives an opaque one.
bool allPixels(const QImage& image, QRgb value) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != value) return false;
  return true;
}

}  // namespace

// Every layer is supplied, and both routes must still give a completely black frame of the
// recording's size, whatever the size of the base.
TEST(RecordingOverlayFrame, BlackoutIsBlackWithNothingOnIt) {
  QTemporaryDir dir;
  const QString photo = dir.filePath(QStringLiteral("photo.png"));
  ASSERT_TRUE(solid(Qt::blue, 600, 600).save(photo));
  Scene scene = test::textScene(QStringLiteral("Float"));
  scene.imagePath = photo;
  const auto overlay = RecordingOverlay::make(
      scene, LogoOverlaySettings{.png = test::pngOf(solid(Qt::magenta, 100, 100)), .enabled = true}, true);
  // Without this check a layer that failed to load would let the test pass for the wrong reason.
  ASSERT_TRUE(overlay->hasPortrait() && overlay->hasLogo() && overlay->hasText());
  const CanvasPicture camera{.image = solid(Qt::green, 64, 36), .rect = CameraOverlaySettings{}.rect()};
  const auto banner = RequestVisual::make(QStringLiteral("SHOUT-OUT"), QStringLiteral("Hello"),
                                          QStringLiteral("Lena"), RequestDisplaySettings{});

  RecordedFrameRenderer renderer;
  const QImage rendered = renderer.render(solid(Qt::white, 1920, 1080), *overlay, overlay->startedAt(), true,
                                          &camera, banner.get());
  const QImage applied = overlay->apply(solid(Qt::white), overlay->startedAt(), true, &camera, banner.get());
  for (const QImage& frame : {rendered, applied}) {
    EXPECT_EQ(frame.size(), QSize(1280, 720));
    EXPECT_TRUE(allPixels(frame, qRgb(0, 0, 0)));
  }
}

TEST(RecordingOverlayFrame, BaseIsFittedIntoTheFrameByTheScenesFit) {
  struct Case {
    QSize base;
    const char* fit;
    QRectF expected;  // frame pixels
  };
  // Fit takes the smaller of the two scales and Fill the larger, and the result is centred. For
  // 1440×1080 the scales are 8/9 and 2/3: Fit gives 960×720 with (1280 − 960) / 2 = 160 on the
  // left, Fill gives 1280×960 with (720 − 960) / 2 = −120 at the top.
  const Case cases[] = {
      {{1280, 720}, "Fit", {0, 0, 1280, 720}},    {{1920, 1080}, "Fill", {0, 0, 1280, 720}},
      {{1440, 1080}, "Fit", {160, 0, 960, 720}},  {{1440, 1080}, "Fill", {0, -120, 1280, 960}},
      {{3840, 1080}, "Fit", {0, 180, 1280, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base.width() << "x" << c.base.height() << " " << c.fit);
    EXPECT_EQ(RecordedFrameRenderer::fittedRect(c.base, QSize(1280, 720), c.fit == std::string("Fill")),
              c.expected);
  }

  // A 4:3 picture with a yellow top band: pillar-boxed under Fit, its band cut off under Fill.
  QImage base = solid(Qt::red, 1440, 1080);
  // The temporary painter ends with this statement, so the picture is finished before it is
  // rendered.
  QPainter(&base).fillRect(0, 0, 1440, 100, Qt::yellow);
  for (const char* fit : {"Fit", "Fill"}) {
    Scene scene = test::textScene(QStringLiteral("Still"));
    scene.style->fit = QString::fromLatin1(fit);
    const RecordingOverlay overlay(scene, {}, false);
    RecordedFrameRenderer renderer;
    const QImage frame = renderer.render(base, overlay, overlay.startedAt(), false);
    SCOPED_TRACE(fit);
    if (fit == std::string("Fit")) {
      // The pillar ends at x = 160, so 150 is in the black bar and 170 in the picture. The band is
      // 100 · 2/3 ≈ 67 rows high here, which includes row 5.
      EXPECT_TRUE(nearColor(at(frame, {150, 360}), Qt::black));
      EXPECT_TRUE(nearColor(at(frame, {170, 360}), Qt::red));
      EXPECT_TRUE(nearColor(at(frame, {640, 5}), Qt::yellow));
    } else {
      EXPECT_TRUE(nearColor(at(frame, {2, 360}), Qt::red));
      // Under Fill the band is 100 · 8/9 ≈ 89 rows high but starts at −120, so it ends above the
      // frame and row 5 is already red.
      EXPECT_TRUE(nearColor(at(frame, {640, 5}), Qt::red));
    }
  }
}

// One renderer gets the same picture, then new contents in the same object, then a null picture.
// Reusing an earlier fitted base is right only for the second call.
TEST(RecordingOverlayFrame, ChangedBaseIsFittedAgain) {
  const RecordingOverlay overlay(test::textScene(QStringLiteral("Still")), {}, false);
  RecordedFrameRenderer renderer;
  QImage base = solid(Qt::red, 1920, 1080);
  const QImage first = renderer.render(base, overlay, 0, false);  // still held while the next is made
  EXPECT_EQ(renderer.render(base, overlay, 0, false), first);     // the same picture again
  base.fill(Qt::green);                                           // the same picture object, new contents
  // A renderer that recognised its base by the object's address would still show red here.
  EXPECT_TRUE(nearColor(at(renderer.render(base, overlay, 0, false), {640, 360}), Qt::green));
  EXPECT_TRUE(nearColor(at(first, {640, 360}), Qt::red));  // a frame handed out earlier is left alone
  // A null base gives black, not the last picture.
  EXPECT_TRUE(nearColor(at(renderer.render(QImage(), overlay, 0, false), {640, 360}), Qt::black));
}

// Samples lie two pixels inside and three outside the corners, which leaves the blended edge
// pixels out of the comparison.
TEST(RecordingOverlayFrame, CameraPictureLiesOnItsRectangle) {
  const RecordingOverlay overlay(test::textScene(QStringLiteral("Still")), {}, false);
  const QRectF rect = CameraOverlaySettings{}.rect();
  const CanvasPicture camera{.image = solid(Qt::green, 640, 360), .rect = rect};
  RecordedFrameRenderer renderer;
  const QImage frame = renderer.render(solid(kBase), overlay, 0, false, &camera);
  const QRectF inFrame = frameRect(rect);
  EXPECT_TRUE(nearColor(at(frame, inFrame.center().toPoint()), Qt::green));
  EXPECT_TRUE(nearColor(at(frame, (inFrame.topLeft() + QPointF(2, 2)).toPoint()), Qt::green));
  EXPECT_TRUE(nearColor(at(frame, (inFrame.topLeft() - QPointF(3, 3)).toPoint()), kBase));
  EXPECT_TRUE(nearColor(at(frame, (inFrame.bottomRight() + QPointF(3, 3)).toPoint()), kBase));
  EXPECT_TRUE(nearColor(at(frame, {100, 100}), kBase));
}

// The expected place is not computed here but read from SceneRenderer's own overlay, so the
// recording is held to whatever that renderer does.
TEST(RecordingOverlayFrame, PhotoAndCutoutArePlacedLikeTheSceneRenderersOverlay) {
  QTemporaryDir dir;
  const QString photo = dir.filePath(QStringLiteral("photo.png"));
  ASSERT_TRUE(solid(Qt::blue, 800, 1000).save(photo));
  QImage cutout(800, 1000, QImage::Format_ARGB32);
  cutout.fill(Qt::transparent);
  QPainter(&cutout).fillRect(0, 0, 400, 1000, Qt::red);  // the subject is the left half

  Scene scene = test::textScene(QStringLiteral("Still"));
  scene.imagePath = photo;
  scene.subjectX = -0.4;
  scene.geometry = OverlayGeometry{.imageY = 0.2};
  // Where the renderer puts the photo on the canvas, found from its own overlay.
  const QImage reference = SceneRenderer::overlay(scene, false, true, 0);
  QRect opaque;
  // Only fully opaque pixels count, so a soft edge stays out. Looking at every second pixel can
  // miss one canvas pixel at a side, less than one frame pixel, which the sampling margins of 3
  // and 4 below absorb.
  for (int y = 0; y < reference.height(); y += 2)
    for (int x = 0; x < reference.width(); x += 2)
      if (qAlpha(reference.pixel(x, y)) == 255) opaque |= QRect(x, y, 1, 1);
  ASSERT_FALSE(opaque.isEmpty());
  const QRectF photoRect(opaque.x() * 2.0 / 3, opaque.y() * 2.0 / 3, opaque.width() * 2.0 / 3,
                         opaque.height() * 2.0 / 3);

  // Used for both overlays on purpose: the second one must not show the photo kept from the first.
  RecordedFrameRenderer renderer;
  {
    const RecordingOverlay overlay(scene, {}, false);
    const QImage frame = renderer.render(solid(kBase), overlay, 0, false);
    EXPECT_TRUE(nearColor(at(frame, photoRect.center().toPoint()), Qt::blue));
    EXPECT_TRUE(nearColor(at(frame, (photoRect.topLeft() + QPointF(3, 3)).toPoint()), Qt::blue));
    EXPECT_TRUE(nearColor(at(frame, (photoRect.topLeft() - QPointF(4, 4)).toPoint()), kBase));
    EXPECT_TRUE(nearColor(at(frame, (photoRect.bottomRight() + QPointF(4, 4)).toPoint()), kBase));
  }
  scene.cutoutPNG = test::pngOf(cutout);
  scene.useCutout = true;
  const RecordingOverlay overlay(scene, {}, false);
  const QImage frame = renderer.render(solid(kBase), overlay, 0, false);
  const double y = photoRect.center().y();
  // A quarter in from the left lies in the red half of the cutout. A quarter in from the right
  // lies in its transparent half, where the base must show and not the blue photo, so the cutout
  // replaces the photo instead of lying over it.
  EXPECT_TRUE(nearColor(at(frame, QPointF(photoRect.left() + photoRect.width() / 4, y).toPoint()), Qt::red));
  EXPECT_TRUE(nearColor(at(frame, QPointF(photoRect.right() - photoRect.width() / 4, y).toPoint()), kBase));
}

TEST(RecordingOverlayFrame, TextSwitchedOffLeavesTheBase) {
  for (const char* motion : {"Still", "Marquee", "Pulse", "Float"}) {
    SCOPED_TRACE(motion);
    const Scene scene = test::textScene(QString::fromLatin1(motion));
    EXPECT_FALSE(textFrame(RecordingOverlay(scene, {}, true), 0.3).isNull());
    // Shows that this motion has visible text at 0.3 s; otherwise the empty result below would
    // prove nothing.
    EXPECT_FALSE(test::brightBounds(textFrame(RecordingOverlay(scene, {}, true), 0.3)).isEmpty());
    EXPECT_TRUE(test::brightBounds(textFrame(RecordingOverlay(scene, {}, false), 0.3)).isEmpty());
  }
}

// The drawn text is where the motion's pose puts it: the still text moved by the
// rise (two thirds of a canvas pixel per frame pixel), scaled by the pulse.
TEST(RecordingOverlayFrame, MovedTextLandsWhereTheMotionPutsIt) {
  const QRect still = test::brightBounds(textFrame(RecordingOverlay(test::textScene("Still"), {}, true), 0));
  ASSERT_FALSE(still.isEmpty());
  struct Case {
    const char* motion;
    double elapsed;
    double rise;  // canvas pixels, up
  };
  // The scroll rows fit together at 160 canvas pixels per second: (1080 − 150) / 160 = 5.8125 s
  // leaves the text 150 short of its place, and 0.9375 s later, at 6.75 s, it has covered those
  // 150 and stands there. Scroll down is the mirror image at the same time.
  const Case cases[] = {
      {"Float", std::numbers::pi / 3.2, 12},
      {"Scroll up", (1080 - 150) / 160.0, -150},
      {"Scroll down", (1080 - 150) / 160.0, 150},
      {"Scroll up", 6.75, 0},
      {"Rise", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.motion << " e=" << c.elapsed);
    const RecordingOverlay overlay(test::textScene(QString::fromLatin1(c.motion)), {}, true);
    const QRect moved = test::brightBounds(textFrame(overlay, c.elapsed));
    // The rise points up while frame rows count down, hence the sign: a rise of 12 moves the text
    // 8 rows up, and −150 moves it 100 rows down.
    const double down = -c.rise * 2 / 3;
    // Bounds are whole pixels, so either one can be off by a rounding step. Checking top and
    // bottom also shows that the height has not changed.
    EXPECT_NEAR(moved.top() - still.top(), down, 1.01);
    EXPECT_NEAR(moved.bottom() - still.bottom(), down, 1.01);
    EXPECT_NEAR(moved.left(), still.left(), 1.01);
  }

  const RecordingOverlay pulse(test::textScene(QStringLiteral("Pulse")), {}, true);
  const QRect big = test::brightBounds(textFrame(pulse, std::numbers::pi / 6));
  // At this moment the text is 5% wider than the still text and must have grown about its centre,
  // not from its left edge.
  EXPECT_NEAR(big.width(), still.width() * 1.05, 3);
  EXPECT_NEAR(big.center().x(), still.center().x(), 1.5);

  // Rise halfway: half transparent, 50 canvas pixels low. Flash in its dark half: nothing.
  const RecordingOverlay rise(test::textScene(QStringLiteral("Rise")), {}, true);
  const QImage halfway = textFrame(rise, 0.5);
  // White at half opacity over black is about 128.
  EXPECT_NEAR(test::brightest(halfway), 128, 6);
  // The limit of 60 is well below that 128, so the faded text still counts as bright. Fifty canvas
  // pixels are 33.3 rows.
  EXPECT_NEAR(test::brightBounds(halfway, 60).bottom() - still.bottom(), 50 * 2 / 3.0, 1.5);
  EXPECT_TRUE(test::brightBounds(textFrame(rise, 0)).isEmpty());
  EXPECT_TRUE(
      test::brightBounds(textFrame(RecordingOverlay(test::textScene("Flash"), {}, true), 0.75)).isEmpty());
}

// Checks where the band lies, then that it moves by the right distance, then that it follows the
// scene's text geometry.
TEST(RecordingOverlayFrame, MarqueeStripScrollsLeftAcrossItsBand) {
  const RecordingOverlay overlay(test::textScene(QStringLiteral("Marquee")), {}, true);
  const QImage start = textFrame(overlay, 0);
  const QImage later = textFrame(overlay, 0.5);  // 60 canvas pixels on: 40 frame pixels
  const QRect band = test::brightBounds(start);
  ASSERT_FALSE(band.isEmpty());
  // The strip's own ink, for where its copies must lie: bottom edge at centerY − 115.
  QImage strip = solid(Qt::black, 0, 0);
  {
    const QImage picture = CelebrationTypography::marqueeStrip(test::textScene(QStringLiteral("Marquee")));
    // Laid on black like the recorded frame, so that brightBounds measures the ink in the same way
    // in both.
    strip = solid(Qt::black, picture.width(), picture.height());
    QPainter(&strip).drawImage(0, 0, picture);
  }
  const QRect ink = test::brightBounds(strip);
  // The strip's bottom edge is at 545 − 115 = 430 going up, which is row 650 going down; its top
  // is one strip height above that, and the middle of the ink is added. For a strip 200 high the
  // top is at row 450.
  const double inkCentre =
      1080 - (545 - 115) - strip.height() + (ink.top() + ink.bottom()) / 2.0;  // canvas, y down
  EXPECT_NEAR((band.top() + band.bottom()) / 2.0, inkCentre * 2 / 3, 2);

  int compared = 0, differing = 0, differingUnmoved = 0;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    // Stops at 1200 because the comparison reads 40 columns further right, and x + 40 has to stay
    // inside the 1280 columns.
    for (int x = 0; x < 1200; ++x) {
      const QColor now = later.pixelColor(x, y);
      ++compared;
      // The strip moves left, so what is at x now was at x + 40 half a second earlier.
      if (!nearColor(now, start.pixelColor(x + 40, y), 40)) ++differing;
      if (!nearColor(now, start.pixelColor(x, y), 40)) ++differingUnmoved;
    }
  }
  // Up to 0.5% of the pixels may differ, which leaves room for resampling at glyph edges. The
  // opposite check, that over 2% differ from the unmoved band, keeps a standing strip from
  // passing.
  EXPECT_LT(differing, compared / 200);
  EXPECT_GT(differingUnmoved, compared / 50);  // it did move

  // Placed like the text block: half size about the canvas centre, then raised by 540·0.5.
  Scene placed = test::textScene(QStringLiteral("Marquee"));
  placed.geometry = OverlayGeometry{.textY = 0.5, .textBlockScale = 0.5};
  const QRect small = test::brightBounds(textFrame(RecordingOverlay(placed, {}, true), 0));
  ASSERT_FALSE(small.isEmpty());
  // With rows counting down, the distance from the centre row 540 is halved and the raise of 270
  // subtracted: an ink centre at 600 goes to 0.5 · 60 + 540 − 270 = 300, which is frame row 200.
  EXPECT_NEAR((small.top() + small.bottom()) / 2.0, (0.5 * (inkCentre - 540) + 540 - 270) * 2 / 3, 2);
  EXPECT_NEAR(small.height(), band.height() / 2.0, 3);
  // The tiles are cut to the canvas before the move: nothing left of the scaled canvas.
  EXPECT_GE(small.left(), 480 * 2 / 3 - 1);
  EXPECT_LE(small.right(), 1440 * 2 / 3 + 1);
}

// The expected rectangle comes from the settings and the picture's own size of 200×100. Corners
// are sampled just inside and just outside to catch a wrong size as well as a wrong place.
TEST(RecordingOverlayFrame, LogoLiesOnItsRectangleAndBadDataIsLeftOut) {
  const QByteArray png = test::pngOf(solid(Qt::magenta, 200, 100));
  const LogoOverlaySettings logo{.png = png, .enabled = true, .x = 0.85, .y = 0.85, .size = 0.16};
  const Scene scene = test::textScene(QStringLiteral("Still"));
  const RecordingOverlay overlay(scene, logo, false);
  ASSERT_TRUE(overlay.hasLogo());
  const QImage frame = overlay.apply(solid(kBase), 0, false);
  const QRectF rect = frameRect(logo.imageRect(200, 100));
  EXPECT_TRUE(nearColor(at(frame, rect.center().toPoint()), Qt::magenta));
  EXPECT_TRUE(nearColor(at(frame, (rect.topLeft() + QPointF(1.5, 1.5)).toPoint()), Qt::magenta));
  EXPECT_TRUE(nearColor(at(frame, (rect.bottomRight() - QPointF(1.5, 1.5)).toPoint()), Qt::magenta));
  EXPECT_TRUE(nearColor(at(frame, (rect.topLeft() - QPointF(2, 2)).toPoint()), kBase));
  EXPECT_TRUE(nearColor(at(frame, (rect.bottomRight() + QPointF(2, 2)).toPoint()), kBase));

  LogoOverlaySettings broken = logo;
  broken.png = QByteArray("not a picture");
  LogoOverlaySettings off = logo;
  off.enabled = false;
  // One has data that cannot be decoded, the other a good picture that is switched off. Both must
  // count as having no logo and leave the base untouched where it would have been.
  for (const LogoOverlaySettings& settings : {broken, off}) {
    const RecordingOverlay without(scene, settings, false);
    EXPECT_FALSE(without.hasLogo());
    EXPECT_TRUE(nearColor(at(without.apply(solid(kBase), 0, false), rect.center().toPoint()), kBase));
  }
}

// Bottom to top: base, camera, photo, text, logo, request banner.
TEST(RecordingOverlayFrame, LayersStackWithTheBannerOnTopAtItsOwnTime) {
  const LogoOverlaySettings logo{
      .png = test::pngOf(solid(Qt::magenta, 100, 100)), .enabled = true, .x = 0, .y = 0, .size = 0.3};
  const RecordingOverlay overlay(test::textScene(QStringLiteral("Still")), logo, true);
  // Covers the whole canvas, so the base can't show anywhere and green at a corner proves that the
  // camera lies over it.
  const CanvasPicture camera{.image = solid(Qt::green, 64, 36), .rect = QRectF(0, 0, 1920, 1080)};
  const QPoint centre = framePoint(960, 540);
  RecordedFrameRenderer renderer;
  // The deep copy keeps this frame independent of the renderer, which goes on to make others.
  const QImage withoutBanner = renderer.render(solid(kBase), overlay, 0, false, &camera).copy();
  EXPECT_TRUE(nearColor(at(withoutBanner, centre), Qt::magenta));  // the logo over the text
  EXPECT_TRUE(nearColor(at(withoutBanner, {20, 20}), Qt::green));  // the camera over the base

  RequestDisplaySettings settings;
  settings.position = QStringLiteral("Centre");
  settings.motion = QStringLiteral("Marquee");
  const auto banner = RequestVisual::make(QStringLiteral("SHOUT-OUT"),
                                          QStringLiteral("A very long message that runs across the banner"),
                                          QStringLiteral("Lena"), settings);
  const double t0 = banner->started() + 0.3;
  const QImage frame = renderer.render(solid(kBase), overlay, t0, false, &camera, banner.get()).copy();
  const QColor plate = at(frame, framePoint(1200, 440));  // the plate, clear of its labels, over the logo
  // The logo's magenta has channels of 255, so a largest channel under 40 means that the plate
  // hides it.
  EXPECT_LT(std::max({plate.red(), plate.green(), plate.blue()}), 40);
  EXPECT_TRUE(nearColor(at(frame, {20, 20}), Qt::green));  // outside the plate nothing changed

  // The banner as it looks at the frame's time: its message window matches image(at:)
  // at that time, not half a marquee period later.
  const RecordingOverlay bare(test::textScene(QStringLiteral("Still")), {}, false);
  // Period over speed is the time of one full round, and half of it puts the message as far as it
  // can get from where it was at t0. With a period of 600 and a speed of 120 that would be 2.5 s.
  const double t1 = t0 + banner->period() / banner->speed() / 2;
  const QImage early = renderer.render(solid(Qt::black), bare, t0, false, nullptr, banner.get()).copy();
  const QImage late = renderer.render(solid(Qt::black), bare, t1, false, nullptr, banner.get()).copy();
  // Drawn in by two pixels so that the blended border of the window stays out of the average.
  const QRect window = frameRect(banner->textRect()).toAlignedRect().adjusted(2, 2, -2, -2);
  // Mean grey difference per pixel between a recorded frame and the banner's own picture for the
  // given time, scaled to the frame with smoothing.
  const auto difference = [&](const QImage& recorded, double time) {
    QImage expected = solid(Qt::black);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 1280, 720), banner->image(time));
    // Painting must be over before the pixels are read.
    painter.end();
    double sum = 0;
    for (int y = window.top(); y <= window.bottom(); ++y)
      for (int x = window.left(); x <= window.right(); ++x)
        sum += std::abs(qGray(recorded.pixel(x, y)) - qGray(expected.pixel(x, y)));
    return sum / (window.width() * window.height());
  };
  EXPECT_LT(difference(early, t0), 3);
  EXPECT_LT(difference(late, t1), 3);
  // Comparing with the wrong time must be clearly worse: if the right time gives 0.5, the wrong
  // one has to exceed 5.5. Without this a window with no message in it could pass the two checks
  // above.
  EXPECT_GT(difference(early, t1), 3 * difference(early, t0) + 4);
}

// A banner that does not run is kept at frame scale, until another one comes.
TEST(RecordingOverlayFrame, StillBannerLooksAsComposedAfresh) {
  const RecordingOverlay overlay(test::textScene(QStringLiteral("Still")), {}, true);
  RequestDisplaySettings top;
  top.position = QStringLiteral("Top");
  const auto first = RequestVisual::make(QStringLiteral("REQUEST"), QStringLiteral("One more song"),
                                         QStringLiteral("Sam"), top);
  const auto second = RequestVisual::make(QStringLiteral("REQUEST"), QStringLiteral("Another one"),
                                          QStringLiteral("Kim"), RequestDisplaySettings{});
  RecordedFrameRenderer renderer;
  // The order matters: the first banner is drawn, then shown again, then replaced. The renderer
  // lives through all three, while overlay.apply builds the comparison frame from the same inputs
  // each time.
  for (const auto& banner : {first, first, second}) {
    const QImage frame = renderer.render(solid(kBase), overlay, 5, false, nullptr, banner.get());
    const QImage fresh = overlay.apply(solid(kBase), 5, false, nullptr, banner.get());
    int differing = 0;
    // Every third row and column gives 240 · 427 = 102480 samples, enough to notice a misplaced or
    // stale banner without reading all pixels.
    for (int y = 0; y < 720; y += 3)
      for (int x = 0; x < 1280; x += 3)
        if (!nearColor(frame.pixelColor(x, y), fresh.pixelColor(x, y), 3)) ++differing;
    EXPECT_EQ(differing, 0);
  }
  const QImage last = renderer.render(solid(kBase), overlay, 5, false, nullptr, second.get());
  EXPECT_TRUE(nearColor(at(last, framePoint(1800, 900)), kBase));  // the first banner's place is clear
  // The second banner, at the default position, does cover this place, so the clear spot above is
  // not due to a missing banner.
  EXPECT_FALSE(nearColor(at(last, framePoint(1800, 100)), kBase));
}

// The recorder's queue composes with a shared overlay while the main thread makes the next ones.
TEST(RecordingOverlayFrame, SharedOverlayComposesTheSameOnAnyThread) {
  const auto overlay = RecordingOverlay::make(test::textScene(QStringLiteral("Marquee")), {}, true);
  const QImage base = solid(kBase, 1920, 1080);
  std::vector<QImage> expected;
  RecordedFrameRenderer reference;
  for (int i = 0; i < 20; ++i)
    expected.push_back(reference.render(base, *overlay, overlay->startedAt() + i / 30.0, false).copy());

  std::atomic<int> mismatches{0};
  std::vector<std::thread> queues;
  for (int q = 0; q < 2; ++q) {
    // Each thread holds its own reference to the overlay and its own renderer; only the overlay,
    // the base and the expected frames are shared, and these are just read.
    queues.emplace_back([&, shared = overlay] {
      RecordedFrameRenderer renderer;
      for (int i = 0; i < 20; ++i)
        if (renderer.render(base, *shared, shared->startedAt() + i / 30.0, false) != expected[i])
          ++mismatches;
    });
  }
  // Runs while the queues are composing, so that text is being laid out for new overlays at the
  // same time; the results themselves are dropped.
  for (int i = 0; i < 3; ++i) RecordingOverlay::make(test::textScene(QStringLiteral("Pulse")), {}, true);
  // The threads use this function's locals by reference, so they must have ended before the count
  // is read and the locals go away.
  for (std::thread& queue : queues) queue.join();
  EXPECT_EQ(mismatches.load(), 0);
}
