#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "scene/SceneRenderer.h"
#include "support/TestSupport.h"

using namespace glowmark;
using test::pixelYUp;

namespace {

// A scene with nothing but what a test adds: no texts, no flourish, and a
// template whose ornaments stay in the middle of the canvas.
Scene bareScene() {
  Scene scene;
  scene.headline.clear();
  scene.name.clear();
  scene.subtitle.clear();
  scene.style = CelebrationStyle{.template_ = QStringLiteral("Classic"), .flair = false};
  return scene;
}

// A photo whose top half is red and bottom half blue, so that an upside-down drawing shows.
QImage twoToned(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(0, 0, width, height / 2, Qt::red);
  return image;
}

class SceneRendererTest : public ::testing::Test {
 protected:
  QString save(const QImage& image, const QString& name) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  QTemporaryDir dir;
};

bool isTransparent(const QColor& c) {
  return c.alpha() == 0;
}

double channelMix(double accent, double fill, double t) {
  // The wash blends straight colour and alpha from accent at 0.13 to the opaque
  // fill, then lies over the fill.
  const double colour = accent + (fill - accent) * t;
  const double alpha = 0.13 + (1 - 0.13) * t;
  return colour * alpha + fill * (1 - alpha);
}

// Where a canvas point lies along the 20° wash: 0 at the bottom-left corner, 1 at the top right.
double washPosition(double x, double yUp) {
  const double r = 20 * std::numbers::pi / 180;
  const double half = 960 * std::cos(r) + 540 * std::sin(r);
  return 0.5 + ((x - 960) * std::cos(r) + (yUp - 540) * std::sin(r)) / (2 * half);
}

}  // namespace

TEST_F(SceneRendererTest, PresetsAndTheAngledAccentWash) {
  Scene scene = bareScene();
  scene.accent = QStringLiteral("#FF0000");
  const QImage midnight = SceneRenderer::render(scene, false, true, true, 0);
  ASSERT_EQ(midnight.size(), QSize(1920, 1080));
  ASSERT_EQ(midnight.format(), QImage::Format_ARGB32_Premultiplied);
  const double fillRed = 0.025 * 255, fillBlue = 0.055 * 255;
  struct Probe {
    int x, yUp;
  };
  // Corners and points on one line across the wash; a y-down mistake swaps the left corners.
  for (const Probe p :
       {Probe{5, 5}, Probe{5, 1074}, Probe{1914, 5}, Probe{1914, 1074}, Probe{300, 300}, Probe{1500, 700}}) {
    const double t = washPosition(p.x, p.yUp);
    const QColor c = pixelYUp(midnight, p.x, p.yUp);
    EXPECT_NEAR(c.red(), channelMix(255, fillRed, t), 2.5) << p.x << "," << p.yUp;
    EXPECT_NEAR(c.blue(), channelMix(0, fillBlue, t), 2.5) << p.x << "," << p.yUp;
    EXPECT_EQ(c.alpha(), 255);
  }
  // Two points at the same place along the 20° axis have the same colour.
  const double r = 20 * std::numbers::pi / 180;
  const int dx = static_cast<int>(std::lround(std::sin(r) * 300)),
            dy = static_cast<int>(std::lround(std::cos(r) * 300));
  EXPECT_TRUE(test::nearColor(pixelYUp(midnight, 400, 700), pixelYUp(midnight, 400 + dx, 700 - dy), 1));
  // The frame 58 in from each edge, one pixel wide, straddling the pixel edge.
  EXPECT_GT(pixelYUp(midnight, 57, 540).red(), pixelYUp(midnight, 70, 540).red() + 10);
  EXPECT_GT(pixelYUp(midnight, 960, 1080 - 58).red(), pixelYUp(midnight, 960, 1000).red() + 10);

  // Letter case matters: "midnight" draws like any other unknown name, which is Midnight.
  Scene lower = scene;
  lower.background = QStringLiteral("midnight");
  EXPECT_EQ(SceneRenderer::render(lower, false, true, true, 0), midnight);

  Scene black = scene;
  black.background = QStringLiteral("Black");
  const QImage blackImage = SceneRenderer::render(black, false, true, true, 0);
  for (const Probe p : {Probe{5, 5}, Probe{57, 540}, Probe{58, 540}, Probe{1914, 1074}})
    EXPECT_EQ(pixelYUp(blackImage, p.x, p.yUp), QColor(0, 0, 0)) << p.x << "," << p.yUp;
  // The template's ornaments are drawn on Black too (Classic: a circle centred on the canvas, radius 340).
  EXPECT_GT(pixelYUp(blackImage, 960 + 340, 540).red(), 40);

  Scene amber = scene;
  amber.background = QStringLiteral("Warm amber");
  const QColor top = pixelYUp(SceneRenderer::render(amber, false, true, true, 0), 1914, 1074);
  const double t = washPosition(1914, 1074);
  EXPECT_NEAR(top.red(), channelMix(255, 0.16 * 255, t), 2.5);
  EXPECT_NEAR(top.green(), channelMix(0, 0.10 * 255, t), 2.5);
}

