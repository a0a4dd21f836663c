/*
 * Checks the mix transitions panel together with its workspace: a click or pick goes from the
 * panel to the workspace, which settles the choice and passes it to the follow engine, and the
 * panel is then redrawn from what the workspace holds. The tests therefore act at one end and read
 * the other. The live effect line differs, as it waits for the engine to announce.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "OperatorRig.h"
#include "operator/MixFXPanel.h"

namespace glowmark {
namespace {

using E = DeckTransitionEffect;

// The cast gives null if the mix module holds some other widget, which the first test asserts
// against. The accessors reach down to the Qt controls, so that tests click and read what the
// operator would.
struct MixRig : test::OperatorRig {
  MixFXPanel* panel = nullptr;
  MixRig() { panel = qobject_cast<MixFXPanel*>(view(OperatorModule::mix, true)->content()); }
  QCheckBox* favourite(E effect) const { return panel->favouriteToggle(effect)->box(); }
  QCheckBox* rotate() const { return panel->rotateToggle()->box(); }
  QString sequence() const { return panel->sequenceLine()->label()->text(); }
  void settle(DeckTransitionSettings settings) { workspace->setMixTransitions(settings); }
};

TEST(MixFXPanel, ANewWorkspaceAndTheTexts) {
  MixRig rig;
  ASSERT_NE(rig.panel, nullptr);
  const QStringList texts = test::labelTexts(rig.panel);
  for (const char* text : {"DECK VIDEO TRANSITIONS", "Mix effect: Dissolve",
                           "Choose two or three favourites. Rotation follows the sequence shown underneath.",
                           "Dissolve remains the default. Changes wait until one deck fully owns the mix, "
                           "then stay fixed throughout "
                           "that fade. Serato’s crossfader and channel levels drive progress. Rotation "
                           "advances after a completed "
                           "fade; turning back keeps the same effect. Audio stays with Serato."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  QComboBox* picker = rig.panel->effectPicker()->combo();
  QStringList entries;
  for (int i = 0; i < picker->count(); ++i) entries.append(picker->itemText(i));
  EXPECT_EQ(entries, (QStringList{"Dissolve", "Wipe left", "Wipe right", "Push left", "Push up",
                                  "Zoom dissolve", "Dip to black", "Dip to white"}));
  EXPECT_EQ(picker->currentText(), "Dissolve");
  EXPECT_EQ(rig.rotate()->text(), "Rotate favourites");
  EXPECT_FALSE(rig.rotate()->isChecked());
  EXPECT_TRUE(rig.rotate()->isEnabled());
  EXPECT_EQ(rig.favourite(E::zoom)->text(), "Zoom dissolve");
  // The three default favourites already fill the cap, so their boxes stay enabled to be taken out
  // again while the other five are disabled.
  for (E effect : allDeckTransitionEffects) {
    const bool chosen = effect == E::dissolve || effect == E::wipeLeft || effect == E::dipBlack;
    EXPECT_EQ(rig.favourite(effect)->isChecked(), chosen) << title(effect).toStdString();
    EXPECT_EQ(rig.panel->favouriteToggle(effect)->isEnabled(), chosen) << title(effect).toStdString();
  }
  EXPECT_EQ(rig.sequence(), "Dissolve → Wipe left → Dip to black");
}

TEST(MixFXPanel, ASingleEffectEndsRotationAndKeepsTheFavourites) {
  MixRig rig;
  rig.settle(
      {.effect = E::dissolve, .rotate = true, .favorites = DeckTransitionSettings::defaultFavorites()});
  EXPECT_TRUE(rig.rotate()->isChecked());
  // Read after settle(), so that the difference of one below belongs to the pick alone.
  const int configured = rig.follow->configured;
  // Emitting activated does not move the combo's own index, so "Push up" showing afterwards means
  // the panel set it from the workspace. Indexes start at 0: Dissolve 0, Wipe left 1, Wipe right
  // 2, Push left 3, Push up 4.
  Q_EMIT rig.panel->effectPicker()->combo()->activated(4);  // "Push up"
  EXPECT_EQ(
      rig.workspace->mixTransitions(),
      (DeckTransitionSettings{
          .effect = E::pushUp, .rotate = false, .favorites = DeckTransitionSettings::defaultFavorites()}));
  EXPECT_EQ(rig.follow->configured, configured + 1);
  EXPECT_FALSE(rig.rotate()->isChecked());
  EXPECT_EQ(rig.panel->effectPicker()->combo()->currentText(), "Push up");
  EXPECT_EQ(rig.workspace->status(),
            "Transition choice saved for this workspace. It applies when one deck fully owns the mix; Serato "
            "controls the transition.");

  // The favourites survived the pick, so rotation can be taken up again, and doing so leaves the
  // single effect as it was.
  rig.rotate()->click();
  EXPECT_TRUE(rig.workspace->mixTransitions().rotate);
  EXPECT_EQ(rig.workspace->mixTransitions().effect, E::pushUp);
}

TEST(MixFXPanel, FavouritesEnableRotationAndCapAtThree) {
  MixRig rig;
  // One favourite gives nothing to rotate through, so the switch is disabled; it is also below the
  // cap, so every box is open.
  rig.settle({.effect = E::dissolve, .rotate = false, .favorites = {E::dissolve}});
  EXPECT_FALSE(rig.panel->rotateToggle()->isEnabled());
  EXPECT_FALSE(rig.rotate()->isChecked());
  for (E effect : allDeckTransitionEffects) EXPECT_TRUE(rig.panel->favouriteToggle(effect)->isEnabled());

  // Dip to black is clicked before zoom, though the picker lists zoom first: favourites keep the
  // order of choice.
  rig.favourite(E::dipBlack)->click();
  rig.favourite(E::zoom)->click();
  EXPECT_EQ(rig.workspace->mixTransitions().favorites, (QList<E>{E::dissolve, E::dipBlack, E::zoom}));
  EXPECT_EQ(rig.sequence(), "Dissolve → Dip to black → Zoom dissolve");
  EXPECT_TRUE(rig.panel->rotateToggle()->isEnabled());
  int disabled = 0;
  for (E effect : allDeckTransitionEffects)
    disabled += rig.panel->favouriteToggle(effect)->isEnabled() ? 0 : 1;
  EXPECT_EQ(disabled, 5);

  // A fourth asked for anyway (by a key, say) is refused by the workspace and snaps back.
  rig.workspace->toggleMixFavorite(E::wipeLeft);
  // click() does nothing on a disabled box, hence the direct call to the workspace.
  EXPECT_EQ(rig.workspace->status(), "Choose at most three favourite transitions.");
  EXPECT_FALSE(rig.favourite(E::wipeLeft)->isChecked());

  rig.rotate()->click();
  EXPECT_TRUE(rig.workspace->mixTransitions().rotate);
  rig.favourite(E::zoom)->click();
  // Two are left, one below the cap, so the closed boxes open again.
  for (E effect : allDeckTransitionEffects) EXPECT_TRUE(rig.panel->favouriteToggle(effect)->isEnabled());
  rig.favourite(E::dipBlack)->click();  // one left: rotation goes off
  EXPECT_FALSE(rig.workspace->mixTransitions().rotate);
  EXPECT_FALSE(rig.rotate()->isChecked());
  EXPECT_FALSE(rig.panel->rotateToggle()->isEnabled());
  EXPECT_EQ(rig.sequence(), "Dissolve");
  // Even the last favourite can be removed, which leaves the sequence line empty.
  rig.favourite(E::dissolve)->click();
  EXPECT_EQ(rig.sequence(), "");
}

TEST(MixFXPanel, TheLiveEffectFollowsTheEngineOnlyWhenItAnnounces) {
  MixRig rig;
  QLabel* live = rig.panel->liveLine();
  // Setting the field announces nothing. The status change forces a redraw, and the old text
  // proves that a redraw does not ask the engine again.
  rig.follow->active = E::wipeRight;
  rig.workspace->setStatus("unrelated change");  // the panel redraws, the projection does not reselect
  EXPECT_EQ(live->text(), "Mix effect: Dissolve");
  rig.follow->announce();
  EXPECT_EQ(live->text(), "Mix effect: Wipe right");
}

}  // namespace
}  // namespace glowmark
