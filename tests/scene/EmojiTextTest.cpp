/*
 * Draws text containing an emoji through the scene overlay, the marquee strip and the request
 * banner, and counts strongly coloured pixels to tell whether the emoji came out in colour. Text
 * and accent are set to white, so saturated pixels have to come from a colour glyph. Overlays and
 * the banner are also drawn without the emoji and must count zero, which shows that the count
 * measures the glyph and not the surroundings. The test is skipped when the colour emoji font is
 * not installed.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include "scene/CelebrationTypography.h"
#include "scene/RequestVisual.h"
#include "scene/SceneRenderer.h"

using namespace glowmark;

namespace {

const QString kParty = QStringLiteral("\U0001F389");  // 🎉

bool colourEmojiInstalled() {
  return QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"));
}

// Pixels that are clearly coloured: text is drawn white with a black shadow, so
// only a colour glyph puts saturated colour on the canvas. A missing glyph's box
// is white and gray.
int colouredPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Reading a row as QRgb relies on the image having a 32-bit pixel format.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = QColor::fromRgba(line[x]);
      // White and gray have saturation 0, so they never count. The floor on value drops near-black
      // pixels, where rounding alone fakes a strong colour: (2, 1, 1) has a saturation of about
      // 127 but a value of only 2.
      if (c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 80) ++count;
    }
  }
  return count;
}

// Blanks the three text blocks and turns flair off, so that a test fills just the block it wants
// to measure.
Scene whiteTextScene() {
  Scene scene;
  scene.textColor = QStringLiteral("#FFFFFF");
  scene.accent = QStringLiteral("#FFFFFF");
  scene.headline.clear();
  scene.name.clear();
  scene.subtitle.clear();
  scene.style = CelebrationStyle{.flair = false};
  return scene;
}

}  // namespace

TEST(EmojiText, EveryTextBlockDrawsAColourEmoji) {
  if (!colourEmojiInstalled())
    GTEST_SKIP() << "no colour emoji font is installed (scripts/setup.sh installs fonts-noto-color-emoji)";
  struct Case {
    const char* block;
    QString Scene::*field;
    QString font;
  } cases[] = {
      {"headline", &Scene::headline, QStringLiteral("Elegant")},
      {"subtitle", &Scene::subtitle, QStringLiteral("Elegant")},
      {"message in Georgia", &Scene::name, QStringLiteral("Elegant")},
      {"message in Bold", &Scene::name, QStringLiteral("Bold")},
      {"message in Rounded", &Scene::name, QStringLiteral("Rounded")},
      {"message in Condensed", &Scene::name, QStringLiteral("Condensed")},
      {"message in Menlo", &Scene::name, QStringLiteral("Menlo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Scene scene = whiteTextScene();
    scene.font = c.font;
    scene.*c.field = QStringLiteral("Happy Birthday Maya ") + kParty;
    EXPECT_GT(colouredPixels(SceneRenderer::overlay(scene, true, false, 0)), 100);
    // The same block without the emoji is the control: one coloured pixel here would make the
    // count above meaningless.
    scene.*c.field = QStringLiteral("Happy Birthday Maya");
    EXPECT_EQ(colouredPixels(SceneRenderer::overlay(scene, true, false, 0)), 0) << "white text alone";
  }

  // The largest text size, and the marquee's strip.
  Scene large = whiteTextScene();
  large.textScale = 1.6;
  large.name = QStringLiteral("Maya ") + kParty;
  EXPECT_GT(colouredPixels(SceneRenderer::overlay(large, true, false, 0)), 1000);
  EXPECT_GT(colouredPixels(CelebrationTypography::marqueeStrip(large)), 100);

  // The guest-request banner: its heading, message and byline.
  const RequestDisplaySettings white{.accent = QStringLiteral("#FFFFFF"),
                                     .textColor = QStringLiteral("#FFFFFF")};
  const auto plain = RequestVisual::make(QStringLiteral("Request"), QStringLiteral("Song"),
                                         QStringLiteral("Table 4"), white);
  // Control for the banner cases below, which use the same white settings and add the emoji to one
  // label at a time.
  EXPECT_EQ(colouredPixels(plain->image(plain->started())), 0) << "the banner without an emoji";
  for (const auto& [heading, message, byline] :
       {std::tuple{kParty, QStringLiteral("Song"), QStringLiteral("Table 4")},
        std::tuple{QStringLiteral("Request"), QStringLiteral("Dancing Queen ") + kParty,
                   QStringLiteral("Table 4")},
        std::tuple{QStringLiteral("Request"), QStringLiteral("Song"), QStringLiteral("Table 4 ") + kParty}}) {
    SCOPED_TRACE(QString(heading + " / " + message + " / " + byline).toStdString());
    const auto banner = RequestVisual::make(heading, message, byline, white);
    EXPECT_GT(colouredPixels(banner->image(banner->started())), 50);
  }
}
