/*
 * Runs clearEventData through a DraftRig, which supplies the workspace, mocked ports, a scripted
 * confirmation prompt and the saved file. A shared fixture loads event data together with the
 * settings that outlive a clear, and the tests then look separately at memory, port calls and the
 * record on disk. They cover a declined prompt, a confirmed clear, a failed save, a workspace
 * without persistence and media work still in progress. Memory is cleared before the call returns,
 * but saves and media work finish later, so the tests call rig.settle() before judging what those
 * leave behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

#include "DraftRig.h"
#include "support/TestSupport.h"

namespace glowmark {
namespace {

using test::DraftRig;
using testing::_;
using testing::AnyNumber;
using testing::Expectation;

// With persistence this text is expected only after the save has settled; without it, as soon as
// the clear returns.
const QString kCleared = QStringLiteral("Event data cleared. Original media is unchanged.");

// A workspace in the middle of an event: a design selected, a queue, a singer,
// a logo, and the settings that clearing keeps.
struct EventInProgress {
  // Members rather than locals, so fill() writes and expectKept() compares the very same values.
  LogoOverlaySettings logo{.png = QByteArray("logo"), .enabled = true};
  DeckTransitionSettings transitions{.effect = DeckTransitionEffect::zoom};
  CameraOverlaySettings camera{.x = 0.3};
  RequestDisplaySettings requestDisplay{.duration = 30};

  // The saved design holds a copy of the draft and is the selected one, so a clear has to empty
  // the draft, library and selection separately.
  void fill(DraftRig& rig, Workspace& w) const {
    Scene draft;
    draft.name = "Anna";
    draft.imagePath = "/media/anna.jpg";
    draft.cutoutPNG = QByteArray("cut");
    w.setDraft(draft);
    const SavedCelebration design{.title = "Anna", .scene = draft};
    w.setLibrary({design});
    w.rebuildThumbnails();
    w.setSelectedSceneID(design.id);
    w.setSceneTitle("Anna");
    w.setQueue({KaraokeEntry{.singer = "Bo", .title = "Song", .path = "/songs/Song.cdg"}});
    w.setSinger("Cy");
    w.setLogo(logo);
    w.applyLogo();
    w.setRecordingAudioDeviceID("mic-2");
    w.setTextEnabled(false);
    w.setMixTransitions(transitions);
    w.setCameraSettings(camera);
    // These settings belong to the requests port, not the workspace, so expectKept() reads them
    // back from there too.
    rig.ports.requests->setSettings(requestDisplay);
    rig.settle();
  }

  void expectKept(DraftRig& rig, const Workspace& w) const {
    EXPECT_EQ(w.logo(), logo);
    EXPECT_EQ(w.recordingAudioDeviceID(), "mic-2");
    EXPECT_FALSE(w.textEnabled());
    EXPECT_EQ(w.mixTransitions(), transitions);
    EXPECT_EQ(w.cameraSettings(), camera);
    EXPECT_EQ(rig.ports.requests->settings(), requestDisplay);
  }
};

TEST(WorkspaceClearing, CancellingChangesNothing) {
  DraftRig rig;
  // The prompt answers no. The other tests leave the answer alone and rely on the rig confirming.
  rig.prompt->answer = false;
  Workspace& w = rig.make();
  const EventInProgress event;
  event.fill(rig, w);
  const Scene draft = w.draft();
  const auto library = w.library();
  w.setStatus("before");
  // Set after fill(), so calls made while the fixture was being loaded do not count against these.
  EXPECT_CALL(*rig.ports.output, close()).Times(0);
  EXPECT_CALL(*rig.ports.requests, hide()).Times(0);
  EXPECT_CALL(*rig.ports.requests, disconnect()).Times(0);
  EXPECT_CALL(*rig.ports.guestVideo, clear()).Times(0);
  EXPECT_CALL(*rig.ports.follow, setScope(_, _, _)).Times(0);

  w.clearEventData();
  rig.settle();
  EXPECT_EQ(w.draft(), draft);
  EXPECT_EQ(w.library(), library);
  // Thumbnails are made in the background, so settling alone is not enough before counting them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  EXPECT_EQ(w.thumbnails().size(), 1);
  EXPECT_EQ(w.queue().size(), 1u);
  EXPECT_EQ(w.singer(), "Cy");
  EXPECT_TRUE(w.selectedSceneID());
  EXPECT_EQ(w.status(), "before");

  ASSERT_EQ(rig.prompt->requests.size(), 1u);
  const ConfirmationRequest& alert = rig.prompt->requests[0];
  EXPECT_EQ(alert.message, "Clear this workspace’s event data?");
  EXPECT_EQ(alert.informativeText,
            "This clears saved celebrations, guest text, photo/video references, generated cutouts and the "
            "singer queue saved by Glowmark. It closes audience output and clears the overlay. Original "
            "media files are untouched.");
  EXPECT_EQ(alert.confirmButton, "Clear event data");
  EXPECT_EQ(alert.cancelButton, "Cancel");
}

// Checks three things in turn: the order of port calls, the memory state straight after the call,
// and the file once the save has settled.
TEST(WorkspaceClearing, ConfirmingLeavesOnlyWhatTheWorkspaceKeeps) {
  DraftRig rig;
  Workspace& w = rig.make();
  const EventInProgress event;
  event.fill(rig, w);
  w.setLive(w.draft());
  w.setBusy(true);

  // Read before the clear, which must neither change the mode nor forget to have it remembered
  // again.
  const PerformanceMode mode = w.mode();
  // Return to DJ takes the banner down too; the expectations below come first.
  EXPECT_CALL(*rig.ports.requests, hide()).Times(AnyNumber());
  EXPECT_CALL(*rig.ports.follow, rememberMode(performance_mode::rawValue(mode)));
  {
    // The sequenced hide() takes the first call and retires once disconnect() matches. The second
    // hide(), from Return to DJ, then falls to the AnyNumber expectation above instead of failing
    // the order.
    testing::InSequence order;
    EXPECT_CALL(*rig.ports.requests, hide());
    EXPECT_CALL(*rig.ports.requests, disconnect());
    EXPECT_CALL(*rig.ports.output, close());  // through Return to DJ
    EXPECT_CALL(*rig.ports.guestVideo, clear());
    EXPECT_CALL(*rig.ports.follow, setScope(QStringLiteral("owned-local-workspace"), QStringList{}, false));
    EXPECT_CALL(*rig.ports.follow, setDJLogo(event.logo));
  }

  w.clearEventData();
  EXPECT_FALSE(w.live());
  EXPECT_FALSE(w.outputOpen());
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(w.draft(), Scene{});
  EXPECT_TRUE(w.library().empty());
  EXPECT_TRUE(w.thumbnails().isEmpty());
  EXPECT_TRUE(w.queue().empty());
  EXPECT_FALSE(w.selectedSceneID());
  EXPECT_EQ(w.sceneTitle(), "");
  EXPECT_EQ(w.singer(), "");
  event.expectKept(rig, w);
  EXPECT_EQ(w.mode(), mode);

  rig.settle();
  EXPECT_EQ(w.status(), kCleared);
  // The clear rewrites the file rather than deleting it: event data are empty, kept settings still
  // present.
  const SavedWorkspace saved = rig.onDisk();
  EXPECT_EQ(saved.draft, Scene{});
  EXPECT_EQ(saved.library, std::vector<SavedCelebration>{});
  EXPECT_TRUE(saved.queue.empty());
  EXPECT_EQ(saved.logo, event.logo);
  EXPECT_EQ(saved.recordingAudioDeviceID, "mic-2");
  EXPECT_EQ(saved.textEnabled, false);
  EXPECT_EQ(saved.mixTransitions, event.transitions);
  EXPECT_EQ(saved.camera, event.camera);
  EXPECT_EQ(saved.requestDisplay, event.requestDisplay);
}

TEST(WorkspaceClearing, AFailedSaveKeepsItsTextBecauseTheDataAreStillOnDisk) {
  DraftRig rig;
  rig.breakSaving();
  Workspace& w = rig.make();
  w.setQueue({KaraokeEntry{.singer = "Bo"}});
  w.clearEventData();
  rig.settle();
  // The clear stands in memory although the save failed, and the success text must not replace the
  // error.
  EXPECT_TRUE(w.queue().empty());
  EXPECT_TRUE(w.status().startsWith("Could not save workspace: ")) << w.status().toStdString();
}

TEST(WorkspaceClearing, WithoutPersistenceTheClearIsReportedAtOnce) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  w.clearEventData();
  EXPECT_EQ(w.status(), kCleared);
  EXPECT_FALSE(QFile::exists(rig.file()));
}

TEST(WorkspaceClearing, MediaWorkStillRunningIsDropped) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  // Gives the draft a photo first, so that removeBackground() has something to work on.
  w.importMedia(test::sharedFixture("photos/astronaut.png"), false);
  rig.settle();
  w.removeBackground();
  ASSERT_TRUE(w.busy());
  w.clearEventData();
  EXPECT_FALSE(w.busy());
  // Lets the abandoned cutout run out; its result must not reach the emptied draft or change the
  // status.
  rig.settle();
  EXPECT_EQ(w.draft(), Scene{});
  EXPECT_EQ(w.status(), kCleared);
  EXPECT_FALSE(w.busy());
}

}  // namespace
}  // namespace glowmark
