#pragma once

#include <QImage>
#include <QString>
#include <memory>
#include <optional>

#include "platform/layers/Layer.h"

// The live text motions of the programme canvas as animations of its layer tree. They
// are what the audience sees on screen; a recorded frame computes its own motion from
// the elapsed time instead, with other curves.
namespace glowmark::programmecanvas {

// A text motion's animation with the key it is added under.
struct TextMotion {
  QString key;
  platform::LayerAnimation animation;
};

// The animation of `motion` (compared as the exact word) for the text layer, whose block
// scale is `blockScale`, at `speed` (already clamped), starting at `beginTime` on the media
// clock. Nothing for "Still", "Marquee" (built by marquee()) and any word not known.
std::optional<TextMotion> textMotion(const QString& motion, double speed, double blockScale,
                                     double beginTime);

// The marquee: a clipping replicator over the canvas holding one strip layer, centred on
// `centerY`, that runs left at 120 × speed points per second under the key "marquee";
// the copies, one period (strip width + 180) apart, tile without a seam.
std::shared_ptr<platform::ReplicatorLayer> marquee(const QImage& strip, double centerY, double speed,
                                                   double beginTime);

// The gap between two copies of the marquee strip, and the marquee's speed at speed 1.
inline constexpr double kMarqueeGap = 180;
inline constexpr double kMarqueePointsPerSecond = 120;

}  // namespace glowmark::programmecanvas
