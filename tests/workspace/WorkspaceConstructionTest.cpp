/*
 * Checks what a workspace does as it is built and how it answers the callbacks it installs on its
 * ports. Construction already calls the ports, so expectations and fake state are set before
 * make(), and the tests afterwards act through the callbacks or setters. The cloud port's state
 * decides the scope: local, paired or revoked. That scope in turn settles which file is loaded,
 * which label the controllers get and whether anything may be shown. Display changes reported by
 * the port are handled on a later turn of the event loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "FakePorts.h"
#include "requests/TunecallRequestsController.h"
#include "workspace/ports/SongRequestsAdapter.h"

namespace glowmark {
namespace {

using test::FakeCloud;
using test::FakePorts;
using testing::_;
using testing::InSequence;
using testing::NiceMock;
using testing::Return;

// Members are destroyed in reverse order, so the workspace goes before the folder it saves into.
// After make() the ports are owned by the workspace, and the pointers in ports stay usable only as
// long as it lives.
struct Built {
  FakePorts ports;
  QTemporaryDir folder;
  std::unique_ptr<Workspace> workspace;

  QString file() const { return folder.filePath("workspace.json"); }
  // Calls take(), so use it once per Built. Expectations on construction must be in place before
  // it.
  void make(bool persist = true) { workspace = std::make_unique<Workspace>(persist, ports.take(), file()); }
};

// A remembered name must match a mode exactly; no name, or an unknown one, means following. For
// example, "Karaoke" restores karaoke, while "karaoke" ends up in follow mode.
TEST(WorkspaceConstruction, RestoresTheRememberedModeAndFollowsWhenThereIsNone) {
  struct Case {
    std::optional<QString> remembered;
    PerformanceMode mode;
    bool follows;
  } cases[] = {
      {std::nullopt, PerformanceMode::follow, true},
      {"Karaoke", PerformanceMode::karaoke, false},
      {"Standalone", PerformanceMode::standalone, false},
      {"Follow DJ software", PerformanceMode::follow, true},
      {"karaoke", PerformanceMode::follow, true},  // names compare exactly
  };
  for (const Case& c : cases) {
    Built built;
    // The permissions file sits beside the workspace file, in the same folder.
    EXPECT_CALL(*built.ports.follow, restorePermissions(built.folder.filePath("serato-access.json"), true))
        .WillOnce(Return(c.remembered));
    // Following may be started more than once, but not at all in the other modes.
    EXPECT_CALL(*built.ports.follow, startAutomaticFollowing(true))
        .Times(c.follows ? testing::AtLeast(1) : testing::Exactly(0));
    built.make();
    EXPECT_EQ(built.workspace->mode(), c.mode) << c.remembered.value_or("(none)").toStdString();
  }
}

// A readable workspace file is put in place first, so the empty draft shows that it was ignored
// and not merely absent.
TEST(WorkspaceConstruction, WithoutPersistenceReadsNothingAndNeverFollows) {
  Built built;
  QFile existing(built.file());
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write(R"({"draft":{"headline":"KEPT"},"queue":[]})");
  existing.close();
  EXPECT_CALL(*built.ports.follow, restorePermissions(_, _)).Times(0);
  EXPECT_CALL(*built.ports.follow, startAutomaticFollowing(_)).Times(0);
  built.make(false);
  EXPECT_EQ(built.workspace->mode(), PerformanceMode::standalone);
  EXPECT_EQ(built.workspace->draft(), Scene{});
}

TEST(WorkspaceConstruction, TellsItsControllersTheScopeInOrder) {
  Built built;
  {
    // The order matters: requests learn their context before restoring, and follow learns its
    // scope before its permissions are read.
    InSequence order;
    EXPECT_CALL(*built.ports.requests, setContext(QString("owned-local-workspace")));
    EXPECT_CALL(*built.ports.requests, restore());
    EXPECT_CALL(*built.ports.follow, setScope(QString("owned-local-workspace"), QStringList{}, false));
    EXPECT_CALL(*built.ports.follow, restorePermissions(_, true));
    EXPECT_CALL(*built.ports.follow, setDJLogo(LogoOverlaySettings{}));
    EXPECT_CALL(*built.ports.follow, setTextVisible(true));
  }
  built.make();
}

// The keyring may take as long as its user likes to answer for a stored
// pairing: the workspace neither waits for it nor opens a scope before it.
TEST(WorkspaceConstruction, OpensItsScopeOnceTheStoredPairingIsKnown) {
  // Each pass goes through two phases: restoring, when no scope may open, and then the answer,
  // which opens either the paired or the local scope.
  for (const bool paired : {false, true}) {
    SCOPED_TRACE(paired ? "a pairing was stored" : "nothing was stored");
    Built built;
    const QString scope = built.folder.filePath("scopes/abc");
    ASSERT_TRUE(QDir().mkpath(scope));
    for (const QString& file : {built.file(), scope + "/workspace.json"}) {
      QFile existing(file);
      ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
      SavedWorkspace record;
      // The two files carry different headlines, so the loaded draft tells which one was read.
      record.draft.headline = file == built.file() ? "LOCAL" : "SCOPED";
      existing.write(record.encode());
    }
    FakeCloud& cloud = *built.ports.cloud;
    // Set before make(), so the constructor already finds the lookup pending. Local storage is not
    // allowed yet either.
    cloud.isRestoring = true;
    cloud.localAllowed = false;
    // Only restore() may reach the requests port in this phase; a context would name a scope that
    // is not settled.
    EXPECT_CALL(*built.ports.requests, restore()).Times(testing::AtLeast(1));
    EXPECT_CALL(*built.ports.requests, setContext(_)).Times(0);
    EXPECT_CALL(*built.ports.follow, setScope(_, _, _)).Times(0);
    EXPECT_CALL(*built.ports.follow, restorePermissions(_, _)).Times(0);
    built.make();
    Workspace& w = *built.workspace;
    EXPECT_EQ(w.draft(), Scene{});
    // Nothing is written while the scope is not known.
    Scene typed;
    typed.headline = "TYPED";
    // An attempt to save here must leave the local file as it was, or it would overwrite data that
    // has not been loaded yet.
    w.setDraft(typed);
    w.save();
    w.flushSaves();
    QFile local(built.file());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_TRUE(local.readAll().contains("LOCAL"));
    // Checks the first phase now and drops its expectations, so those below judge only what the
    // answer causes.
    testing::Mock::VerifyAndClearExpectations(built.ports.requests);
    testing::Mock::VerifyAndClearExpectations(built.ports.follow);

    // The answer is put into the fake before restored() is called, because the workspace reads
    // these values inside the callback.
    cloud.isPaired = paired;
    cloud.localAllowed = !paired;
    if (paired) cloud.scope = scope;
    // A paired scope is labelled by its directory, the local one by a fixed name.
    const QString label = paired ? scope : QStringLiteral("owned-local-workspace");
    {
      InSequence order;
      EXPECT_CALL(*built.ports.requests, setContext(label));
      EXPECT_CALL(*built.ports.requests, restore());
      EXPECT_CALL(*built.ports.follow, setScope(label, _, false));
      EXPECT_CALL(*built.ports.follow, restorePermissions(_, true));
    }
    cloud.restored();
    // Loading the scope replaces the draft typed while waiting.
    EXPECT_EQ(w.draft().headline, paired ? "SCOPED" : "LOCAL");
    // The sequenced expectations take one call each, so opening the scope a second time would fail
    // the test.
    cloud.restored();  // once only
  }
}

// The workspace assigns the request display settings when it loads a file or
// resets a scope; only the request panel announces a change the operator made.
TEST(WorkspaceConstruction, LoadingAWorkspaceAnnouncesNoRequestSettingsChange) {
  // Loads a scope's file through the real requests controller and counts the change callbacks that
  // come out of it.
  Built built;
  const QString scope = built.folder.filePath("scopes/abc");
  ASSERT_TRUE(QDir().mkpath(scope));
  RequestDisplaySettings stored;
  stored.position = QStringLiteral("Top");
  stored.size = 80;
  QFile file(scope + "/workspace.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  SavedWorkspace record;
  record.requestDisplay = stored;
  file.write(record.encode());
  file.close();

  WorkspaceComponents components = built.ports.take();
  // The real controller rather than the mock, since the question is whether assigning settings to
  // it raises the callback.
  auto client = std::make_unique<TunecallRequestsController>(false);
  // Taken before the move; the adapter owns the controller from then on and the workspace owns the
  // adapter.
  TunecallRequestsController& requests = *client;
  components.requests = std::make_unique<SongRequestsAdapter>(std::move(client));
  FakeCloud& cloud = *built.ports.cloud;
  Workspace w(true, std::move(components), built.file());
  int announced = 0;
  // Wraps the handler the workspace installed instead of replacing it, so counting does not alter
  // its behaviour.
  const auto installed = w.requests().onSettingsChanged;
  w.requests().onSettingsChanged = [&] {
    ++announced;
    if (installed) installed();
  };

  cloud.isPaired = true;
  cloud.localAllowed = false;
  cloud.scope = scope;
  cloud.onScopeCleared(true);  // resets the settings, then loads the scope's file
  EXPECT_EQ(requests.settings(), stored);
  EXPECT_EQ(announced, 0);
}

// Covers a paired scope and a revoked one, which is neither paired nor allowed to store locally.
TEST(WorkspaceConstruction, NamesItsScope) {
  Built paired;
  paired.ports.cloud->isPaired = true;
  paired.ports.cloud->localAllowed = false;
  paired.ports.cloud->scope = paired.folder.filePath("scopes/abc");
  // Follow is denied the parent folder, not just this scope: for scopes/abc the denied root is
  // scopes, which takes in the scopes beside it.
  EXPECT_CALL(*paired.ports.follow, setScope(paired.folder.filePath("scopes/abc"),
                                             QStringList{paired.folder.filePath("scopes")}, false));
  paired.make();
  EXPECT_EQ(paired.workspace->scopeLabel(), paired.folder.filePath("scopes/abc"));
  EXPECT_EQ(paired.workspace->workspaceURL(), paired.folder.filePath("scopes/abc/workspace.json"));

  Built revoked;
  revoked.ports.cloud->localAllowed = false;
  // A revoked scope reads no permissions, so no mode is remembered and it stays standalone.
  EXPECT_CALL(*revoked.ports.follow, restorePermissions(_, _)).Times(0);
  revoked.make();
  EXPECT_EQ(revoked.workspace->scopeLabel(), "revoked-workspace");
  EXPECT_TRUE(revoked.workspace->followDeniedRoots().isEmpty());
  EXPECT_EQ(revoked.workspace->mode(), PerformanceMode::standalone);
}

// The first display listed is the operator's and is not selected by default; the next one is taken
// as the audience's. With one display the selection therefore stays empty.
TEST(WorkspaceConstruction, ListsDisplaysAndSelectsTheFirstAudienceDisplay) {
  Built one;
  one.make();
  ASSERT_EQ(one.workspace->displays().size(), 1);
  EXPECT_EQ(one.workspace->displays()[0].id, "OPERATOR");  // no number: known by its name
  EXPECT_EQ(one.workspace->displays()[0].name, "OPERATOR · operator / test window");
  EXPECT_EQ(one.workspace->selectedDisplay(), "");

  Built two;
  // An id is the display number as text where there is one, here "7", and otherwise the name, here
  // "AUDIENCE".
  two.ports.displays->entries = {{.displayNumber = 7, .localizedName = "OPERATOR"},
                                 {.displayNumber = std::nullopt, .localizedName = "AUDIENCE"}};
  two.make();
  ASSERT_EQ(two.workspace->displays().size(), 2);
  EXPECT_EQ(two.workspace->displays()[0].id, "7");
  EXPECT_EQ(two.workspace->displays()[1].id, "AUDIENCE");
  EXPECT_EQ(two.workspace->displays()[1].name, "AUDIENCE · audience display");
  EXPECT_EQ(two.workspace->selectedDisplay(), "AUDIENCE");

  // A later change of the screens clears a selection that is no longer listed.
  two.ports.displays->change({{.displayNumber = 7, .localizedName = "OPERATOR"}});
  EXPECT_EQ(two.workspace->displays().size(), 2);  // handled on a later turn
  QCoreApplication::processEvents();
  EXPECT_EQ(two.workspace->displays().size(), 1);
  EXPECT_EQ(two.workspace->selectedDisplay(), "");
}

// Built without components, so the workspace uses its own default ports and the screens Qt
// reports.
TEST(WorkspaceConstruction, TheRealScreensOfTheOffscreenPlatformAreListed) {
  Workspace workspace(false);
  EXPECT_FALSE(workspace.displays().isEmpty());
  EXPECT_TRUE(workspace.displays()[0].name.endsWith(" · operator / test window"));
}

// Ports can outlive or call back after the workspace, so each callback needs an answer for when it
// is gone.
TEST(WorkspaceConstruction, CallbacksHoldTheWorkspaceWeakly) {
  Built built;
  built.make(false);
  // Copied out, because destroying the workspace also destroys the ports that hold the originals.
  const auto canPresent = built.ports.requests->canPresent;
  const auto pinned = built.ports.cloud->pinnedPaths;
  const auto snapshot = built.ports.cloud->workspaceSnapshot;
  Scene scene;
  scene.headline = "COPY";
  built.workspace->setQueue({KaraokeEntry{.singer = "Ana", .path = "/songs/a.cdg"}});
  EXPECT_EQ(snapshot(scene).queue.size(), 1u);
  EXPECT_EQ(pinned(), QStringList{"/songs/a.cdg"});

  built.workspace.reset();
  EXPECT_FALSE(canPresent());
  EXPECT_TRUE(pinned().isEmpty());
  // Without a workspace the snapshot still carries the scene passed in, but no queue and no logo.
  const SavedWorkspace orphan = snapshot(scene);
  EXPECT_EQ(orphan.draft.headline, "COPY");
  EXPECT_TRUE(orphan.queue.empty());
  EXPECT_FALSE(orphan.logo.has_value());
}

// Both conditions are needed: the output is open and the cloud port permits this scope to show.
TEST(WorkspaceConstruction, RequestsMayPresentOnlyOnAnOpenOutputThatThisScopeMayShow) {
  Built built;
  built.make(false);
  Workspace& w = *built.workspace;
  const auto& canPresent = built.ports.requests->canPresent;
  EXPECT_FALSE(canPresent());
  w.setOutputOpen(true);
  EXPECT_TRUE(canPresent());
  built.ports.cloud->showPrepared = false;
  EXPECT_FALSE(canPresent());
}

// Each source uses a different media field, so the list shows that photo, video and song paths are
// all collected. The queue repeats a path on purpose: duplicates are kept.
TEST(WorkspaceConstruction, PinnedPathsListDraftLiveLibraryAndQueueInOrder) {
  Built built;
  built.make(false);
  Workspace& w = *built.workspace;
  Scene draft;
  draft.imagePath = "/d/photo.jpg";
  w.setDraft(draft);
  Scene live;
  live.videoPath = "/l/clip.mp4";
  w.setLive(live);
  Scene saved;
  saved.cdgPath = "/s/song.cdg";
  w.setLibrary({SavedCelebration{.title = "one", .scene = saved}});
  w.setQueue({KaraokeEntry{.path = "/q/a.cdg"}, KaraokeEntry{.path = "/q/a.cdg"}});
  EXPECT_EQ(built.ports.cloud->pinnedPaths(),
            (QStringList{"/d/photo.jpg", "/l/clip.mp4", "/s/song.cdg", "/q/a.cdg", "/q/a.cdg"}));
}

// The title and selection belonged to the previous design, so they are cleared with it, and the
// busy state ends. An open output is left alone.
TEST(WorkspaceConstruction, APreparedCloudSceneBecomesTheDraftOnly) {
  Built built;
  built.make(false);
  Workspace& w = *built.workspace;
  w.setSceneTitle("Old");
  w.setSelectedSceneID(QUuid::createUuid());
  w.setBusy(true);
  EXPECT_CALL(*built.ports.output, close()).Times(0);
  Scene prepared;
  prepared.headline = "FROM THE CLOUD";
  built.ports.cloud->onPrepared(prepared);
  EXPECT_EQ(w.draft().headline, "FROM THE CLOUD");
  EXPECT_EQ(w.sceneTitle(), "");
  EXPECT_FALSE(w.selectedSceneID());
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(w.status(), "Cloud scene prepared privately. Audio muted. Show remains a local choice.");
}

TEST(WorkspaceConstruction, TheOutputWindowReportsMoveTheSelectionOnlyWhileOpen) {
  Built built;
  built.ports.displays->entries = {{.displayNumber = 1, .localizedName = "A"},
                                   {.displayNumber = 2, .localizedName = "B"}};
  built.make(false);
  Workspace& w = *built.workspace;
  // The output is still closed, so this report is ignored and the default audience display, 2,
  // stays selected.
  built.ports.output->onPresentationChanged(QString("1"), true);
  EXPECT_EQ(w.selectedDisplay(), "2");
  EXPECT_FALSE(w.programmeFullScreen());

  w.setOutputOpen(true);
  built.ports.output->onPresentationChanged(QString("1"), true);
  EXPECT_EQ(w.selectedDisplay(), "1");
  EXPECT_TRUE(w.programmeFullScreen());
  EXPECT_EQ(w.outputPresentation(), ProgrammeWindowPresentation::fillDisplay);
  // A report without a display changes the presentation only; the selection stays at 1.
  built.ports.output->onPresentationChanged(std::nullopt, false);
  EXPECT_EQ(w.outputPresentation(), ProgrammeWindowPresentation::movable);
  EXPECT_EQ(w.selectedDisplay(), "1");

  // The live display is gone: the show ends and the selection must be made again.
  built.ports.displays->entries = {{.displayNumber = 2, .localizedName = "B"}};
  EXPECT_CALL(*built.ports.output, close());
  w.screensChanged();
  EXPECT_FALSE(w.outputOpen());
  EXPECT_EQ(w.selectedDisplay(), "");
  EXPECT_EQ(w.status(),
            "Audience display disconnected. Playback stopped and overlay cleared. Reconnect and explicitly "
            "choose a display.");
}

// Both ways out must lead to the same full Return to DJ: banner hidden, output closed, guest video
// stopped and blackout lifted.
TEST(WorkspaceConstruction, ClosingOrEscapingTheOutputReturnsToTheDJ) {
  Built built;
  built.make(false);
  Workspace& w = *built.workspace;
  for (const auto& callback : {built.ports.output->onClose, built.ports.output->onEscape}) {
    w.setOutputOpen(true);
    // Overwrites the text of the previous pass, so the second callback has to set the closing
    // status itself.
    w.setStatus("live");
    EXPECT_CALL(*built.ports.requests, hide());
    EXPECT_CALL(*built.ports.output, close());
    EXPECT_CALL(*built.ports.guestVideo, stopPlayback());
    EXPECT_CALL(*built.ports.follow, setBlackout(false));
    callback();
    EXPECT_FALSE(w.outputOpen());
    EXPECT_EQ(w.status(),
              "Glowmark audience output closed; overlay cleared. DJ software stays under your control.");
    testing::Mock::VerifyAndClearExpectations(built.ports.output);
  }
}

// Permission is checked again for each frame. When it is withdrawn, the next picture is not passed
// on: the output and the published programme receive an empty frame, and the camera stops.
TEST(WorkspaceConstruction, ACameraPictureThatTheScopeMayNotShowStopsTheCamera) {
  Built built;
  built.make(false);
  Workspace& w = *built.workspace;
  QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
  // The camera has to be on the programme for its frames to be forwarded.
  w.setCameraOnProgramme(true);
  EXPECT_CALL(*built.ports.output, setCameraFrame(std::optional<QImage>(picture), _));
  built.ports.camera->onFrame(picture);
  EXPECT_TRUE(w.cameraOnProgramme());
  testing::Mock::VerifyAndClearExpectations(built.ports.output);

  built.ports.cloud->showPrepared = false;
  EXPECT_CALL(*built.ports.output, setCameraFrame(std::optional<QImage>(), _));
  EXPECT_CALL(*built.ports.camera, publishProgramme(std::optional<QImage>(), _));
  EXPECT_CALL(*built.ports.camera, stop(LiveCameraPort::defaultStopMessage()));
  built.ports.camera->onFrame(picture);
  EXPECT_FALSE(w.cameraOnProgramme());
}

}  // namespace
}  // namespace glowmark
