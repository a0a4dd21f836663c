/*
 * Exercises LiveCameraController mostly through a fake camera back end and a clock that moves only
 * when a test advances it, so permission, pictures, interruptions and time limits happen on
 * command. A preview asks for access, configures a session and then accepts pictures, each handed
 * to onFrame; an ending hands over an empty optional instead. Programme canvases are a separate
 * path, fed by publishProgramme(). The test without a rig uses the machine's own cameras.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <vector>

#include "media/LiveCameraController.h"
#include "support/FakeCameraBackEnd.h"

namespace glowmark {
namespace {

using test::FakeCameraBackEnd;

const QString kOff = QStringLiteral("Camera off · no microphone capture");

// The back end is shared with the controller so that a test can steer it and read its counters.
// onFrame captures this, so a rig has to stay where it was built.
struct CameraRig {
  std::shared_ptr<FakeCameraBackEnd> backEnd = std::make_shared<FakeCameraBackEnd>();
  test::TestClock clock;
  std::unique_ptr<LiveCameraController> camera;
  std::vector<std::optional<QImage>> handed;  // what onFrame received

  explicit CameraRig(bool fixture = false) {
    camera = std::make_unique<LiveCameraController>(
        fixture, LiveCameraController::Options{.backEnd = backEnd, .uptime = clock.function()});
    camera->onFrame = [this](const std::optional<QImage>& picture) { handed.push_back(picture); };
  }
  // Starts the preview and waits until the capture session runs.
  void run(std::function<bool()> allowed = {}) {
    // The earlier count lets run() be called twice on one rig: a session left from the first
    // preview does not satisfy the wait.
    const int before = backEnd->configured;
    camera->startPreview(QStringLiteral("cam-1"), std::move(allowed));
    // The queue closes the earlier session before it configures this one.
    ASSERT_TRUE(test::waitUntil([&] { return backEnd->configured > before && backEnd->hasSession(); }));
  }
  // One picture from the camera, handled on the main thread: accepted, or
  // ending the preview (either way onFrame hears of it).
  void picture(QSize size = QSize(640, 480)) {
    const size_t before = handed.size();
    ASSERT_TRUE(backEnd->deliver(test::solidPicture(size)));
    ASSERT_TRUE(test::waitUntil([&] { return handed.size() > before; }));
  }
};

TEST(LiveCameraController, NoCameraChosenOrAFixtureRefusesWithoutAskingPermission) {
  CameraRig real;
  // An empty identifier is refused before the back end is asked, which the request counter
  // confirms.
  real.camera->startPreview(QString());
  EXPECT_EQ(real.camera->status(),
            "Choose a camera first. Refresh to find the built-in camera or an available USB camera.");
  EXPECT_FALSE(real.camera->running());
  EXPECT_FALSE(real.camera->starting());
  EXPECT_EQ(real.backEnd->accessRequests, 0);
  // A non-fixture ignores injected pictures.
  real.camera->acceptOfflineFrame(test::solidPicture());
  EXPECT_FALSE(real.camera->frame());

  CameraRig fixture(true);
  fixture.camera->refreshDevices();
  ASSERT_EQ(fixture.camera->choices().size(), 1);
  EXPECT_EQ(fixture.camera->choices()[0], (CameraChoice{"owned-fixture-camera", "Owned test camera"}));
  fixture.camera->startPreview(QStringLiteral("owned-fixture-camera"));
  EXPECT_EQ(fixture.camera->status(), "OFFLINE FIXTURE · physical capture disabled");
  EXPECT_EQ(fixture.backEnd->accessRequests, 0);
  // In a fixture an injected picture alone makes the preview run; no session or permission is
  // involved. An empty one ends it again.
  fixture.camera->acceptOfflineFrame(test::solidPicture());
  EXPECT_TRUE(fixture.camera->frame());
  EXPECT_TRUE(fixture.camera->running());
  EXPECT_TRUE(fixture.camera->ready());
  EXPECT_EQ(fixture.camera->status(), "OFFLINE FIXTURE · no physical camera");
  fixture.camera->acceptOfflineFrame(std::nullopt);
  EXPECT_FALSE(fixture.camera->frame());
  EXPECT_FALSE(fixture.camera->running());
  ASSERT_FALSE(fixture.handed.empty());
  EXPECT_FALSE(fixture.handed.back());
}

TEST(LiveCameraController, ARefusedDeviceIsADeniedStatusAndALateAnswerChangesNothing) {
  CameraRig denied;
  // Even a prepared answer arrives after startPreview() has returned, so the requesting state can
  // be seen first. A refusal must end before any session is configured.
  denied.backEnd->grant = false;
  denied.camera->startPreview(QStringLiteral("cam-1"));
  EXPECT_TRUE(denied.camera->starting());
  EXPECT_EQ(denied.camera->status(), "Requesting camera preview · no audience output or microphone");
  ASSERT_TRUE(test::waitUntil([&] { return !denied.camera->starting(); }));
  EXPECT_EQ(denied.camera->status(),
            "Camera access denied. Allow Glowmark in the camera device's permissions (your user in the video "
            "group), then start preview again.");
  EXPECT_FALSE(denied.camera->running());
  EXPECT_FALSE(denied.camera->watchdogRunning());
  EXPECT_EQ(denied.backEnd->configured, 0);

  // Stopped while the question is open: the answer that comes later is stale.
  CameraRig stale;
  // Without a set answer the question stays open until answerAccess() is called.
  stale.backEnd->grant.reset();
  stale.camera->startPreview(QStringLiteral("cam-1"));
  stale.camera->stop();
  stale.backEnd->answerAccess(true);
  // Events run twice, so that an answer which posts a further event would also have taken effect
  // before the checks.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(stale.camera->status(), kOff);
  EXPECT_FALSE(stale.camera->starting());
  EXPECT_FALSE(stale.camera->watchdogRunning());
  EXPECT_EQ(stale.backEnd->configured, 0);
}

TEST(LiveCameraController, AcceptedPicturesAreCountedShownAndHandedOn) {
  CameraRig rig;
  rig.run();
  EXPECT_EQ(rig.camera->status(), "Starting private camera preview…");
  EXPECT_TRUE(rig.camera->starting());
  EXPECT_TRUE(rig.camera->watchdogRunning());
  rig.picture();
  EXPECT_EQ(rig.camera->status(), "Camera running · video only · 640 × 480 · 1 frames received");
  EXPECT_TRUE(rig.camera->running());
  EXPECT_FALSE(rig.camera->starting());
  EXPECT_TRUE(rig.camera->ready());
  ASSERT_TRUE(rig.camera->frame());
  EXPECT_EQ(rig.camera->frame()->size(), QSize(640, 480));
  ASSERT_EQ(rig.handed.size(), 2u);  // none at the stop that begins every start, then the picture
  EXPECT_TRUE(rig.handed.back());

  rig.clock.advance(0.5);
  rig.picture(QSize(320, 240));
  EXPECT_EQ(rig.camera->status(), "Camera running · video only · 320 × 240 · 2 frames received");

  // A second preview counts from 1 again.
  rig.run();
  rig.clock.advance(0.5);
  rig.picture();
  // Two pictures came before the restart and one after it; a count that was carried on would give
  // 3.
  EXPECT_EQ(rig.camera->receivedFrames(), 1);
}

TEST(LiveCameraController, EveryWayOutStopsWithItsOwnMessage) {
  const QString watchdog =
      QStringLiteral("Camera feed stopped or disconnected · PiP removed. Refresh and start preview again.");
  const struct Case {
    const char* name;
    std::function<void(CameraRig&)> happen;
    QString status;
  } cases[] = {
      {"pictures stop for two seconds",
       [](CameraRig& rig) {
         rig.picture();
         // The limit is inclusive: 1.9 s after the picture a tick leaves the preview running, and
         // at 2.0 s it stops it. ready() follows the clock itself and turns false without waiting
         // for a tick.
         rig.clock.advance(1.9);
         rig.camera->watchdogTick();
         ASSERT_TRUE(rig.camera->running());
         rig.clock.advance(0.1);
         EXPECT_FALSE(rig.camera->ready());  // before the tick already
         rig.camera->watchdogTick();
       },
       watchdog},
      {"no first picture within ten seconds",
       [](CameraRig& rig) {
         // No picture has come, so the time since the preview started decides here.
         rig.clock.advance(10);
         rig.camera->watchdogTick();
       },
       watchdog},
      {"the camera is interrupted",
       [](CameraRig& rig) {
         rig.picture();
         ASSERT_TRUE(rig.backEnd->interrupt());
         ASSERT_TRUE(test::waitUntil([&] { return !rig.camera->running(); }));
       },
       "Camera interrupted or disconnected. Start preview again when ready."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraRig rig;
    rig.run();
    // Something has to be on the programme first, or its absence after the stop would prove
    // nothing.
    rig.camera->publishProgramme(test::solidPicture(), CameraOverlaySettings{});
    c.happen(rig);
    EXPECT_EQ(rig.camera->status(), c.status);
    EXPECT_FALSE(rig.camera->running());
    EXPECT_FALSE(rig.camera->starting());
    EXPECT_FALSE(rig.camera->frame());
    EXPECT_EQ(rig.camera->receivedFrames(), 0);
    EXPECT_FALSE(rig.camera->watchdogRunning());
    EXPECT_FALSE(rig.camera->programmeFrame());
    // This tests the optional, not the image: the last thing handed on must be no picture.
    EXPECT_FALSE(rig.handed.back());
  }
}

TEST(LiveCameraController, AWithdrawnPermissionStopsAtTheNextPicture) {
  CameraRig rig;
  bool allowed = true;
  QObject canvas;
  int shown = 0;
  QImage last;
  rig.camera->registerProgramme(&canvas, [&](const QImage& picture, const CameraOverlaySettings&) {
    ++shown;
    last = picture;
  });
  // The lambda reads the local by reference, so changing it later withdraws the permission during
  // the preview.
  rig.run([&] { return allowed; });
  rig.picture();
  rig.camera->publishProgramme(rig.camera->frame(), CameraOverlaySettings{});
  EXPECT_FALSE(last.isNull());
  allowed = false;
  rig.clock.advance(0.5);
  // This picture is delivered but not accepted. The helper still returns, because the stop hands
  // on an empty optional.
  rig.picture();
  EXPECT_EQ(rig.camera->status(), "Workspace authorization changed · camera stopped");
  EXPECT_FALSE(rig.handed.back());
  EXPECT_TRUE(last.isNull());
  EXPECT_FALSE(rig.camera->running());
}

TEST(LiveCameraController, ProgrammeCanvasesGetThePictureAtOnceAndGoAwayByThemselves) {
  CameraRig rig(true);
  CameraOverlaySettings layout;
  layout.fullFrame = true;
  // Published before any canvas exists, so the picture and its layout must be kept for the one
  // that registers next.
  rig.camera->publishProgramme(test::solidPicture(), layout);
  std::vector<bool> fullFrames;
  auto early = std::make_unique<QObject>();
  rig.camera->registerProgramme(early.get(),
                                [&](const QImage& picture, const CameraOverlaySettings& settings) {
                                  EXPECT_FALSE(picture.isNull());
                                  fullFrames.push_back(settings.fullFrame);
                                });
  EXPECT_EQ(fullFrames, std::vector<bool>{true});
  EXPECT_EQ(rig.camera->programmeViewCount(), 1);
  // Destroying the object is enough to remove its view; no unregister call is made. A callback
  // after this would add a second entry below.
  early.reset();
  EXPECT_EQ(rig.camera->programmeViewCount(), 0);
  rig.camera->publishProgramme(std::nullopt, layout);  // nothing addressed any more
  EXPECT_EQ(fullFrames.size(), 1u);
}

TEST(LiveCameraController, WithoutACameraTheMachinesOwnCamerasGiveAStatus) {
  // No back end is passed, so the result depends on the machine, and the test is skipped where a
  // camera is found.
  LiveCameraController camera(false);
  camera.refreshDevices();
  if (!camera.choices().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  camera.startPreview(QStringLiteral("/dev/video0"));
  ASSERT_TRUE(test::waitUntil([&] { return !camera.starting(); }));
  EXPECT_EQ(camera.status(), "Camera disconnected. Refresh cameras and choose it again.");
  EXPECT_FALSE(camera.running());
  EXPECT_FALSE(camera.watchdogRunning());
}

TEST(LiveCameraController, RefreshKeepsTheFirstOfRepeatedIdentifiers) {
  CameraRig rig;
  // The repeated identifier has another name, which shows which entry was kept; the order of the
  // rest is unchanged.
  rig.backEnd->listed = {{"a", "First A"}, {"b", "B"}, {"a", "Second A"}};
  rig.camera->refreshDevices();
  ASSERT_EQ(rig.camera->choices().size(), 2);
  EXPECT_EQ(rig.camera->choices()[0], (CameraChoice{"a", "First A"}));
  EXPECT_EQ(rig.camera->choices()[1], (CameraChoice{"b", "B"}));
}

}  // namespace
}  // namespace glowmark
