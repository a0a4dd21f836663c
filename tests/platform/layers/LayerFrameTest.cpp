#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <functional>

#include "platform/layers/Layer.h"
#include "platform/layers/PictureScaling.h"

using namespace glowmark::platform;

namespace {

// A full-canvas picture, clear but for a half-transparent band: a text or cut-out picture.
QImage band(QColor colour, QRect where = QRect(300, 400, 1200, 200)) {
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter(&image).fillRect(where, colour);
  return image;
}

QImage opaque(QColor colour) {
  QImage image(1920, 1080, QImage::Format_RGB32);
  image.fill(colour);
  QPainter(&image).fillRect(100, 100, 400, 300, colour.darker());
  return image;
}

std::shared_ptr<Layer> fullFrame(const QImage& contents, double z) {
  auto layer = Layer::create();
  layer->setFrame(QRectF(0, 0, 1920, 1080));
  layer->setContents(contents);
  layer->setZPosition(z);
  return layer;
}

// The programme's usual stack under a black root: an opaque backdrop, a subject and a
// floating text.
struct Stage {
  std::shared_ptr<Layer> root = Layer::create();
  std::shared_ptr<Layer> backdrop = fullFrame(opaque(QColor(30, 60, 120)), 0);
  std::shared_ptr<Layer> subject = fullFrame(band(QColor(200, 100, 0, 200), QRect(1300, 100, 400, 700)), 2);
  std::shared_ptr<Layer> text = fullFrame(band(QColor(250, 250, 250, 230)), 3);

  Stage() {
    root->setFrame(QRectF(0, 0, 1920, 1080));
    root->setBackgroundColor(Qt::black);
    for (const auto& layer : {backdrop, subject, text}) root->addSublayer(layer);
    text->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationY,
                                      .fromValue = -12,
                                      .toValue = 12,
                                      .beginTime = 0,
                                      .duration = 1.8,
                                      .repeatCount = kRepeatForever,
                                      .autoreverses = true,
                                      .timingFunction = MediaTimingFunction::easeInEaseOut()},
                       "float");
  }
};

QImage painted(const LayerFrame& frame, QImage onto, const QRegion& area) {
  QPainter painter(&onto);
  frame.paint(painter, area);
  return onto;
}

QImage blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(255, 0, 255));  // what an unpainted pixel would show
  return image;
}

QTransform toDevice(QSize size) {
  return QTransform::fromScale(size.width() / 1920.0, size.height() / 1080.0);
}

struct Change {
  const char* name;
  double before, after;  // the times of the two drawings
  std::function<void(Stage&)> apply;
  double mostDamaged;  // the largest share of the device the damage may cover
};

// Painting a drawing only where it differs from the one before, over the one before,
// gives exactly the pixels of painting it whole: the damage misses nothing.
TEST(LayerFrame, RepaintingTheDamageOverTheLastDrawingGivesTheWholeDrawing) {
  const std::vector<Change> changes = {
      {"nothing changes", 5, 5, [](Stage&) {}, 0},
      {"text floats on", 0.2, 0.9, [](Stage&) {}, 0.25},
      {"subject replaced", 1, 1, [](Stage& s) { s.subject->setContents(band(Qt::green, QRect(0, 0, 50, 50))); },
       0.35},
      {"text hidden", 1, 1, [](Stage& s) { s.text->setHidden(true); }, 0.25},
      {"subject fades", 1, 1, [](Stage& s) { s.subject->setOpacity(0.5); }, 0.2},
      {"banner added",
       1, 1,
       [](Stage& s) {
         auto banner = Layer::create();
         banner->setFrame(QRectF(100, 50, 600, 120));
         banner->setBackgroundColor(QColor(255, 200, 0));
         banner->setZPosition(5);
         s.root->addSublayer(banner);
       },
       0.1},
      {"backdrop moved and mirrored", 1, 1,
       [](Stage& s) { s.backdrop->setTransform({.translationX = 33, .scaleX = -0.8, .scaleY = 0.8}); }, 1},
      {"marquee runs",
       1, 1.05,
       [](Stage& s) {
         auto replicator = ReplicatorLayer::create();
         replicator->setFrame(QRectF(0, 0, 1920, 1080));
         replicator->setMasksToBounds(true);
         replicator->setInstanceCount(3);
         replicator->setInstanceTransform(LayerTransform::translation(1000, 0));
         auto strip = Layer::create();
         strip->setFrame(QRectF(0, 700, 820, 90));
         strip->setContents(band(Qt::cyan, QRect(10, 10, 800, 70)).copy(0, 0, 820, 90));
         strip->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                            .fromValue = 0,
                                            .toValue = -1000,
                                            .beginTime = 0,
                                            .duration = 8,
                                            .repeatCount = kRepeatForever},
                             "marquee");
         replicator->addSublayer(strip);
         s.text->addSublayer(replicator);
       },
       1},
  };
  for (const QSize size : {QSize(1920, 1080), QSize(480, 270), QSize(1000, 1000)}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + " at " + std::to_string(size.width()));
      Stage stage;
      if (std::string(change.name) == "marquee runs") change.apply(stage);  // moves between the drawings
      // A view draws every frame: what moves has its scaled copies from the frame before.
      captureLayerTree(*stage.root, change.before - 1.0 / 60, size, kCanvasSize, toDevice(size));
      const LayerFrame before = captureLayerTree(*stage.root, change.before, size, kCanvasSize, toDevice(size));
      const QImage shown = painted(before, blank(size), QRegion(QRect(QPoint(), size)));
      if (std::string(change.name) != "marquee runs") change.apply(stage);
      const LayerFrame after = captureLayerTree(*stage.root, change.after, size, kCanvasSize, toDevice(size));
      const QRegion damage = LayerFrame::damage(before, after);
      const QImage whole = painted(after, blank(size), QRegion(QRect(QPoint(), size)));
      EXPECT_EQ(painted(after, shown, damage), whole);
      qint64 damaged = 0;
      for (const QRect& r : damage) damaged += qint64(r.width()) * r.height();
      EXPECT_LE(damaged, change.mostDamaged * size.width() * size.height() + 1);
      if (std::string(change.name) != "nothing changes") {
        EXPECT_GT(damaged, 0);
      }
    }
  }
}

