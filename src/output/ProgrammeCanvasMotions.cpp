/*
 * Builds the animations that move the programme's text. textMotion() turns a motion's name into an
 * animation with the key to attach it under, while marquee() returns a finished layer tree with
 * its animation already attached. Both divide their durations by speed, which therefore has to be
 * above zero, and both start at the caller's begin time.
 */
#include "output/ProgrammeCanvasMotions.h"

#include <cmath>

namespace glowmark::programmecanvas {

using platform::AnimationGroup;
using platform::BasicAnimation;
using platform::CalculationMode;
using platform::KeyframeAnimation;
using platform::kRepeatForever;
using platform::LayerKeyPath;
using platform::MediaTimingFunction;

std::optional<TextMotion> textMotion(const QString& motion, double speed, double s, double begin) {
  if (motion == QStringLiteral("Float"))
    return TextMotion{QStringLiteral("float"),
                      BasicAnimation{.keyPath = LayerKeyPath::TranslationY,
                                     .fromValue = -12 * s,
                                     .toValue = 12 * s,
                                     .beginTime = begin,
                                     .duration = 1.8 / speed,
                                     .repeatCount = kRepeatForever,
                                     .autoreverses = true,
                                     .timingFunction = MediaTimingFunction::easeInEaseOut()}};
  // Runs from s rather than from 1, so the text keeps its own size: with s 0.5 it swells from 0.5
  // to 0.53.
  if (motion == QStringLiteral("Pulse"))
    return TextMotion{QStringLiteral("pulse"), BasicAnimation{.keyPath = LayerKeyPath::Scale,
                                                              .fromValue = s,
                                                              .toValue = 1.06 * s,
                                                              .beginTime = begin,
                                                              .duration = 0.9 / speed,
                                                              .repeatCount = kRepeatForever,
                                                              .autoreverses = true}};
  // Discrete mode steps between the values without fading, so the text is either fully there or
  // gone.
  if (motion == QStringLiteral("Flash"))
    return TextMotion{QStringLiteral("flash"), KeyframeAnimation{.keyPath = LayerKeyPath::Opacity,
                                                                 .values = {1, 1, 0, 0, 1},
                                                                 .keyTimes = {0, 0.42, 0.43, 0.85, 1},
                                                                 .calculationMode = CalculationMode::Discrete,
                                                                 .beginTime = begin,
                                                                 .duration = 1 / speed,
                                                                 .repeatCount = kRepeatForever}};
  // Without a repeat count, unlike the other motions. The two parts set no timing of their own;
  // duration and easing stand on the group, which keeps the slide and the fade together.
  if (motion == QStringLiteral("Rise"))
    return TextMotion{
        QStringLiteral("rise"),
        AnimationGroup{
            .animations = {BasicAnimation{
                               .keyPath = LayerKeyPath::TranslationY, .fromValue = -100 * s, .toValue = 0.0},
                           BasicAnimation{
                               .keyPath = LayerKeyPath::Opacity, .fromValue = 0.0, .toValue = 1.0}},
            .beginTime = begin,
            .duration = 1 / speed,
            .timingFunction = MediaTimingFunction::easeOut()}};
  // Both directions share one key and differ only in sign. The way from -1080 to 1080 is 2160
  // long, which at 160 a second takes 13.5 seconds at speed 1.
  const bool up = motion == QStringLiteral("Scroll up");
  if (up || motion == QStringLiteral("Scroll down"))
    return TextMotion{QStringLiteral("verticalScroll"),
                      BasicAnimation{.keyPath = LayerKeyPath::TranslationY,
                                     .fromValue = (up ? -1080 : 1080) * s,
                                     .toValue = (up ? 1080 : -1080) * s,
                                     .beginTime = begin,
                                     .duration = 2160 / (160 * speed),
                                     .repeatCount = kRepeatForever,
                                     .timingFunction = MediaTimingFunction::linear()}};
  return std::nullopt;
}

// Lays copies of the strip one period apart and slides them left by exactly one period. At the end
// each copy stands where its left neighbour began, so the restart of the loop does not show.
std::shared_ptr<platform::ReplicatorLayer> marquee(const QImage& strip, double centerY, double speed,
                                                   double begin) {
  // A null strip counts as width 0, which leaves the gap alone as the period.
  const double width = strip.isNull() ? 0 : strip.width();
  const double period = width + kMarqueeGap;
  auto replicator = platform::ReplicatorLayer::create();
  replicator->setFrame(QRectF(QPointF(0, 0), platform::kCanvasSize));
  replicator->setMasksToBounds(true);
  // The two extra copies keep the right edge filled while the row slides. With a period of 500 on
  // a canvas 1920 wide, ceil(3.84) + 2 gives 6 copies.
  replicator->setInstanceCount(int(std::ceil(platform::kCanvasSize.width() / period)) + 2);
  replicator->setInstanceTransform(platform::LayerTransform::translation(period, 0));

  auto stripLayer = platform::Layer::create();
  // The strip's box is 230 high around centerY: a centre of 540 gives 425 to 655.
  stripLayer->setFrame(QRectF(0, centerY - 115, width, 230));
  stripLayer->setContents(strip);
  replicator->addSublayer(stripLayer);
  // The duration grows with the period, so long and short texts pass at the same pace.
  stripLayer->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                          .fromValue = 0.0,
                                          .toValue = -period,
                                          .beginTime = begin,
                                          .duration = period / (kMarqueePointsPerSecond * speed),
                                          .repeatCount = kRepeatForever,
                                          .timingFunction = MediaTimingFunction::linear()},
                           QStringLiteral("marquee"));
  return replicator;
}

}  // namespace glowmark::programmecanvas
