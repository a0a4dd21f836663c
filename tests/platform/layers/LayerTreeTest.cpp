/*
 * Builds small layer trees, draws them at chosen times into an image and probes single pixels,
 * with canvas heights counted from the bottom. The helpers fix a 1920 × 1080 canvas, so a layer
 * placed directly under the root has canvas coordinates. Animation tests either read
 * `presentationValue` or look for the left edge of a red bar, which turns a translation into a
 * number that can be compared. The times are passed in rather than taken from a clock, apart from
 * the test of animations that have no begin time. The last test draws on a second thread while the
 * main thread changes the tree inside transactions.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/layers/Layer.h"
#include "support/ReferenceCurves.h"
#include "support/TestSupport.h"

using namespace glowmark::platform;
using glowmark::test::bezierY;
using glowmark::test::nearColor;
using glowmark::test::pixelYUp;

namespace {

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kClear(0, 0, 0, 0);

// Layers are laid out for 1920 × 1080 whatever the image size; the painter's scale does the
// fitting. At 480 × 270 it is 0.25, so a probe at canvas x 1000 moves to image x 250.
QImage draw(const Layer& root, double time, QSize size = {1920, 1080}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the probes for `kClear` rely on a transparent start.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(size.width() / 1920.0, size.height() / 1080.0);
  renderLayerTree(root, painter, time);
  return image;
}

// The frame starts at the origin and covers the canvas, so sublayer frames can be read as canvas
// coordinates.
std::shared_ptr<Layer> canvasRoot() {
  auto root = Layer::create();
  root->setFrame(QRectF(0, 0, 1920, 1080));
  return root;
}

std::shared_ptr<Layer> solid(const QRectF& frame, const QColor& colour) {
  auto layer = Layer::create();
  layer->setFrame(frame);
  layer->setBackgroundColor(colour);
  return layer;
}

// A picture whose upper half is red and lower half blue, so that an upside-down
// or stretched draw shows.
QImage twoBands(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.fillRect(0, 0, w, h / 2, kRed);
  // The lower band takes the rest of the height, so an odd height leaves no unpainted row: 5 rows
  // split into 2 red and 3 blue.
  p.fillRect(0, h / 2, w, h - h / 2, kBlue);
  return image;
}

// The left edge of the first run of `colour` on the canvas row `yUp`, or −1.
int leftEdge(const QImage& image, int yUp, const QColor& colour) {
  // Works in the pixels of the given image, so canvas positions can be compared directly only when
  // it was drawn at full size. The tolerance of 8 leaves out half-blended edge pixels.
  for (int x = 0; x < image.width(); ++x)
    if (nearColor(pixelYUp(image, x, yUp), colour, 8)) return x;
  return -1;
}

// A 4-point red bar at x 100 that animations move.
std::shared_ptr<Layer> bar(const std::shared_ptr<Layer>& root) {
  // The bar covers heights 500 to 580, so the row 540 that the tests scan runs through its middle.
  // With no translation its left edge is found at 100.
  auto layer = solid(QRectF(100, 500, 4, 80), kRed);
  root->addSublayer(layer);
  return layer;
}

}  // namespace

TEST(LayerTree, PlacesFramesYUpAndDrawsPicturesUpright) {
  auto root = canvasRoot();
  root->addSublayer(solid(QRectF(100, 50, 200, 100), kGreen));
  auto cornered = solid(QRectF(0, 0, 100, 100), kBlue);
  cornered->setAnchorPoint(QPointF(0, 0));
  // With the anchor in the corner, the position is the frame's origin; with a centred anchor the
  // same position would put the frame at (1450, 850).
  cornered->setPosition(QPointF(1500, 900));  // the anchor (lower left) lands on the position
  root->addSublayer(cornered);
  auto picture = Layer::create();
  // The 50 × 50 picture is stretched to 200 × 200, so red fills heights 700 to 800 and blue 600 to
  // 700.
  picture->setFrame(QRectF(600, 600, 200, 200));
  picture->setContents(twoBands(50, 50));
  root->addSublayer(picture);

  const QImage image = draw(*root, 0);
  EXPECT_TRUE(nearColor(pixelYUp(image, 150, 60), kGreen));   // near the canvas bottom
  EXPECT_TRUE(nearColor(pixelYUp(image, 150, 160), kClear));  // above its top edge (150)
  EXPECT_TRUE(nearColor(pixelYUp(image, 1550, 950), kBlue));
  EXPECT_TRUE(nearColor(pixelYUp(image, 1450, 950), kClear));
  EXPECT_TRUE(nearColor(pixelYUp(image, 700, 790), kRed));  // the picture's top row stays on top
  EXPECT_TRUE(nearColor(pixelYUp(image, 700, 610), kBlue));
  EXPECT_EQ(cornered->frame(), QRectF(1500, 900, 100, 100));
}

TEST(LayerTree, TransformScalesAboutTheAnchorAndMirrors) {
  auto root = canvasRoot();
  auto picture = Layer::create();
  picture->setFrame(QRectF(800, 400, 200, 200));  // centre (900, 500)
  QImage halves(2, 1, QImage::Format_ARGB32_Premultiplied);
  halves.setPixelColor(0, 0, kRed);
  halves.setPixelColor(1, 0, kBlue);
  picture->setContents(halves);
  // The size doubles about the centre (900, 500) and the result then moves by 50, giving x 750 to
  // 1150 and y 300 to 700. The translation itself is not scaled: multiplied by −2 it would put the
  // centre at 800 instead of 950.
  picture->setTransform({.translationX = 50, .scaleX = -2, .scaleY = 2});
  root->addSublayer(picture);
  EXPECT_EQ(picture->frame(), QRectF(750, 300, 400, 400));

  const QImage image = draw(*root, 0);
  EXPECT_TRUE(nearColor(pixelYUp(image, 800, 500), kBlue));  // mirrored: blue now on the left
  EXPECT_TRUE(nearColor(pixelYUp(image, 1100, 500), kRed));
  // This probe and the next lie 10 outside the left and top edges, so they catch a scale or shift
  // that is too large.
  EXPECT_TRUE(nearColor(pixelYUp(image, 740, 500), kClear));
  EXPECT_TRUE(nearColor(pixelYUp(image, 1000, 710), kClear));
}

TEST(LayerTree, ZOrderOpacityAndHidden) {
  auto root = canvasRoot();
  auto front = solid(QRectF(0, 0, 400, 400), kRed);
  // The z position outranks the order of adding; that order decides only between siblings of equal
  // z.
  front->setZPosition(1);
  root->addSublayer(front);                                    // added first, drawn last
  root->addSublayer(solid(QRectF(200, 0, 400, 400), kBlue));   // z 0
  root->addSublayer(solid(QRectF(500, 0, 400, 400), kGreen));  // z 0, after blue: on top of it

  auto dim = solid(QRectF(1000, 0, 400, 400), Qt::white);
  dim->setOpacity(0.5);
  auto dimmer = solid(QRectF(0, 0, 100, 100), Qt::white);
  dimmer->setOpacity(0.5);
  dim->addSublayer(dimmer);  // opacity multiplies down the tree
  root->addSublayer(dim);

  auto hidden = solid(QRectF(1500, 0, 300, 300), kRed);
  hidden->addSublayer(solid(QRectF(0, 0, 50, 50), kBlue));
  // Hiding covers the sublayers too, which is why the blue child is probed as well.
  hidden->setHidden(true);
  root->addSublayer(hidden);

  const QImage image = draw(*root, 0);
  // x 300 lies where red and blue overlap, 550 where blue and green overlap, and 450 in blue
  // alone.
  EXPECT_TRUE(nearColor(pixelYUp(image, 300, 100), kRed));
  EXPECT_TRUE(nearColor(pixelYUp(image, 550, 100), kGreen));
  EXPECT_TRUE(nearColor(pixelYUp(image, 450, 100), kBlue));
  EXPECT_NEAR(pixelYUp(image, 1300, 300).alpha(), 128, 2);
  // The two whites are blended one after the other, so the alpha comes to about 160 of 255. Adding
  // the opacities without blending would give 192.
  EXPECT_NEAR(pixelYUp(image, 1050, 50).alpha(), 128 + 64 - 32, 3);  // 0.5 + 0.25 × (1 − 0.5)
  EXPECT_TRUE(nearColor(pixelYUp(image, 1510, 10), kClear));
  EXPECT_TRUE(nearColor(pixelYUp(image, 1600, 100), kClear));
}

TEST(LayerTree, MasksToBoundsClipsContentsAndSublayersAtEveryDepth) {
  auto root = canvasRoot();
  auto clip = Layer::create();
  // The window covers x 100 to 400 and y 100 to 300 on the canvas.
  clip->setFrame(QRectF(100, 100, 300, 200));
  clip->setMasksToBounds(true);
  auto wide = solid(QRectF(-100, 50, 600, 100), kRed);  // sticks out on both sides
  auto inner = Layer::create();
  // On the canvas this second window reaches from x 350 to 450, past the outer one, so the blue
  // strip may show only from 350 to 400, where both windows agree.
  inner->setFrame(QRectF(250, 0, 100, 100));
  inner->setMasksToBounds(true);
  inner->addSublayer(solid(QRectF(0, 0, 500, 20), kBlue));  // cut by both clips
  clip->addSublayer(wide);
  clip->addSublayer(inner);
  root->addSublayer(clip);
  auto loose = solid(QRectF(1000, 100, 100, 100), Qt::transparent);
  loose->addSublayer(solid(QRectF(-50, 0, 200, 50), kGreen));  // not clipped
  root->addSublayer(loose);

  const QImage image = draw(*root, 0);
  EXPECT_TRUE(nearColor(pixelYUp(image, 110, 200), kRed));
  EXPECT_TRUE(nearColor(pixelYUp(image, 90, 200), kClear));
  EXPECT_TRUE(nearColor(pixelYUp(image, 399, 200), kRed));
  EXPECT_TRUE(nearColor(pixelYUp(image, 401, 200), kClear));
  EXPECT_TRUE(nearColor(pixelYUp(image, 360, 110), kBlue));
  // x 405 is inside the inner window but outside the outer one: a nested clip must narrow the
  // outer clip, not replace it.
  EXPECT_TRUE(nearColor(pixelYUp(image, 405, 110), kClear));
  // The green strip runs from 950 to 1150 while its superlayer covers 1000 to 1100, so this probe
  // and the next lie in the parts that stick out on either side.
  EXPECT_TRUE(nearColor(pixelYUp(image, 960, 120), kGreen));
  EXPECT_TRUE(nearColor(pixelYUp(image, 1140, 120), kGreen));
}

TEST(LayerTree, ContentsGravity) {
  struct Case {
    ContentsGravity gravity;
    bool masks;
    // x 150 is the middle of the layer, so only the height decides which band, or gap, is hit.
    int yUp;  // probed at x 150 in a 100×100 layer at (100, 100)
    QColor expected;
  };
  // A 200×100 picture (red above blue) in a square: fitted it leaves bands of 25
  // above and below; filled it covers the square and overflows left and right.
  const Case cases[] = {
      {ContentsGravity::Resize, false, 105, kBlue},
      {ContentsGravity::Resize, false, 195, kRed},
      {ContentsGravity::ResizeAspect, false, 110, kClear},
      {ContentsGravity::ResizeAspect, false, 130, kBlue},
      {ContentsGravity::ResizeAspect, false, 170, kRed},
      {ContentsGravity::ResizeAspect, false, 190, kClear},
      {ContentsGravity::ResizeAspectFill, false, 105, kBlue},
      {ContentsGravity::ResizeAspectFill, false, 195, kRed},
  };
  // Fitted, the picture shrinks to 100 × 50 and covers heights 125 to 175, with red from 150 up.
  // Resized or filled, it covers the whole height from 100 to 200.
  for (const Case& c : cases) {
    auto root = canvasRoot();
    auto layer = Layer::create();
    layer->setFrame(QRectF(100, 100, 100, 100));
    layer->setContents(twoBands(200, 100));
    layer->setContentsGravity(c.gravity);
    layer->setMasksToBounds(c.masks);
    root->addSublayer(layer);
    EXPECT_TRUE(nearColor(pixelYUp(draw(*root, 0), 150, c.yUp), c.expected))
        << int(c.gravity) << " at " << c.yUp;
  }
  // Filling overflows the bounds sideways unless the layer clips.
  for (bool masks : {false, true}) {
    auto root = canvasRoot();
    auto layer = Layer::create();
    layer->setFrame(QRectF(100, 100, 100, 100));
    layer->setContents(twoBands(200, 100));
    layer->setContentsGravity(ContentsGravity::ResizeAspectFill);
    layer->setMasksToBounds(masks);
    root->addSublayer(layer);
    // The filled picture keeps its 200 × 100 size and spans x 50 to 250, so x 60 is outside the
    // layer but still on the picture, and height 180 is in its red half.
    EXPECT_TRUE(nearColor(pixelYUp(draw(*root, 0), 60, 180), masks ? kClear : kRed)) << masks;
  }
}

TEST(LayerTree, DrawsIntoASmallerPictureWithTheSameYUpPlacement) {
  auto root = canvasRoot();
  root->addSublayer(solid(QRectF(0, 0, 960, 540), kGreen));  // lower left quarter
  auto picture = Layer::create();
  picture->setFrame(QRectF(960, 540, 960, 540));
  picture->setContents(twoBands(1920, 1080));
  root->addSublayer(picture);
  for (int pass = 0; pass < 3; ++pass) {  // the scaled copy is made on the second pass and reused
    const QImage quarter = draw(*root, 0, QSize(480, 270));
    EXPECT_TRUE(nearColor(pixelYUp(quarter, 100, 50), kGreen)) << pass;
    // This is the empty upper left quarter; a picture placed with its height counted from the top
    // would show the green here.
    EXPECT_TRUE(nearColor(pixelYUp(quarter, 100, 200), kClear)) << pass;
    EXPECT_TRUE(nearColor(pixelYUp(quarter, 360, 260), kRed)) << pass;
    // In the small image the picture covers heights 135 to 270 and its colours meet at 202.5, so
    // this probe lies well inside the blue half.
    EXPECT_TRUE(nearColor(pixelYUp(quarter, 360, 145), kBlue)) << pass;
  }
  // Pictures that are mostly clear are drawn by their visible part only; it must
  // still land in its place at full size, scaled while drawing and from the copy.
  auto sparse = Layer::create();
  sparse->setFrame(QRectF(0, 0, 1920, 1080));
  QImage mark(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  mark.fill(Qt::transparent);
  QPainter(&mark).fillRect(1000, 100, 100, 100, kGreen);  // y-up 880…980, over the red band
  sparse->setContents(mark);
  root->addSublayer(sparse);
  // Full size is drawn first, then the smaller size three times, so that the cropped mark is
  // checked both without a scaled copy and with one.
  EXPECT_TRUE(nearColor(pixelYUp(draw(*root, 0), 1050, 930), kGreen));
  EXPECT_TRUE(nearColor(pixelYUp(draw(*root, 0), 1050, 870), kRed));
  for (int pass = 0; pass < 3; ++pass) {
    const QImage quarter = draw(*root, 0, QSize(480, 270));
    // At a quarter of the size the mark covers x 250 to 275 and heights 220 to 245. The next two
    // probes lie 5 to its left and 5 below it, and would turn green if the crop were put back in
    // the wrong place.
    EXPECT_TRUE(nearColor(pixelYUp(quarter, 262, 232), kGreen)) << pass;
    EXPECT_TRUE(nearColor(pixelYUp(quarter, 245, 232), kRed)) << pass;
    EXPECT_TRUE(nearColor(pixelYUp(quarter, 262, 215), kRed)) << pass;
  }
  sparse->removeFromSuperlayer();

  // New contents replace the cached copy at once.
  QImage green(10, 10, QImage::Format_RGB32);
  green.fill(kGreen);
  picture->setContents(green);
  // The image size is the one used before, so a copy left over from the old contents would still
  // fit and would show red.
  EXPECT_TRUE(nearColor(pixelYUp(draw(*root, 0, QSize(480, 270)), 360, 260), kGreen));
}

TEST(LayerTree, AStillPictureDrawnMuchSmallerIsSmoothFromItsFirstPaint) {
  // One-pixel stripes, shown at a fifth of their size: averaged, each pixel is two
  // or three fifths white; sampled, they alias into black and white bars.
  QImage stripes(1920, 1080, QImage::Format_RGB32);
  for (int x = 0; x < stripes.width(); ++x)
    QPainter(&stripes).fillRect(x, 0, 1, stripes.height(), x % 2 ? Qt::white : Qt::black);
  // Gives the gap between the darkest and the lightest grey on the middle row. Ten pixels at
  // either end are left out, so edge effects don't count.
  const auto spread = [](const QImage& image) {
    int lowest = 255, highest = 0;
    for (int x = 10; x < image.width() - 10; ++x) {
      const int grey = qGray(image.pixel(x, image.height() / 2));
      lowest = std::min(lowest, grey), highest = std::max(highest, grey);
    }
    return highest - lowest;
  };
  auto root = canvasRoot();
  auto still = Layer::create();
  still->setFrame(QRectF(0, 0, 1920, 1080));
  still->setContents(stripes);
  root->addSublayer(still);
  // Each drawn pixel covers five stripes, two or three of them white, so averaging gives greys of
  // 102 and 153. That gap of 51 fits the limit of 64, while sampling single stripes would give up
  // to 255.
  EXPECT_LE(spread(draw(*root, 0, QSize(384, 216))), 64) << "first paint";
  // Drawn again at the same size, because a later paint may take another path than the first.
  EXPECT_LE(spread(draw(*root, 0, QSize(384, 216))), 64) << "second paint";
}

TEST(LayerTree, RenderLeavesThePainterAsItWas) {
  auto root = canvasRoot();
  root->addSublayer(solid(QRectF(0, 0, 100, 100), kRed));
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // The painter starts with a shift and an opacity of its own, so a renderer that resets it to
  // defaults fails just as one that leaves its own state behind.
  painter.translate(10, 20);
  painter.setOpacity(0.7);
  renderLayerTree(*root, painter, 0);
  EXPECT_EQ(painter.worldTransform(), QTransform::fromTranslate(10, 20));
  EXPECT_DOUBLE_EQ(painter.opacity(), 0.7);
  EXPECT_FALSE(painter.hasClipping());
}

TEST(LayerTree, AddingALayerInsideItselfIsRefused) {
  auto root = canvasRoot();
  auto child = Layer::create();
  root->addSublayer(child);
  // Root already holds the child, so accepting this would close a loop that a walk down or up the
  // tree could not leave. The next call is the shortest such loop.
  child->addSublayer(root);
  child->addSublayer(child);
  // A refused call must leave both ends untouched: root gets no superlayer and the child no
  // sublayers.
  EXPECT_EQ(root->superlayer(), nullptr);
  EXPECT_TRUE(child->sublayers().empty());
  // Moving a layer takes it out of its old superlayer.
  auto other = canvasRoot();
  // No explicit removal is needed first; adding also detaches the layer, so it stays in one list
  // of sublayers at a time.
  other->addSublayer(child);
  EXPECT_TRUE(root->sublayers().empty());
  EXPECT_EQ(child->superlayer(), other);
  child->removeFromSuperlayer();
  EXPECT_TRUE(other->sublayers().empty());
}

// ---- animations ----

TEST(LayerAnimations, BasicAnimationRunsFromItsBeginTimeAndLeavesTheModelAlone) {
  auto root = canvasRoot();
  auto moving = bar(root);
  moving->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                      .fromValue = 0,
                                      .toValue = 400,
                                      .beginTime = 10,
                                      .duration = 2},
                       "move");
  struct Probe {
    double time;
    int x;
  };
  // At 11.5 three quarters of the 2 seconds have passed, so the bar is at 100 + 300 = 400. The end
  // is exclusive: at 12 exactly the model's 100 shows again, not the final 500.
  for (const Probe p : {Probe{9.9, 100}, Probe{10, 100}, Probe{11, 300}, Probe{11.5, 400}, Probe{12, 100}})
    EXPECT_EQ(leftEdge(draw(*root, p.time), 540, kRed), p.x) << p.time;
  // Drawing and adding the animation must not write into the stored values, or there would be
  // nothing to return to when it ends.
  EXPECT_EQ(moving->transform().translationX, 0);
  EXPECT_EQ(moving->modelValue(LayerKeyPath::TranslationX), 0);
}

TEST(LayerAnimations, RepeatAndAutoreverse) {
  struct Case {
    double repeatCount;
    bool autoreverses;
    double time;
    double expected;  // translation
  };
  // Duration 1 from 0 to 100, begun at 0; the model translation is 7.
  const Case cases[] = {
      {2, false, 0.25, 25},
      {2, false, 1.25, 25},
      {2, false, 2.0, 7},
      {2, true, 0.25, 25},
      {2, true, 1.25, 75},
      {2, true, 2.25, 25},
      {2, true, 3.75, 25},
      {2, true, 4.0, 7},
      {1.5, false, 1.25, 25},
      {1.5, false, 1.5, 7},
      {0, false, 0.5, 50},
      {0, false, 1.0, 7},
      {kRepeatForever, true, 1001.25, 75},
      {kRepeatForever, false, 1e6 + 0.5, 50},
  };
  // Autoreversing doubles each repeat, so two repeats of 1 second last 4 seconds, and 1.25 is a
  // quarter of the way back, at 75. A count of 1.5 stops in mid-run, and a count of 0 still plays
  // once. At 1001.25 the 2-second cycle leaves 1.25, so the value is 75 again.
  for (const Case& c : cases) {
    auto layer = Layer::create();
    layer->setTransform(LayerTransform::translation(7, 0));
    layer->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                       .fromValue = 0,
                                       .toValue = 100,
                                       .beginTime = 0,
                                       .duration = 1,
                                       .repeatCount = c.repeatCount,
                                       .autoreverses = c.autoreverses},
                        "a");
    EXPECT_NEAR(layer->presentationValue(LayerKeyPath::TranslationX, c.time), c.expected, 1e-6)
        << c.repeatCount << " " << c.autoreverses << " " << c.time;
  }
  // Drawn: a forever-repeating autoreversing move is back on its way at 1.75.
  auto root = canvasRoot();
  bar(root)->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                         .fromValue = 0,
                                         .toValue = 400,
                                         .beginTime = 0,
                                         .duration = 1,
                                         .repeatCount = kRepeatForever,
                                         .autoreverses = true},
                          "a");
  // A quarter of the way is left on the return, so the bar stands at 100 + 0.25 × 400 = 200.
  EXPECT_EQ(leftEdge(draw(*root, 1.75), 540, kRed), 200);
}

TEST(LayerAnimations, FromToAndByCombinations) {
  struct Case {
    // What is left out is filled in from the others or from the model. To 100 by 40 starts at 60,
    // so its midpoint is 80; from 30 alone runs to the model's 10, midpoint 20; by 30 alone runs
    // from 10 to 40, midpoint 25.
    std::optional<double> from, to, by;
    double expected;  // at the midpoint, over a model value of 10
  };
  const Case cases[] = {
      {0, 100, std::nullopt, 50},
      {0, std::nullopt, 40, 20},
      {std::nullopt, 100, 40, 80},
      {30, std::nullopt, std::nullopt, 20},
      {std::nullopt, 30, std::nullopt, 20},
      {std::nullopt, std::nullopt, 30, 25},
      {std::nullopt, std::nullopt, std::nullopt, 10},
  };
  for (const Case& c : cases) {
    auto layer = Layer::create();
    // Opacity serves as a plain number here: 10 is outside the drawable range and has to be stored
    // and read back without clamping. The animations name no key path, so the test also relies on
    // Opacity being the default.
    layer->setOpacity(10);
    layer->addAnimation(
        BasicAnimation{.fromValue = c.from, .toValue = c.to, .byValue = c.by, .beginTime = 0, .duration = 1},
        "a");
    EXPECT_NEAR(layer->presentationValue(LayerKeyPath::Opacity, 0.5), c.expected, 1e-9) << c.expected;
  }
}

TEST(LayerAnimations, TimingFunctionMidpointsFollowTheBezierCurves) {
  struct Case {
    const char* name;
    std::optional<MediaTimingFunction> function;
    // Control points for the reference curve, which is worked out apart from the function under
    // test. An unset function has to behave as linear.
    double c1x, c1y, c2x, c2y;
  };
  const Case cases[] = {
      {"unset", std::nullopt, 0, 0, 1, 1},
      {"linear", MediaTimingFunction::linear(), 0, 0, 1, 1},
      {"easeIn", MediaTimingFunction::easeIn(), 0.42, 0, 1, 1},
      {"easeOut", MediaTimingFunction::easeOut(), 0, 0, 0.58, 1},
      {"easeInEaseOut", MediaTimingFunction::easeInEaseOut(), 0.42, 0, 0.58, 1},
      {"custom", MediaTimingFunction::fromControlPoints(0.1, 0.8, 0.3, 1.0), 0.1, 0.8, 0.3, 1.0},
  };
  for (const Case& c : cases) {
    for (double x : {0.25, 0.5}) {
      const double eased = bezierY(c.c1x, c.c1y, c.c2x, c.c2y, x);
      // The unset case has no function to ask, so it is checked through the drawing alone.
      if (c.function) {
        EXPECT_NEAR(c.function->value(x), eased, 1e-6) << c.name;
      }
      auto root = canvasRoot();
      bar(root)->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                             .fromValue = 0,
                                             .toValue = 1000,
                                             .beginTime = 0,
                                             .duration = 2,
                                             .timingFunction = c.function},
                              "ease");
      // The duration is 2, so the fraction x is reached at time 2x. The bar's edge lands on whole
      // pixels, hence the tolerance of 1.
      EXPECT_NEAR(leftEdge(draw(*root, 2 * x), 540, kRed), 100 + 1000 * eased, 1) << c.name << " " << x;
    }
  }
  EXPECT_NEAR(MediaTimingFunction::easeInEaseOut().value(0.5), 0.5, 1e-9);
  // Input outside 0 to 1 is clamped to the ends of the curve and not extrapolated.
  EXPECT_EQ(MediaTimingFunction::easeIn().value(-1), 0);
  EXPECT_EQ(MediaTimingFunction::easeIn().value(2), 1);
}

TEST(LayerAnimations, KeyframesLinearWithTimingFunctionsAndDiscrete) {
  auto layer = Layer::create();
  // Key times are fractions of the duration, not seconds: 0.2 stands for second 2.
  layer->addAnimation(KeyframeAnimation{.keyPath = LayerKeyPath::TranslationY,
                                        .values = {0, 100, 200},
                                        .keyTimes = {0, 0.2, 1},
                                        .beginTime = 0,
                                        .duration = 10},
                      "path");
  struct Probe {
    double time, value;
  };
  // Each interval is interpolated by itself. Second 6 is fraction 0.6, halfway from 0.2 to 1, so
  // the value is 150; second 1 is halfway through the first interval and gives 50.
  for (const Probe p : {Probe{0, 0}, Probe{1, 50}, Probe{2, 100}, Probe{6, 150}, Probe{9.99, 199.875}})
    EXPECT_NEAR(layer->presentationValue(LayerKeyPath::TranslationY, p.time), p.value, 1e-6) << p.time;

  // Without key times the values are spaced evenly; a timing function eases one interval.
  layer->addAnimation(
      KeyframeAnimation{.keyPath = LayerKeyPath::TranslationY,
                        .values = {0, 100, 200},
                        .timingFunctions = {MediaTimingFunction::easeIn(), MediaTimingFunction::linear()},
                        .beginTime = 0,
                        .duration = 10},
      "path");
  // The animation added last has the same key, so it has replaced the first one. With even spacing
  // the middle value sits at second 5, which makes 2.5 the midpoint of the eased interval.
  EXPECT_NEAR(layer->presentationValue(LayerKeyPath::TranslationY, 2.5), 100 * bezierY(0.42, 0, 1, 1, 0.5),
              1e-6);
  // The second interval has its own function, linear, so its midpoint is exactly 150.
  EXPECT_NEAR(layer->presentationValue(LayerKeyPath::TranslationY, 7.5), 150, 1e-6);

  // The blinking text: values 1, 1, 0, 0, 1 at 0, 0.42, 0.43, 0.85, 1, discrete.
  // Each value holds until the next key time, so the last one shows only at the end.
  auto root = canvasRoot();
  auto blinking = solid(QRectF(100, 100, 50, 50), kRed);
  blinking->addAnimation(KeyframeAnimation{.keyPath = LayerKeyPath::Opacity,
                                           .values = {1, 1, 0, 0, 1},
                                           .keyTimes = {0, 0.42, 0.43, 0.85, 1},
                                           .calculationMode = CalculationMode::Discrete,
                                           .beginTime = 0,
                                           .duration = 1,
                                           .repeatCount = kRepeatForever},
                         "flash");
  root->addSublayer(blinking);
  struct Seen {
    double time;
    bool visible;
  };
  // Time 0.425 still shows the second value, 1, and 0.9 still the fourth, 0. Repeating wraps the
  // time: 3.2 acts as 0.2 and is visible, 3.5 as 0.5 and is not.
  for (const Seen s : {Seen{0, true}, Seen{0.425, true}, Seen{0.43, false}, Seen{0.6, false},
                       Seen{0.9, false}, Seen{3.2, true}, Seen{3.5, false}})
    EXPECT_EQ(nearColor(pixelYUp(draw(*root, s.time), 120, 120), kRed), s.visible) << s.time;
}

TEST(LayerAnimations, GroupWarpsItsMembersTimeAndLendsThemItsDuration) {
  // The rise: translation.y −100 → 0 and opacity 0 → 1 with no durations of their
  // own, in a group of 1 s that eases out.
  auto root = canvasRoot();
  auto rising = solid(QRectF(100, 500, 50, 50), Qt::white);
  // The members name no timing function, so the easing measured below comes from the group alone.
  // It bends the time both members see, which keeps the movement and the fade in step.
  rising->addAnimation(
      AnimationGroup{
          .animations = {BasicAnimation{
                             .keyPath = LayerKeyPath::TranslationY, .fromValue = -100, .toValue = 0},
                         BasicAnimation{.keyPath = LayerKeyPath::Opacity, .fromValue = 0, .toValue = 1}},
          .beginTime = 20,
          .duration = 1,
          .timingFunction = MediaTimingFunction::easeOut()},
      "rise");
  root->addSublayer(rising);
  const double eased = bezierY(0, 0, 0.58, 1, 0.5);
  // The eased half-time is about 0.68, so the square is still some 32 below its place and about
  // 68% opaque.
  EXPECT_NEAR(rising->presentationValue(LayerKeyPath::TranslationY, 20.5), -100 * (1 - eased), 1e-6);
  EXPECT_NEAR(rising->presentationValue(LayerKeyPath::Opacity, 20.5), eased, 1e-6);

  const QImage half = draw(*root, 20.5);
  // Rounded to whole pixels, since it moves the probe points. They sit 5 inside and 5 outside the
  // square's top edge, far enough for the rounding not to matter.
  const int shift = int(std::lround(100 * (1 - eased)));
  EXPECT_NEAR(pixelYUp(half, 120, 545 - shift).alpha(), 255 * eased, 2);
  EXPECT_EQ(pixelYUp(half, 120, 555 - shift).alpha(), 0);         // above the moved square
  EXPECT_EQ(pixelYUp(draw(*root, 21.5), 120, 545).alpha(), 255);  // done: the model shows
  EXPECT_EQ(pixelYUp(draw(*root, 19.5), 120, 545).alpha(), 255);  // not begun: the model shows

  // A member is cut off at the group's end and may begin later inside it.
  auto layer = Layer::create();
  layer->addAnimation(AnimationGroup{.animations = {BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                                                   .fromValue = 0,
                                                                   .toValue = 100,
                                                                   .beginTime = 0.5,
                                                                   .duration = 2}},
                                     .beginTime = 0,
                                     .duration = 1},
                      "g");
  EXPECT_EQ(layer->presentationValue(LayerKeyPath::TranslationX, 0.25), 0);
  // A quarter second into a 2-second run is one eighth of the way, so 12.5. The group doesn't
  // squeeze the member's own duration into the time that is left.
  EXPECT_NEAR(layer->presentationValue(LayerKeyPath::TranslationX, 0.75), 12.5, 1e-9);
  // Taken alone the member would run until 2.5 and give 50 here; the group's end at 1 cuts it
  // short, so the model's 0 shows.
  EXPECT_EQ(layer->presentationValue(LayerKeyPath::TranslationX, 1.5), 0);
}

TEST(LayerAnimations, ScaleAnimatesBothAxesAboutTheAnchor) {
  auto root = canvasRoot();
  auto pulsing = solid(QRectF(900, 500, 100, 100), kRed);  // centre (950, 550)
  // The model scale is set apart from the animated range to show that the animation replaces it:
  // multiplied together, the two would give 1 at the probed time and the square would cover only
  // 900 to 1000.
  pulsing->setTransform(LayerTransform::scale(0.5));
  pulsing->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::Scale,
                                       .fromValue = 1,
                                       .toValue = 3,
                                       .beginTime = 0,
                                       .duration = 1,
                                       .repeatCount = kRepeatForever,
                                       .autoreverses = true},
                        "pulse");
  root->addSublayer(pulsing);
  const QImage image = draw(*root, 0.5);  // scale 2: (850, 450)–(1050, 650)
  EXPECT_TRUE(nearColor(pixelYUp(image, 855, 455), kRed));
  EXPECT_TRUE(nearColor(pixelYUp(image, 1045, 645), kRed));
  // This probe and the next lie 5 outside the doubled square, one to the side and one above, so
  // that both axes are checked.
  EXPECT_TRUE(nearColor(pixelYUp(image, 845, 550), kClear));
  EXPECT_TRUE(nearColor(pixelYUp(image, 950, 655), kClear));
}

TEST(LayerAnimations, RemovingAnAnimationSnapsBackToTheModel) {
  auto root = canvasRoot();
  auto moving = bar(root);
  const BasicAnimation move{.keyPath = LayerKeyPath::TranslationX,
                            .fromValue = 0,
                            .toValue = 1000,
                            .beginTime = 0,
                            .duration = 10,
                            .repeatCount = kRepeatForever};
  moving->addAnimation(move, "move");
  // Runs from 1 to 1 and so changes nothing visible; it is there to give the layer a second key,
  // so the order of keys can be seen.
  moving->addAnimation(
      BasicAnimation{
          .keyPath = LayerKeyPath::Opacity, .fromValue = 1, .toValue = 1, .beginTime = 0, .duration = 10},
      "fade");
  EXPECT_EQ(moving->animationKeys(), QStringList({"move", "fade"}));
  // Half of 1000 on top of the resting 100.
  EXPECT_EQ(leftEdge(draw(*root, 5), 540, kRed), 600);

  // The same key replaces the animation (and moves it to the end of the order).
  moving->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                      .fromValue = 0,
                                      .toValue = 200,
                                      .beginTime = 0,
                                      .duration = 10},
                       "move");
  EXPECT_EQ(moving->animationKeys(), QStringList({"fade", "move"}));
  // With the old animation gone, half of 200 puts the bar at 200. If it were still used the bar
  // would stand at 600.
  EXPECT_EQ(leftEdge(draw(*root, 5), 540, kRed), 200);

  moving->removeAnimation("move");
  // No time needs to pass and no end value is kept: the next drawing at the same time already
  // shows the model position.
  EXPECT_EQ(leftEdge(draw(*root, 5), 540, kRed), 100);
  moving->addAnimation(move, "move");
  moving->removeAllAnimations();
  EXPECT_TRUE(moving->animationKeys().isEmpty());
  EXPECT_EQ(leftEdge(draw(*root, 5), 540, kRed), 100);
}

TEST(LayerAnimations, AnimationWithoutBeginTimeBeginsWhenAdded) {
  auto layer = Layer::create();
  // The clock is read on both sides of the call, so the begin time can be bounded without knowing
  // it exactly.
  const double before = currentMediaTime();
  layer->addAnimation(
      BasicAnimation{.keyPath = LayerKeyPath::TranslationX, .fromValue = 0, .toValue = 100, .duration = 1},
      "a");
  const double after = currentMediaTime();
  // The begin time is read from the animation kept by the layer, because it is filled in on
  // adding; the object passed in had none.
  const auto begin = animationBeginTime(*layer->animation("a"));
  ASSERT_TRUE(begin.has_value());
  EXPECT_GE(*begin, before);
  EXPECT_LE(*begin, after);
  EXPECT_NEAR(layer->presentationValue(LayerKeyPath::TranslationX, *begin + 0.5), 50, 1e-6);

  EXPECT_TRUE(layerTreeIsAnimating(*layer, *begin + 0.5));
  // The end is exclusive here as it is in drawing, so a view that asks whether to go on drawing
  // can stop at exactly this moment.
  EXPECT_FALSE(layerTreeIsAnimating(*layer, *begin + 1));
  layer->setHidden(true);
  // The animation is still within its time, but a hidden layer shows nothing of it and so doesn't
  // count.
  EXPECT_FALSE(layerTreeIsAnimating(*layer, *begin + 0.5));
}

TEST(LayerAnimations, NonFiniteValuesAndTimesDrawTheModel) {
  auto root = canvasRoot();
  auto moving = bar(root);
  moving->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                      .fromValue = 0,
                                      .toValue = std::nan(""),
                                      .beginTime = 0,
                                      .duration = 1},
                       "nan");
  // A value that comes out as NaN is dropped and the model is drawn, so one bad animation doesn't
  // make the layer vanish.
  EXPECT_EQ(leftEdge(draw(*root, 0.5), 540, kRed), 100);
  EXPECT_EQ(leftEdge(draw(*root, std::nan("")), 540, kRed), 100);
  // Here the model itself is unusable and there is nothing left to fall back on. The NaN animation
  // is still attached, so both failures meet in one drawing.
  moving->setTransform(LayerTransform::translation(std::numeric_limits<double>::infinity(), 0));
  EXPECT_EQ(leftEdge(draw(*root, 0.5), 540, kRed), -1);  // not drawable: nothing drawn, no crash
}

// ---- replicators, the banner marquee, players ----

TEST(ReplicatorLayers, DrawEveryInstanceWithItsShareOfTheTransform) {
  auto root = canvasRoot();
  auto replicator = ReplicatorLayer::create();
  replicator->setFrame(QRectF(0, 0, 1920, 1080));
  replicator->setInstanceCount(3);
  replicator->setInstanceTransform(LayerTransform::translation(300, 10));
  auto tile = bar(root);
  // Removing the tile from the root matters for the last check: a copy left there would still be
  // drawn once the instance count is 0.
  replicator->addSublayer(tile);  // moved from the root into the replicator
  root->addSublayer(replicator);
  tile->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                    .fromValue = 0,
                                    .toValue = 100,
                                    .beginTime = 0,
                                    .duration = 1},
                     "move");

  // The tile's own animation is at 50, so the first instance starts at x 150 and instance i at 150
  // + 300 × i, raised by 10 × i. The probes lie 1 to either side of each left edge.
  const QImage image = draw(*root, 0.5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(nearColor(pixelYUp(image, 151 + 300 * i, 502 + 10 * i), kRed)) << i;
    EXPECT_TRUE(nearColor(pixelYUp(image, 149 + 300 * i, 502 + 10 * i), kClear)) << i;
  }
  // A fourth instance would start at x 1050, so this pixel shows one drawn too many.
  EXPECT_TRUE(nearColor(pixelYUp(image, 1051, 540), kClear));
  replicator->setInstanceCount(0);
  EXPECT_EQ(leftEdge(draw(*root, 0.5), 540, kRed), -1);
}

// The request banner's live marquee: a clipped window at the text rectangle, the
// text layer with a second copy one period on, moving left by one period every
// period / 130 seconds from the banner's start time.
TEST(ReplicatorLayers, BannerMarqueeRunsFromItsStartTime) {
  const int w = 2000;
  // The text width plus a gap of 150, so 2150 here: the distance after which the second copy
  // stands where the first one began.
  const double period = w + 150;
  const double started = 5000;
  const QRectF textRect(102, 120, 1680, 145);
  QImage text(w, 145, QImage::Format_ARGB32_Premultiplied);
  text.fill(Qt::transparent);
  QPainter(&text).fillRect(0, 0, 20, 145, kRed);  // a mark at the start of the text

  auto root = canvasRoot();
  auto clip = Layer::create();
  clip->setFrame(textRect);
  clip->setMasksToBounds(true);
  auto textLayer = Layer::create();
  textLayer->setFrame(QRectF(0, 0, w, 145));
  textLayer->setContents(text);
  auto second = Layer::create();
  second->setFrame(QRectF(period, 0, w, 145));
  second->setContents(text);
  // The copy is a sublayer of the moving text, so a single animation carries both and they can't
  // drift apart. The text layer must not clip to its bounds, since the copy lies wholly outside
  // them.
  textLayer->addSublayer(second);
  textLayer->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                         .fromValue = 0,
                                         .toValue = -period,
                                         .beginTime = started,
                                         .duration = period / 130,
                                         .repeatCount = kRepeatForever},
                          "request-marquee");
  clip->addSublayer(textLayer);
  root->addSublayer(clip);

  struct Probe {
    double time;
    int markX;  // where the mark's left edge is drawn, or −1
  };
  // The window starts at x 102 and the mark is 20 wide, so it is gone after moving 20. With 1000
  // left to run the text has moved 1150, and the second copy stands at 102 + 2150 − 1150 = 1102.
  // Whole periods drop out, which the last two rows check after seven of them.
  const Probe probes[] = {
      {started - 3, 102},                       // before the start: offset 0
      {started + 10.0 / 130, 102},              // half out of the window: cut at its edge
      {started + 0.5, -1},                      // 65 to the left: gone past the window
      {started + (period - 1000) / 130, 1102},  // the second copy coming in
      {started + period / 130 * 7 + 2, -1},     // seven periods on, 260 to the left
      {started + period / 130 * 7 + (period - 100) / 130, 202},
  };
  for (const Probe& p : probes) {
    const QImage image = draw(*root, p.time);
    EXPECT_EQ(leftEdge(image, 190, kRed), p.markX) << p.time - started;
    EXPECT_EQ(leftEdge(image, 119, kRed), -1);  // nothing below the window
  }
}

TEST(PlayerLayers, PullTheFrameForTheDrawnTimeAndFitIt) {
  // Starts at a value that is not among the drawn times, so a source that is not asked at all
  // shows up. It is captured by reference and must outlive the source that uses it.
  double askedFor = -1;
  auto player = PlayerLayer::create();
  player->setFrame(QRectF(0, 0, 1920, 1080));
  player->setBackgroundColor(Qt::black);
  player->setSource(makeVideoFrameSource([&](double hostTime) {
    askedFor = hostTime;
    QImage frame(400, 400, QImage::Format_RGB32);  // square: fitted with bars left and right
    frame.fill(hostTime < 100 ? kRed : kBlue);
    return frame;
  }));
  auto root = canvasRoot();
  root->addSublayer(player);

  QImage image = draw(*root, 42);
  // The source gets the time of the drawing itself, unchanged, and not the current clock time.
  EXPECT_EQ(askedFor, 42);
  EXPECT_TRUE(nearColor(pixelYUp(image, 960, 540), kRed));
  // Fitted to the height, the square frame is 1080 wide and covers x 420 to 1500, so x 300 shows
  // the player's black background.
  EXPECT_TRUE(nearColor(pixelYUp(image, 300, 540), Qt::black));
  image = draw(*root, 150);
  EXPECT_TRUE(nearColor(pixelYUp(image, 960, 540), kBlue));
  // No animation is attached: having a source is enough, because its next frame may differ.
  EXPECT_TRUE(layerTreeIsAnimating(*root, 150));

  player->setVideoGravity(ContentsGravity::ResizeAspectFill);
  // Filling scales the square to 1920 × 1920, which covers the former bars.
  EXPECT_TRUE(nearColor(pixelYUp(draw(*root, 1), 300, 540), kRed));
  player->setSource(makeVideoFrameSource([](double) { return QImage(); }));  // no frame yet
  // A null frame leaves the background showing; the frame drawn before it is not kept.
  EXPECT_TRUE(nearColor(pixelYUp(draw(*root, 1), 960, 540), Qt::black));
  player->setSource(nullptr);
  EXPECT_FALSE(layerTreeIsAnimating(*root, 150));
}

// ---- transactions ----

TEST(LayerTransactions, ADrawingThreadNeverSeesHalfAChange) {
  auto root = canvasRoot();
  auto left = solid(QRectF(0, 0, 100, 100), kRed);
  auto right = solid(QRectF(200, 0, 100, 100), kRed);
  root->addSublayer(left);
  root->addSublayer(right);

  std::atomic<bool> done{false};
  // Atomic because the drawing thread counts while the main thread reads `frames` in its loop
  // condition.
  std::atomic<int> torn{0}, frames{0};
  std::thread drawer([&] {
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    while (!done) {
      image.fill(Qt::transparent);
      QPainter painter(&image);
      // The canvas is given as 400 × 200, the size of the image, so no scaling is involved. The
      // layers cover heights 0 to 100, which are image rows 100 to 200.
      renderLayerTree(*root, painter, 0, QSizeF(400, 200));
      // Painting has to be finished before the pixels are read.
      painter.end();
      // Both squares get the same colour in every transaction, so two different colours mean that
      // the drawing came between the two changes.
      if (image.pixelColor(50, 150) != image.pixelColor(250, 150)) ++torn;
      ++frames;
    }
  });
  // Runs at least 2000 changes and goes on until 20 frames are drawn, so a drawing thread that
  // starts late can't let the test pass without having looked.
  for (int i = 0; i < 2000 || frames < 20; ++i) {
    // Lasts until the end of the loop body, so both colour changes fall inside it and the drawing
    // thread gets its turn between iterations.
    LayerTransaction transaction;
    const QColor c = (i % 2) ? kBlue : kRed;
    left->setBackgroundColor(c);
    // Invites the other thread to run exactly between the two changes, where a missing transaction
    // would show.
    std::this_thread::yield();
    right->setBackgroundColor(c);
  }
  done = true;
  // The thread uses the tree and the counters by reference, so it has to end before they are
  // checked and destroyed.
  drawer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(frames, 0);
}
