#pragma once

#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "platform/layers/MediaTimingFunction.h"

namespace glowmark::platform {

// The animatable properties. Each names one component of a layer's model:
//   TranslationX  "transform.translation.x"   LayerTransform::translationX
//   TranslationY  "transform.translation.y"   LayerTransform::translationY
//   Scale         "transform.scale"           both LayerTransform::scaleX and scaleY
//   Opacity       "opacity"                   Layer::opacity
// An animated value replaces that component while the animation is active; the
// other components of the transform keep their model values.
enum class LayerKeyPath { TranslationX, TranslationY, Scale, Opacity };

// For `repeatCount`: repeat without end.
inline constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

// Timing shared by every kind of animation (the fields are repeated in each record
// so that designated initialisers can name them):
// - beginTime: on the media clock for an animation added to a layer; unset means
//   "when added" (addAnimation stamps the media clock). Inside a group it is an
//   offset into the group's time, unset meaning 0.
// - duration: seconds of one pass; 0 (or anything not a positive finite number)
//   means 0.25 s, or the group's duration for an animation inside a group.
// - repeatCount: passes to play (fractions allowed, kRepeatForever); below 1 plays once.
// - autoreverses: each pass plays forward and then backward, doubling its length.
// - timingFunction: eases each pass; unset is linear.
// Before its begin time and after its last pass an animation has no effect: the
// model value shows (there is no fill mode).

struct BasicAnimation {
  LayerKeyPath keyPath = LayerKeyPath::Opacity;
  // As for Core Animation's basic animations: from and to, from and by, by and to,
  // or one of them alone against the value the property has without this animation.
  std::optional<double> fromValue{};
  std::optional<double> toValue{};
  std::optional<double> byValue{};

  std::optional<double> beginTime{};
  double duration = 0;
  double repeatCount = 1;
  bool autoreverses = false;
  std::optional<MediaTimingFunction> timingFunction{};
};

enum class CalculationMode {
  Linear,    // interpolates between neighbouring values
  Discrete,  // holds values[i] from keyTimes[i] until the next key time
};

struct KeyframeAnimation {
  LayerKeyPath keyPath = LayerKeyPath::Opacity;
  std::vector<double> values{};
  // Fractions 0…1 of the duration, one per value (one more is accepted in discrete
  // mode); empty spaces the values evenly.
  std::vector<double> keyTimes{};
  // Optional, one per interval between values (linear mode).
  std::vector<MediaTimingFunction> timingFunctions{};
  CalculationMode calculationMode = CalculationMode::Linear;

  std::optional<double> beginTime{};
  double duration = 0;
  double repeatCount = 1;
  bool autoreverses = false;
  std::optional<MediaTimingFunction> timingFunction{};
};

// A group plays its animations together in its own time: the group's timing
// function warps the time they see, and each is cut off at the group's end.
struct AnimationGroup {
  std::vector<std::variant<BasicAnimation, KeyframeAnimation>> animations{};

  std::optional<double> beginTime{};
  double duration = 0;
  double repeatCount = 1;
  bool autoreverses = false;
  std::optional<MediaTimingFunction> timingFunction{};
};

using LayerAnimation = std::variant<BasicAnimation, KeyframeAnimation, AnimationGroup>;

// The values of the animatable properties at one moment.
struct AnimatedValues {
  double translationX = 0;
  double translationY = 0;
  double scaleX = 1;
  double scaleY = 1;
  double opacity = 1;
};

// Lays the animation's value at `time` (media clock) over `values`. An inactive
// animation, or one whose value is not a finite number, leaves them unchanged.
void applyAnimation(const LayerAnimation& animation, double time, AnimatedValues& values);

// True while the animation can still change what is drawn at `time` or later
// (it has not begun yet, or it is within its passes).
bool animationIsLive(const LayerAnimation& animation, double time);

// The begin time of an animation that has one, else nothing.
std::optional<double> animationBeginTime(const LayerAnimation& animation);

}  // namespace glowmark::platform
