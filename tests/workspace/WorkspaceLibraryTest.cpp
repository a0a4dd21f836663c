/*
 * Drives a Workspace through its list of saved celebrations: saving the draft, saving over an
 * entry, recalling, duplicating and deleting, along with the labels and template looks that draw
 * on the draft. A test takes its Workspace from DraftRig::make, changes it by setters and
 * operations, then reads back library, selection, title and status. Tests that pass false to make
 * never read the file on disk. Those that do read it call rig.settle first, and thumbnails, which
 * are drawn later as well, are waited for through thumbnailsPending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

#include "DraftRig.h"

namespace glowmark {
namespace {

using test::DraftRig;

// These texts are compared whole, so a new wording in Workspace has to be repeated here.
const QString kSaved = QStringLiteral("Saved in this workspace. Prepare and Take remain explicit.");
const QString kFull =
    QStringLiteral("This workspace has 200 saved celebrations. Delete one before saving another.");
const QString kRemoved =
    QStringLiteral("Saved celebration removed. Draft, live output and original files are unchanged.");

Scene named(const QString& name) {
  Scene scene;
  scene.name = name;
  return scene;
}

// Titles count up from "design 0". Ids are left to their defaults, which must differ from entry to
// entry because the tests pick entries by id.
std::vector<SavedCelebration> designs(int count) {
  std::vector<SavedCelebration> library;
  for (int i = 0; i < count; ++i) library.push_back({.title = QString("design %1").arg(i)});
  return library;
}

TEST(WorkspaceLibrary, SavesTheDraftWithItsThumbnailThenUpdatesTheSelectedEntry) {
  DraftRig rig;
  rig.ports.rendererThumbnails = true;
  Workspace& w = rig.make();
  // A title of blanks counts as no title, so the entry is named after the draft, whose "  Anna  "
  // is trimmed to "Anna".
  w.setSceneTitle("   ");
  Scene draft = named("  Anna  ");
  draft.karaokeAudio = true;
  w.setDraft(draft);

  w.saveCelebration();
  ASSERT_EQ(w.library().size(), 1u);
  // Held by value: the next save rewrites this entry, and the checks further down still need its
  // first state.
  const SavedCelebration first = w.library()[0];
  EXPECT_EQ(first.title, "Anna");
  EXPECT_EQ(first.scene, w.draft());  // the whole draft, karaoke audio included
  EXPECT_EQ(w.selectedSceneID(), first.id);
  EXPECT_EQ(w.sceneTitle(), "Anna");
  // qWaitFor keeps the event loop running while it polls, so a picture finished elsewhere can be
  // delivered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  ASSERT_TRUE(w.thumbnails().contains(first.id));
  EXPECT_EQ(w.thumbnails()[first.id].size(), QSize(320, 180));
  rig.settle();
  EXPECT_EQ(w.status(), kSaved);
  EXPECT_EQ(rig.onDisk().library, w.library());

  // Editing the draft leaves the entry as saved until the next save, which updates it in place.
  Scene edited = w.draft();
  edited.background = "Sunset";
  w.setDraft(edited);
  EXPECT_EQ(w.library()[0].scene.background, first.scene.background);
  // A cache key changes with the picture object, so a different key later shows that the thumbnail
  // was drawn again and not merely kept.
  const qint64 before = w.thumbnails()[first.id].cacheKey();
  w.setSceneTitle("Anna's party");
  w.saveCelebration();
  ASSERT_EQ(w.library().size(), 1u);
  EXPECT_EQ(w.library()[0].id, first.id);
  EXPECT_EQ(w.library()[0].title, "Anna's party");
  EXPECT_EQ(w.library()[0].scene.background, "Sunset");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  EXPECT_NE(w.thumbnails()[first.id].cacheKey(), before);
}

TEST(WorkspaceLibrary, TitlesAreTrimmedAndCutByCharacters) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\x89");  // two code units, one character
  // The scene title is used unless it is empty, then the draft's name. Both are trimmed and
  // limited to 80 characters. The last case counts in characters: 85 emoji are 170 code units and
  // are cut to 80 emoji, or 160 units, where a cut at 80 units would leave just 40.
  struct Case {
    QString sceneTitle, draftName, expected;
  } cases[] = {
      {QString(100, 'a'), "Anna", QString(80, 'a')},
      {"  Party  ", "Anna", "Party"},
      {"", "  Bo\n", "Bo"},
      {"", emoji.repeated(85), emoji.repeated(80)},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh workspace. A save selects its entry, so a shared one would be saved
    // over.
    DraftRig rig;
    Workspace& w = rig.make(false);
    w.setSceneTitle(c.sceneTitle);
    w.setDraft(named(c.draftName));
    w.saveCelebration();
    ASSERT_EQ(w.library().size(), 1u) << c.expected.toStdString();
    EXPECT_EQ(w.library()[0].title, c.expected);
    EXPECT_EQ(w.sceneTitle(), c.expected);
    EXPECT_EQ(w.status(), kSaved);  // nothing to write, nothing failed
  }
}

TEST(WorkspaceLibrary, RefusesWithoutANameWhileBusyAndBeyondTwoHundredEntries) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  w.setSceneTitle(" ");
  w.setDraft(named("\t"));
  w.saveCelebration();
  EXPECT_TRUE(w.library().empty());
  EXPECT_EQ(w.status(), "Give this celebration a name before saving.");

  w.setDraft(named("Anna"));
  // While busy, a save is dropped without a word: neither the library nor the status moves.
  w.setBusy(true);
  w.setStatus("working");
  w.saveCelebration();
  EXPECT_TRUE(w.library().empty());
  EXPECT_EQ(w.status(), "working");
  w.setBusy(false);

  // Nothing is selected, as both saves above were refused, so the next save has to append and
  // meets the limit.
  w.setLibrary(designs(200));
  w.saveCelebration();
  EXPECT_EQ(w.library().size(), 200u);
  EXPECT_EQ(w.status(), kFull);
  // A full library stops a duplicate too, but silently, where saveCelebration explains itself.
  w.setStatus("unchanged");
  w.duplicateSaved(w.library()[5].id);
  EXPECT_EQ(w.library().size(), 200u);
  EXPECT_EQ(w.status(), "unchanged");

  // With the library full, the selected entry can still be saved over.
  w.setSelectedSceneID(w.library()[7].id);
  w.saveCelebration();
  EXPECT_EQ(w.library().size(), 200u);
  // The scene title is still a blank, so the draft's name replaces "design 7".
  EXPECT_EQ(w.library()[7].title, "Anna");
  EXPECT_EQ(w.status(), kSaved);
}

TEST(WorkspaceLibrary, ASelectionThatNamesNoEntryAppendsANewOne) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  w.setLibrary(designs(1));
  const QUuid gone = QUuid::createUuid();
  w.setSelectedSceneID(gone);
  w.setDraft(named("Anna"));
  w.saveCelebration();
  ASSERT_EQ(w.library().size(), 2u);
  // The stale id is not reused; the new entry gets its own and becomes the selection.
  EXPECT_NE(w.library()[1].id, gone);
  EXPECT_EQ(w.selectedSceneID(), w.library()[1].id);

  QSet<QUuid> ids;
  for (int i = 0; i < 12; ++i) {
    // Without this reset each save would update the entry selected by the one before. With it,
    // twelve saves add twelve entries to the two already there, making 14.
    w.setSelectedSceneID(std::nullopt);
    w.saveCelebration();
    ids.insert(*w.selectedSceneID());
  }
  EXPECT_EQ(ids.size(), 12);
  EXPECT_EQ(w.library().size(), 14u);
}

TEST(WorkspaceLibrary, RecallCopiesTheEntryIntoTheDraftWithKaraokeAudioOff) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  Scene saved = named("Anna");
  saved.karaokeAudio = true;
  const SavedCelebration entry{.title = "Anna's", .scene = saved};
  w.setLibrary({entry});
  // Recall is not held back by busy, as saving is; it goes ahead and ends the busy state.
  w.setBusy(true);
  w.prepareSaved(entry.id);
  EXPECT_EQ(w.draft().name, "Anna");
  EXPECT_FALSE(w.draft().karaokeAudio);
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(w.selectedSceneID(), entry.id);
  EXPECT_EQ(w.sceneTitle(), "Anna's");
  EXPECT_FALSE(w.live());
  EXPECT_TRUE(w.library()[0].scene.karaokeAudio);  // the entry itself is untouched
}

TEST(WorkspaceLibrary, DuplicatesAnIndependentCopyAtTheEnd) {
  DraftRig rig;
  Workspace& w = rig.make();
  Scene scene = named("Anna");
  scene.karaokeAudio = true;
  // 78 letters leave room for two characters under the limit of 80, so only " c" of the added
  // suffix survives.
  const SavedCelebration original{.title = QString(78, 't'), .scene = scene};
  w.setLibrary({original});
  // Distinct values, so that a duplicate leaking into the draft or its title would show.
  w.setDraft(named("draft"));
  w.setSceneTitle("draft title");

  w.duplicateSaved(original.id);
  ASSERT_EQ(w.library().size(), 2u);
  const SavedCelebration copy = w.library()[1];
  EXPECT_NE(copy.id, original.id);
  EXPECT_EQ(copy.title, QString(78, 't') + " c");
  EXPECT_FALSE(copy.scene.karaokeAudio);
  EXPECT_EQ(copy.scene.name, "Anna");
  EXPECT_EQ(w.library()[0], original);
  // The copy gets a thumbnail under its own id, without a call to rebuildThumbnails.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  EXPECT_TRUE(w.thumbnails().contains(copy.id));
  EXPECT_EQ(w.draft().name, "draft");
  EXPECT_EQ(w.sceneTitle(), "draft title");
  EXPECT_FALSE(w.selectedSceneID());
  rig.settle();
  EXPECT_EQ(w.status(), "Independent copy saved. Live output is unchanged.");
  EXPECT_EQ(rig.onDisk().library->size(), 2u);

  w.setStatus("unchanged");
  w.duplicateSaved(QUuid::createUuid());
  EXPECT_EQ(w.library().size(), 2u);
  EXPECT_EQ(w.status(), "unchanged");
}

TEST(WorkspaceLibrary, DeletingClearsTheSelectionOnlyForTheSelectedEntry) {
  DraftRig rig;
  Workspace& w = rig.make();
  // Kept apart from the workspace so that the ids of deleted entries can still be asked for.
  const std::vector<SavedCelebration> library = designs(3);
  w.setLibrary(library);
  // Starts drawing all three pictures; the deletion below comes before any wait, so they are still
  // under way.
  w.rebuildThumbnails();
  w.setSelectedSceneID(library[0].id);
  w.setSceneTitle("design 0");
  w.setDraft(named("Anna"));

  // Deleted while its thumbnail is still being drawn: the late picture is dropped.
  w.deleteSaved(library[1].id);
  EXPECT_EQ(w.library(), (std::vector{library[0], library[2]}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  EXPECT_FALSE(w.thumbnails().contains(library[1].id));
  EXPECT_TRUE(w.thumbnails().contains(library[0].id));
  EXPECT_TRUE(w.thumbnails().contains(library[2].id));
  EXPECT_EQ(w.selectedSceneID(), library[0].id);
  EXPECT_EQ(w.sceneTitle(), "design 0");

  // Removing the selected entry clears the selection and the title with it, but the draft stays as
  // it was.
  w.deleteSaved(library[0].id);
  EXPECT_FALSE(w.selectedSceneID());
  EXPECT_EQ(w.sceneTitle(), "");
  EXPECT_EQ(w.draft().name, "Anna");
  rig.settle();
  EXPECT_EQ(w.status(), kRemoved);
  EXPECT_EQ(rig.onDisk().library, (std::vector{library[2]}));

  // An unknown id changes nothing, yet the file is written and the text shown.
  QFile::remove(rig.file());
  // The file has just been removed, so finding it again after settle proves that this deletion
  // wrote it.
  w.setStatus("before");
  w.deleteSaved(QUuid::createUuid());
  rig.settle();
  EXPECT_TRUE(QFile::exists(rig.file()));
  EXPECT_EQ(w.status(), kRemoved);
}

// The entry is added before the write is tried, and a failed write does not take it back. The
// failure text must also not give way to the one in kSaved.
TEST(WorkspaceLibrary, AFailedSaveKeepsItsOwnText) {
  DraftRig rig;
  rig.breakSaving();
  Workspace& w = rig.make();
  w.setDraft(named("Anna"));
  w.saveCelebration();
  rig.settle();
  EXPECT_EQ(w.library().size(), 1u);  // the change in memory stays
  EXPECT_TRUE(w.status().startsWith("Could not save workspace: ")) << w.status().toStdString();
}

TEST(WorkspaceLibrary, DesignNamesAndLabels) {
  // A blank name falls through to the photo's file name, then the video's, then the fallback,
  // which is "Untitled design" unless the caller gives another.
  Scene clip = named("   ");
  clip.videoPath = "/media/clip.mov";
  Scene bare = named(" ");
  EXPECT_EQ(Workspace::designName(clip), "clip.mov");
  EXPECT_EQ(Workspace::designName(std::nullopt), "Untitled design");
  EXPECT_EQ(Workspace::designName(bare, "fallback"), "fallback");
  Scene photoAndVideo = clip;
  photoAndVideo.imagePath = "/media/anna.jpg";
  EXPECT_EQ(Workspace::designName(photoAndVideo), "anna.jpg");  // the photo comes first

  DraftRig rig;
  Workspace& w = rig.make(false);
  w.setDraft(named("Anna"));
  w.setSceneTitle("title");
  EXPECT_EQ(w.preparedDesignLabel(), "Anna");
  // Unlike designName, this label tries the scene title before its own last resort.
  w.setDraft(bare);
  EXPECT_EQ(w.preparedDesignLabel(), "title");
  w.setSceneTitle("");
  EXPECT_EQ(w.preparedDesignLabel(), "Untitled draft");

  // A closed output hides everything else. Once Syphon runs, the label names the live scene, never
  // the draft, and blackout only puts a prefix before it.
  EXPECT_EQ(w.showingDesignLabel(), "Output closed");
  w.setSyphonRunning(true);
  EXPECT_EQ(w.showingDesignLabel(), "No committed design");
  w.setBlackout(true);
  EXPECT_EQ(w.showingDesignLabel(), "Blackout · No committed design");
  w.setLive(named("Bo"));
  EXPECT_EQ(w.showingDesignLabel(), "Blackout · Bo");
  w.setBlackout(false);
  EXPECT_EQ(w.showingDesignLabel(), "Bo");
}

TEST(WorkspaceLibrary, TemplatesRestyleOnlyTheDraftsLook) {
  // A name outside the three special ones gets the Elegant font and #E7B867, yet is stored as
  // given: "neon" stays "neon" but does not look like "Neon".
  struct Case {
    QString name, font, accent;
  } cases[] = {
      {"Spotlight", "Elegant", "#E7B867"}, {"Editorial", "Condensed", "#F19CBB"},
      {"Neon", "Bold", "#A8F0D1"},         {"neon", "Elegant", "#E7B867"},  // names compare exactly
      {"Classic", "Elegant", "#E7B867"},
  };
  for (const Case& c : cases) {
    DraftRig rig;
    Workspace& w = rig.make(false);
    Scene draft = named("Anna");
    // Motion, speed, fit and flair are set here to be found again afterwards; a template that
    // replaced the whole style would lose them.
    draft.style = CelebrationStyle{.motion = "Marquee", .speed = 2, .fit = "Fill", .flair = false};
    draft.imagePath = "/media/anna.jpg";
    w.setDraft(draft);
    // Connected after setDraft, so only signals from applyTemplate are counted. The three expected
    // match the three parts that change: style, font and accent.
    int writes = 0;
    QObject::connect(&w, &Workspace::draftChanged, [&writes] { ++writes; });

    w.applyTemplate(c.name);
    EXPECT_EQ(writes, 3) << c.name.toStdString();
    const CelebrationStyle style = w.draft().visualStyle();
    EXPECT_EQ(style.template_, c.name);
    EXPECT_EQ(style.motion, "Marquee");
    EXPECT_EQ(style.speed, 2);
    EXPECT_EQ(style.fit, "Fill");
    EXPECT_FALSE(style.flair);
    EXPECT_EQ(w.draft().font, c.font);
    EXPECT_EQ(w.draft().accent, c.accent);
    EXPECT_EQ(w.draft().imagePath, draft.imagePath);
    EXPECT_EQ(w.draft().textColor, draft.textColor);
    EXPECT_EQ(w.status(), c.name + " styling applied to draft. Media and live output are unchanged.");
  }
}

}  // namespace
}  // namespace glowmark
