#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DraftRig.h"
#include "media/GuestVideoLoop.h"
#include "media/LiveCameraController.h"
#include "output/AudienceOutput.h"
#include "serato/SeratoGuestMediaAccess.h"
#include "support/FakeCameraBackEnd.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"
#include "workspace/ports/AudienceOutputAdapter.h"
#include "workspace/ports/GuestVideoAdapter.h"
#include "workspace/ports/LiveCameraAdapter.h"

namespace glowmark {
namespace {

// The workspace with the real audience output, the real guest loop and the
// real camera controller, whose pictures come from a camera made for the test.
struct MediaRig : test::DraftRig {
  std::shared_ptr<test::FakeCameraBackEnd> cameras = std::make_shared<test::FakeCameraBackEnd>();
  AudienceOutputAdapter* output = nullptr;
  GuestVideoAdapter* guest = nullptr;
  LiveCameraAdapter* camera = nullptr;

  Workspace& make() {
    WorkspaceComponents components = ports.take();
    components.output.reset(output = new AudienceOutputAdapter(std::make_unique<AudienceOutput>()));
    components.guestVideo.reset(
        guest = new GuestVideoAdapter(std::make_unique<GuestVideoLoop>(SeratoGuestMediaAccess::make)));
    components.camera.reset(camera = new LiveCameraAdapter(std::make_unique<LiveCameraController>(
                                false, LiveCameraController::Options{.backEnd = cameras})));
    return DraftRig::make(std::move(components), false);
  }
  OutputView* root() const { return output->output().root(); }
  QImage guestPicture() const {
    OutputView* canvas = root();
    if (!canvas || !canvas->guestLayer()) return {};
    return canvas->guestLayer()->contents();
  }
};

TEST(WorkspaceMediaSources, AGuestMovieLoopsMutedOnTheAudienceCanvasAndEjectsCleanly) {
  MediaRig rig;
  Workspace& w = rig.make();
  const QString movie = test::makeWithFfmpeg(
      rig.path("guest.mp4"), {"-f", "lavfi", "-i", "testsrc=s=1920x1080:r=30:d=0.4", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=0.4", "-c:v", "libx264", "-preset", "ultrafast",
                              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  rig.chooser->answers = {{movie}};
  w.chooseGuestVideo();
  ASSERT_TRUE(test::waitUntil([&] { return w.guestVideo().ready(); }))
      << w.guestVideo().status().toStdString();

  w.playGuestVideo(false);  // the output prepared without a window shown
  ASSERT_TRUE(w.outputOpen()) << w.status().toStdString();
  EXPECT_EQ(w.status(),
            "Guest video looping · audio stays with Serato · Eject returns to the current programme.");
  EXPECT_TRUE(w.guestVideo().active());
  ASSERT_NE(rig.root(), nullptr);
  ASSERT_FALSE(rig.guestPicture().isNull());  // the poster at once

  // The picture changes as the movie plays, and the movie repeats.
  const qint64 first = rig.guestPicture().cacheKey();
  ASSERT_TRUE(test::waitUntil([&] { return rig.guestPicture().cacheKey() != first; }));
  // The canvas gets the movie's picture at the size it paints the programme at, to copy as it is.
  EXPECT_EQ(rig.guestPicture().size(), rig.root()->programmePixelSize());
  ASSERT_TRUE(test::waitUntil([&] { return w.guestVideo().loops() >= 1; }));
  // While the loop plays, it is what a recording would show.
  ASSERT_TRUE(rig.output->recordingBase());
  EXPECT_EQ(rig.output->recordingBase()->size(), QSize(1280, 720));

  w.ejectGuestVideo();
  EXPECT_EQ(w.status(), "Guest ejected · underlying standalone programme restored.");
  EXPECT_FALSE(rig.root()->guestLayer());
  EXPECT_FALSE(w.guestVideo().ready());
  EXPECT_EQ(w.guestVideo().name(), "No guest video selected");
  EXPECT_TRUE(w.outputOpen());  // the standalone scene under it stays live
  EXPECT_TRUE(QFile::exists(movie));
}

TEST(WorkspaceMediaSources, ACameraPreviewsPrivatelyAndGoesOnTheProgramme) {
  MediaRig rig;
  Workspace& w = rig.make();
  CameraOverlaySettings layout;
  layout.deviceID = "cam-1";
  w.setCameraSettings(layout);
  w.show();
  ASSERT_TRUE(w.outputOpen()) << w.status().toStdString();

  w.startCameraPreview();
  ASSERT_TRUE(test::waitUntil([&] { return rig.cameras->hasSession(); }));
  ASSERT_TRUE(rig.cameras->deliver(test::solidPicture()));
  ASSERT_TRUE(test::waitUntil([&] { return w.camera().ready(); })) << w.camera().status().toStdString();
  // Private until Show PiP.
  EXPECT_FALSE(rig.root()->cameraLayer());

  w.showCameraPIP();
  ASSERT_TRUE(w.cameraOnProgramme()) << w.status().toStdString();
  ASSERT_TRUE(rig.root()->cameraLayer());
  EXPECT_EQ(rig.root()->cameraLayer()->frame(), layout.rect());

  // Full frame, applied; the next picture follows with it.
  layout.fullFrame = true;
  w.setCameraSettings(layout);
  EXPECT_EQ(rig.root()->cameraLayer()->frame(), CameraOverlaySettings{}.rect());
  w.showCameraPIP();
  EXPECT_EQ(rig.root()->cameraLayer()->frame(), QRectF(0, 0, 1920, 1080));

  w.hideCameraPIP();
  EXPECT_FALSE(rig.root()->cameraLayer());
  EXPECT_TRUE(w.camera().running());
  w.stopCamera();
  EXPECT_FALSE(w.camera().running());
  EXPECT_EQ(w.camera().status(), "Camera off · no microphone capture");
}

}  // namespace
}  // namespace glowmark
