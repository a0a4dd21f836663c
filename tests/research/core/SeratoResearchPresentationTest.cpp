// The research canvas offscreen and in its one private window: placement, caption, deadline,
// display changes and the single close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "ResearchScreens.h"
#include "ScriptedFollowEngine.h"
#include "platform/display/DisplayProvider.h"
#include "research/SeratoResearchPresentation.h"
#include "scene/RizirazavError.h"
#include "serato/SeratoSourceReader.h"
#include "support/Waiting.h"

namespace glowmark {
namespace {

using CloseReason = SeratoResearchPresentation::CloseReason;

// Opens presentations on a scripted list of displays, so a test can change the arrangement without
// touching the real screens. Each test holds its presentation in a local variable, which is gone
// before displays_ is destroyed; keep that order, because the presentation reacts to later changes
// of the provider.
class ResearchPresentation : public ::testing::Test {
 protected:
  // The count belongs to the class and not to an instance, so it outlasts a test. Without this
  // reset, the second test to open a window in the same process would be refused.
  void SetUp() override { SeratoResearchPresentation::windowCreationCount = 0; }

  // Moves the start of the run back by `ago` seconds: open(12) gives a window whose run began 12 s
  // earlier. onClose is attached once the window exists, and closeActions_ then counts how often
  // it is called.
  std::unique_ptr<SeratoResearchPresentation> open(double ago = 0) {
    auto presentation =
        SeratoResearchPresentation::privatePrimary(seratoMonotonicSeconds() - ago, &displays_);
    presentation->onClose = [this] { ++closeActions_; };
    return presentation;
  }

