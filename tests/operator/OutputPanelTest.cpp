/*
 * Tests the output panel and the overlay bridge panel against a real workspace whose output,
 * follow engine, recorder and displays are doubles. Each test drives the panel's widgets and reads
 * the workspace or a double, or changes those and reads the widgets. The doubles have to be in
 * place before the rig starts, because the workspace and the windows are built from them then. The
 * panel follows workspace setters without an explicit refresh, whereas a plain field changed on a
 * double is noticed only after a signal or a refresh button.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "PanelRig.h"
#include "operator/OutputPanel.h"
#include "operator/PanelParts.h"
#include "operator/SelectableText.h"
#include "workspace/ShowFakes.h"

namespace glowmark {
namespace {

using test::shown;

// A recorder with a list of audio inputs that counts how often it was read anew.
class InputsRecorder : public test::FakeRecorder {
 public:
  // Each entry is an id followed by the name to show: the picker lists "Loopback", and choosing it
  // stores "loopback".
  QList<AudioInputDevice> inputs{{"usb-mixer", "DJ Mixer USB"}, {"loopback", "Loopback"}};
  int refreshes = 0;
  QList<AudioInputDevice> devices() const override { return inputs; }
  // The list stays the same; the signal tells listeners to read it again, as a real device scan
  // would.
  void refreshDevices() override {
    ++refreshes;
    Q_EMIT devicesChanged();
  }
};

// A panel rig with its own output, follow engine and recorder, and with the output panel already
// presented. The raw pointers let tests steer the doubles after they have been handed to the
// ports.
struct OutputRig : test::PanelRig {
  test::ShowOutput* output = new testing::NiceMock<test::ShowOutput>;
  test::ShowFollow* follow = new testing::NiceMock<test::ShowFollow>;
  InputsRecorder* recorder = new testing::NiceMock<InputsRecorder>;
  OperatorView* view = nullptr;
  OutputPanel* panel = nullptr;

  // The default doubles are deleted before their pointers are overwritten, or they would leak. All
  // replacements and the two displays must come before start, which builds the workspace from the
  // ports; the initial display choice depends on the entries present at that moment.
  OutputRig() {
    delete ports.output;
    ports.output = output;
    delete ports.follow;
    ports.follow = follow;
    delete ports.recorder;
    ports.recorder = recorder;
    ports.displays->entries = {{.displayNumber = 1, .localizedName = "Panel"},
                               {.displayNumber = 2, .localizedName = "Projector"}};
    start();
    // The qualified name is needed because the view member hides the base class method of the same
    // name.
    view = PanelRig::view(OperatorModule::output);
    // The cast gives null if the module's content is another type.
    panel = qobject_cast<OutputPanel*>(view->content());
  }
  static QStringList entries(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out.append(combo->itemText(i));
    return out;
  }
};

TEST(OutputPanel, ShowsItsChoicesAndBindsThemWithoutSideEffects) {
  OutputRig rig;
  ASSERT_NE(rig.panel, nullptr);
  OutputPanel& p = *rig.panel;
  const QStringList texts = test::labelTexts(rig.view);
  for (const char* text :
       {"AUDIENCE OUTPUT", "RECORD YOUR SET", "TV + projector · same programme", "Programme window",
        "Display", "Picture", "Master-audio input",
        "Select your mixer’s master feed or a configured loopback input. Serato audio is not captured "
        "automatically. Check routing and make a short test recording before your set.",
        "Show opens a separate clean programme with no editor or deck controls. Move its ordinary window to "
        "your "
        "TV/projector, or explicitly choose full screen on the selected display. Take updates layers without "
        "replacing the window or players. No audience opens at launch."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;

  EXPECT_EQ(OutputRig::entries(p.presentationPicker()->combo()),
            (QStringList{"Movable programme window", "Full screen on selected display"}));
  p.presentationPicker()->combo()->activated(1);
  EXPECT_EQ(rig.workspace->outputPresentation(), ProgrammeWindowPresentation::fillDisplay);

  // Row 0 is the prompt, so a display's row is its list index plus one: two displays make three
  // rows, and row 1 is displays()[0].
  const QStringList displays = OutputRig::entries(p.displayPicker()->combo());
  ASSERT_EQ(displays.size(), 3);
  EXPECT_EQ(displays[0], "Choose a display…");
  EXPECT_TRUE(displays[1].endsWith(" · operator / test window"));
  EXPECT_TRUE(displays[2].endsWith(" · audience display"));
  // The workspace starts on the first audience display.
  EXPECT_EQ(p.displayPicker()->combo()->currentIndex(), 2);
  p.displayPicker()->combo()->activated(1);
  EXPECT_EQ(rig.workspace->selectedDisplay(), rig.workspace->displays()[0].id);
  // Choosing the prompt clears the stored id, so the operator can go back to having no display
  // selected.
  p.displayPicker()->combo()->activated(0);
  EXPECT_EQ(rig.workspace->selectedDisplay(), "");
  // "Refresh" lists the screens of now.
  rig.ports.displays->entries = {{.displayNumber = 1, .localizedName = "Panel"}};
  // Changing the double's entries tells nobody, so the picker still has its three rows until the
  // button asks for the screens again.
  EXPECT_EQ(OutputRig::entries(p.displayPicker()->combo()).size(), 3);
  p.refreshDisplaysButton()->button()->click();
  EXPECT_EQ(OutputRig::entries(p.displayPicker()->combo()).size(), 2);
  // A display id that is not listed: no selection, and the stored id stays.
  rig.workspace->setSelectedDisplay("gone");
  // The id survives without a matching row, so a display that is missing for a while does not cost
  // the operator's choice.
  EXPECT_EQ(p.displayPicker()->combo()->currentIndex(), -1);
  EXPECT_EQ(rig.workspace->selectedDisplay(), "gone");

  EXPECT_EQ(OutputRig::entries(p.picturePicker()->combo()),
            (QStringList{"Fit · whole picture", "Fill · crop to screen"}));
  EXPECT_EQ(p.picturePicker()->combo()->currentIndex(), 0);
  p.picturePicker()->combo()->activated(1);
  // The style is optional, so its presence is asserted before it is dereferenced below.
  ASSERT_TRUE(rig.workspace->draft().style);
  EXPECT_EQ(rig.workspace->draft().style->fit, "Fill");
  // Choosing a picture fit must leave the motion at Still.
  EXPECT_EQ(rig.workspace->draft().style->motion, "Still");

  // The loop toggle: standalone only; an unset flag reads on and a switch stores it explicitly.
  EXPECT_TRUE(shown(p.loopToggle()));
  // The flag has three states: unset, false and true. Two clicks go from unset, shown as on, to an
  // explicit false and then to an explicit true, not back to unset.
  EXPECT_TRUE(p.loopToggle()->box()->isChecked());
  p.loopToggle()->box()->click();
  EXPECT_EQ(rig.workspace->draft().loopVideo, std::optional<bool>(false));
  p.loopToggle()->box()->click();
  EXPECT_EQ(rig.workspace->draft().loopVideo, std::optional<bool>(true));
  // The modes run with standalone last, so the toggle has to disappear for the first two and come
  // back for the third.
  struct Label {
    PerformanceMode mode;
    const char* show;
    bool loop;
  } labels[] = {{PerformanceMode::karaoke, "Show karaoke", false},
                {PerformanceMode::follow, "Show experimental Serato programme", false},
                {PerformanceMode::standalone, "Show standalone", true}};
  for (const Label& l : labels) {
    rig.workspace->setMode(l.mode);
    EXPECT_EQ(p.showButton()->button()->text(), l.show);
    EXPECT_EQ(shown(p.loopToggle()), l.loop) << l.show;
  }
  // None of the choices above may open an audience window; that is left to the Show button.
  EXPECT_TRUE(rig.output->shown.empty());
}

TEST(OutputPanel, OutputButtonsFollowTheOutputAndTheGuestLoop) {
  OutputRig rig;
  OutputPanel& p = *rig.panel;
  QPushButton* show = p.showButton()->button();
  EXPECT_TRUE(show->isEnabled());
  // Busy blocks Show in standalone mode; the same flag stays set for the switch to follow mode,
  // which proves that it is ignored there.
  rig.workspace->setBusy(true);
  EXPECT_FALSE(show->isEnabled());
  rig.workspace->setMode(PerformanceMode::follow);
  EXPECT_TRUE(show->isEnabled());  // the follow engine can open a programme; busy does not count
  rig.follow->opens = false;
  // Assigning opens notifies nobody, so the engine's refresh signal is emitted by hand to make the
  // panel ask again.
  Q_EMIT rig.follow->operatorRefresh();
  EXPECT_FALSE(show->isEnabled());
  rig.workspace->setMode(PerformanceMode::standalone);
  rig.workspace->setBusy(false);

  // Output closed: no pause, no blackout; Close output always.
  EXPECT_FALSE(p.pauseButton()->button()->isEnabled());
  EXPECT_FALSE(p.blackoutButton()->button()->isEnabled());
  EXPECT_TRUE(p.closeButton()->button()->isEnabled());
  EXPECT_EQ(p.closeButton()->button()->text(), "Close output");
  // Syphon alone gives blackout something to act on, but there is no player to pause.
  rig.workspace->setSyphonRunning(true);
  EXPECT_TRUE(p.blackoutButton()->button()->isEnabled());
  EXPECT_FALSE(p.pauseButton()->button()->isEnabled());
  rig.workspace->setSyphonRunning(false);

  // Ctrl+Return in the panel is Show; with a player, Pause until a blackout.
  rig.output->rate = 1.0;
  QWidget* window = rig.windows->panel(OperatorModule::output);
  // Qt delivers a window's shortcuts only while that window is active, so it is activated before
  // the key press.
  QApplication::setActiveWindow(window);
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(rig.output->shown.size(), 1u);
  EXPECT_TRUE(p.pauseButton()->button()->isEnabled());
  EXPECT_EQ(p.pauseButton()->button()->text(), "Pause");
  // The label follows the workspace's paused state, so it changes even though the button was not
  // clicked.
  rig.workspace->setPlaybackPaused(true);
  EXPECT_EQ(p.pauseButton()->button()->text(), "Resume");
  p.blackoutButton()->button()->click();
  EXPECT_EQ(rig.output->blackouts, 1);
  EXPECT_FALSE(p.pauseButton()->button()->isEnabled());

  // A refused Show fills the orange line; Close output clears it.
  EXPECT_FALSE(shown(p.outputError()));
  // Full screen needs a listed display, and "gone" matches none, so Show is refused with a message
  // instead of opening on some other screen.
  rig.workspace->setOutputPresentation(ProgrammeWindowPresentation::fillDisplay);
  rig.workspace->setSelectedDisplay("gone");
  show->click();
  EXPECT_TRUE(shown(p.outputError()));
  EXPECT_EQ(p.outputError()->label()->text(), "Choose a display before opening full-screen audience output.");
  p.closeButton()->button()->click();
  EXPECT_FALSE(shown(p.outputError()));
  EXPECT_FALSE(rig.workspace->outputOpen());
}

TEST(OutputPanel, RecordingNeedsTheOutputAndAnInputAndLocksTheInputWhileActive) {
  OutputRig rig;
  OutputPanel& p = *rig.panel;
  // Shown once by the coordinator: the inputs were read anew.
  EXPECT_GE(rig.recorder->refreshes, 1);
  // The number of reads during setup is not fixed, so later counts are compared with this
  // baseline.
  const int before = rig.recorder->refreshes;
  // The panel is already presented, so the first toggle hides it and the second shows it again;
  // the pair adds one read, from the showing.
  rig.windows->toggle(OperatorModule::output);
  rig.windows->toggle(OperatorModule::output);
  EXPECT_EQ(rig.recorder->refreshes, before + 1);
  EXPECT_EQ(OutputRig::entries(p.inputPicker()->combo()),
            (QStringList{"Choose mixer / loopback input…", "DJ Mixer USB", "Loopback"}));
  p.refreshInputsButton()->button()->click();
  EXPECT_EQ(rig.recorder->refreshes, before + 2);

  QPushButton* record = p.recordButton()->button();
  EXPECT_EQ(record->text(), "Record video + audio…");
  EXPECT_FALSE(record->isEnabled());
  p.inputPicker()->combo()->activated(2);
  EXPECT_EQ(rig.workspace->recordingAudioDeviceID(), "loopback");
  // An input alone is not enough: Record stays disabled until show opens the output.
  EXPECT_FALSE(record->isEnabled());
  rig.workspace->show();
  EXPECT_TRUE(record->isEnabled());
  // A remembered input that is not connected: no selection, yet Record is allowed.
  rig.workspace->setRecordingAudioDeviceID("unplugged");
  EXPECT_EQ(p.inputPicker()->combo()->currentIndex(), -1);
  // Only the stored id counts for the button, not whether the device is listed.
  EXPECT_TRUE(record->isEnabled());

  rig.recorder->setRunning(true);
  EXPECT_EQ(record->text(), "Stop recording");
  EXPECT_TRUE(record->isEnabled());
  // Passes when either the block or its combo box is disabled, since a disabled parent blocks the
  // child as well.
  EXPECT_FALSE(p.inputPicker()->combo()->isEnabled() && p.inputPicker()->isEnabled());
  EXPECT_FALSE(p.refreshInputsButton()->button()->isEnabled());
  // The expectation must be set before the click and asks for exactly one call. The mocked stop
  // changes no state, so the test then sets running to false itself.
  EXPECT_CALL(*rig.recorder, stop());
  record->click();
  rig.recorder->setRunning(false);
  // Busy without running blocks the button too, so no new recording can begin in that state.
  rig.recorder->setBusy(true);
  EXPECT_FALSE(record->isEnabled());
  rig.recorder->setBusy(false);
  EXPECT_EQ(p.recorderStatus()->text()->text(), "recorder");
}

TEST(OverlayBridge, StartsAndStopsSharingWithItsStatus) {
  test::PanelRig rig;
  rig.start();
  OperatorView* view = rig.view(OperatorModule::setup);
  auto* bridge = view->findChild<BridgePanel*>();
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(bridge->group()->title(), "Optional MixEmergency overlay bridge");
  EXPECT_FALSE(bridge->group()->expanded());
  // The group is collapsed at this point, but labelTexts also reads hidden widgets, so the text is
  // still found.
  EXPECT_TRUE(
      test::labelTexts(view).contains("Host-dependent static Syphon overlay. MixEmergency owns its Serato "
                                      "synchronization; this is not a Glowmark deck adapter."));
  EXPECT_EQ(bridge->syphonButton()->button()->text(), "Start Syphon");
  EXPECT_EQ(bridge->syphonStatus()->label()->text(), "Syphon stopped");
  // The doubled publisher cannot start: its error is the status, nothing runs.
  bridge->syphonButton()->button()->click();
  EXPECT_FALSE(rig.workspace->syphonRunning());
  EXPECT_EQ(bridge->syphonButton()->button()->text(), "Start Syphon");
  // The flag is set directly because the doubled publisher cannot start; the click then takes the
  // stop path.
  rig.workspace->setSyphonRunning(true);
  EXPECT_EQ(bridge->syphonButton()->button()->text(), "Stop Syphon");
  bridge->syphonButton()->button()->click();
  // After a stop the status adds a warning about the receiver's last frame, unlike the plain text
  // of a bridge that has not run.
  EXPECT_EQ(bridge->syphonStatus()->label()->text(), "Syphon stopped · receiver may retain its last frame");
  // No status strip in Setup.
  EXPECT_EQ(view->frameStatusStrip(), nullptr);
}

}  // namespace
}  // namespace glowmark
