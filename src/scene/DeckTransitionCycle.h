#pragma once

#include <QtGlobal>
#include <optional>

#include "scene/DeckTransitionEffect.h"
#include "scene/DeckTransitionSettings.h"

namespace glowmark {

// Turns the stream of mix positions into the effect in force. The effect may
// change only while one deck fully owns the mix (at an end, or at the first
// position after leaving one), never in the middle of a fade, so the audience
// never sees a wipe turn into a push halfway. Mutated by its single owner.
struct DeckTransitionCycle {
  // An end of the mix position: 0 is only the left deck, 1 only the right deck.
  using Endpoint = int;

  DeckTransitionSettings current;    // the settings in force
  DeckTransitionSettings pending;    // the last configured settings, adopted at the next endpoint event
  qint64 cursor = 0;                 // completed fades since `current` was adopted; indexes the favourites
  std::optional<Endpoint> origin;    // the end the fader last departed from; cleared on reaching an end
  std::optional<Endpoint> endpoint;  // the end the fader last reached; never cleared once set
  DeckTransitionEffect active = DeckTransitionEffect::dissolve;

  // Only replaces `pending` (normalised); nothing takes effect before the next endpoint event.
  void configure(const DeckTransitionSettings& settings);

  // The effect to use at mix position `position` (0 to 1; a value that is not
  // a number counts as between the ends).
  DeckTransitionEffect effect(double position);

 private:
  void applyChoiceRule();
};

}  // namespace glowmark
