#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "AudienceOutputTestSupport.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "output/ProgrammeWindow.h"

using namespace glowmark;
using glowmark::test::plainScene;
using platform::DisplayInfo;
using Presentation = ProgrammeWindowPresentation;

namespace {

struct PresentationCall {
  std::optional<QString> displayID;
  bool fullScreen;
  bool operator==(const PresentationCall&) const = default;
};

class AudienceOutputWindow : public ::testing::Test {
 protected:
  AudienceOutputWindow() {
    output.onPresentationChanged = [this](const std::optional<QString>& id, bool fullScreen) {
      reports.push_back({id, fullScreen});
    };
    output.onClose = [this] { ++closes; };
    output.onEscape = [this] { ++escapes; };
  }
  ~AudienceOutputWindow() override {
    output.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  DisplayInfo desk() const { return displays.displays()[0]; }
  DisplayInfo projector() const { return displays.displays()[1]; }
  static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  platform::FixedDisplayProvider displays{test::twoDisplays()};
  AudienceOutput output{AudienceOutputOptions{.displays = &displays, .karaokeAudio = test::noSoundDevice()}};
  std::vector<PresentationCall> reports;
  int closes = 0, escapes = 0;
};

// Without a presentation the operator's display gets the movable window and any other the
// full-screen one; a given presentation alone decides. The movable window lies 40 pixels in
// from the bottom-left corner of the usable area (here below a panel), at most 1000×562.
TEST_F(AudienceOutputWindow, PlacesEachPresentationOnTheChosenDisplay) {
  struct Case {
    const char* name;
    int display;
    bool isOperator;
    std::optional<Presentation> asked;
    Presentation expected;
    QRect frame;
  };
  const std::vector<Case> cases = {
      {"operator display", 0, true, std::nullopt, Presentation::movable,
       QRect(40, 1080 - 40 - 562, 1000, 562)},
      {"other display", 0, false, std::nullopt, Presentation::fillDisplay, QRect(0, 0, 1920, 1080)},
      {"movable asked", 1, false, Presentation::movable, Presentation::movable,
       QRect(1960, 720 - 40 - 562, 1000, 562)},
      {"full screen asked", 1, true, Presentation::fillDisplay, Presentation::fillDisplay,
       QRect(1920, 0, 1280, 720)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplayInfo display = displays.displays()[c.display];
    output.show(plainScene(), display, c.isOperator, c.asked, false);
    ProgrammeWindow* window = output.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(output.presentation(), c.expected);
    EXPECT_EQ(output.displayID(), display.id);
    EXPECT_EQ(window->geometry(), c.frame);
    EXPECT_EQ(output.root()->size(), c.frame.size());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Glowmark — clean programme · Escape to close"));
    const bool movable = c.expected == Presentation::movable;
    EXPECT_EQ(window->isMovableStyle(), movable);
    EXPECT_EQ(window->windowFlags().testFlag(Qt::FramelessWindowHint), !movable);
    EXPECT_EQ(window->level(), movable ? ProgrammeWindow::Level::normal : ProgrammeWindow::Level::status);
    EXPECT_EQ(output.isFullScreen(), !movable);
    EXPECT_FALSE(window->isVisible()) << "shown without being asked to";
    output.close();
  }

  // A small display: the movable window shrinks to keep 40 pixels clear on every side.
  displays.setScreens(
      {{.connector = "LVDS-1", .frame = QRect(0, 0, 800, 500), .visibleFrame = QRect(0, 0, 800, 500)}});
  output.show(plainScene(), displays.displays()[0], true, std::nullopt, false);
  EXPECT_EQ(output.window()->geometry(), QRect(40, 40, 720, 420));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(closes, 0);
}

TEST_F(AudienceOutputWindow, PresentBringsTheWindowForwardWithTheCanvasFocused) {
  output.show(plainScene(), desk(), true, std::nullopt, true);
  ProgrammeWindow* window = output.window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_TRUE(QTest::qWaitFor([&] { return output.root()->hasFocus(); }, 2000));
}

// The same display with the same presentation keeps the window; another display or another
// presentation replaces it without telling the workspace that the window closed.
TEST_F(AudienceOutputWindow, ReusesTheWindowOnlyForTheSameDisplayAndPresentation) {
  output.show(plainScene(), desk(), true, Presentation::movable, true);
  QPointer<ProgrammeWindow> first = output.window();
  Scene edited = plainScene();
  edited.headline = "ENCORE";
  output.show(edited, desk(), false, Presentation::movable, true);
  EXPECT_EQ(output.window(), first.data());
  EXPECT_EQ(output.currentScene()->headline, "ENCORE");

  output.show(edited, projector(), false, Presentation::movable, true);
  QPointer<ProgrammeWindow> second = output.window();
  EXPECT_NE(second.data(), first.data());
  EXPECT_EQ(output.displayID(), projector().id);
  flushDeletes();
  EXPECT_TRUE(first.isNull()) << "the replaced window is gone";

  output.show(edited, projector(), false, Presentation::fillDisplay, true);
  EXPECT_NE(output.window(), second.data());
  EXPECT_EQ(output.presentation(), Presentation::fillDisplay);
  EXPECT_EQ(output.currentScene()->headline, "ENCORE");
  EXPECT_EQ(closes, 0);
}

// The toggle fills the display that holds the window and comes back to the frame the window
// had; Escape in full screen only comes back, Escape in the movable window asks the workspace.
TEST_F(AudienceOutputWindow, FullScreenToggleAndEscapeBothWays) {
  EXPECT_FALSE(output.toggleFullScreen()) << "no window";

  output.show(plainScene(), desk(), true, std::nullopt, true);
  ProgrammeWindow* window = output.window();
  window->setGeometry(QRect(300, 200, 800, 450));  // the operator moved and resized it
  const QRect movedFrame = window->geometry();
  reports.clear();

  ASSERT_TRUE(output.toggleFullScreen());
  EXPECT_EQ(output.window(), window) << "the same window";
  EXPECT_TRUE(output.isFullScreen());
  EXPECT_EQ(window->geometry(), desk().frame);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->level(), ProgrammeWindow::Level::status);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(output.root()->size(), desk().frame.size());
  EXPECT_EQ(output.windowedFrame(), movedFrame);
  EXPECT_EQ(reports, (std::vector<PresentationCall>{{desk().id, true}}));

  QTest::keyClick(output.root(), Qt::Key_Escape);
  EXPECT_EQ(escapes, 0) << "Escape in full screen only leaves full screen";
  EXPECT_FALSE(output.isFullScreen());
  EXPECT_EQ(window->geometry(), movedFrame);
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->level(), ProgrammeWindow::Level::normal);
  EXPECT_FALSE(output.windowedFrame());
  EXPECT_EQ(reports.back(), (PresentationCall{desk().id, false}));

