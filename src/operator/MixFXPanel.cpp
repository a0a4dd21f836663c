/*
 * Builds the Mix FX panel as one column of blocks bound to the workspace's mix transitions.
 * Getters read the stored choice at each refresh, and operator input goes back through the
 * workspace's setters, so the panel keeps no copy of the settings. The line at the top is
 * different: it follows the engine's active transition through a projection and can differ from
 * the chosen effect. The bindings hold the workspace by reference, so it must outlive the blocks.
 */
#include "operator/MixFXPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "operator/FollowProjection.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "workspace/Workspace.h"

namespace glowmark {

// Keeps the order of the list. An empty list gives an empty string, and a single favourite gives
// its title with no arrow.
QString MixFXPanel::sequenceText(const QList<DeckTransitionEffect>& favorites) {
  QStringList titles;
  for (DeckTransitionEffect effect : favorites) titles.append(title(effect));
  return titles.join(QStringLiteral(" → "));
}

MixFXPanel::MixFXPanel(OperatorView& view, QWidget* parent) : QWidget(parent) {
  Workspace& model = view.model();
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(14);

  rows->addWidget(view.eyebrow(QStringLiteral("DECK VIDEO TRANSITIONS")));

  live_ = makePlainLabel(QString(), this);
  live_->setFont(operator_look::heading(16));
  rows->addWidget(live_);
  auto* active = new FollowProjection(
      view.source(),
      [](const FollowEnginePort& source) -> QVariant { return title(source.activeTransition()); }, live_);
  const auto showActive = [this, active] {
    live_->setText(QStringLiteral("Mix effect: ") + active->value().toString());
  };
  connect(active, &FollowProjection::valueChanged, live_, showActive);
  // The label starts empty and the signal reports only later changes, so the first text is set by
  // hand.
  showActive();

  QStringList titles;
  // Row n of the picker is element n of this array. The getter's ordinal() has to agree with that
  // order, or the picker would show another effect than the one stored.
  for (DeckTransitionEffect effect : allDeckTransitionEffects) titles.append(title(effect));
  effect_ = view.picker(
      QStringLiteral("Single effect"), titles,
      {.get = [&model] { return ordinal(model.mixTransitions().effect); },
       .set = [&model](const int& index) { model.setMixEffect(allDeckTransitionEffects[index]); }});
  rows->addWidget(effect_);

  rotate_ = view.toggle(QStringLiteral("Rotate favourites"),
                        {.get = [&model] { return model.mixTransitions().rotate; },
                         .set = [&model](const bool& on) { model.setMixRotation(on); }});
  rotate_->setEnabledRule([&model] { return model.mixTransitions().favorites.size() >= 2; });
  // Rules run only inside refresh(), so this applies the one just set.
  rotate_->refresh();
  rows->addWidget(rotate_);

  rows->addWidget(view.caption(
      [] {
        return QStringLiteral(
            "Choose two or three favourites. Rotation follows the sequence shown underneath.");
      },
      operator_look::caption(), operator_look::secondary()));

  auto* favourites = new QVBoxLayout;
  favourites->setSpacing(6);
  for (DeckTransitionEffect effect : allDeckTransitionEffects) {
    // The setter ignores the new state and flips membership instead. That works because the toggle
    // calls it once for each click; a call repeating the current state would undo it.
    ToggleBlock* toggle = view.toggle(
        title(effect), {.get = [&model, effect] { return model.mixTransitions().favorites.contains(effect); },
                        .set = [&model, effect](const bool&) { model.toggleMixFavorite(effect); }});
    // A fourth favourite cannot be asked for.
    toggle->setEnabledRule([&model, effect] {
      // Chosen effects stay enabled so that they can be removed. With three chosen, those three
      // can be clicked and the others cannot.
      const QList<DeckTransitionEffect>& chosen = model.mixTransitions().favorites;
      return chosen.contains(effect) || chosen.size() < 3;
    });
    toggle->refresh();
    favourites->addWidget(toggle);
    favourites_[effect] = toggle;
  }
  rows->addLayout(favourites);

  sequence_ = view.caption([&model] { return sequenceText(model.mixTransitions().favorites); },
                           operator_look::caption(), view.amber());
  rows->addWidget(sequence_);
  rows->addWidget(view.caption(
      [] {
        return QStringLiteral(
            "Dissolve remains the default. Changes wait until one deck fully owns the mix, then stay fixed "
            "throughout that fade. Serato’s crossfader and channel levels drive progress. Rotation advances "
            "after a completed fade; turning back keeps the same effect. Audio stays with Serato.");
      },
      operator_look::caption(), operator_look::secondary()));
}

}  // namespace glowmark
