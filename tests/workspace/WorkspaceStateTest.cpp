/*
 * Drives a Workspace through its setters and through the cloud port's scope callback, with fakes
 * behind its ports and a temporary folder for its saved file. The tests build a Rig, call make()
 * for the workspace, prepare fake state and expectations, act, then compare state, signal counts
 * and port calls. Expectations have to be in place before the action that triggers them. Saving
 * can finish after the setter returns, so tests that depend on it call flushSaves() or wait for
 * the file to appear.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "FakePorts.h"

namespace glowmark {
namespace {

using test::FakePorts;
using testing::_;
using testing::NiceMock;
using testing::Return;

// Members are destroyed in reverse order, so the workspace goes first, while the fakes and the
// temporary folder still exist. Keep it declared last.
struct Rig {
  FakePorts ports;
  QTemporaryDir root;
  std::unique_ptr<Workspace> workspace;

  QString file() const { return root.filePath("workspace.json"); }
  // A second call replaces the workspace and leaves the reference from the first one dangling.
  // With persist left false, following is not started even in follow mode.
  Workspace& make(bool persist = false) {
    // No remembered mode would make a persisting workspace follow; start standalone.
    ON_CALL(*ports.follow, restorePermissions(_, _)).WillByDefault(Return(QString("Standalone")));
    // Tests go on using the fakes through ports after take(), to set expectations and to change
    // what the workspace will see.
    workspace = std::make_unique<Workspace>(persist, ports.take(), file());
    return *workspace;
  }
};

TEST(WorkspaceDraft, TextsAreCutTo180CharactersNameFirst) {
  Rig rig;
  Workspace& w = rig.make();
  QSignalSpy notified(&w, &Workspace::draftChanged);
  Scene pasted;
  pasted.name = QString(500, 'n');
  pasted.headline = QString(500, 'h');
  pasted.subtitle = QString(500, 's');
  std::vector<QString> seen;
  // Reads the draft while the signal is being emitted, which catches the intermediate states.
  // Reading it after setDraft returns would show only 180/180/180.
  QObject::connect(&w, &Workspace::draftChanged, [&] {
    seen.push_back(QString::number(w.draft().name.size()) + "/" + QString::number(w.draft().headline.size()) +
                   "/" + QString::number(w.draft().subtitle.size()));
  });
  w.setDraft(pasted);
  EXPECT_EQ(notified.count(), 4);  // the write and one write per cut
  EXPECT_EQ(seen, (std::vector<QString>{"500/500/500", "180/500/500", "180/180/500", "180/180/180"}));
}

TEST(WorkspaceDraft, CharactersAreCountedAsTheOperatorSeesThem) {
  Rig rig;
  Workspace& w = rig.make();
  const QString accented = QString::fromUtf8("e\u0301");  // e and a combining accent: one character
  const QString emoji = QString::fromUtf8("\U0001F469\u200D\U0001F3A4");  // one character, five units
  struct Case {
    QString text;
    QString expected;
  } cases[] = {
      {accented.repeated(180), accented.repeated(180)},
      {emoji.repeated(180), emoji.repeated(180)},
      {emoji.repeated(181), emoji.repeated(180)},
      {QString(179, 'a') + accented + accented, QString(179, 'a') + accented},
  };
  // The last case is the sharpest: 179 letters plus two accented ones make 181 characters in 183
  // UTF-16 units. The result keeps 180 characters in 181 units, whereas a cut at 180 units would
  // leave a bare "e" without its accent.
  for (const Case& c : cases) {
    Scene draft;
    draft.headline = c.text;
    w.setDraft(draft);
    EXPECT_EQ(w.draft().headline, c.expected);
  }
}

// The file's return after being deleted is the proof of a save, so each deletion must come after
// earlier saves have finished.
TEST(WorkspaceDraft, EveryWriteNotifiesAndSchedulesTheSave) {
  Rig rig;
  Workspace& w = rig.make(true);
  w.flushSaves();
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rig.file()), 5000);
  // Drains what is still pending before the file is removed. A late write from start-up would
  // otherwise recreate it and pass for the save under test.
  w.flushSaves();
  QFile::remove(rig.file());

  QSignalSpy draft(&w, &Workspace::draftChanged);
  QSignalSpy camera(&w, &Workspace::cameraSettingsChanged);
  QSignalSpy status(&w, &Workspace::statusChanged);
  // Writing back the current values shows that notification does not depend on a difference. The
  // draft already fits the limits, so there is one signal and none for cuts.
  w.setDraft(w.draft());
  w.setStatus(w.status());
  EXPECT_EQ(draft.count(), 1);
  EXPECT_EQ(status.count(), 1);

  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rig.file()), 5000);
  // The draft and status writes must be finished here, or one of them could recreate the file and
  // hide a missing camera save.
  w.flushSaves();
  QFile::remove(rig.file());
  w.setCameraSettings(w.cameraSettings());  // the same layout again still saves
  EXPECT_EQ(camera.count(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rig.file()), 5000);
}

TEST(WorkspaceMode, TheReactionRunsOnlyOnARealChange) {
  Rig rig;
  Workspace& w = rig.make(true);
  ASSERT_EQ(w.mode(), PerformanceMode::standalone);
  QSignalSpy notified(&w, &Workspace::modeChanged);
  EXPECT_CALL(*rig.ports.follow, rememberMode(_)).Times(0);
  EXPECT_CALL(*rig.ports.follow, disconnect(_)).Times(0);
  // Setting the current mode again still emits modeChanged, but must neither remember the mode nor
  // disconnect.
  w.setMode(PerformanceMode::standalone);
  EXPECT_EQ(notified.count(), 1);
  // Checks the zero-call limits at this point and removes them, so the next switch can expect
  // rememberMode. The defaults set with ON_CALL stay in force.
  testing::Mock::VerifyAndClearExpectations(rig.ports.follow);

  EXPECT_CALL(*rig.ports.follow, startAutomaticFollowing(true));
  EXPECT_CALL(*rig.ports.follow, rememberMode(QString("Follow DJ software")));
  w.setMode(PerformanceMode::follow);
  testing::Mock::VerifyAndClearExpectations(rig.ports.follow);

  EXPECT_CALL(*rig.ports.follow, disconnect(false));
  EXPECT_CALL(*rig.ports.follow, rememberMode(QString("Karaoke")));
  w.setMode(PerformanceMode::karaoke);
}

TEST(WorkspaceMode, FollowingStartsOnlyWhereTheWorkspaceMayPersist) {
  Rig rig;
  Workspace& w = rig.make(false);
  // The mode is still remembered without persistence; only the automatic following is held back.
  EXPECT_CALL(*rig.ports.follow, startAutomaticFollowing(_)).Times(0);
  EXPECT_CALL(*rig.ports.follow, rememberMode(QString("Follow DJ software")));
  w.setMode(PerformanceMode::follow);
}

TEST(WorkspaceMode, AnOpenOutputReturnsToTheDJAndARecordingAloneIsStopped) {
  Rig open;
  Workspace& w = open.make();
  w.setOutputOpen(true);
  EXPECT_CALL(*open.ports.output, close());
  w.setMode(PerformanceMode::karaoke);
  EXPECT_FALSE(w.outputOpen());

  Rig recording;
  Workspace& r = recording.make();
  // The output is never opened in this second rig, so the running recorder is the only thing the
  // mode change has to stop, and close() must not be called.
  recording.ports.recorder->isRunning = true;
  r.setStatus("recording");
  EXPECT_CALL(*recording.ports.output, close()).Times(0);
  EXPECT_CALL(*recording.ports.recorder, stop());
  r.setMode(PerformanceMode::karaoke);
  EXPECT_EQ(r.status(), "recording");
}

TEST(WorkspaceTransitions, FavouritesRotationAndTheLimitOfThree) {
  Rig rig;
  Workspace& w = rig.make();
  using E = DeckTransitionEffect;
  w.setMixRotation(true);
  ASSERT_EQ(w.mixTransitions().favorites, (QList{E::dissolve, E::wipeLeft, E::dipBlack}));
  EXPECT_TRUE(w.mixTransitions().rotate);

  // The three starting favourites already fill the limit, so a fourth is refused and the list
  // stays as it was.
  w.toggleMixFavorite(E::zoom);
  // Gives any confirmation still pending from setMixRotation its chance to run, so the check shows
  // that the refusal message survives it.
  w.flushSaves();
  EXPECT_EQ(w.status(), "Choose at most three favourite transitions.");
  EXPECT_EQ(w.mixTransitions().favorites.size(), 3);

  w.toggleMixFavorite(E::wipeLeft);
  EXPECT_EQ(w.mixTransitions().favorites, (QList{E::dissolve, E::dipBlack}));
  EXPECT_TRUE(w.mixTransitions().rotate);
  EXPECT_CALL(*rig.ports.follow, configureTransitions(_)).Times(testing::AtLeast(1));
  // Rotation needs at least two favourites: going from three to two kept it on, and going from two
  // to one turns it off.
  w.toggleMixFavorite(E::dipBlack);
  EXPECT_EQ(w.mixTransitions().favorites, QList{E::dissolve});
  EXPECT_FALSE(w.mixTransitions().rotate);

  w.toggleMixFavorite(E::zoom);
  EXPECT_EQ(w.mixTransitions().favorites, (QList{E::dissolve, E::zoom}));
  w.setMixRotation(true);
  // Choosing a single effect ends rotation, even with two favourites available.
  w.setMixEffect(E::pushUp);
  EXPECT_FALSE(w.mixTransitions().rotate);
  EXPECT_EQ(w.mixTransitions().effect, E::pushUp);
}

TEST(WorkspaceTransitions, ALaterStatusIsNeverReplacedByTheConfirmation) {
  Rig rig;
  Workspace& w = rig.make(true);
  w.setMixEffect(DeckTransitionEffect::zoom);
  w.setStatus("Something newer");
  // Lets the confirmation for the zoom choice run if it is still waiting; it must leave the newer
  // status alone.
  w.flushSaves();
  EXPECT_EQ(w.status(), "Something newer");
}

TEST(WorkspaceScope, ARevokedDeviceEmptiesTheWorkspaceButKeepsTheLiveOutput) {
  Rig rig;
  Workspace& w = rig.make(true);
  // Fills the workspace with content first, so that the checks after the scope is cleared have
  // something to lose.
  Scene draft;
  draft.headline = "PRIVATE";
  w.setDraft(draft);
  w.setQueue({KaraokeEntry{.singer = "Ana"}});
  w.setLibrary({SavedCelebration{.title = "x"}});
  w.setSinger("Bo");
  w.setSceneTitle("Title");
  w.setLogo(LogoOverlaySettings{.enabled = true});
  w.setTextEnabled(false);
  w.setRecordingAudioDeviceID("mic");
  w.setCameraOnProgramme(true);
  w.setOutputOpen(true);
  w.setSyphonRunning(true);
  rig.ports.requests->stored.size = 90;
  // A following output is what stays open here, although the camera, guest video and publisher are
  // all stopped.
  rig.ports.output->following = true;
  rig.ports.cloud->localAllowed = false;

  QSignalSpy drafts(&w, &Workspace::draftChanged);
  EXPECT_CALL(*rig.ports.output, close()).Times(0);
  EXPECT_CALL(*rig.ports.camera, stop(LiveCameraPort::defaultStopMessage()));
  EXPECT_CALL(*rig.ports.guestVideo, clear());
  EXPECT_CALL(*rig.ports.publisher, stop());
  EXPECT_CALL(*rig.ports.follow, setScope(QString("revoked-workspace"), QStringList{}, true));
  EXPECT_CALL(*rig.ports.requests, setContext(QString("revoked-workspace")));
  EXPECT_CALL(*rig.ports.follow, rememberMode(_)).Times(0);  // revoked: nothing is configured
  // Invokes the callback directly, as the cloud port would. The false argument and localAllowed
  // being false together lead to the "revoked-workspace" scope.
  rig.ports.cloud->onScopeCleared(false);

  EXPECT_EQ(drafts.count(), 4);
  Scene empty;
  // The three texts are blanked explicitly; the remaining fields must equal those of a default
  // Scene.
  empty.headline = empty.name = empty.subtitle = "";
  EXPECT_EQ(w.draft(), empty);
  EXPECT_TRUE(w.queue().empty());
  EXPECT_TRUE(w.library().empty());
  EXPECT_EQ(w.singer(), "");
  EXPECT_EQ(w.sceneTitle(), "");
  EXPECT_EQ(w.logo(), LogoOverlaySettings{});
  EXPECT_TRUE(w.textEnabled());
  EXPECT_EQ(w.recordingAudioDeviceID(), "");
  EXPECT_FALSE(w.cameraOnProgramme());
  EXPECT_TRUE(w.outputOpen());
  EXPECT_FALSE(w.syphonRunning());
  EXPECT_EQ(w.syphonStatus(), "Workspace changed · overlay stopped and cached frame cleared");
  EXPECT_EQ(rig.ports.requests->stored, RequestDisplaySettings{});
}

TEST(WorkspaceScope, PairingReturnsAFollowingOutputToTheDJAndLoadsTheScopesFile) {
  Rig rig;
  Workspace& w = rig.make(true);
  const QString scope = rig.root.filePath("scopes/device");
  QDir().mkpath(scope);
  SavedWorkspace record;
  record.draft.headline = "PAIRED";
  QFile file(scope + "/workspace.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(record.encode());
  // Closing writes out buffered data. The workspace reads this file during the callback below, so
  // it must be complete by then.
  file.close();

  w.setOutputOpen(true);
  rig.ports.output->following = true;
  // Being paired is enough to get a real scope although localAllowed is false, so setScope
  // receives false as its last argument instead of the true of a revoked device.
  rig.ports.cloud->isPaired = true;
  rig.ports.cloud->localAllowed = false;
  rig.ports.cloud->scope = scope;
  EXPECT_CALL(*rig.ports.output, close());
  EXPECT_CALL(*rig.ports.follow, setScope(scope, QStringList{rig.root.filePath("scopes")}, false));
  // No action is given, so the default from make() still answers "Standalone", the same mode that
  // rememberMode is expected to receive next.
  EXPECT_CALL(*rig.ports.follow, restorePermissions(scope + "/serato-access.json", false));
  EXPECT_CALL(*rig.ports.follow, rememberMode(QString("Standalone")));
  rig.ports.cloud->onScopeCleared(true);
  EXPECT_FALSE(w.outputOpen());
  EXPECT_EQ(w.draft().headline, "PAIRED");
}

}  // namespace
}  // namespace glowmark
