/*
 * Checks the karaoke panel from the operator's side: typing a singer, adding files, preparing a
 * song and removing a row, with the results read from the rows, the draft, the queue and the
 * status line. A singer's name is taken at the moment files are added, so each test types first
 * and adds second. Adding fills the queue at once, while preparing a song continues in the
 * background and needs settle(). Preparing changes the draft and leaves the queue as it was.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "PanelRig.h"
#include "operator/KaraokePanel.h"

namespace glowmark {
namespace {

using test::buttonNamed;
using test::shown;

// The view's content is the disclosure group and the karaoke panel sits somewhere inside it, so
// the panel is found by type instead of being cast from the content.
struct KaraokeRig : test::PanelRig {
  OperatorView* view = nullptr;
  KaraokePanel* panel = nullptr;
  DisclosureGroup* group = nullptr;

  KaraokeRig() {
    start();
    view = PanelRig::view(OperatorModule::karaoke);
    group = qobject_cast<DisclosureGroup*>(view->content());
    panel = view->findChild<KaraokePanel*>();
  }
  QStringList rowTexts(int index) const { return test::labelTexts(panel->row(index)); }
  // Selecting all first makes the typed keys replace the old name. Real key events are used so the
  // field reports the edit as it would for an operator.
  void typeSinger(const QString& name) {
    panel->singerField()->selectAll();
    QTest::keyClicks(panel->singerField(), name);
  }
  // One click can bring in several files; they go in as a single answer, queued before the button
  // asks.
  void add(QStringList files) {
    chooser->answers.push_back(files);
    buttonNamed(view, "Add local video / MP3 + CDG…")->click();
  }
};

TEST(KaraokePanel, AnEmptyQueueAndTheAudioSwitchOfTheKaraokeMode) {
  KaraokeRig rig;
  ASSERT_NE(rig.group, nullptr);
  ASSERT_NE(rig.panel, nullptr);
  EXPECT_EQ(rig.group->title(), "Local karaoke & singer queue");
  // Qt reads a single ampersand in button text as a shortcut mark, so the header doubles it to
  // display one. The title keeps the plain form.
  EXPECT_EQ(rig.group->header()->text(), "Local karaoke && singer queue");
  EXPECT_TRUE(rig.group->expanded());
  EXPECT_EQ(rig.panel->singerField()->placeholderText(), "Singer name");
  EXPECT_NE(buttonNamed(rig.view, "Add local video / MP3 + CDG…"), nullptr);
  EXPECT_EQ(rig.panel->rowCount(), 0);
  EXPECT_TRUE(test::labelTexts(rig.view).contains(
      "Choose Karaoke mode and explicitly Show. Audio uses the current system output; verify your routing. "
      "No "
      "automatic queue advance. Licensed online catalogue access is not connected."));

  // The switch is the draft's flag, shown only in the karaoke mode; the flag stays across modes.
  EXPECT_FALSE(shown(rig.panel->audioSwitch()));
  rig.workspace->setMode(PerformanceMode::karaoke);
  ASSERT_TRUE(shown(rig.panel->audioSwitch()));
  EXPECT_EQ(rig.panel->audioSwitch()->box()->text(), "Enable karaoke audio on next Show");
  rig.panel->audioSwitch()->box()->click();
  EXPECT_TRUE(rig.workspace->draft().karaokeAudio);
  rig.workspace->setMode(PerformanceMode::standalone);
  EXPECT_FALSE(shown(rig.panel->audioSwitch()));
  rig.workspace->setMode(PerformanceMode::karaoke);
  EXPECT_TRUE(rig.panel->audioSwitch()->box()->isChecked());

  // The group keeps the operator's choice while the panel is hidden and shown again.
  rig.group->setExpanded(false);
  // Two toggles: the first hides the panel, the second shows it again.
  rig.windows->toggle(OperatorModule::karaoke);
  rig.windows->toggle(OperatorModule::karaoke);
  EXPECT_FALSE(rig.group->expanded());
  EXPECT_FALSE(rig.view->karaokeExpanded());
}

TEST(KaraokePanel, SongsJoinTheQueueUnderTheTypedSinger) {
  KaraokeRig rig;
  rig.typeSinger("Table 4");
  EXPECT_EQ(rig.workspace->singer(), "Table 4");
  // Rows show the file name without its suffix, so Song.CDG becomes "Song".
  rig.add({rig.path("Dancing Queen.mp4"), rig.path("Song.CDG"), rig.path("Waterloo.mov")});
  EXPECT_EQ(rig.workspace->status(), "Added karaoke videos to the queue.");
  ASSERT_EQ(rig.panel->rowCount(), 3);
  EXPECT_EQ(rig.rowTexts(0), (QStringList{"Table 4", "Dancing Queen"}));
  EXPECT_EQ(rig.rowTexts(1), (QStringList{"Table 4", "Song"}));
  // The name stays in the field after adding, ready for the same singer's next song.
  EXPECT_EQ(rig.panel->singerField()->text(), "Table 4");

  // Blank singer: "Guest singer"; a name typed with a leading space is kept as typed.
  rig.typeSinger("   ");
  rig.add({rig.path("Dancing Queen.mp4")});
  EXPECT_EQ(rig.rowTexts(3), (QStringList{"Guest singer", "Dancing Queen"}));
  rig.typeSinger(" Mo");
  rig.add({rig.path("Dancing Queen.mp4")});
  // Spaces count as blank only when there is nothing else: "   " became the guest name, but " Mo"
  // keeps its space.
  EXPECT_EQ(rig.workspace->queue().back().singer, " Mo");

  // "×" on one of two rows of the same file removes only that row.
  const QUuid kept = rig.workspace->queue()[0].id;
  buttonNamed(rig.panel->row(3), "×")->click();
  // Runs pending deferred deletions, so a row widget waiting to be deleted is gone before the
  // count.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(rig.panel->rowCount(), 4);
  EXPECT_EQ(rig.workspace->queue()[0].id, kept);
  // Five entries were queued. With index 3 removed, the former index 4, " Mo", moves down into its
  // place.
  EXPECT_EQ(rig.workspace->queue()[3].singer, " Mo");
}

TEST(KaraokePanel, PrepareFillsTheDraftAndLeavesTheQueue) {
  KaraokeRig rig;
  rig.workspace->setMode(PerformanceMode::karaoke);
  rig.typeSinger("Table 4");
  rig.add({rig.path("Dancing Queen.mp4"), rig.path("Song.CDG")});
  Scene draft = rig.workspace->draft();
  // The flag is switched on beforehand so that the check below proves preparing a song turns it
  // off again.
  draft.karaokeAudio = true;
  rig.workspace->setDraft(draft);
  // A copy, compared after each preparation to show that neither success nor failure changes an
  // entry.
  const std::vector<KaraokeEntry> queue = rig.workspace->queue();

  buttonNamed(rig.panel->row(0), "Prepare")->click();
  EXPECT_EQ(rig.workspace->status(),
            "Preparing Dancing Queen for Table 4. Enable karaoke audio if needed, then Show.");
  EXPECT_TRUE(rig.workspace->draft().name.isEmpty());
  EXPECT_TRUE(rig.workspace->draft().headline.isEmpty());
  EXPECT_FALSE(rig.panel->audioSwitch()->box()->isChecked());
  rig.settle();
  EXPECT_EQ(rig.workspace->queue(), queue);

  // A CD+G file named in capitals is a CD+G pair; without its MP3 the preparation says so.
  buttonNamed(rig.panel->row(1), "Prepare")->click();
  // The missing MP3 is reported once the background work ends, so the status is read after
  // settling.
  rig.settle();
  EXPECT_EQ(rig.workspace->status(), "Karaoke pair: Place a same-name MP3 beside this CDG file.");
  EXPECT_EQ(rig.workspace->queue(), queue);
}

}  // namespace
}  // namespace glowmark
