#include <gtest/gtest.h>

#include <QImage>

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

}  // namespace
}  // namespace glowmark
