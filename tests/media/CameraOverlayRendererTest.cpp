#include <gtest/gtest.h>

#include <QImage>
#include <limits>
#include <vector>

#include "media/CameraOverlayRenderer.h"
#include "support/TestSupport.h"

namespace glowmark {
namespace {

TEST(WorkspaceRecording, TheCameraLayerIsFramedFittedAndMirroredOnItsRectangle) {
  // A 4:3 picture, left half red and right half blue, in the default layout.
  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (int y = 0; y < 480; ++y)
    for (int x = 320; x < 640; ++x) picture.setPixelColor(x, y, Qt::blue);
  struct Case {
    bool mirrored, fill, border;
    QColor edge;   // just inside the outer rectangle
    QColor left;   // left of the centre line
    QColor sides;  // where the fitted picture leaves a bar
  } cases[] = {
      {false, false, true, Qt::white, Qt::red, Qt::black},
      {true, false, true, Qt::white, Qt::blue, Qt::black},
      {false, true, false, Qt::red, Qt::red, Qt::red},
      {false, false, false, Qt::black, Qt::red, Qt::black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mirrored " << c.mirrored << " fill " << c.fill << " border "
                                    << c.border);
    const CameraOverlaySettings settings{.mirrored = c.mirrored, .fill = c.fill, .border = c.border};
    const auto layer = CameraOverlayRenderer::image(picture, settings);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->rect, settings.rect());
    const QImage& image = layer->image;
    const int midY = image.height() / 2;
    EXPECT_TRUE(test::nearColor(image.pixelColor(1, midY), c.edge, 8));
    EXPECT_TRUE(test::nearColor(image.pixelColor(image.width() / 2 - 20, midY), c.left, 8));
    EXPECT_TRUE(test::nearColor(image.pixelColor(20, midY), c.sides, 8));
  }
  EXPECT_FALSE(CameraOverlayRenderer::image(QImage(), CameraOverlaySettings{}));
}

TEST(CameraOverlayRenderer, TheLayoutDecidesRectangleFrameAndBars) {
  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(Qt::green);
  const struct Case {
    const char* name;
    CameraOverlaySettings settings;
    QRectF rect;
    // Probes in canvas units from the outer rectangle's top left, and what they show.
    std::vector<std::pair<QPointF, QColor>> probes;
  } cases[] = {
      // Fit by height: a picture about 363.73 wide, with bars of about 63.73 inside the frame.
      {"default corner",
       {},
       QRectF((1920 - 499.2) * 0.95, (1080 - 280.8) * 0.075, 499.2, 280.8),
       {{{2, 140}, Qt::white},
        {{60, 140}, Qt::black},
        {{75, 140}, Qt::green},
        {{425, 140}, Qt::green},
        {{440, 140}, Qt::black},
        {{497, 140}, Qt::white}}},
      // Fill: the picture covers the whole inner area, cut at top and bottom.
      {"fill", {.fill = true}, {}, {{{8, 8}, Qt::green}, {{490, 272}, Qt::green}, {{2, 2}, Qt::white}}},
      {"full frame",
       {.fullFrame = true},
       QRectF(0, 0, 1920, 1080),
       {{{2, 540}, Qt::white}, {{100, 540}, Qt::black}, {{960, 540}, Qt::green}, {{960, 1077}, Qt::white}}},
      {"no border", {.border = false}, {}, {{{1, 140}, Qt::black}, {{1, 1}, Qt::black}}},
      {"a size that is not a number",
       {.size = std::numeric_limits<double>::quiet_NaN()},
       QRectF((1920 - 499.2) * 0.95, (1080 - 280.8) * 0.075, 499.2, 280.8),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layer = CameraOverlayRenderer::image(picture, c.settings);
    ASSERT_TRUE(layer);
    if (!c.rect.isNull()) {
      EXPECT_NEAR(layer->rect.x(), c.rect.x(), 0.01);
      EXPECT_NEAR(layer->rect.y(), c.rect.y(), 0.01);
      EXPECT_NEAR(layer->rect.width(), c.rect.width(), 0.01);
      EXPECT_NEAR(layer->rect.height(), c.rect.height(), 0.01);
    }
    const double scale = layer->image.width() / layer->rect.width();
    for (const auto& [at, colour] : c.probes) {
      const QColor seen = layer->image.pixelColor(int(at.x() * scale), int(at.y() * scale));
      EXPECT_TRUE(test::nearColor(seen, colour, 8))
          << at.x() << "," << at.y() << " " << seen.name().toStdString();
    }
  }
}

}  // namespace
}  // namespace glowmark