TEST_F(SceneRendererTest, SubjectSizeOffsetsAndOrientation) {
  Scene scene = bareScene();
  scene.imagePath = save(twoToned(1000, 1000), QStringLiteral("photo.png"));
  scene.subjectScale = 1;
  struct Case {
    double subjectX, imageY;
    int left, bottom;  // drawn rectangle's lower-left corner, y up
  };
  for (const Case c : {Case{0, 0, 485, 65}, Case{0.5, 2, 835, 515}, Case{-0.5, -0.5, 135, -160}}) {
    scene.subjectX = c.subjectX;
    scene.geometry = OverlayGeometry{.imageY = c.imageY};
    const QImage image = SceneRenderer::render(scene, true, true, false, 0);
    const int top = c.bottom + 950;
    const int probeBottom = std::max(c.bottom, 0) + 2;
    EXPECT_EQ(pixelYUp(image, c.left + 2, probeBottom), QColor(Qt::blue)) << c.subjectX;
    EXPECT_TRUE(isTransparent(pixelYUp(image, c.left - 2, probeBottom))) << c.subjectX;
    EXPECT_EQ(pixelYUp(image, c.left + 947, probeBottom), QColor(Qt::blue)) << c.subjectX;
    EXPECT_TRUE(isTransparent(pixelYUp(image, c.left + 952, probeBottom))) << c.subjectX;
    if (top < 1080) {
      EXPECT_EQ(pixelYUp(image, c.left + 2, top - 2), QColor(Qt::red)) << c.subjectX;  // upright: red on top
      EXPECT_TRUE(isTransparent(pixelYUp(image, c.left + 2, top + 2))) << c.subjectX;
    }
    if (c.bottom > 2) {
      EXPECT_TRUE(isTransparent(pixelYUp(image, c.left + 2, c.bottom - 2))) << c.subjectX;
    }
  }
  // A 2:1 photo fits the 1650 × 950 box by its width: 1650 × 825 at scale 1, centred.
  scene.imagePath = save(twoToned(2000, 1000), QStringLiteral("wide.png"));
  scene.subjectX = 0;
  scene.geometry.reset();
  const QImage wide = SceneRenderer::render(scene, true, true, false, 0);
  EXPECT_FALSE(isTransparent(pixelYUp(wide, 136, 540)));
  EXPECT_TRUE(isTransparent(pixelYUp(wide, 133, 540)));
  EXPECT_FALSE(isTransparent(pixelYUp(wide, 960, 127 + 2)));
  EXPECT_TRUE(isTransparent(pixelYUp(wide, 960, 127 - 2)));
}

