#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>
#include <vector>

#include "scene/Canvas.h"
#include "scene/CelebrationTypography.h"
#include "scene/SceneFonts.h"
#include "scene/SceneRenderer.h"

using namespace glowmark;
namespace typo = glowmark::CelebrationTypography;

namespace {

// The box of the pixels drawn (y up, whole pixels), or none.
std::optional<QRect> inkOf(const QImage& image, int alphaAtLeast = 1) {
  int left = image.width(), right = -1, low = image.height(), high = -1;
  for (int row = 0; row < image.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) < alphaAtLeast) continue;
      const int yUp = image.height() - 1 - row;
      left = std::min(left, x), right = std::max(right, x);
      low = std::min(low, yUp), high = std::max(high, yUp);
    }
  }
  if (right < 0) return std::nullopt;
  return QRect(left, low, right - left + 1, high - low + 1);
}

// One block drawn alone where the placement puts it, without its shadow.
std::optional<QRect> drawnBox(const typo::TextBlock& block, const QTransform& placement) {
  QImage image = scenefonts::newBitmap(1920, 1080);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  painter.setWorldTransform(placement);
  scenetext::TextAttributes attributes = block.attributes;
  attributes.shadow = false;
  attributes.color = Qt::white;
  scenetext::draw(painter, block.text, attributes, canvas::toQt(block.rect));
  painter.end();
  return inkOf(image);
}

// A y-up box of the block where the placement puts it on the picture.
QRectF placedBox(const QRectF& box, const OverlayGeometry& g) {
  return canvas::toQt(typo::placementTransform(g).mapRect(canvas::toQt(box)));
}

// Pixels of text (not its faint shadow) outside the safe area.
int pixelsOutside(const typo::SafeArea& safe, const QImage& image) {
  int outside = 0;
  for (int row = 0; row < image.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(line[x]) >= 200 &&
          !safe.contains(QRectF(x, image.height() - 1 - row, 1, 1).adjusted(0.4, 0.4, -0.4, -0.4)))
        ++outside;
  }
  return outside;
}

bool inside(const typo::SafeArea& safe, const QRect& pixels) {
  // A pixel box reaches half a pixel past the ink on each side.
  return safe.contains(QRectF(pixels).adjusted(1, 1, -1, -1));
}

}  // namespace

// Every text block (headline, message and subtitle, each line) inside the
// picture's safe area and clear of the others, at every text position and size,
// for names of one to three lines, measured on the drawn pixels; where that
// cannot be, the overflow notice refuses the scene.
TEST(TextPlacement, EveryBlockStaysInsideTheSafeAreaAndClearOfTheOthers) {
  const QString names[] = {QStringLiteral("Saved Design P1"), QStringLiteral("Ángel & Joy\nGregory"),
                           QStringLiteral("Happy Birthday\nMaya Quigley\nand Yusuf")};
  const double sizes[] = {0.45, 1.0, 1.6};
  const QString templates[] = {QStringLiteral("Spotlight"), QStringLiteral("Neon")};
  int shown = 0;
  for (const QString& templateName : templates) {
    for (const QString& preset : OverlayGeometry::presets()) {
      for (const double size : sizes) {
        for (const QString& name : names) {
          const int lines = int(name.count(QLatin1Char('\n'))) + 1;
          SCOPED_TRACE(QStringLiteral("%1, %2, size %3, %4 line(s)")
                           .arg(templateName, preset)
                           .arg(size)
                           .arg(lines)
                           .toStdString());
          Scene scene;
          scene.name = name;
          scene.textScale = size;
          scene.style = CelebrationStyle{.template_ = templateName};
          scene.positionText(preset);
          if (typo::overflowNotice(scene)) {
            // Only at the largest size: three lines, or two inside the Neon frame.
            EXPECT_EQ(size, 1.6);
            EXPECT_TRUE(lines == 3 || (lines == 2 && templateName == QStringLiteral("Neon")));
            continue;
          }
          ++shown;
          const typo::TextPlacement placed = typo::textPlacement(scene);
          const typo::SafeArea safe = typo::safeArea(scene);
          const QTransform transform = typo::placementTransform(placed.geometry);

          std::vector<std::pair<const char*, QRect>> boxes;
          for (const auto& [what, block] :
               {std::pair{"headline", &placed.headline}, std::pair{"message", &placed.message},
                std::pair{"subtitle", &placed.subtitle}}) {
            ASSERT_TRUE(block->has_value()) << what;
            const std::optional<QRect> box = drawnBox(**block, transform);
            ASSERT_TRUE(box) << what;
            EXPECT_TRUE(inside(safe, *box)) << what << " at " << box->x() << "," << box->y() << " "
                                            << box->width() << "×" << box->height();
            boxes.push_back({what, *box});
          }
          ASSERT_TRUE(placed.flourish);
          const QRectF flourish = placedBox(*placed.flourish, placed.geometry);
          EXPECT_TRUE(safe.contains(flourish)) << "flourish";
          boxes.push_back({"flourish", flourish.toAlignedRect()});
          for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
              EXPECT_FALSE(boxes[i].second.intersects(boxes[j].second))
                  << boxes[i].first << " touches " << boxes[j].first;

          // The whole picture as the renderer draws it: no text pixel outside the safe area.
          EXPECT_EQ(pixelsOutside(safe, SceneRenderer::overlay(scene, true, false, 0)), 0);
        }
      }
    }
  }
  EXPECT_EQ(shown, 2 * 9 * 3 * 3 - 9 - 18);
}

TEST(TextPlacement, ABlockThatCannotFitGetsTheOverflowNotice) {
  // Twenty accents stacked on one letter, and as many marks below the next line:
  // the message itself fits the fitting, but its ink reaches past the picture.
  Scene scene;
  scene.name =
      QStringLiteral("A") + QString(20, QChar(0x0301)) + QStringLiteral("\ng") + QString(20, QChar(0x0323));
  scene.textScale = 1.6;
  const typo::TextPlacement placed = typo::textPlacement(scene);
  EXPECT_FALSE(placed.layout.overflow);
  EXPECT_FALSE(placed.fits);
  EXPECT_EQ(typo::overflowNotice(scene),
            QStringLiteral("This message is too long for large text. Shorten it, reduce Type size, or choose "
                           "Marquee to show the full message."));
  scene.style = CelebrationStyle{.motion = QStringLiteral("Marquee")};
  EXPECT_EQ(typo::overflowNotice(scene), std::nullopt);
}

TEST(TextPlacement, TheSubtitleIsPlacedFromTheMessageFontsRealDescent) {
  // With or without descenders in the message, the subtitle starts below the
  // lowest the message's font can reach, and below its ink.
  for (const QString& name : {QStringLiteral("SAVED DESIGN"), QStringLiteral("Saved Design P1")}) {
    Scene scene;
    scene.name = name;
    const typo::TextPlacement placed = typo::textPlacement(scene);
    ASSERT_TRUE(placed.message && placed.subtitle);
    const auto message = scenetext::drawnLines(placed.message->text, placed.message->attributes,
                                               canvas::toQt(placed.message->rect));
    const auto subtitle = scenetext::drawnLines(placed.subtitle->text, placed.subtitle->attributes,
                                                canvas::toQt(placed.subtitle->rect));
    ASSERT_EQ(message.size(), 1u);
    ASSERT_EQ(subtitle.size(), 1u);
    // y down: the subtitle's ink begins under the message's descent line.
    EXPECT_GT(subtitle[0].ink.top(), message[0].baseline + message[0].descent) << name.toStdString();
    EXPECT_GT(subtitle[0].ink.top(), message[0].ink.bottom()) << name.toStdString();
  }
}
