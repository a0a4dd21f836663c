/*
 * Converts effects to stored and displayed names through one table indexed by ordinal, and finds
 * an effect from its stored name by scanning that table.
 */
#include "scene/DeckTransitionEffect.h"

namespace glowmark {
namespace {

struct EffectNames {
  const char* raw;
  const char* title;
};

// Rows must follow the enum's declaration order. A missing last row would still compile, leaving
// null names.
constexpr std::array<EffectNames, allDeckTransitionEffects.size()> kNames{{
    {"dissolve", "Dissolve"},
    {"wipe-left", "Wipe left"},
    {"wipe-right", "Wipe right"},
    {"push-left", "Push left"},
    {"push-up", "Push up"},
    {"zoom", "Zoom dissolve"},
    {"dip-black", "Dip to black"},
    {"dip-white", "Dip to white"},
}};

}  // namespace

QString rawValue(DeckTransitionEffect effect) {
  return QString::fromLatin1(kNames[static_cast<size_t>(ordinal(effect))].raw);
}

QString title(DeckTransitionEffect effect) {
  return QString::fromLatin1(kNames[static_cast<size_t>(ordinal(effect))].title);
}

// "Wipe-left" gives nullopt because the comparison is case-sensitive.
std::optional<DeckTransitionEffect> deckTransitionEffectFromRawValue(QStringView text) {
  for (DeckTransitionEffect effect : allDeckTransitionEffects) {
    if (text == QLatin1String(kNames[static_cast<size_t>(ordinal(effect))].raw)) return effect;
  }
  return std::nullopt;
}

}  // namespace glowmark
