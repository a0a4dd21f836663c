#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace glowmark {

// The eight ways the two deck pictures can be mixed. The declaration order is
// fixed: it is the order of the operator's picker and of `ordinal`, and the
// follow engine keys unchanged compositions by the ordinal.
enum class DeckTransitionEffect {
  dissolve,
  wipeLeft,
  wipeRight,
  pushLeft,
  pushUp,
  zoom,
  dipBlack,
  dipWhite,
};

// Every effect, in declaration order.
inline constexpr std::array<DeckTransitionEffect, 8> allDeckTransitionEffects{
    DeckTransitionEffect::dissolve, DeckTransitionEffect::wipeLeft, DeckTransitionEffect::wipeRight,
    DeckTransitionEffect::pushLeft, DeckTransitionEffect::pushUp,   DeckTransitionEffect::zoom,
    DeckTransitionEffect::dipBlack, DeckTransitionEffect::dipWhite,
};

// Position in `allDeckTransitionEffects` (0 to 7).
constexpr int ordinal(DeckTransitionEffect effect) {
  return static_cast<int>(effect);
}

// The stored name ("wipe-left"); it is also the effect's identity and its JSON form.
QString rawValue(DeckTransitionEffect effect);

// The name shown to the operator ("Wipe left").
QString title(DeckTransitionEffect effect);

// Exactly the eight stored names, letter case included; anything else is no effect.
std::optional<DeckTransitionEffect> deckTransitionEffectFromRawValue(QStringView text);

}  // namespace glowmark
