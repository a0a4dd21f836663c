#include "scene/DeckTransitionCycle.h"

namespace glowmark {
namespace {

constexpr double kLeftEnd = 0.001;
constexpr double kRightEnd = 0.999;

// NaN fails both comparisons and so lands between the ends.
std::optional<DeckTransitionCycle::Endpoint> classify(double position) {
  if (position <= kLeftEnd) return 0;
  if (position >= kRightEnd) return 1;
  return std::nullopt;
}

}  // namespace

void DeckTransitionCycle::configure(const DeckTransitionSettings& settings) {
  pending = settings.normalized();
}

void DeckTransitionCycle::applyChoiceRule() {
  if (pending != current) {
    current = pending;
    cursor = 0;
  }
  const qsizetype count = current.favorites.size();
  if (current.rotate && count >= 2) {
    // The fields are public; keep the index in range even for a cursor set from outside.
    const qint64 index = ((cursor % count) + count) % count;
    active = current.favorites[static_cast<qsizetype>(index)];
  } else {
    active = current.effect;
  }
}

DeckTransitionEffect DeckTransitionCycle::effect(double position) {
  if (const auto end = classify(position)) {
    if (origin && *origin != *end && current.rotate) ++cursor;
    origin.reset();
    endpoint = end;
    applyChoiceRule();
    return active;
  }
  if (!origin && endpoint) {
    applyChoiceRule();
    origin = endpoint;
  }
  return active;
}

}  // namespace glowmark