  QTest::keyClick(output.root(), Qt::Key_Escape);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(output.window(), window) << "the workspace decides what Escape does";
  EXPECT_EQ(reports.size(), 2u);
}

// Back from full screen, the saved frame is shrunk and moved into the display's usable area
// when the display changed meanwhile; a full-screen window that never was movable gets the
// movable frame of its display.
TEST_F(AudienceOutputWindow, BackFromFullScreenTheFrameFitsTheDisplayAsItIsNow) {
  output.show(plainScene(), projector(), false, std::nullopt, false);
  ASSERT_TRUE(output.isFullScreen());
  ASSERT_TRUE(output.toggleFullScreen());
  EXPECT_EQ(output.window()->geometry(), QRect(1960, 118, 1000, 562));

  ASSERT_TRUE(output.toggleFullScreen());
  EXPECT_EQ(output.window()->geometry(), QRect(1920, 0, 1280, 720));
  QList<platform::ScreenDescription> smaller = test::twoDisplays();
  smaller[1].frame = smaller[1].visibleFrame = QRect(1920, 0, 1024, 600);
  displays.setScreens(smaller);
  ASSERT_TRUE(output.toggleFullScreen());
  EXPECT_EQ(output.window()->geometry(), QRect(1944, 38, 1000, 562));
  EXPECT_EQ(reports.back(), (PresentationCall{displays.displays()[1].id, false}));
}

TEST_F(AudienceOutputWindow, AWindowOnNoDisplayCannotToggle) {
  output.show(plainScene(), desk(), true, std::nullopt, false);
  output.window()->setGeometry(QRect(9000, 9000, 400, 300));
  EXPECT_FALSE(output.toggleFullScreen());
  EXPECT_EQ(output.presentation(), Presentation::movable);
  EXPECT_EQ(output.window()->geometry(), QRect(9000, 9000, 400, 300));
  EXPECT_TRUE(reports.empty());
}

TEST_F(AudienceOutputWindow, MovingTheWindowToAnotherDisplayIsReported) {
  output.show(plainScene(), desk(), true, std::nullopt, true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(output.window()));
  reports.clear();
  output.window()->move(1300, 100);  // straddling, still mostly on the desk display
  QTest::qWait(50);
  EXPECT_TRUE(reports.empty());
  output.window()->move(2100, 100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, 2000));
  EXPECT_EQ(reports.back(), (PresentationCall{projector().id, false}));
  EXPECT_EQ(output.displayID(), projector().id);
}

