/*
 * Checks the pose a RecordingOverlay gives its text at a chosen frame time. A scene from
 * test::textScene goes into an overlay, and textPose is then asked about a time counted from the
 * overlay's own startedAt(). Single text blocks are compared by kind, rise, opacity and scale, the
 * marquee by period, shift and number of copies. Distances are in units of a 1920 by 1080 canvas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "RecordingOverlayTestSupport.h"
#include "output/RecordingOverlay.h"
#include "scene/CelebrationTypography.h"

using namespace glowmark;
using Kind = RecordingOverlay::TextPose::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

}  // namespace

// The recorded motions, at chosen times after the overlay was made.
TEST(RecordingOverlayMotion, PoseFollowsTheRecordedFormulas) {
  struct Case {
    const char* motion;  // nullptr: a scene without a style
    double speed;
    // The gs of the formulas below. It shrinks distances: Float at 0.5 peaks at 6 instead of 12.
    double blockScale;
    // Seconds after startedAt(); a negative value asks for a frame before the overlay was made.
    double elapsed;
    Kind kind;
    // Positive is upwards, so a text that starts 100 below its place has -100 here.
    double rise;
    double opacity;
    double scale;
  };
  const Case cases[] = {
      {nullptr, 1, 1, 3, Kind::text, 0, 1, 1},
      {"Still", 2, 1, 3, Kind::text, 0, 1, 1},
      {"Wobble", 1, 1, 3, Kind::text, 0, 1, 1},
      // Flash: visible in the first half of every period of 1/s seconds.
      {"Flash", 1, 1, 0, Kind::text, 0, 1, 1},
      {"Flash", 1, 1, 0.49, Kind::text, 0, 1, 1},
      {"Flash", 1, 1, 0.5, Kind::none, 0, 1, 1},
      {"Flash", 1, 1, 0.99, Kind::none, 0, 1, 1},
      {"Flash", 1, 1, 1.0, Kind::text, 0, 1, 1},
      {"Flash", 2, 1, 0.25, Kind::none, 0, 1, 1},
      {"Flash", 2, 1, 0.5, Kind::text, 0, 1, 1},
      {"Flash", 1, 1, -0.7, Kind::text, 0, 1, 1},  // before the overlay: as at 0
      // Float: 12·sin(1.6·s·e)·gs.
      {"Float", 1, 1, kPi / 3.2, Kind::text, 12, 1, 1},
      {"Float", 2, 0.5, kPi / 6.4, Kind::text, 6, 1, 1},
      // Rise: from 100·gs below and transparent, in place and opaque after 1/s.
      {"Rise", 0.5, 1, 0, Kind::text, -100, 0, 1},
      {"Rise", 0.5, 1, 1, Kind::text, -50, 0.5, 1},
      {"Rise", 0.5, 1, 2, Kind::text, 0, 1, 1},
      {"Rise", 0.5, 1, 30, Kind::text, 0, 1, 1},
      {"Rise", 1, 0.5, 0, Kind::text, -50, 0, 1},
      {"Rise", 1, 1, -5, Kind::text, -100, 0, 1},
      // Pulse: 1 + 0.05·sin(3·s·e).
      {"Pulse", 1, 1, kPi / 6, Kind::text, 0, 1, 1.05},
      {"Pulse", 2, 1, kPi / 4, Kind::text, 0, 1, 0.95},
      // Scroll up: fmod(160·s·e, 2160) − 1080, times gs.
      {"Scroll up", 1, 1, 0, Kind::text, -1080, 1, 1},
      {"Scroll up", 1, 1, 6.75, Kind::text, 0, 1, 1},
      {"Scroll up", 1, 1, 13.5, Kind::text, -1080, 1, 1},
      {"Scroll up", 1, 0.5, 0, Kind::text, -540, 1, 1},
      {"Scroll up", kNaN, 1, 6.75, Kind::text, 0, 1, 1},  // an undefined speed counts as 1
      {"Scroll up", 10, 1, 6.75, Kind::text, 0, 1, 1},    // speed held at 3: fmod(3240, 2160) − 1080
      {"Scroll down", 1, 1, 0, Kind::text, 1080, 1, 1},
      {"Scroll down", 1, 1, 3.375, Kind::text, 540, 1, 1},
  };
  for (const Case& c : cases) {
    Scene scene = test::textScene(QString::fromLatin1(c.motion ? c.motion : "Still"), c.speed);
    // textScene always sets a style, so the scene without one is made by dropping it afterwards;
    // "Still" is just a filler then.
    if (!c.motion) scene.style.reset();
    scene.geometry = OverlayGeometry{.textBlockScale = c.blockScale};
    const RecordingOverlay overlay(scene, {}, true);
    const auto pose = overlay.textPose(overlay.startedAt() + c.elapsed);
    SCOPED_TRACE(testing::Message() << (c.motion ? c.motion : "no style") << " s=" << c.speed
                                    << " e=" << c.elapsed);
    EXPECT_EQ(pose.kind, c.kind);
    // With no text to draw, the other values of the pose are not compared, so 0, 1, 1 in those
    // rows are fillers.
    if (c.kind != Kind::text) continue;
    // The times built from kPi hit a sine's peak only up to rounding: Float at kPi / 3.2 gives
    // sin(kPi / 2), hence a tolerance.
    EXPECT_NEAR(pose.rise, c.rise, 1e-6);
    EXPECT_NEAR(pose.opacity, c.opacity, 1e-6);
    EXPECT_NEAR(pose.scale, c.scale, 1e-6);
  }
}

TEST(RecordingOverlayMotion, UndefinedFrameTimeCountsAsTheStart) {
  const RecordingOverlay overlay(test::textScene(QStringLiteral("Scroll up")), {}, true);
  // Both values must count as 0 seconds elapsed. Scroll up shows this because its start, fmod(0,
  // 2160) − 1080, differs from the resting place at 0.
  for (const double at : {kNaN, std::numeric_limits<double>::infinity()})
    EXPECT_DOUBLE_EQ(overlay.textPose(at).rise, -1080);
}

TEST(RecordingOverlayMotion, PulseScalesAboutTheTextBlock) {
  Scene scene = test::textScene(QStringLiteral("Pulse"));
  scene.geometry = OverlayGeometry{.textX = 0.5, .textY = -0.25};
  const RecordingOverlay overlay(scene, {}, true);
  // Offsets are fractions of half the canvas: 0.5 of 960 adds 480 and -0.25 of 540 takes away 135,
  // so the centre is (1440, 405).
  EXPECT_EQ(overlay.textPose(overlay.startedAt()).centre, QPointF(960 + 480, 540 - 135));
}

TEST(RecordingOverlayMotion, MarqueeTilesTheStripAndRunsLeft) {
  const Scene scene = test::textScene(QStringLiteral("Marquee"));
  // The width depends on the fonts at hand, so the expectations are derived from the measured
  // strip.
  const double width = CelebrationTypography::marqueeStrip(scene).width();
  const double p = width + 180;
  const RecordingOverlay overlay(scene, {}, true);
  ASSERT_TRUE(overlay.hasStrip());

  // One second before the start the shift is held at 0 and does not run backwards.
  const auto start = overlay.textPose(overlay.startedAt() - 1);
  EXPECT_EQ(start.kind, Kind::marquee);
  EXPECT_DOUBLE_EQ(start.period, p);
  EXPECT_DOUBLE_EQ(start.shift, 0);
  // Enough copies to span the canvas, plus two. With a period of 1000 that is ceil(1.92) + 2 = 4.
  EXPECT_EQ(start.copies, static_cast<int>(std::ceil(1920 / p)) + 2);
  EXPECT_DOUBLE_EQ(overlay.textPose(overlay.startedAt() + 1).shift, 120);  // the first copy at x = −120
  // The strip has moved p + 60 by then, one whole period and 60 more, so the shift wraps round to
  // 60.
  EXPECT_NEAR(overlay.textPose(overlay.startedAt() + (p + 60) / 120).shift, 60, 1e-6);

  Scene fast = scene;
  fast.style->speed = 2;
  const RecordingOverlay twice(fast, {}, true);
  EXPECT_DOUBLE_EQ(twice.textPose(twice.startedAt() + 1).shift, 240);
}

TEST(RecordingOverlayMotion, TextSwitchedOffRecordsNoTextWhateverTheMotion) {
  for (const char* motion : {"Still", "Marquee", "Pulse", "Float", "Flash"}) {
    const RecordingOverlay overlay(test::textScene(QString::fromLatin1(motion)), {}, false);
    SCOPED_TRACE(motion);
    EXPECT_FALSE(overlay.hasText());
    EXPECT_FALSE(overlay.hasStrip());
    // 0.2 s lies in the visible half of Flash's period, so Kind::none comes from the switch and
    // not from the blinking.
    EXPECT_EQ(overlay.textPose(overlay.startedAt() + 0.2).kind, Kind::none);
  }
}
