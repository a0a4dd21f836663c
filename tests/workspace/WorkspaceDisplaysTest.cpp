/*
 * Checks how the workspace names, selects and targets displays while screens come, go and change
 * order. A Stage supplies a display provider whose screens the tests replace, and a fake output
 * whose window position they set. A change made through the provider takes effect only after
 * processEvents(), so that call comes before the checks. The selection and the display the show is
 * live on are tracked apart: losing the live one ends the show, losing a merely selected one only
 * clears the choice.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ShowFakes.h"

namespace glowmark {
namespace {

using test::display;
using test::Stage;
using test::threeDisplays;

// Expected both when the live display is unplugged and when a toggle finds the window's display
// gone.
const QString kDisconnected = QStringLiteral(
    "Audience display disconnected. Playback stopped and overlay cleared. Reconnect and explicitly choose a "
    "display.");

// Matches by prefix because the role after the name depends on the position in the list. Returns
// an empty string when nothing matches, which also compares equal to "no selection".
QString idOf(const Workspace& w, const QString& namePrefix) {
  for (const DisplayChoice& d : w.displays())
    if (d.name.startsWith(namePrefix)) return d.id;
  return {};
}

TEST(WorkspaceDisplays, NamesEveryDisplayByItsRoleAndGivesItTheDisplayLayersId) {
  Stage one;
  Workspace& single = one.make(false, {display("eDP-1", "Panel")});
  ASSERT_EQ(single.displays().size(), 1);
  EXPECT_EQ(single.displays()[0].name, "Panel · operator / test window");
  EXPECT_EQ(single.selectedDisplay(), "");
  single.show();  // movable, without a choice: the operator's display
  EXPECT_EQ(single.selectedDisplay(), single.displays()[0].id);
  EXPECT_TRUE(single.outputOpen());

  Stage three;
  Workspace& w = three.make();
  // The provider's own list is the reference, so ids are compared with the display layer and not
  // spelled out here.
  const QList<platform::DisplayInfo> info = three.provider->displays();
  ASSERT_EQ(w.displays().size(), 3);
  for (qsizetype i = 0; i < 3; ++i) EXPECT_EQ(w.displays()[i].id, info[i].id);
  EXPECT_EQ(w.displays()[0].name, "Panel · operator / test window");
  EXPECT_EQ(w.displays()[1].name, "Projector · audience display");
  EXPECT_EQ(w.displays()[2].name, "Wall · audience display");
  EXPECT_EQ(w.displays()[0].screen, QGuiApplication::primaryScreen());
  EXPECT_EQ(w.selectedDisplay(), w.displays()[1].id);  // the first audience display

  // A screen that describes itself not at all has no number: it is known by its name.
  Stage anonymous;
  Workspace& a = anonymous.make(false, {platform::ScreenDescription{}, display("HDMI-1", "Projector")});
  EXPECT_EQ(a.displays()[0].id, "Display 1");
  EXPECT_EQ(a.displays()[0].name, "Display 1 · operator / test window");
}

// None of the three has a number, so the names serve as ids. Wall moves from third place to second
// and must keep both its id and the selection; an id made from the position would change.
TEST(WorkspaceDisplays, ADisplayWithoutANumberKeepsItsIdWhenAnotherIsUnplugged) {
  test::FakePorts ports;
  ports.displays->entries = {{.displayNumber = std::nullopt, .localizedName = "Panel"},
                             {.displayNumber = std::nullopt, .localizedName = "Projector"},
                             {.displayNumber = std::nullopt, .localizedName = "Wall"}};
  test::FakeDisplays* list = ports.displays;
  Workspace w(false, ports.take());
  EXPECT_EQ(w.displays()[2].id, "Wall");
  w.setSelectedDisplay("Wall");
  list->change({{.displayNumber = std::nullopt, .localizedName = "Panel"},
                {.displayNumber = std::nullopt, .localizedName = "Wall"}});
  QCoreApplication::processEvents();
  ASSERT_EQ(w.displays().size(), 2);
  EXPECT_EQ(w.displays()[1].id, "Wall");
  EXPECT_EQ(w.selectedDisplay(), "Wall");
}

// Moving Wall to the front makes it the operator's display by name, yet its id stays and the
// explicit selection is not reconsidered.
TEST(WorkspaceDisplays, IdsAndTheSelectionFollowTheDisplayWhenTheListIsReordered) {
  Stage stage;
  Workspace& w = stage.make();
  const QString projector = idOf(w, "Projector");
  const QString wall = idOf(w, "Wall");
  w.setSelectedDisplay(wall);
  const QList<platform::ScreenDescription> screens = threeDisplays();
  stage.provider->setScreens({screens[2], screens[0], screens[1]});
  QCoreApplication::processEvents();
  EXPECT_EQ(w.displays()[0].name, "Wall · operator / test window");
  EXPECT_EQ(idOf(w, "Wall"), wall);
  EXPECT_EQ(idOf(w, "Projector"), projector);
  EXPECT_EQ(w.selectedDisplay(), wall);
}

TEST(WorkspaceDisplays, UnpluggingTheLiveDisplayFromTheMiddleOfTheListEndsTheShow) {
  Stage stage;
  Workspace& w = stage.make();
  const QList<platform::ScreenDescription> screens = threeDisplays();
  w.show();  // on the projector, the second of three
  ASSERT_TRUE(w.outputOpen());
  EXPECT_CALL(*stage.output, close());
  // Wall now takes the place the projector had, at index 1. The show must end rather than carry on
  // there.
  stage.provider->setScreens({screens[0], screens[2]});
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.outputOpen());
  EXPECT_FALSE(w.live());
  EXPECT_EQ(w.selectedDisplay(), "");
  EXPECT_EQ(w.status(), kDisconnected);

  // The display comes back: the operator has to choose it again.
  stage.provider->setScreens(screens);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.selectedDisplay(), "");
}

// In the live pass the show runs on the wall while the projector is selected, so unplugging the
// projector must not touch the output or its status.
TEST(WorkspaceDisplays, UnpluggingADisplayThatIsOnlySelectedClearsTheSelection) {
  const QList<platform::ScreenDescription> screens = threeDisplays();
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "output live on the wall" : "output closed");
    Stage stage;
    Workspace& w = stage.make();
    if (live) {
      w.setSelectedDisplay(idOf(w, "Wall"));
      w.show();
    }
    // Selecting another display after show() does not move the output; it stays on the wall.
    w.setSelectedDisplay(idOf(w, "Projector"));
    w.setStatus(QStringLiteral("kept"));
    EXPECT_CALL(*stage.output, close()).Times(0);
    stage.provider->setScreens({screens[0], screens[2]});
    QCoreApplication::processEvents();
    EXPECT_EQ(w.selectedDisplay(), "");
    EXPECT_EQ(w.outputOpen(), live);
    EXPECT_EQ(w.status(), "kept");
  }
}

// Goes through the choices in turn: the default audience display, no selection, full screen and an
// explicit choice.
TEST(WorkspaceDisplays, TheTargetIsTheChoiceElseTheOperatorsDisplayForAMovableWindow) {
  Stage stage;
  Workspace& w = stage.make();
  EXPECT_EQ(w.outputDisplayTarget()->id, idOf(w, "Projector"));
  w.setSelectedDisplay(QString());
  EXPECT_EQ(w.outputDisplayTarget()->id, idOf(w, "Panel"));
  // Filling a display needs an explicit choice. It does not fall back to the operator's own
  // screen, which a movable window may use.
  w.setOutputPresentation(ProgrammeWindowPresentation::fillDisplay);
  EXPECT_FALSE(w.outputDisplayTarget());
  w.setSelectedDisplay(idOf(w, "Wall"));
  EXPECT_EQ(w.outputDisplayTarget()->name, "Wall · audience display");

  // With no display at all, even a movable window has no target, so show() reports an error.
  Stage none;
  Workspace& empty = none.make(false, {});
  EXPECT_FALSE(empty.outputDisplayTarget());
  empty.show();
  EXPECT_EQ(empty.outputError(), "Choose a display before opening full-screen audience output.");
}

TEST(WorkspaceDisplays, TheFullScreenToggleReportsEachPresentationInTurn) {
  Stage stage;
  Workspace& w = stage.make();
  w.toggleProgrammeFullScreen();
  EXPECT_EQ(w.status(), "Open the programme window first, then drag it to the intended screen.");

  w.show();
  // The fake output reports this as the window's display, as if it had been dragged there.
  stage.output->windowDisplay = idOf(w, "Projector");
  w.toggleProgrammeFullScreen();
  EXPECT_TRUE(w.programmeFullScreen());
  EXPECT_EQ(w.outputPresentation(), ProgrammeWindowPresentation::fillDisplay);
  EXPECT_EQ(
      w.status(),
      "Programme fills its current display. Use Windowed, or press Escape in the programme, to restore its "
      "window.");
  w.toggleProgrammeFullScreen();
  EXPECT_FALSE(w.programmeFullScreen());
  EXPECT_EQ(w.outputPresentation(), ProgrammeWindowPresentation::movable);
  EXPECT_EQ(w.status(), "Programme restored to a movable window. Playback is unchanged.");

  // The window was dragged to a display that has gone meanwhile: the show ends with that news.
  stage.output->windowDisplay = QStringLiteral("404");
  w.toggleProgrammeFullScreen();  // the window now reports the vanished display as its own
  EXPECT_EQ(w.selectedDisplay(), "404");
  w.toggleProgrammeFullScreen();
  EXPECT_FALSE(w.outputOpen());
  EXPECT_EQ(w.status(), kDisconnected);
}

TEST(WorkspaceDisplays, LeavingFullScreenFromTheProgrammeItselfRefreshesTheStatus) {
  Stage stage;
  Workspace& w = stage.make();
  w.show();
  stage.output->windowDisplay = idOf(w, "Projector");
  w.toggleProgrammeFullScreen();
  ASSERT_TRUE(w.programmeFullScreen());

  // Escape in the full-screen window: the output leaves full screen by itself and says so.
  stage.output->fullScreen = false;
  stage.output->onPresentationChanged(stage.output->windowDisplay, false);
  EXPECT_FALSE(w.programmeFullScreen());
  EXPECT_EQ(w.outputPresentation(), ProgrammeWindowPresentation::movable);
  EXPECT_EQ(w.status(), "Programme restored to a movable window. Playback is unchanged.");

  // A move to another display that keeps the presentation leaves the status alone.
  w.setStatus(QStringLiteral("kept"));
  stage.output->windowDisplay = idOf(w, "Wall");
  stage.output->onPresentationChanged(stage.output->windowDisplay, false);
  EXPECT_EQ(w.selectedDisplay(), idOf(w, "Wall"));
  EXPECT_EQ(w.status(), "kept");
}

}  // namespace
}  // namespace glowmark