TEST_F(SceneRendererTest, VignetteOnlyUnderAPhoto) {
  Scene scene = bareScene();
  scene.background = QStringLiteral("Black");
  scene.style->template_ = QStringLiteral("None");  // Spotlight ornaments: none near the probes
  // A white backdrop picture shows the vignette's darkening plainly.
  QImage white(16, 9, QImage::Format_ARGB32);
  white.fill(Qt::white);
  scene.backgroundImagePath = save(white, QStringLiteral("white.png"));
  scene.imagePath = save(twoToned(100, 100), QStringLiteral("photo.png"));
  scene.subjectScale = 0;  // drawn at zero size: invisible, yet a subject was drawn

  const QImage shaded = SceneRenderer::render(scene, false, true, false, 0);
  EXPECT_NEAR(pixelYUp(shaded, 100, 1079).red(), 255, 1);                    // clear along the top
  EXPECT_NEAR(pixelYUp(shaded, 100, 540).red(), 255 * (1 - 0.72 * 0.5), 3);  // half way
  EXPECT_NEAR(pixelYUp(shaded, 100, 0).red(), 255 * 0.28, 3);                // darkest along the bottom

  auto bottomRed = [&](const Scene& s, bool transparent = false, bool media = true) {
    return pixelYUp(SceneRenderer::render(s, transparent, media, false, 0), 100, 0).red();
  };
  Scene noMedia = scene;
  EXPECT_EQ(bottomRed(noMedia, false, false), 255);  // the backdrop picture is drawn, the vignette not
  Scene cutout = scene;
  cutout.useCutout = true;
  cutout.cutoutPNG = test::pngOf(twoToned(100, 100));
  EXPECT_EQ(bottomRed(cutout), 255);  // a cut-out gets no vignette
  Scene broken = cutout;
  broken.cutoutPNG = QByteArray("not a picture");
  EXPECT_EQ(bottomRed(broken), 255);  // no subject at all, no vignette, and no photo instead
  Scene noCutoutData = scene;
  noCutoutData.useCutout = true;
  EXPECT_NEAR(bottomRed(noCutoutData), 71, 3);  // the photo stands in, with its vignette
  Scene noPhoto = scene;
  noPhoto.imagePath = dir.filePath(QStringLiteral("missing.png"));
  EXPECT_EQ(bottomRed(noPhoto), 255);
}

TEST_F(SceneRendererTest, BackdropPictureFitFillAndFallBack) {
  Scene scene = bareScene();
  scene.background = QStringLiteral("Black");
  // Twice as wide, relative to its height, as the canvas.
  QImage green(3556, 1000, QImage::Format_ARGB32);
  green.fill(Qt::green);
  const QString greenPath = save(green, QStringLiteral("green.png"));
  QImage magenta(16, 9, QImage::Format_ARGB32);
  magenta.fill(Qt::magenta);
  scene.posterPNG = test::pngOf(magenta);

  auto at = [&](const Scene& s, int x, int yUp) {
    return pixelYUp(SceneRenderer::render(s, false, true, false, 0), x, yUp);
  };
  scene.backgroundImagePath = greenPath;
  scene.style->fit = QStringLiteral("Fill");
  EXPECT_EQ(at(scene, 960, 1078), QColor(Qt::green));  // full height, cropped at the sides
  EXPECT_EQ(at(scene, 2, 540), QColor(Qt::green));
  for (const char* fit : {"Fit", "fill", ""}) {
    scene.style->fit = QString::fromLatin1(fit);
    EXPECT_EQ(at(scene, 960, 1078), QColor(Qt::black)) << fit;  // full width, bands above and below
    EXPECT_EQ(at(scene, 960, 540), QColor(Qt::green)) << fit;
    EXPECT_EQ(at(scene, 2, 540), QColor(Qt::green)) << fit;
    EXPECT_EQ(at(scene, 960, 268), QColor(Qt::black))
        << fit;  // the picture is 540 high, 270 above the bottom
  }
  scene.backgroundImagePath = dir.filePath(QStringLiteral("gone.png"));
  EXPECT_EQ(at(scene, 960, 540), QColor(Qt::magenta));  // the poster stands in
  scene.posterPNG = QByteArray("garbage");
  EXPECT_EQ(at(scene, 960, 540), QColor(Qt::black));
  scene.posterPNG.reset();
  EXPECT_EQ(at(scene, 960, 540), QColor(Qt::black));
}

TEST_F(SceneRendererTest, DrawBackdropCentresWithoutClipping) {
  QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  QImage square(10, 10, QImage::Format_ARGB32);
  square.fill(Qt::white);
  {
    QPainter p(&target);
    // In canvas coordinates (y up) the rectangle sits low on the canvas, far below the 400-pixel target.
    SceneRenderer::drawBackdrop(p, square, QRectF(100, 900, 200, 100), true);
  }
  // Filling 200 × 100 with a square covers 200 × 200 centred on (200, 950): y 850…1050 up,
  // that is 30…230 down from the top, reaching past the rectangle's edges.
  EXPECT_EQ(target.pixelColor(200, 32), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(200, 228), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(200, 233).alpha(), 0);
  EXPECT_EQ(target.pixelColor(98, 130).alpha(), 0);
  QImage empty;
  QPainter p(&target);
  SceneRenderer::drawBackdrop(p, empty, QRectF(0, 0, 400, 400), false);  // nothing, and no crash
}

