/*
 * Evaluates one animation at a given media time and writes the result over a set of property
 * values. Timing is first normalised, then the time is turned into an eased fraction of the
 * current pass, and that fraction into a value stored under the animation's key path. A group runs
 * the same steps on itself to get its own time, then feeds that time to its members in order. No
 * state is kept between calls, so animations applied one after another interact only through the
 * AnimatedValues passed in.
 */
#include "platform/layers/LayerAnimation.h"

#include <algorithm>
#include <cmath>

namespace glowmark::platform {

namespace {

constexpr double kDefaultDuration = 0.25;

// An animation's timing after clean-up by timingOf: the duration is positive and finite and the
// repeat count at least 1, so progress can divide by them without checking.
struct Timing {
  double beginTime = 0;
  double duration = kDefaultDuration;
  double repeatCount = 1;
  bool autoreverses = false;
  std::optional<MediaTimingFunction> timingFunction;

  double passLength() const { return autoreverses ? 2 * duration : duration; }
  // Infinite for kRepeatForever. With a duration of 0.5, autoreverses and 3 repeats, a pass lasts
  // 1 s and the whole 3 s.
  double activeLength() const { return passLength() * repeatCount; }
};

template <typename A>
Timing timingOf(const A& a, double inheritedDuration) {
  Timing t;
  t.beginTime = a.beginTime.value_or(0);
  if (!std::isfinite(t.beginTime)) t.beginTime = 0;
  t.duration = (std::isfinite(a.duration) && a.duration > 0) ? a.duration : inheritedDuration;
  t.repeatCount = (a.repeatCount >= 1) ? a.repeatCount : 1;  // NaN also plays once
  t.autoreverses = a.autoreverses;
  t.timingFunction = a.timingFunction;
  return t;
}

// The eased fraction of the current pass at `local` seconds after the begin time,
// or nothing outside the active span. Inside a group the end instant still counts
// (`closedEnd`), since the group decides when its members stop.
std::optional<double> progress(const Timing& timing, double local, bool closedEnd) {
  if (!std::isfinite(local) || local < 0) return std::nullopt;
  const double active = timing.activeLength();
  if (local > active || (local == active && !closedEnd)) return std::nullopt;
  const double pass = timing.passLength();
  double within = std::fmod(local, pass);
  // At the closed end fmod wraps to 0, which would show the start of a pass. With a duration of 1
  // and 2 repeats, local 2 must give x = 1, not 0; with autoreverses the full pass folds back to 0
  // on the next step.
  if (local == active && within == 0 && local > 0) within = pass;
  double x = within / timing.duration;
  if (timing.autoreverses && x > 1) x = 2 - x;
  x = std::clamp(x, 0.0, 1.0);
  return timing.timingFunction ? timing.timingFunction->value(x) : x;
}

// Scale is read through scaleX alone; store copies the result to scaleY to keep both axes equal.
double& slot(AnimatedValues& values, LayerKeyPath keyPath) {
  switch (keyPath) {
    case LayerKeyPath::TranslationX:
      return values.translationX;
    case LayerKeyPath::TranslationY:
      return values.translationY;
    case LayerKeyPath::Scale:
      return values.scaleX;
    case LayerKeyPath::Opacity:
      break;
  }
  return values.opacity;
}

void store(AnimatedValues& values, LayerKeyPath keyPath, double value) {
  if (!std::isfinite(value)) return;
  slot(values, keyPath) = value;
  if (keyPath == LayerKeyPath::Scale) values.scaleY = value;
}

double basicValue(const BasicAnimation& a, double current, double fraction) {
  double from = current, to = current;
  // The order of the tests decides which fields win: when all three are set, byValue is ignored.
  // From 10 by 5 runs 10 to 15; by 5 to 20 runs 15 to 20.
  if (a.fromValue && a.toValue) {
    from = *a.fromValue, to = *a.toValue;
  } else if (a.fromValue && a.byValue) {
    from = *a.fromValue, to = *a.fromValue + *a.byValue;
  } else if (a.byValue && a.toValue) {
    from = *a.toValue - *a.byValue, to = *a.toValue;
  } else if (a.fromValue) {
    from = *a.fromValue;
  } else if (a.toValue) {
    to = *a.toValue;
  } else if (a.byValue) {
    to = current + *a.byValue;
  }
  return from + (to - from) * fraction;
}

// Key times that cannot be used (wrong count, out of order or out of range) are
// ignored in favour of even spacing, as a malformed list has no sound reading.
std::vector<double> usableKeyTimes(const KeyframeAnimation& a) {
  const size_t n = a.values.size();
  const bool discrete = a.calculationMode == CalculationMode::Discrete;
  const auto& k = a.keyTimes;
  bool ok = k.size() == n || (discrete && k.size() == n + 1);
  for (size_t i = 0; ok && i < k.size(); ++i)
    ok = std::isfinite(k[i]) && k[i] >= 0 && k[i] <= 1 && (i == 0 || k[i] >= k[i - 1]);
  if (ok) return k;
  std::vector<double> even(n);
  // Three values land at 0, 0.5 and 1 in linear mode, but at 0, 1/3 and 2/3 in discrete mode, so
  // the last one is held as long as the others. Linear mode needs at least two values here, which
  // keyframeValue ensures.
  const double steps = discrete ? double(n) : double(n - 1);
  for (size_t i = 0; i < n; ++i) even[i] = double(i) / steps;
  return even;
}

std::optional<double> keyframeValue(const KeyframeAnimation& a, double u) {
  const size_t n = a.values.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return a.values[0];
  const std::vector<double> k = usableKeyTimes(a);
  if (a.calculationMode == CalculationMode::Discrete) {
    size_t i = 0;
    while (i + 1 < k.size() && k[i + 1] <= u) ++i;
    // With one extra key time, i can reach n once u passes the last time, so it is held to the
    // last value.
    return a.values[std::min(i, n - 1)];
  }
  if (u <= k[0]) return a.values[0];
  if (u >= k[n - 1]) return a.values[n - 1];
  // Finds the last interval starting at or before u, so equal key times make a jump: with times 0,
  // 0.5, 0.5, 1 and u = 0.5, the result is values[2].
  size_t i = 0;
  while (i + 2 < n && k[i + 1] <= u) ++i;
  const double span = k[i + 1] - k[i];
  double local = span > 0 ? (u - k[i]) / span : 1;
  if (a.timingFunctions.size() == n - 1) local = a.timingFunctions[i].value(local);
  return a.values[i] + (a.values[i + 1] - a.values[i]) * local;
}

void applyLeaf(const BasicAnimation& a, const Timing& timing, double local, bool closedEnd,
               AnimatedValues& values) {
  if (const auto u = progress(timing, local, closedEnd))
    store(values, a.keyPath, basicValue(a, slot(values, a.keyPath), *u));
}

void applyLeaf(const KeyframeAnimation& a, const Timing& timing, double local, bool closedEnd,
               AnimatedValues& values) {
  if (const auto u = progress(timing, local, closedEnd))
    if (const auto v = keyframeValue(a, *u)) store(values, a.keyPath, *v);
}

}  // namespace

void applyAnimation(const LayerAnimation& animation, double time, AnimatedValues& values) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        const Timing timing = timingOf(a, kDefaultDuration);
        const double local = time - timing.beginTime;
        if constexpr (std::is_same_v<T, AnimationGroup>) {
          const auto u = progress(timing, local, false);
          if (!u) return;
          // The group's repeats and reversals are already folded in, so members start over with
          // each pass. Halfway through a 2 s group this is 1, and a member beginning at 0.4 sees
          // 0.6.
          const double groupTime = *u * timing.duration;
          for (const auto& member : a.animations) {
            std::visit(
                [&](const auto& m) {
                  const Timing memberTiming = timingOf(m, timing.duration);
                  applyLeaf(m, memberTiming, groupTime - memberTiming.beginTime, true, values);
                },
                member);
          }
        } else {
          applyLeaf(a, timing, local, false, values);
        }
      },
      animation);
}

bool animationIsLive(const LayerAnimation& animation, double time) {
  return std::visit(
      [&](const auto& a) {
        // Without a begin time there is no end to compare against, so the animation counts as live
        // at any time.
        if (!a.beginTime) return true;
        const Timing timing = timingOf(a, kDefaultDuration);
        return time - timing.beginTime < timing.activeLength();
      },
      animation);
}

std::optional<double> animationBeginTime(const LayerAnimation& animation) {
  return std::visit([](const auto& a) { return a.beginTime; }, animation);
}

}  // namespace glowmark::platform
