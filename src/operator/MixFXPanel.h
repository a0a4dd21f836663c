#pragma once

#include <QWidget>
#include <map>

#include "scene/DeckTransitionEffect.h"

class QLabel;

namespace glowmark {

class OperatorView;
class PickerBlock;
class ToggleBlock;
class CaptionBlock;

// The Mix FX panel: the transition the follow engine uses between the decks,
// rotation through up to three favourites, and the effect in use right now.
// Every change goes through the workspace, which normalises, hands it to the
// follow engine and saves it.
class MixFXPanel : public QWidget {
  Q_OBJECT

 public:
  explicit MixFXPanel(OperatorView& view, QWidget* parent = nullptr);

  QLabel* liveLine() const { return live_; }
  PickerBlock* effectPicker() const { return effect_; }
  ToggleBlock* rotateToggle() const { return rotate_; }
  ToggleBlock* favouriteToggle(DeckTransitionEffect effect) const { return favourites_.at(effect); }
  CaptionBlock* sequenceLine() const { return sequence_; }

  // "Dissolve → Dip to black → Zoom dissolve".
  static QString sequenceText(const QList<DeckTransitionEffect>& favorites);

 private:
  QLabel* live_;
  PickerBlock* effect_;
  ToggleBlock* rotate_;
  std::map<DeckTransitionEffect, ToggleBlock*> favourites_;
  CaptionBlock* sequence_;
};

}  // namespace glowmark
