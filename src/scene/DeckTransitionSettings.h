#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include "scene/DeckTransitionEffect.h"

namespace glowmark {

// The operator's transition choice: one effect, or a rotation through up to
// three favourite effects, one per completed fade. Stored in the workspace file
// and read there tolerantly, so a damaged or older entry never costs the rest of
// the file.
struct DeckTransitionSettings {
  // The rotation used when the operator has not picked favourites.
  static QList<DeckTransitionEffect> defaultFavorites() {
    return {DeckTransitionEffect::dissolve, DeckTransitionEffect::wipeLeft, DeckTransitionEffect::dipBlack};
  }

  // The single effect used while rotation is off; it need not be a favourite.
  DeckTransitionEffect effect = DeckTransitionEffect::dissolve;
  bool rotate = false;
  QList<DeckTransitionEffect> favorites = defaultFavorites();

  // Tolerant reading: never fails. A value that is not an object gives the
  // defaults; each field that is missing or unusable gets its own default;
  // unknown effect names in the favourites are skipped; the result is
  // normalised (the effect stays as read).
  static DeckTransitionSettings fromJson(const QJsonValue& value);

  // All three keys, exactly as held: writing does not normalise.
  QJsonObject toJson() const;

  // Favourites without repeats and at most three of them; rotation stays on
  // only with at least two favourites. The effect is never changed.
  DeckTransitionSettings normalized() const;

  friend bool operator==(const DeckTransitionSettings&, const DeckTransitionSettings&) = default;
};

}  // namespace glowmark
