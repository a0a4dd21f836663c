/*
 * Exercises the Camera panel against a real controller whose back end is either bypassed as a
 * fixture or replaced by a fake. The fake lets a test hold each stage of a start in turn: the
 * permission answer, the session and the first picture. Between those stages the tests check which
 * buttons are enabled and what the status lines say. Layout edits are read back from the
 * workspace's camera settings, and they need no running camera.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include "OperatorRig.h"
#include "media/LiveCameraController.h"
#include "operator/LiveCameraPanel.h"
#include "operator/OperatorBlocks.h"
#include "operator/UserGuideView.h"
#include "support/FakeCameraBackEnd.h"
#include "workspace/ports/LiveCameraAdapter.h"

namespace glowmark {
namespace {

// The Camera panel over the real camera controller: a fixture, or one whose
// cameras the test makes.
struct CameraPanelRig {
  // Shared with the controller through its options, so the test can list cameras, answer
  // permission and deliver pictures while the controller uses the same object.
  std::shared_ptr<test::FakeCameraBackEnd> cameras = std::make_shared<test::FakeCameraBackEnd>();
  // Owned by the workspace through its components; this pointer just reaches the controller.
  LiveCameraAdapter* camera = nullptr;
  std::unique_ptr<Workspace> workspace;
  // Holds a reference to the workspace, so it has to go first. Its place after the workspace in
  // this list gives that order as well.
  std::unique_ptr<OperatorWindowCoordinator> windows;
  LiveCameraPanel* panel = nullptr;

  explicit CameraPanelRig(bool fixture = false) {
    WorkspaceComponents parts;
    // The assignment inside reset() keeps a typed pointer while ownership passes to the parts,
    // which are moved into the workspace below.
    parts.camera.reset(camera = new LiveCameraAdapter(std::make_unique<LiveCameraController>(
                           fixture, LiveCameraController::Options{.backEnd = cameras})));
    // A one-pixel picture stands in for scene thumbnails, so no rendering is needed here.
    parts.thumbnail = [](const Scene&) { return QImage(1, 1, QImage::Format_RGB32); };
    workspace = std::make_unique<Workspace>(false, std::move(parts));
    windows = std::make_unique<OperatorWindowCoordinator>(*workspace, nullptr);
    panel = qobject_cast<LiveCameraPanel*>(
        windows->prepareModule(OperatorModule::camera, true)->findChild<OperatorView*>()->content());
  }
  // The windows go first, then widgets waiting for deferred deletion are destroyed while the
  // workspace they were built on still exists.
  ~CameraPanelRig() {
    windows.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  LiveCameraController& controller() const { return camera->controller(); }
  static QStringList entries(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out.append(combo->itemText(i));
    return out;
  }
};

TEST(LiveCameraPanel, OpeningListsTheCamerasAndStartRefusesWithoutOne) {
  CameraPanelRig fixture(true);
  ASSERT_NE(fixture.panel, nullptr);
  // Entry 0 is the prompt, and cameras start at index 1. The list is filled by opening the panel,
  // without a refresh.
  EXPECT_EQ(CameraPanelRig::entries(fixture.panel->cameraPicker()->combo()),
            (QStringList{"Choose camera", "Owned test camera"}));
  EXPECT_FALSE(fixture.panel->preview()->showsPicture());
  EXPECT_EQ(fixture.panel->preview()->height(), CameraPreviewView::kHeight);
  fixture.panel->startButton()->button()->click();
  EXPECT_EQ(fixture.panel->statusLine()->label()->text(), "OFFLINE FIXTURE · physical capture disabled");

  CameraPanelRig real;
  real.cameras->listed = {{"usb-1", "USB webcam"}};
  // The camera was added after the panel had opened, so it takes a refresh to appear.
  real.panel->refreshButton()->button()->click();
  EXPECT_EQ(CameraPanelRig::entries(real.panel->cameraPicker()->combo()),
            (QStringList{"Choose camera", "USB webcam"}));
  // Start stays enabled with no camera chosen; the refusal comes as a status message after the
  // click.
  EXPECT_TRUE(real.panel->startButton()->button()->isEnabled());
  real.panel->startButton()->button()->click();
  EXPECT_EQ(real.panel->statusLine()->label()->text(),
            "Choose a camera first. Refresh to find the built-in camera or an available USB camera.");
  // The refusal comes before the permission question, so the operator is not asked for access
  // without a chosen camera.
  EXPECT_EQ(real.cameras->accessRequests, 0);
}

TEST(LiveCameraPanel, WhileThePreviewStartsOrRunsOnlyStopIsOffered) {
  CameraPanelRig rig;
  // With no stored answer the request hangs, which holds the controller in its starting state for
  // the checks below.
  rig.cameras->grant.reset();  // the permission question stays open
  rig.panel->cameraPicker()->combo()->setCurrentIndex(1);
  // setCurrentIndex does not send activated, the signal for a user's choice, so it is emitted by
  // hand to store the device.
  Q_EMIT rig.panel->cameraPicker()->combo()->activated(1);
  EXPECT_EQ(rig.workspace->cameraSettings().deviceID, "cam-1");
  rig.panel->startButton()->button()->click();
  ASSERT_TRUE(rig.controller().starting());
  EXPECT_FALSE(rig.panel->cameraPicker()->combo()->isEnabled());
  EXPECT_FALSE(rig.panel->startButton()->button()->isEnabled());
  EXPECT_TRUE(rig.panel->stopButton()->button()->isEnabled());
  EXPECT_FALSE(rig.panel->showButton()->button()->isEnabled());

  rig.cameras->answerAccess(true);
  // The session comes up some time after access is granted, and a picture can be delivered only
  // once it exists.
  ASSERT_TRUE(test::waitUntil([&] { return rig.cameras->hasSession(); }));
  ASSERT_TRUE(rig.cameras->deliver(test::solidPicture()));
  ASSERT_TRUE(test::waitUntil([&] { return rig.controller().running(); }));
  EXPECT_TRUE(rig.panel->preview()->showsPicture());
  // Running, but the programme is closed: nothing to show it on.
  EXPECT_FALSE(rig.panel->showButton()->button()->isEnabled());
  // Opening the output is the missing condition: Show camera needs both a running preview and an
  // open programme.
  rig.workspace->show();
  ASSERT_TRUE(rig.workspace->outputOpen());
  EXPECT_TRUE(rig.panel->showButton()->button()->isEnabled());
  EXPECT_EQ(rig.panel->programmeState()->label()->text(), "CAMERA OFF PROGRAMME · preview remains private");
  rig.panel->showButton()->button()->click();
  EXPECT_EQ(rig.panel->programmeState()->label()->text(), "CAMERA ON PROGRAMME");
  // Once the camera is on the programme, the same button applies later layout changes.
  EXPECT_EQ(rig.panel->showButton()->button()->text(), "Apply camera layout");
  EXPECT_TRUE(rig.panel->hideButton()->button()->isEnabled());

  rig.panel->stopButton()->button()->click();
  EXPECT_FALSE(rig.controller().running());
  EXPECT_TRUE(rig.panel->cameraPicker()->combo()->isEnabled());
  EXPECT_TRUE(rig.panel->startButton()->button()->isEnabled());
  EXPECT_FALSE(rig.panel->stopButton()->button()->isEnabled());
  // Stopping also takes away Hide, so the camera no longer counts as being on the programme.
  EXPECT_FALSE(rig.panel->hideButton()->button()->isEnabled());
  EXPECT_EQ(rig.panel->statusLine()->label()->text(), "Camera off · no microphone capture");
}

TEST(LiveCameraPanel, TheLayoutControlsEditOnlyThePrivateLayout) {
  // The first argument says whether the camera is on the programme, the second whether the layout
  // is full frame. With the first true, the second makes no difference.
  EXPECT_EQ(LiveCameraPanel::showLabel(false, false), "Show PiP");
  EXPECT_EQ(LiveCameraPanel::showLabel(false, true), "Show full frame");
  EXPECT_EQ(LiveCameraPanel::showLabel(true, true), "Apply camera layout");
  EXPECT_EQ(LiveCameraPanel::showLabel(true, false), "Apply camera layout");

  CameraPanelRig rig(true);
  LiveCameraPanel& panel = *rig.panel;
  panel.positionButton(0)->button()->click();
  EXPECT_EQ(rig.workspace->cameraSettings().x, -0.9);
  EXPECT_EQ(rig.workspace->cameraSettings().y, 0.85);
  panel.positionButton(2)->button()->click();
  EXPECT_EQ(rig.workspace->cameraSettings().x, 0.9);
  EXPECT_EQ(rig.workspace->cameraSettings().y, -0.85);

  // Slider 2 is the size, and its last step gives the largest value, 0.55. The comparison allows
  // for rounding in the conversion from steps.
  panel.slider(2)->slider()->setValue(LabelledSliderBlock::kSteps);
  EXPECT_NEAR(rig.workspace->cameraSettings().size, 0.55, 1e-9);
  // Taken with the camera in the position of button 2 at size 0.55, as the corner that full frame
  // must not lose.
  const CameraOverlaySettings before = rig.workspace->cameraSettings();

  panel.fullFrameToggle()->box()->click();
  EXPECT_TRUE(rig.workspace->cameraSettings().fullFrame);
  EXPECT_EQ(panel.showButton()->button()->text(), "Show full frame");
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(panel.positionButton(i)->button()->isEnabled());
    EXPECT_FALSE(panel.slider(i)->slider()->isEnabled());
    // Only the inner slider is disabled. Disabling the whole block would also grey out its label,
    // because Qt passes the disabled state down to children.
    EXPECT_TRUE(panel.slider(i)->isEnabled());  // the label stays
  }
  panel.fullFrameToggle()->box()->click();
  CameraOverlaySettings back = rig.workspace->cameraSettings();
  EXPECT_EQ(back.rect(), before.rect());  // the corner comes back as it was

  // A wheel over a slider the operator has not focused scrolls the panel instead.
  QSlider* slider = panel.slider(0)->slider();
  const int value = slider->value();
  // An angle of 120 is one ordinary wheel notch, enough to move a slider that accepts it.
  QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &wheel);
  EXPECT_EQ(slider->value(), value);
  // StrongFocus takes focus from clicks and Tab but not from the wheel, so scrolling past a
  // control cannot make it start accepting the wheel.
  EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(panel.cameraPicker()->combo()->focusPolicy(), Qt::StrongFocus);
}

TEST(LiveCameraPanel, TheTutorialOpensTheGuideAtTheCameraChapter) {
  CameraPanelRig rig(true);
  EXPECT_EQ(rig.panel->tutorialButton()->button()->text(), "Read the live-camera tutorial");
  rig.panel->tutorialButton()->button()->click();
  // The chapter is checked as well as the window, since the help panel could open at another
  // place.
  EXPECT_EQ(rig.windows->guideChapter(), "live-camera");
  EXPECT_TRUE(rig.windows->panel(OperatorModule::help)->isVisible());
}

}  // namespace
}  // namespace glowmark
