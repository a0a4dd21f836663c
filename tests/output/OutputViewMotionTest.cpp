/*
 * Checks where the text layer of an OutputView stands and how it moves after a scene is committed.
 * No test waits for real time: beginTimeOf gives the start of the installed animation, and the
 * layer is then asked for its value, or drawn, at chosen offsets from it. Most motions animate the
 * text layer itself, while the marquee leaves it still and moves a strip inside a replicator below
 * it. Placement is checked against CelebrationTypography and SceneRenderer, so the canvas and the
 * renderer have to agree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "OutputViewTestSupport.h"
#include "output/OutputView.h"
#include "scene/CelebrationTypography.h"
#include "scene/SceneRenderer.h"
#include "support/ReferenceCurves.h"
#include "support/TestSupport.h"

using namespace glowmark;
using glowmark::platform::LayerKeyPath;
using glowmark::test::beginTimeOf;
using glowmark::test::sceneWithMotion;

namespace {

// The standard ease-in-ease-out curve (0.42, 0, 0.58, 1) and the ease-out curve (0, 0, 0.58, 1).
double easeInOut(double x) {
  // The curve is symmetric, so halfway in time is halfway in distance: Float passes 0 at 0.9 s of
  // its 1.8 s way. At a quarter of the time it gives about 0.129, which puts the text near −8.9.
  return glowmark::test::bezierY(0.42, 0, 0.58, 1, x);
}
double easeOut(double x) {
  // Fast at first, then slowing: half the time gives about 0.685, so a rise from −100 has reached
  // about −31.5.
  return glowmark::test::bezierY(0, 0, 0.58, 1, x);
}

struct Probe {
  double t;  // seconds after the commit
  LayerKeyPath path;
  // Translations are in canvas points with y up, and Scale includes the block scale, so a resting
  // block at half size has 0.5.
  double expected;
};

// Here key is the name under which the view installs the animation, which need not match the
// motion's name: both scroll directions use the same one.
struct MotionCase {
  const char* motion;
  double speed;
  double blockScale;
  const char* key;
  std::vector<Probe> probes;
};

// Replaces the whole geometry, so apart from the block scale the text has its default place.
Scene sceneFor(const MotionCase& c) {
  Scene scene = sceneWithMotion(c.motion, c.speed);
  scene.geometry = OverlayGeometry{.textBlockScale = c.blockScale};
  return scene;
}

}  // namespace

// The live motions: where the text layer is at chosen times after the commit.
TEST(OutputViewMotion, TextMotionsFollowTheLiveCurves) {
  using P = LayerKeyPath;
  // A block scale of one half also halves the distances: Float moves 6 instead of 12, Rise starts
  // at −50, and Pulse peaks at 0.5 × 1.06 = 0.53.
  const double s = 0.5;
  // Speed divides the times. Float takes 1.8 s one way at speed 1 and 0.9 s at speed 2. Scroll up
  // runs evenly from −1080 to 1080 in 13.5 s, so it is at 0 after 6.75 s and at 540 after 10.125
  // s; 3.375 s into the second pass it is back at −540. At speed 3 a pass takes 4.5 s with its
  // middle at 2.25 s, and a speed of 10 must give the same.
  const std::vector<MotionCase> cases = {
      {"Float",
       1,
       1,
       "float",
       {{0, P::TranslationY, -12},
        {0.45, P::TranslationY, -12 + 24 * easeInOut(0.25)},
        {0.9, P::TranslationY, 0},
        {1.8, P::TranslationY, 12},
        {2.7, P::TranslationY, 0},
        {3.6, P::TranslationY, -12}}},
      {"Float",
       2,
       s,
       "float",
       {{0, P::TranslationY, -6}, {0.9, P::TranslationY, 6}, {1.35, P::TranslationY, 0}}},
      {"Pulse",
       1,
       1,
       "pulse",
       {{0, P::Scale, 1}, {0.45, P::Scale, 1.03}, {0.9, P::Scale, 1.06}, {1.8, P::Scale, 1}}},
      {"Pulse", 1, s, "pulse", {{0, P::Scale, 0.5}, {0.9, P::Scale, 0.53}}},
      {"Flash",
       1,
       1,
       "flash",
       {{0.1, P::Opacity, 1},
        {0.42, P::Opacity, 1},
        {0.44, P::Opacity, 0},
        {0.9, P::Opacity, 0},
        {1.1, P::Opacity, 1}}},
      {"Flash", 2, 1, "flash", {{0.2, P::Opacity, 1}, {0.3, P::Opacity, 0}, {0.55, P::Opacity, 1}}},
      {"Rise",
       1,
       1,
       "rise",
       {{0, P::TranslationY, -100},
        {0, P::Opacity, 0},
        {0.5, P::TranslationY, -100 + 100 * easeOut(0.5)},
        {0.5, P::Opacity, easeOut(0.5)},
        {1.5, P::TranslationY, 0},
        {1.5, P::Opacity, 1}}},
      {"Rise", 2, s, "rise", {{0, P::TranslationY, -50}, {0.6, P::TranslationY, 0}, {0.6, P::Opacity, 1}}},
      {"Scroll up",
       1,
       1,
       "verticalScroll",
       {{0, P::TranslationY, -1080},
        {6.75, P::TranslationY, 0},
        {10.125, P::TranslationY, 540},
        {13.5 + 3.375, P::TranslationY, -540}}},
      {"Scroll down", 1, s, "verticalScroll", {{0, P::TranslationY, 540}, {6.75, P::TranslationY, 0}}},
      {"Scroll up", 3, 1, "verticalScroll", {{2.25, P::TranslationY, 0}}},
      // Speeds outside 0.2…3 are clamped; one that is not a number is 1.
      {"Scroll up", 10, 1, "verticalScroll", {{2.25, P::TranslationY, 0}}},
      {"Scroll up", std::nan(""), 1, "verticalScroll", {{6.75, P::TranslationY, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.motion) + " at speed " + std::to_string(c.speed));
    // A new view for each case, so no animation of the previous motion can be left among the keys.
    OutputView view;
    view.commit(sceneFor(c));
    const auto& text = *view.typographyLayer();
    EXPECT_EQ(text.animationKeys(), QStringList{c.key});
    EXPECT_FALSE(text.masksToBounds());
    // This is the layer's own value, not the animated one: even during Pulse it stays at the block
    // scale.
    EXPECT_EQ(text.transform().scaleX, c.blockScale);
    const double begin = beginTimeOf(text, c.key);
    for (const auto& p : c.probes)
      EXPECT_NEAR(text.presentationValue(p.path, begin + p.t), p.expected, 1e-3) << "t = " << p.t;
  }
}

TEST(OutputViewMotion, StillAndUnknownMotionsDrawTheTextWithoutAnimation) {
  // Motion names are matched exactly, so the lower case "float" counts as unknown and does not
  // float.
  for (const char* motion : {"Still", "float", "Wobble", ""}) {
    SCOPED_TRACE(motion);
    OutputView view;
    view.commit(sceneWithMotion(motion));
    EXPECT_TRUE(view.typographyLayer()->animationKeys().isEmpty());
    EXPECT_FALSE(view.typographyLayer()->contents().isNull());
    EXPECT_FALSE(view.typographyLayer()->masksToBounds());
  }
}

// The scene's geometry moves and scales the whole text layer; the picture itself is laid
// out at the default place.
TEST(OutputViewMotion, GeometryPlacesTheTextLayer) {
  OutputView view;
  Scene scene = sceneWithMotion("Still");
  view.commit(scene);
  // Taken before the geometry changes. The equality below shows that moving and scaling act on the
  // layer and do not lay the text out again.
  const QImage atRest = view.typographyLayer()->contents();
  scene.geometry = OverlayGeometry{.textX = 0.5, .textY = -0.5, .textBlockScale = 0.5};
  view.commit(scene);
  const auto& text = *view.typographyLayer();
  // Geometry runs from −1 to 1 around the middle: 960 + 960 × 0.5 = 1440 and 540 − 540 × 0.5 =
  // 270, with y up.
  EXPECT_EQ(text.position(), QPointF(1440, 270));
  EXPECT_EQ(text.transform(), platform::LayerTransform::scale(0.5));
  EXPECT_EQ(text.contents(), atRest);
  // Out-of-range values are clamped, and a block that would then leave the safe
  // area is moved in as far as the texts need: the layer stands where the
  // drawing puts the block.
  scene.geometry = OverlayGeometry{.textX = 4, .textY = -4, .textBlockScale = 0.01};
  view.commit(scene);
  // The exact place depends on the size of the texts, so the expected position is taken from the
  // typography. The bounds below only make sure that the block was moved in from the edge and
  // still stands well off centre.
  const OverlayGeometry placed = CelebrationTypography::textPlacement(scene).geometry;
  EXPECT_GT(placed.textX, 0.5);
  EXPECT_LT(placed.textX, 1);
  EXPECT_LT(placed.textY, -0.5);
  EXPECT_GT(placed.textY, -1);
  EXPECT_EQ(text.position(), QPointF(960 + 960 * placed.textX, 540 + 540 * placed.textY));
  // The requested 0.01 is raised to the smallest block scale, 0.25.
  EXPECT_EQ(text.transform(), platform::LayerTransform::scale(0.25));
}

// Where a picture's strong pixels are (y down).
QRect strongInk(const QImage& image) {
  // A null rectangle united with another gives the other, so the first strong pixel starts the
  // box, and a picture without any leaves it empty. The limit of 128 keeps faint edges from
  // widening it.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) >= 128) box = box.united(QRect(x, y, 1, 1));
  return box;
}

// The canvas's text layer shows the block where the renderer draws it, also where
// the block had to be moved into the safe area.
TEST(OutputViewMotion, TheTextLayerStandsWhereTheDrawingPutsTheBlock) {
  // The last case stacks twenty combining marks above the A and twenty below the g, so the ink
  // reaches far beyond normal line heights.
  struct Case {
    const char* what;
    QString preset;
    QString name;
    double size;
  } cases[] = {
      {"centre", QStringLiteral("Centre"), QStringLiteral("Maya"), 1},
      {"three lines at the top left", QStringLiteral("Top left"),
       QStringLiteral("Happy Birthday\nMaya\nand Leo"), 1.6},
      {"bottom right", QStringLiteral("Bottom right"), QStringLiteral("Saved Design P1"), 1.6},
      {"a block that reaches past the picture", QStringLiteral("Centre"),
       QStringLiteral("A") + QString(20, QChar(0x0301)) + QStringLiteral("\ng") + QString(20, QChar(0x0323)),
       1.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene = sceneWithMotion("Still");
    scene.name = c.name;
    scene.textScale = c.size;
    scene.positionText(c.preset);
    OutputView view;
    view.commit(scene);
    // Two separate ways to the same picture: the positioned layer drawn by the canvas, and the
    // overlay drawn directly by the renderer.
    const QRect onCanvas = strongInk(test::drawLayer(*view.typographyLayer(), 0));
    const QRect drawn = strongInk(SceneRenderer::overlay(scene, true, false, 0));
    // Two empty boxes would agree with each other, so there must be ink before the edges are
    // compared.
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NEAR(onCanvas.left(), drawn.left(), 2);
    EXPECT_NEAR(onCanvas.right(), drawn.right(), 2);
    EXPECT_NEAR(onCanvas.top(), drawn.top(), 2);
    EXPECT_NEAR(onCanvas.bottom(), drawn.bottom(), 2);
  }
}

// Scrolling up starts a whole canvas below: at first the text is off the canvas, halfway
// through its pass it is in place.
TEST(OutputViewMotion, ScrollingTextIsOffTheCanvasAtFirstAndInPlaceHalfwayThrough) {
  OutputView view;
  view.commit(sceneWithMotion("Scroll up"));
  const auto& text = *view.typographyLayer();
  const double begin = beginTimeOf(text, "verticalScroll");
  // Looks at every fourth pixel in both directions, one in sixteen, so a count of 200 stands for
  // roughly 3200 inked pixels.
  auto visible = [](const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) count += qAlpha(image.pixel(x, y)) > 0;
    return count;
  };
  EXPECT_EQ(visible(test::drawLayer(text, begin)), 0);
  EXPECT_GT(visible(test::drawLayer(text, begin + 6.75)), 200);
  // One pass of 13.5 s later the picture must be identical, pixel for pixel, so the scroll repeats
  // without drifting.
  EXPECT_EQ(test::drawLayer(text, begin + 6.75), test::drawLayer(text, begin + 6.75 + 13.5));
}

TEST(OutputViewMotion, MarqueeTilesTheStripAndRunsLeftAt120PointsPerSecondTimesSpeed) {
  OutputView view;
  // A short message, so that several copies share the canvas.
  Scene scene = sceneWithMotion("Marquee", 1);
  scene.placement = "Top";
  scene.headline = "";
  scene.name = "HI";
  scene.subtitle = "";
  view.commit(scene);
  const auto& text = *view.typographyLayer();
  EXPECT_TRUE(text.masksToBounds());
  // The text layer has neither picture nor animation of its own here: it only clips, and the strip
  // two levels down carries both.
  EXPECT_TRUE(text.contents().isNull());
  EXPECT_TRUE(text.animationKeys().isEmpty());
  ASSERT_EQ(text.sublayers().size(), 1u);
  const auto replicator = std::dynamic_pointer_cast<platform::ReplicatorLayer>(text.sublayers()[0]);
  ASSERT_TRUE(replicator);
  EXPECT_TRUE(replicator->masksToBounds());
  EXPECT_EQ(replicator->frame(), QRectF(0, 0, 1920, 1080));
  ASSERT_EQ(replicator->sublayers().size(), 1u);
  const auto strip = replicator->sublayers()[0];
  const double w = CelebrationTypography::marqueeStrip(scene).width();
  // One period is the strip plus a gap of 180; copies stand this far apart, and the animation
  // starts over after moving this far.
  const double p = w + 180;
  // At least two whole periods must fit on the canvas, or the ink check at the end would have too
  // few windows to try.
  ASSERT_LT(p, 1920 / 2.0);
  // With a period of 600, say, this gives 4 + 2 = 6 copies covering 3600, so even when shifted
  // left by almost 600 they still reach past 1920.
  EXPECT_EQ(replicator->instanceCount(), int(std::ceil(1920 / p)) + 2);
  EXPECT_EQ(replicator->instanceTransform(), platform::LayerTransform::translation(p, 0));
  // The strip is 230 high and centred on y = 790, so it spans 675 to 905.
  EXPECT_EQ(strip->frame(), QRectF(0, 790 - 115, w, 230));

  const double begin = beginTimeOf(*strip, "marquee");
  // p / 120 is the moment of the jump back. A quarter second before it the strip is 30 short of a
  // full period; one second after it, it is at −120 again.
  for (const double t : {0.0, 0.5, 2.0, p / 120 - 0.25, p / 120 + 1})
    EXPECT_NEAR(strip->presentationValue(LayerKeyPath::TranslationX, begin + t), -std::fmod(120 * t, p), 1e-6)
        << t;

  // Drawn: half a second later every copy lies 60 points further left, and the band is
  // covered end to end, copies one period apart.
  const QImage a = test::drawLayer(text, begin + 0.25), b = test::drawLayer(text, begin + 0.75);
  // Image rows count downwards, so the strip's centre at 790 is row 290 and the compared band runs
  // from row 230 to 350.
  const int row0 = 1080 - 790 - 60, row1 = 1080 - 790 + 60;
  int compared = 0, mismatched = 0;
  for (int y = row0; y < row1; y += 3)
    for (int x = 0; x + 60 < 1920; x += 2) {
      ++compared;
      // Half a second at 120 points a second is 60, so what stood at x + 60 in the first drawing
      // must stand at x in the second. Both times lie off the start, so neither drawing depends on
      // the first frame.
      mismatched += a.pixel(x + 60, y) != b.pixel(x, y);
    }
  EXPECT_EQ(mismatched, 0) << "of " << compared;
  auto inkAt = [&](int x0) {
    for (int y = row0; y < row1; ++y)
      for (int x = x0; x < x0 + int(p) && x < 1920; ++x)
        if (qAlpha(a.pixel(x, y)) > 0) return true;
    return false;
  };
  // Copies repeat every period, so any window one period wide must contain ink wherever it starts;
  // an empty one would mean a missing copy.
  for (int x0 = 0; x0 + p <= 1920; x0 += 50) EXPECT_TRUE(inkAt(x0)) << x0;
}

TEST(OutputViewMotion, MarqueeSpeedAndBlockScale) {
  OutputView view;
  Scene scene = sceneWithMotion("Marquee", 2);
  scene.geometry = OverlayGeometry{.textBlockScale = 0.5};
  view.commit(scene);
  const auto& text = *view.typographyLayer();
  EXPECT_EQ(text.transform(), platform::LayerTransform::scale(0.5));
  const auto strip = text.sublayers()[0]->sublayers()[0];
  // The strip's bounds are not affected by the scale of the text layer above it, so the period is
  // the unscaled one.
  const double p = strip->bounds().width() + 180;
  const double begin = beginTimeOf(*strip, "marquee");
  // Speed 2 gives 240 a second in the strip's own coordinates. The block scale is applied by the
  // layer above, so it must not be multiplied in here as it is for the other motions.
  EXPECT_NEAR(strip->presentationValue(LayerKeyPath::TranslationX, begin + 1), -std::fmod(240.0, p), 1e-6);
  EXPECT_EQ(strip->frame().center().y(), CelebrationTypography::centerY(scene));
}