  platform::FixedDisplayProvider displays_{test::allScreens()};
  int closeActions_ = 0;
};

TEST(ResearchPresentationLayout, TheWindowIsCentredOnTheUsableFrameOfThePrimaryDisplay) {
  // The window is at most 1120 by 760 and leaves 24 at each side of a smaller display. In the
  // first case x is (1920 - 1120) / 2 = 400 and y is 25 + (1055 - 760) / 2 = 172.5, so the offset
  // of the usable frame is kept. The smallest display accepted is 480 by 360; one less in either
  // direction gives no frame.
  struct Case {
    QRectF visible;
    std::optional<QRectF> frame;
  } cases[] = {
      {QRectF(0, 25, 1920, 1055), QRectF(400, 172.5, 1120, 760)},
      {QRectF(0, 0, 500, 400), QRectF(24, 24, 452, 352)},
      {QRectF(100, 100, 480, 360), QRectF(124, 124, 432, 312)},
      {QRectF(0, 0, 479, 1000), std::nullopt},
      {QRectF(0, 0, 1000, 359), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SeratoResearchPresentation::primaryFrame(c.visible), c.frame) << c.visible.width();
}

TEST(ResearchPresentationLayout, TheCanvasKeepsSixteenByNineBetweenTitleAndCaption) {
  // Here the height decides: 732 less 86 below and 56 above leaves 590, and 590 · 16 / 9 = 1048.9
  // is narrower than the 1088 between the side margins. The canvas is then centred, (1120 -
  // 1048.9) / 2 = 35.6 from the left. The y values count upwards from the bottom, which is why the
  // title has the larger one.
  const auto tall = SeratoResearchPresentation::contentLayout(QSizeF(1120, 732));
  EXPECT_NEAR(tall.canvas.width(), 1048.9, 0.05);
  EXPECT_DOUBLE_EQ(tall.canvas.height(), 590);
  EXPECT_NEAR(tall.canvas.x(), 35.6, 0.05);
  EXPECT_DOUBLE_EQ(tall.canvas.y(), 86);
  EXPECT_EQ(tall.title, QRectF(16, 688, 1088, 28));
  EXPECT_EQ(tall.caption, QRectF(16, 8, 1088, 66));

  // Here the width decides: 600 less two margins of 16 is 568, and 568 · 9 / 16 = 319.5. The
  // canvas stays at 86 above the bottom, and the spare height is left over it.
  const auto narrow = SeratoResearchPresentation::contentLayout(QSizeF(600, 732));
  EXPECT_EQ(narrow.canvas, QRectF(16, 86, 568, 319.5));
}

TEST(ResearchPresentationLayout, TheDisplayArrangementMatchesOnlyAsRecorded) {
  using P = SeratoResearchPresentation;
  // A match needs the same primary and the same set of displays, and the primary must belong to
  // that set: 3 beside {1, 2} fails although both sides agree on it. Having no primary never
  // counts as a match here.
  EXPECT_TRUE(P::topologyMatches(1, {1, 2}, 1, {1, 2}));
  EXPECT_FALSE(P::topologyMatches(2, {1, 2}, 1, {1, 2}));
  EXPECT_FALSE(P::topologyMatches(1, {1}, 1, {1, 2}));
  EXPECT_FALSE(P::topologyMatches(3, {1, 2}, 3, {1, 2}));
  EXPECT_FALSE(P::topologyMatches(std::nullopt, {1}, 1, {1}));
}

TEST(ResearchPresentationOffscreen, HasACanvasAndNothingElse) {
  auto presentation = SeratoResearchPresentation::offscreen();
  EXPECT_EQ(presentation->view().geometry(), QRect(0, 0, 960, 540));
  EXPECT_FALSE(presentation->hasWindow());
  EXPECT_EQ(presentation->caption(), nullptr);
  EXPECT_EQ(presentation->deadlineTimer(), nullptr);
  test::FakeClock clock;
  test::ScriptedFollowEngine engine(clock);
  // An update has no caption to write to here and must neither fail nor close the presentation.
  presentation->update(engine, 3);
  EXPECT_FALSE(presentation->closeReason());
  int actions = 0;
  presentation->onClose = [&] { ++actions; };
  // close() without an argument means cleanup. The first reason stands, so the later deadline
  // changes nothing and the action is not run a second time.
  presentation->close();
  presentation->close(CloseReason::deadline);
  EXPECT_EQ(presentation->closeReason(), CloseReason::cleanup);
  EXPECT_EQ(actions, 1);
}

TEST_F(ResearchPresentation, OneNeverKeyWindowShowsTheCanvasTitleAndCaption) {
  auto presentation = open();
  ASSERT_TRUE(presentation->hasWindow());
  QWidget* window = presentation->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Glowmark · PRIVATE MUTED TEST · 30 seconds");
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes fix the size, whatever the window manager offers.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
  EXPECT_EQ(window->screen(), QGuiApplication::primaryScreen());
  // Works out the frame from the real screen rather than from displays_, so the window is checked
  // against the place where it has to appear. toRect() rounds the halves that centring can give.
  const QRectF expected = *SeratoResearchPresentation::primaryFrame(
      QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
  EXPECT_EQ(window->geometry(), expected.toRect());
  EXPECT_EQ(SeratoResearchPresentation::windowCreationCount, 1);
  EXPECT_TRUE(window->isAncestorOf(&presentation->view()));
  EXPECT_EQ(presentation->caption()->text(),
            "Connecting read-only research · exact selected files only · no audio or audience output");

  // The canvas sits above the caption, 86 points up from the bottom of the content.
  const QRect canvas = presentation->view().geometry();
  const QWidget* content = presentation->view().parentWidget();
  // QRect::bottom() is top + height - 1, hence the extra 1. Widget coordinates run downwards, so
  // the distance from the bottom has to be computed here.
  EXPECT_EQ(content->height() - canvas.bottom() - 1, 86);
  // The tolerance allows for whole pixels: 1049 by 590 gives 1.77797 where 16 / 9 is 1.77778.
  EXPECT_NEAR(double(canvas.width()) / canvas.height(), 16.0 / 9, 0.01);
  QApplication::processEvents();
  EXPECT_NE(QApplication::focusWidget(), &presentation->view());
}

TEST_F(ResearchPresentation, TheCaptionFollowsTheEngine) {
  auto presentation = open();
  test::FakeClock clock;
  test::ScriptedFollowEngine engine(clock);
  engine.statusText = "Serato connected · checking loaded media";
  // With neither deck supplying values yet, the caption is still complete: missing numbers read
  // nan instead of being left out.
  presentation->update(engine, 0);
  EXPECT_EQ(
      presentation->caption()->text(),
      "0.0 / 30 seconds · Serato connected · checking loaded media\n"
      "Deck1 source nan / video nan / rate nan    Deck2 source nan / video nan / rate nan\n"
      "720p experimental video / 1080p text · unit-interval mapping unqualified · receipt timing is not "
      "latency proof");

  // The source and video positions differ on purpose, 12.25 and 12.5, so a caption that mixed them
  // up would fail. Deck 2 is absent and keeps nan in all three places.
  engine.decks[0].position = 12.25;
  engine.decks[0].velocity = 1;
  engine.decks[0].player = engine.playerAt(12.5);
  engine.decks[1].present = false;
  engine.connectSource();
  // 7.25 lies exactly between two tenths and is expected as 7.2, not 7.3.
  presentation->update(engine, 7.25);
  EXPECT_TRUE(presentation->caption()->text().startsWith(
      "7.2 / 30 seconds · Serato connected · checking loaded media\n"
      "Deck1 source 12.250 / video 12.500 / rate 1.000    Deck2 source nan / video nan / rate nan\n"));
}

TEST_F(ResearchPresentation, TheDeadlineCountsFromTheRunsStart) {
  auto recent = open(12);
  ASSERT_TRUE(recent->deadlineTimer());
  // 30 s less the 12 already gone leaves 18 000 ms. The 50 ms of tolerance cover the time spent
  // opening the window, which also counts against the run.
  EXPECT_NEAR(recent->deadlineTimer()->interval(), 18000, 50);
  recent->close();

  // Closing does not give the window's place back, so the count has to be reset before another can
  // open.
  SeratoResearchPresentation::windowCreationCount = 0;
  auto late = open(40);
  // 30 - 40 is negative and is held at 0. The timer then fires when the event loop next turns, so
  // the window closes in the wait below and not inside open().
  EXPECT_EQ(late->deadlineTimer()->interval(), 0);
  QWidget* window = late->window();
  ASSERT_TRUE(test::waitUntil([&] { return late->closeReason() == CloseReason::deadline; }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(late->hasWindow());
  EXPECT_EQ(late->caption(), nullptr);
  EXPECT_EQ(late->deadlineTimer(), nullptr);
}

TEST_F(ResearchPresentation, TheOperatorsCloseIsTheOneThatCounts) {
  auto presentation = open();
  QWidget* window = presentation->window();
  // Closes the widget directly, as the window's own close button would, and not through the
  // presentation. That path has to be recorded as operatorClosed, and the cleanup that follows
  // must not overwrite it.
  window->close();
  EXPECT_EQ(presentation->closeReason(), CloseReason::operatorClosed);
  EXPECT_EQ(closeActions_, 1);
  presentation->close();
  EXPECT_EQ(presentation->closeReason(), CloseReason::operatorClosed);
  EXPECT_EQ(closeActions_, 1);
  EXPECT_FALSE(window->isAncestorOf(&presentation->view())) << "the canvas stays with the presentation";
}

TEST_F(ResearchPresentation, AChangedDisplayArrangementClosesTheWindow) {
  struct Case {
    const char* name;
    std::function<void(SeratoResearchPresentation&, platform::FixedDisplayProvider&)> change;
  } cases[] = {
      {"a display more",
       [](SeratoResearchPresentation&, platform::FixedDisplayProvider& displays) {
         QList<platform::ScreenDescription> screens = test::allScreens();
         screens.append({.connector = "HDMI-9", .frame = QRect(9000, 0, 640, 480)});
         displays.setScreens(screens);
       }},
      // Seen at the next caption update, without a notification.
      {"another primary, unannounced",
       [](SeratoResearchPresentation& presentation, platform::FixedDisplayProvider& displays) {
         // Blocks the provider's signals until the lambda returns, so update() is the one thing
         // left that can notice the new display.
         const QSignalBlocker quiet(&displays);
         QList<platform::ScreenDescription> screens = test::allScreens();
         screens.prepend({.connector = "DP-7", .frame = QRect(-800, 0, 800, 600)});
         displays.setScreens(screens);
         test::FakeClock clock;
         test::ScriptedFollowEngine engine(clock);
         presentation.update(engine, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeratoResearchPresentation::windowCreationCount = 0;
    // The arrangement is restored before open(), because the presentation compares later changes
    // with what it finds on opening. The previous case's presentation is already destroyed and
    // does not see this change.
    displays_.setScreens(test::allScreens());
    closeActions_ = 0;
    auto presentation = open();
    QWidget* window = presentation->window();
    c.change(*presentation, displays_);
    ASSERT_TRUE(test::waitUntil([&] { return presentation->closeReason() == CloseReason::displayChanged; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closeActions_, 1);
  }
}

TEST_F(ResearchPresentation, MovingTheWindowToAnotherDisplayClosesIt) {
  if (QGuiApplication::screens().size() < 2) GTEST_SKIP() << "needs two screens (the test's screen set-up)";
  auto presentation = open();
  QWindow* handle = presentation->window()->windowHandle();
  ASSERT_TRUE(handle);
  // Takes whichever of the first two screens the window is not on. The display list stays as it
  // was, so this closes the window through its own change of screen.
  QScreen* other =
      QGuiApplication::screens().at(QGuiApplication::screens().front() == handle->screen() ? 1 : 0);
  handle->setScreen(other);
  ASSERT_TRUE(test::waitUntil([&] { return presentation->closeReason() == CloseReason::displayChanged; }));
}

TEST_F(ResearchPresentation, OnlyOnePrivateWindowPerProcess) {
  auto first = open();
  // Even a closed window counts: windowCreationCount stays at 1, and the second attempt gets the
  // same refusal as a missing desktop.
  first->close();
  EXPECT_EQ(test::refusalOf([&] { open(); }), "Primary operator desktop is unavailable for private research");
}

TEST_F(ResearchPresentation, APrimaryDesktopThatCannotHoldTheWindowIsRefused) {
  struct Case {
    const char* name;
    QList<platform::ScreenDescription> screens;
    QString refusal;
    // Tells the two stages of refusal apart: 0 when the display is turned down before a window is
    // made, 1 when the window was made and then found not to be on that display.
    int windows;
  } cases[] = {
      {"no display", {}, "Primary operator desktop is unavailable for private research", 0},
      // Without a name of its own, the display cannot be told from another one later.
      {"a primary that describes itself not at all",
       {{.frame = QRect(0, 0, 1280, 800),
         .visibleFrame = QRect(0, 0, 1280, 800),
         .screen = QGuiApplication::primaryScreen()}},
       "Primary operator desktop is unavailable for private research",
       0},
      {"too narrow",
       {{.connector = "eDP-1", .frame = QRect(0, 0, 479, 1000), .visibleFrame = QRect(0, 0, 479, 1000)}},
       "Primary operator desktop is unavailable for private research",
       0},
      // A display the windowing system does not know: the window is not on it.
      {"unknown to the windowing system",
       {{.connector = "eDP-1", .frame = QRect(0, 0, 1280, 800), .visibleFrame = QRect(0, 0, 1280, 800)}},
       "Primary desktop changed before private presentation",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeratoResearchPresentation::windowCreationCount = 0;
    platform::FixedDisplayProvider displays(c.screens);
    EXPECT_EQ(test::refusalOf(
                  [&] { SeratoResearchPresentation::privatePrimary(seratoMonotonicSeconds(), &displays); }),
              c.refusal);
    EXPECT_EQ(SeratoResearchPresentation::windowCreationCount, c.windows);
    // A refusal after the window was created must not leave it on screen, so the application's
    // top-level widgets are searched for a visible one.
    for (QWidget* widget : QApplication::topLevelWidgets())
      EXPECT_FALSE(qobject_cast<NonKeyResearchWindow*>(widget) && widget->isVisible());
  }
}

TEST_F(ResearchPresentation, ClosingClearsTheCanvas) {
  auto presentation = open();
  OutputView& view = presentation->view();
  // Fills both parts of the canvas, a picture in the backdrop and moving text above it. The
  // assertions that follow prove there is something to clear; without them the checks after
  // close() could pass on an empty canvas.
  view.setFollowFrame(test::ScriptedFollowEngine::solid(Qt::red));
  Scene scrolling;
  scrolling.setVisualStyle(CelebrationStyle{.motion = "Marquee"});
  view.commit(scrolling);
  ASSERT_FALSE(view.backdropLayer()->contents().isNull());
  ASSERT_FALSE(view.typographyLayer()->sublayers().empty());
  // Walks the layer tree with a list of layers still to visit and stops at the first animation,
  // since the marquee may sit on a nested layer.
  const auto animated = [&] {
    std::vector<std::shared_ptr<platform::Layer>> pending{view.programmeLayer()};
    while (!pending.empty()) {
      const auto layer = pending.back();
      pending.pop_back();
      if (!layer->animationKeys().isEmpty()) return true;
      for (const auto& sublayer : layer->sublayers()) pending.push_back(sublayer);
    }
    return false;
  };
  ASSERT_TRUE(animated());
  presentation->close();
  EXPECT_TRUE(view.backdropLayer()->contents().isNull());
  EXPECT_TRUE(view.typographyLayer()->sublayers().empty());
  // The second walk visits the whole tree, because one layer that kept its picture or animation
  // would be enough to show something after the close. The view is still there to inspect, as it
  // belongs to the presentation and not to the window.
  std::vector<std::shared_ptr<platform::Layer>> pending{view.programmeLayer()};
  while (!pending.empty()) {
    const auto layer = pending.back();
    pending.pop_back();
    EXPECT_TRUE(layer->contents().isNull());
    EXPECT_TRUE(layer->animationKeys().isEmpty());
    for (const auto& sublayer : layer->sublayers()) pending.push_back(sublayer);
  }
}

}  // namespace
}  // namespace glowmark
