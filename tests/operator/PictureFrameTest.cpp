#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>

#include "operator/PictureFrame.h"
#include "output/OutputView.h"
#include "scene/Scene.h"

namespace glowmark {
namespace {

class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The rounded corners and the outline are drawn once; a picture that moves inside the
// frame never repaints them, and they still mask the picture's corners.
TEST(PictureFrame, AMovingPictureNeverRepaintsTheCorners) {
  PictureFrame frame(5, QColor(255, 255, 255, 26));
  frame.resize(480, 270);
  auto* canvas = new OutputView;
  frame.setPicture(canvas);
  Scene scene;
  CelebrationStyle style = scene.visualStyle();
  style.motion = QStringLiteral("Pulse");  // changes the text's size every frame
  scene.setVisualStyle(style);
  canvas->commit(scene);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  QWidget* corners = nullptr;
  for (QWidget* child : frame.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != canvas) corners = child;
  ASSERT_NE(corners, nullptr);
  QTest::qWait(100);

  PaintCounter counted, cornersCounted;
  canvas->installEventFilter(&counted);
  corners->installEventFilter(&cornersCounted);
  QTest::qWait(400);
  EXPECT_GT(counted.paints, 3) << "the picture moved";
  EXPECT_EQ(cornersCounted.paints, 0);
  EXPECT_FALSE(corners->mask().contains(frame.pictureRect().center()));
  EXPECT_TRUE(corners->mask().contains(frame.pictureRect().topLeft()));

  // What the frame shows: the window's colour in the corner, the picture inside.
  const QImage shown = frame.grab().toImage();
  const QColor window = frame.palette().color(QPalette::Window);
  const QColor corner = shown.pixelColor(frame.pictureRect().topLeft());
  EXPECT_LE(std::abs(corner.red() - window.red()) + std::abs(corner.green() - window.green()), 16);
}

}  // namespace
}  // namespace glowmark