TEST_F(SceneRendererTest, TransparentRendersAndOverlay) {
  Scene scene;
  scene.imagePath = save(twoToned(500, 500), QStringLiteral("photo.png"));
  const QImage nothing = SceneRenderer::render(scene, true, false, false, 0);
  ASSERT_EQ(nothing.size(), QSize(1920, 1080));
  bool allClear = true;
  for (int y = 0; y < nothing.height() && allClear; ++y)
    for (int x = 0; x < nothing.width() && allClear; ++x) allClear = qAlpha(nothing.pixel(x, y)) == 0;
  EXPECT_TRUE(allClear);

  Scene withMedia = scene;
  QImage green(16, 9, QImage::Format_ARGB32);
  green.fill(Qt::green);
  withMedia.backgroundImagePath = save(green, QStringLiteral("backdrop.png"));
  withMedia.posterPNG = test::pngOf(green);
  withMedia.videoPath = QStringLiteral("/nowhere/clip.mov");
  const QImage over = SceneRenderer::overlay(withMedia, true, true, 0);
  EXPECT_EQ(pixelYUp(over, 5, 5).alpha(), 0);             // no preset colour, wash or backdrop picture
  EXPECT_EQ(pixelYUp(over, 58, 540).alpha(), 0);          // no frame
  EXPECT_EQ(pixelYUp(over, 800, 300), QColor(Qt::blue));  // the subject, unshaded
  EXPECT_EQ(over, SceneRenderer::overlay(scene, true, true, 0));
  // Moving text is drawn over layers kept between calls; an earlier frame leaves nothing behind.
  Scene floating = scene;
  floating.style = CelebrationStyle{.motion = QStringLiteral("Float")};
  const QImage early = SceneRenderer::render(floating, false, true, true, 0.3);
  EXPECT_NE(SceneRenderer::render(floating, false, true, true, 1.1), early);
  EXPECT_EQ(SceneRenderer::render(floating, false, true, true, 0.3), early);
  // Text only: no subject.
  EXPECT_EQ(pixelYUp(SceneRenderer::overlay(scene, true, false, 0), 800, 300).alpha(), 0);
}

TEST_F(SceneRendererTest, ThumbnailIsTheStillRenderScaledDown) {
  const Scene scene{.style = CelebrationStyle{.motion = QStringLiteral("Marquee")}};
  const QImage thumb = SceneRenderer::thumbnail(scene);
  EXPECT_EQ(thumb.size(), QSize(320, 180));
  EXPECT_EQ(scene.visualStyle().motion, QStringLiteral("Marquee"));
  Scene still = scene;
  still.style->motion = QStringLiteral("Still");
  EXPECT_EQ(thumb, SceneRenderer::thumbnail(still));
  Scene flash = scene;
  flash.style->motion = QStringLiteral("Flash");
  EXPECT_EQ(thumb, SceneRenderer::thumbnail(flash));
  EXPECT_EQ(qAlpha(thumb.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(thumb.pixel(319, 179)), 255);
  // Drawn at its own size, it shows what the full render shows made small.
  const QImage reference = SceneRenderer::render(still, false, true, true, 0)
                               .scaled(320, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double difference = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const QRgb a = thumb.pixel(x, y), b = reference.pixel(x, y);
      difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  EXPECT_LT(difference / (320 * 180 * 3), 4.0);
}

TEST_F(SceneRendererTest, PngRoundTrip) {
  Scene scene;
  const QImage image = SceneRenderer::render(scene, false, true, true, 0);
  const auto bytes = SceneRenderer::png(image);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->startsWith("\x89PNG"));
  const QImage back = QImage::fromData(*bytes, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(back.size(), image.size());
  EXPECT_EQ(back.pixel(960, 540), image.pixel(960, 540));
  EXPECT_EQ(back.pixel(10, 10), image.pixel(10, 10));
  EXPECT_FALSE(SceneRenderer::png(QImage()).has_value());
  EXPECT_EQ(SceneRenderer::size(), QSize(1920, 1080));
}
