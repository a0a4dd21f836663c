/*
 * Drives a Workspace through guest-loop playback and camera picture-in-picture, with scripted
 * ports standing in for real video, output and camera devices. GuestStage puts those ports in
 * place before start() builds the Workspace, and a test keeps raw pointers to them to set
 * readiness and read back what was asked. Each test then compares the status text, live scene,
 * blackout flag and open state with what the fakes recorded. Many expectations are gmock calls, so
 * they have to be set just before the step they describe.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DraftRig.h"
#include "ShowFakes.h"

namespace glowmark {
namespace {

using test::Stage;
using testing::_;

const QString kChoose = QStringLiteral(
    "Choose a customer’s local video. It stays private until Play loop. Audio remains with Serato.");
const QString kLooping =
    QStringLiteral("Guest video looping · audio stays with Serato · Eject returns to the current programme.");

// A guest loop whose readiness and start the test decides; it records what it is asked.
class ScriptedGuest : public test::FakeGuestVideo {
 public:
  // Readiness and the outcome of start() are separate switches, so a test can have a loop that is
  // prepared and still fails when it is played.
  bool isReady = false, starts = true;
  // A text no Workspace message uses, so finding it in the workspace status proves that it came
  // from the guest port.
  QString said = QStringLiteral("the loop's own words");
  std::vector<std::pair<QString, QStringList>> prepared;

  void prepare(const QString& path, const QStringList& denied) override {
    prepared.emplace_back(path, denied);
  }
  bool start() override {
    // A failed start leaves isActive alone, so the loop does not count as playing afterwards.
    if (starts) isActive = true;
    return starts;
  }
  bool ready() const override { return isReady; }
  QString status() const override { return said; }
};

// Records the two output calls these tests need to tell apart: a scene prepared without being
// presented, and a return to the follow picture in the window that is already open.
class GuestOutput : public test::ShowOutput {
 public:
  std::vector<Scene> offscreen;
  int resumed = 0;
  void prepareOffscreen(const Scene& scene, QSize) override {
    offscreen.push_back(scene);
    // An unseen window still counts as an open one: the play test expects outputOpen() and the
    // live scene to hold after this call just as after a presented show.
    window = true, current = scene;
  }
  void resumeFollowInPlace(FollowEnginePort&) override { ++resumed; }
};

// A camera that records how the preview was asked for and lets the test give it a picture.
class ScriptedCamera : public test::FakeCamera {
 public:
  std::optional<QImage> picture;
  bool isReady = false;
  std::vector<QString> devices;
  // The permission check handed over with the preview. It is kept rather than called at once, so a
  // test can change the scope or lease later and ask again.
  std::function<bool()> allowed;
  void startPreview(const QString& id, std::function<bool()> stillAllowed) override {
    devices.push_back(id);
    allowed = std::move(stillAllowed);
  }
  bool ready() const override { return isReady; }
  std::optional<QImage> frame() const override { return picture; }
};

// Swaps the stage's default guest, output and camera for the scripted ones. Each default is
// deleted before its pointer is overwritten, since nothing else here would free it. The swap must
// come before start(), which builds the Workspace from these ports.
struct GuestStage : Stage {
  ScriptedGuest* guest = new testing::NiceMock<ScriptedGuest>;
  GuestOutput* guestOutput = new testing::NiceMock<GuestOutput>;
  ScriptedCamera* camera = new testing::NiceMock<ScriptedCamera>;
  GuestStage() {
    delete ports.guestVideo;
    ports.guestVideo = guest;
    delete output;
    // Both pointers are redirected, because the tests use stage.output while the Workspace is
    // built from ports. guestOutput is the same object under its own type, which gives access to
    // offscreen and resumed.
    output = guestOutput;
    ports.output = guestOutput;
    delete ports.camera;
    ports.camera = camera;
  }
  Workspace& start(bool persist = false) { return make(persist); }
};

TEST(WorkspaceGuestVideo, ChoosingAsksForOneMovieAndPreparesItWithTheFollowDeniedRoots) {
  test::DraftRig rig;
  delete rig.ports.guestVideo;
  auto* scripted = new testing::NiceMock<ScriptedGuest>;
  rig.ports.guestVideo = scripted;
  rig.ports.cloud->scope = rig.path("scopes/one");
  // The answers are used in order: the first, empty one acts as a cancelled panel and the second
  // picks party.mp4.
  rig.chooser->answers = {{}, {rig.path("party.mp4")}};
  Workspace& ws = rig.make(false);
  ws.chooseGuestVideo();  // cancelled: nothing is prepared
  EXPECT_TRUE(scripted->prepared.empty());
  ws.chooseGuestVideo();
  ASSERT_EQ(rig.chooser->requests.size(), 2u);
  EXPECT_EQ(rig.chooser->requests[1].kind, FileKind::movies);
  EXPECT_FALSE(rig.chooser->requests[1].multiple);
  EXPECT_EQ(rig.chooser->requests[1].message, kChoose);
  ASSERT_EQ(scripted->prepared.size(), 1u);
  EXPECT_EQ(scripted->prepared[0].first, rig.path("party.mp4"));
  // The denied root is the parent of the current scope: with the scope at scopes/one, the list
  // holds scopes, which covers sibling scopes as well.
  EXPECT_EQ(scripted->prepared[0].second, QStringList{rig.path("scopes")});

  // While a loop plays no panel opens.
  scripted->isActive = true;
  ws.chooseGuestVideo();
  EXPECT_EQ(rig.chooser->requests.size(), 2u);
  EXPECT_EQ(ws.status(), "Eject the guest video before loading another.");
}

TEST(WorkspaceGuestVideo, PlayRefusesWithTheTextOfTheFirstFailedCheck) {
  // Each row breaks one condition and expects the matching text. Rows other than "nothing
  // prepared" set isReady, so that the missing movie cannot be the reason reported. Only the
  // missing display also sets outputError, besides the status.
  const struct Case {
    const char* what;
    std::function<void(GuestStage&, Workspace&)> arrange;
    QString status;
    bool outputError;
  } cases[] = {
      {"karaoke mode",
       [](GuestStage& s, Workspace& w) {
         s.guest->isReady = true;
         w.setMode(PerformanceMode::karaoke);
       },
       "Choose Follow DJ software or Standalone before playing a guest loop.", false},
      {"cloud lease",
       [](GuestStage& s, Workspace&) {
         s.guest->isReady = true;
         s.ports.cloud->showPrepared = false;
       },
       "Close the retained programme and reconnect this workspace before showing a guest video.", false},
      {"nothing prepared", [](GuestStage&, Workspace&) {}, "Choose and prepare a guest video first.", false},
      {"no display",
       [](GuestStage& s, Workspace& w) {
         s.guest->isReady = true;
         w.setOutputPresentation(ProgrammeWindowPresentation::fillDisplay);
         w.setSelectedDisplay(QString());
       },
       "Choose a display before opening full-screen audience output.", true},
      {"the loop cannot start",
       [](GuestStage& s, Workspace&) {
         s.guest->isReady = true;
         // The loop gets past the readiness check and fails in start(), so the status comes from
         // the port itself. The window must still stay closed.
         s.guest->starts = false;
       },
       "the loop's own words", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestStage stage;
    Workspace& w = stage.start();
    c.arrange(stage, w);
    // Placed before the play call, because gmock expectations must exist before the mocked method
    // runs. No refusal, not even a failed start, may hand the loop to the output.
    EXPECT_CALL(*stage.output, setGuestLoop(_)).Times(0);
    w.playGuestVideo(true);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.outputError().has_value(), c.outputError);
    EXPECT_FALSE(w.outputOpen());
    EXPECT_TRUE(stage.output->shown.empty());
  }
}

// Runs the same play twice, once presented and once unseen. Both must leave an open output with an
// empty base scene; they differ in the output call used and in the reveal flag.
TEST(WorkspaceGuestVideo, PlayOpensTheOutputWithABareSceneUnderTheLoop) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "presented" : "unseen");
    GuestStage stage;
    Workspace& w = stage.start(true);
    Scene draft;
    // The draft carries a video on purpose: the checks below show that it does not leak into the
    // scene under the loop.
    draft.videoPath = stage.file("ignored.mp4");
    w.setDraft(draft);
    stage.guest->isReady = true;
    EXPECT_CALL(*stage.output, setGuestLoop(stage.guest));
    w.playGuestVideo(present);

    // A presented play lands in shown and an unseen one in offscreen. at(0) throws if the expected
    // list is empty, where indexing would read out of bounds.
    const Scene base = present ? stage.output->shown.at(0).scene : stage.guestOutput->offscreen.at(0);
    EXPECT_EQ(base.headline, "");
    EXPECT_EQ(base.name, "");
    EXPECT_EQ(base.subtitle, "");
    EXPECT_FALSE(base.visualStyle().flair);
    EXPECT_FALSE(base.videoPath);
    EXPECT_FALSE(base.isKaraoke);
    if (present) {
      EXPECT_TRUE(stage.output->shown[0].present);
      // No display was chosen beforehand, yet after a presented play the second display in the
      // list is selected.
      EXPECT_EQ(w.selectedDisplay(), w.displays()[1].id);
    }
    EXPECT_EQ(w.live(), base);
    EXPECT_TRUE(w.outputOpen());
    EXPECT_FALSE(w.blackout());
    // Exactly one reveal is expected, carrying the same flag that was given to playGuestVideo.
    EXPECT_EQ(stage.output->guestReveals, std::vector<bool>{present});
    EXPECT_EQ(w.status(), kLooping);
  }
}

TEST(WorkspaceGuestVideo, OverAnOpenOutputTheLoopPlaysOverWhatIsLive) {
  GuestStage stage;
  Workspace& w = stage.start(true);
  Scene draft;
  draft.headline = "ON AIR";
  w.setDraft(draft);
  w.show();
  // The blackout is set so that the test can show playing a loop lifts it without a new show and
  // without replacing the live scene.
  w.clear();  // blackout
  stage.guest->isReady = true;
  w.playGuestVideo(true);
  EXPECT_EQ(stage.output->shown.size(), 1u);  // no second show
  EXPECT_EQ(w.live()->headline, "ON AIR");
  EXPECT_FALSE(w.blackout());
  EXPECT_EQ(w.status(), kLooping);
}

// In follow mode the base scene is built from the overlay the engine has committed, not from the
// draft. Its text is kept, while its video path is dropped and no source is passed along.
TEST(WorkspaceGuestVideo, PlayInTheFollowModeShowsTheTakenOverlayUnderTheLoop) {
  GuestStage stage;
  stage.follow->committed.headline = "TAKEN";
  stage.follow->committed.videoPath = "/tmp/deck.mp4";
  Workspace& w = stage.start(true);
  w.setMode(PerformanceMode::follow);
  stage.guest->isReady = true;
  w.playGuestVideo(true);
  ASSERT_EQ(stage.output->shown.size(), 1u);
  EXPECT_EQ(stage.output->shown[0].scene.headline, "TAKEN");
  EXPECT_FALSE(stage.output->shown[0].scene.videoPath);
  EXPECT_EQ(stage.output->shown[0].source, nullptr);
}

// What eject restores depends on the mode, on whether a loop was playing and on whether the follow
// engine can show. Only a playing loop in follow mode without a ready mix ends in blackout, as
// there is no picture to go back to.
TEST(WorkspaceGuestVideo, EjectForgetsTheMovieAndRestoresWhatWasUnderneath) {
  const struct Case {
    const char* what;
    PerformanceMode mode;
    bool playing, followCanShow;
    QString status;
    bool blackout;
    int resumed;
  } cases[] = {
      {"nothing on air", PerformanceMode::standalone, false, false,
       "Guest video ejected. Original file is unchanged.", false, 0},
      {"standalone", PerformanceMode::standalone, true, false,
       "Guest ejected · underlying standalone programme restored.", false, 0},
      {"follow, mix ready", PerformanceMode::follow, true, true,
       "Guest ejected · current Serato video mix restored.", false, 1},
      {"follow, mix not ready", PerformanceMode::follow, true, false,
       "Guest ejected. Serato video is not ready; programme is black. Check Setup, then Show when ready.",
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestStage stage;
    Workspace& w = stage.start(true);
    w.setMode(c.mode);
    stage.guest->isReady = true;
    if (c.playing) w.playGuestVideo(true);
    // Set after the loop has started, so the outcome depends on what the engine reports at eject
    // time and not when play was pressed.
    stage.follow->showable = c.followCanShow;
    {
      // The order matters: the output lets go of the loop before the loop is cleared. Both calls
      // are expected even in the row where nothing was playing.
      testing::InSequence order;
      EXPECT_CALL(*stage.output, setGuestLoop(nullptr));
      EXPECT_CALL(*stage.guest, clear());
    }
    w.ejectGuestVideo();
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.blackout(), c.blackout);
    EXPECT_EQ(stage.guestOutput->resumed, c.resumed);
    EXPECT_EQ(stage.output->blackouts, c.blackout ? 1 : 0);
  }
}

TEST(WorkspaceCamera, ThePreviewIsRefusedOrBoundToTheScopeItStartedIn) {
  GuestStage refused;
  Workspace& r = refused.start();
  // With local use disallowed, the request must stop before the camera port is asked for a device.
  refused.ports.cloud->localAllowed = false;
  r.startCameraPreview();
  EXPECT_EQ(r.status(),
            "Reconnect this workspace and close any retained programme before starting a camera.");
  EXPECT_TRUE(refused.camera->devices.empty());

  GuestStage stage;
  Workspace& w = stage.start();
  CameraOverlaySettings layout;
  layout.deviceID = "cam-7";
  w.setCameraSettings(layout);
  w.startCameraPreview();
  ASSERT_EQ(stage.camera->devices, std::vector<QString>{"cam-7"});
  ASSERT_TRUE(stage.camera->allowed);
  EXPECT_TRUE(stage.camera->allowed());
  // Another scope, an expired lease: no more pictures for this preview.
  stage.ports.cloud->scope = stage.file("scopes/other");
  EXPECT_FALSE(stage.camera->allowed());
  stage.ports.cloud->scope.reset();
  // The check compares scopes at each call and does not latch: once the original state, no scope,
  // is back, it allows pictures again.
  EXPECT_TRUE(stage.camera->allowed());
  stage.ports.cloud->showPrepared = false;
  EXPECT_FALSE(stage.camera->allowed());
}

TEST(WorkspaceCamera, ShowPiPCommitsTheLayoutAndHideAndStopTakeItOff) {
  GuestStage stage;
  Workspace& w = stage.start(true);
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::cyan);
  stage.camera->picture = picture;
  stage.camera->isReady = true;

  // The programme must be open first.
  w.showCameraPIP();
  // The camera is ready and has a picture by now, so the closed programme alone causes this
  // refusal.
  EXPECT_EQ(w.status(), "Start a private camera preview and explicitly open the programme before Show PiP.");
  EXPECT_FALSE(w.cameraOnProgramme());
  w.show();

  CameraOverlaySettings layout;
  layout.fullFrame = true;
  w.setCameraSettings(layout);
  // The same picture and layout must reach both the audience output and the camera port's
  // programme feed.
  EXPECT_CALL(*stage.output, setCameraFrame(std::optional<QImage>(picture), layout));
  EXPECT_CALL(*stage.camera, publishProgramme(std::optional<QImage>(picture), layout));
  w.showCameraPIP();
  EXPECT_TRUE(w.cameraOnProgramme());
  EXPECT_EQ(
      w.status(),
      "Live camera PiP applied. Music videos, guest loop, text and recording retain their own controls.");
  // Checks the expectations now and drops them, so the next step is counted on its own and not at
  // the end of the test.
  testing::Mock::VerifyAndClearExpectations(stage.output);
  testing::Mock::VerifyAndClearExpectations(stage.camera);

  // Edits stay private: the next picture goes on with the committed layout.
  CameraOverlaySettings edited = layout;
  edited.fullFrame = false;
  w.setCameraSettings(edited);
  // The layout expected here still has fullFrame set although the settings now say otherwise,
  // since only showCameraPIP commits a layout.
  EXPECT_CALL(*stage.output, setCameraFrame(std::optional<QImage>(picture), layout));
  stage.camera->onFrame(picture);
  testing::Mock::VerifyAndClearExpectations(stage.output);

  // Hiding sends an empty picture with the committed layout and leaves the camera running, hence
  // the zero stop calls. The status text stays as it was.
  EXPECT_CALL(*stage.output, setCameraFrame(std::optional<QImage>(), layout));
  EXPECT_CALL(*stage.camera, publishProgramme(std::optional<QImage>(), layout));
  EXPECT_CALL(*stage.camera, stop(_)).Times(0);
  const QString before = w.status();
  w.hideCameraPIP();
  EXPECT_FALSE(w.cameraOnProgramme());
  EXPECT_EQ(w.status(), before);
  testing::Mock::VerifyAndClearExpectations(stage.camera);
  testing::Mock::VerifyAndClearExpectations(stage.output);

  // Stopping clears the programme picture again even though it is already hidden, and then also
  // stops the camera.
  EXPECT_CALL(*stage.output, setCameraFrame(std::optional<QImage>(), layout));
  EXPECT_CALL(*stage.camera, stop(LiveCameraPort::defaultStopMessage()));
  w.stopCamera();
  EXPECT_EQ(w.status(), before);

  // Not ready, or without a picture: refused.
  stage.camera->isReady = false;
  w.showCameraPIP();
  EXPECT_FALSE(w.cameraOnProgramme());
}

}  // namespace
}  // namespace glowmark