// Every pixel under an opaque picture is written once: the black beneath it is not filled
// first; in a letterboxed view only the bars are.
TEST(LayerFrame, AnOpaqueBackdropIsNotClearedFirst) {
  Stage stage;
  stage.text->setHidden(true);
  stage.subject->setHidden(true);
  const QSize full(1920, 1080);
  const LayerFrame frame = captureLayerTree(*stage.root, 0, full);
  EXPECT_EQ(frame.paintedPixels(QRect(QPoint(), full)), qint64(1920) * 1080);

  // A 1000×1000 view letterboxes the programme: 1000×563 of picture, black above and below.
  auto view = Layer::create();
  view->setFrame(QRectF(0, 0, 1000, 1000));
  view->setBackgroundColor(Qt::black);
  auto stageLayer = Layer::create();
  stageLayer->setBounds(QRectF(0, 0, 1920, 1080));
  stageLayer->setPosition(QPointF(500, 500));
  stageLayer->setTransform(LayerTransform::scale(1000.0 / 1920));
  stageLayer->addSublayer(stage.root);
  view->addSublayer(stageLayer);
  const LayerFrame boxed = captureLayerTree(*view, 0, QSize(1000, 1000), QSizeF(1000, 1000));
  EXPECT_EQ(boxed.paintedPixels(QRect(0, 0, 1000, 1000)), qint64(1000) * 1000);
}

// Movie pictures are scaled without Qt's thread pool: averaged when made much smaller,
// mirrored, and within two levels of the exact colour.
TEST(PictureScaling, AveragesMirrorsAndKeepsColours) {
  QImage stripes(1280, 720, QImage::Format_RGB32);
  for (int x = 0; x < stripes.width(); ++x)
    QPainter(&stripes).fillRect(x, 0, 1, stripes.height(), x % 2 ? Qt::white : Qt::black);
  QImage small(384, 216, QImage::Format_RGB32);
  ASSERT_TRUE(scalePicture(stripes, small));
  for (int x = 0; x < small.width(); x += 7) EXPECT_NEAR(qGray(small.pixel(x, 100)), 128, 40) << x;

  QImage halves(1280, 720, QImage::Format_ARGB32_Premultiplied);
  halves.fill(QColor(255, 0, 0));
  QPainter(&halves).fillRect(640, 0, 640, 720, QColor(0, 0, 255));
  QImage large(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  ASSERT_TRUE(scalePicture(halves, large, true, false));
  const QColor left = large.pixelColor(100, 500), right = large.pixelColor(1800, 500);
  EXPECT_GE(left.blue(), 253);
  EXPECT_EQ(left.red(), 0);
  EXPECT_GE(right.red(), 253);
  EXPECT_GE(right.alpha(), 253);

  QImage other(64, 36, QImage::Format_ARGB32);
  EXPECT_FALSE(scalePicture(halves, other)) << "formats differ";
  EXPECT_FALSE(isScalableFormat(QImage::Format_ARGB32));
}

}  // namespace