// close() forgets everything without calling onClose; the operator's close does the same and
// then calls onClose, by which time the output has forgotten the window.
TEST_F(AudienceOutputWindow, CloseForgetsTheWindowAndOnlyTheOperatorsCloseIsReported) {
  output.show(plainScene(), desk(), true, std::nullopt, true);
  output.toggleFullScreen();
  output.blackout();
  QPointer<ProgrammeWindow> window = output.window();
  output.close();
  EXPECT_EQ(closes, 0);
  // Gone at once, with the pictures it held, not when the event loop next turns.
  EXPECT_TRUE(window.isNull());
  EXPECT_FALSE(output.window());
  EXPECT_FALSE(output.root());
  EXPECT_FALSE(output.currentScene());
  EXPECT_TRUE(output.mediaKey().isEmpty());
  EXPECT_FALSE(output.displayID());
  EXPECT_FALSE(output.presentation());
  EXPECT_FALSE(output.windowedFrame());
  EXPECT_FALSE(output.blackedOut());
  EXPECT_FALSE(output.isFullScreen());

  output.show(plainScene(), desk(), true, std::nullopt, true);
  window = output.window();
  bool forgottenFirst = false;
  output.onClose = [&] {
    ++closes;
    forgottenFirst =
        !output.window() && !output.currentScene() && !output.presentation() && !output.displayID();
  };
  window->close();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(forgottenFirst);
  flushDeletes();
  EXPECT_TRUE(window.isNull());
  output.close();
  EXPECT_EQ(closes, 1);
}

// The workspace answers Escape by returning to the DJ, which closes the window from inside
// the window's own key handling.
TEST_F(AudienceOutputWindow, EscapeThatClosesTheOutputIsSafe) {
  output.onEscape = [this] { output.close(); };
  output.show(plainScene(), desk(), true, std::nullopt, true);
  QPointer<ProgrammeWindow> window = output.window();
  QTest::keyClick(output.root(), Qt::Key_Escape);
  EXPECT_FALSE(output.window());
  flushDeletes();
  EXPECT_TRUE(window.isNull());
}

// A window closed from inside its own handlers waits for the event loop, which may never
// turn again (the application is quitting): the output deletes it itself at the latest
// when the next window goes or when the output goes.
TEST_F(AudienceOutputWindow, AWindowClosedFromItsOwnHandlerIsNeverLeftBehind) {
  for (const bool byAnotherClose : {true, false}) {
    auto own = std::make_unique<AudienceOutput>(
        AudienceOutputOptions{.displays = &displays, .karaokeAudio = test::noSoundDevice()});
    AudienceOutput* raw = own.get();
    own->onEscape = [raw] { raw->close(); };
    own->show(plainScene(), desk(), true, std::nullopt, false);
    QPointer<ProgrammeWindow> first = own->window();
    QTest::keyClick(own->root(), Qt::Key_Escape);
    ASSERT_FALSE(first.isNull()) << "still inside its key handler";
    if (byAnotherClose) {
      own->show(plainScene(), desk(), true, std::nullopt, false);
      own->close();
      EXPECT_TRUE(first.isNull());
    }
    own.reset();
    EXPECT_TRUE(first.isNull()) << byAnotherClose;
  }
}

TEST_F(AudienceOutputWindow, PrepareOffscreenMakesAnUnseenWindow) {
  output.prepareOffscreen(plainScene());
  ProgrammeWindow* window = output.window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->geometry(), QRect(0, 0, 960, 540));
  EXPECT_TRUE(window->isMovableStyle());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(output.displayID());
  EXPECT_FALSE(output.presentation());
  EXPECT_TRUE(output.currentScene());
  output.prepareOffscreen(plainScene(), QSize(320, 180));
  EXPECT_EQ(output.window(), window) << "an existing window is kept";

  // Show needs a window placed on a display: it replaces the unseen one. The old
  // window may be freed at once, and a new one may then get its address.
  const QPointer<ProgrammeWindow> unseen = window;
  output.show(plainScene(), desk(), true, std::nullopt, false);
  EXPECT_TRUE(unseen.isNull() || output.window() != unseen.data());
  EXPECT_EQ(output.presentation(), Presentation::movable);
}

TEST_F(AudienceOutputWindow, RevealWindowShowsAndRestoresTheWindow) {
  output.revealWindow();  // nothing to reveal
  output.show(plainScene(), desk(), true, std::nullopt, false);
  ASSERT_FALSE(output.window()->isVisible());
  output.revealWindow();
  EXPECT_TRUE(output.window()->isVisible());
  output.window()->showMinimized();
  output.revealWindow();
  EXPECT_FALSE(output.window()->isMinimized());
}

// The display a frame lies on is the one it overlaps most; the first of equals wins.
TEST(AudienceOutputScreenIndex, PicksTheDisplayWithTheLargestOverlap) {
  const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
  struct Case {
    QRect frame;
    std::optional<int> expected;
  };
  const std::vector<Case> cases = {
      {QRect(100, 100, 800, 450), 0},
      {QRect(1300, 100, 800, 450), 0},  // straddles, more on the left
      {QRect(1800, 100, 800, 450), 1},  // straddles, more on the right
      {QRect(1520, 100, 800, 450), 0},  // equal halves: the first display
      {QRect(5000, 0, 800, 450), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AudienceOutput::screenIndex(c.frame, screens), c.expected) << c.frame.x() << "," << c.frame.y();
  EXPECT_EQ(AudienceOutput::screenIndex(QRect(0, 0, 10, 10), {}), std::nullopt);
  EXPECT_EQ(AudienceOutput::screenIndex(QRect(0, 0, 10, 10), {QRect(), QRect(0, 0, 5, 5)}), 1);
}

}  // namespace
