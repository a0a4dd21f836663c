// The audience window on real screens: the named offscreen screens of a config file, and a
// real X server with two X screens (which share their output name and geometry, so only the X
// server can tell where a window really is). Both runs are extra CTest entries; elsewhere
// these tests skip themselves.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "AudienceOutputTestSupport.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "output/ProgrammeWindow.h"
#include "platform/display/DisplayProvider.h"

#ifdef GLOWMARK_TEST_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

using namespace glowmark;
using glowmark::test::plainScene;
using platform::DisplayInfo;
using Presentation = ProgrammeWindowPresentation;

namespace {

// Gives the first screen of that name, or null when there is none, which the caller takes as a
// sign that it runs elsewhere.
QScreen* screenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->name() == name) return screen;
  return nullptr;
}

struct Reports {
  std::vector<std::pair<std::optional<QString>, bool>> calls;
  // The hook keeps a pointer to this object, so no report may come once it is gone. The tests
  // close the output while it still exists.
  void attach(AudienceOutput& output) {
    output.onPresentationChanged = [this](const std::optional<QString>& id, bool fullScreen) {
      calls.emplace_back(id, fullScreen);
    };
  }
};

TEST(ProgrammeWindowNamedScreens, OpensOnTheChosenScreenMovableAndFullScreen) {
  QScreen* operatorScreen = screenNamed("OPERATOR");
  QScreen* audienceScreen = screenNamed("AUDIENCE");
  if (!operatorScreen || !audienceScreen) {
    // The run set up for these screens sets this variable, so a wrong setup fails there and cannot
    // pass unnoticed as a skip.
    if (qEnvironmentVariableIsSet("GLOWMARK_EXPECT_SCREENS"))
      FAIL() << "expected the named offscreen screens";
    GTEST_SKIP() << "not on the named offscreen screens";
  }
  platform::SystemDisplayProvider displays;
  AudienceOutput output(AudienceOutputOptions{.displays = &displays, .karaokeAudio = test::noSoundDevice()});
  Reports reports;
  reports.attach(output);
  const std::optional<DisplayInfo> audience = output.displayForScreen(audienceScreen);
  ASSERT_TRUE(audience);

  // The presentation given here decides. Further down the same false with no presentation opens
  // full screen.
  output.show(plainScene(), *audience, false, Presentation::movable, true);
  ProgrammeWindow* window = output.window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->screen(), audienceScreen);
  // The second screen starts at x = 1920, so the left edge is 1960. The top is 1080 - 40 - 562 =
  // 478, which leaves 40 clear below.
  EXPECT_EQ(window->geometry(), QRect(1920 + 40, 1080 - 40 - 562, 1000, 562));
  EXPECT_EQ(output.displayID(), audience->id);

  ASSERT_TRUE(output.toggleFullScreen());
  // The window system applies the change in its own time, so the geometry is waited for and not
  // read once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(1920, 0, 1920, 1080); }, 2000))
      << window->geometry().x() << "," << window->geometry().width();
  EXPECT_TRUE(window->windowState().testFlag(Qt::WindowFullScreen));
  EXPECT_EQ(window->screen(), audienceScreen);
  EXPECT_EQ(output.root()->size(), QSize(1920, 1080));
  ASSERT_FALSE(reports.calls.empty());
  // Only the last report is compared, as the number of reports on the way is left open.
  EXPECT_EQ(reports.calls.back(), std::make_pair(std::optional<QString>(audience->id), true));

  QTest::keyClick(output.root(), Qt::Key_Escape);
  // Leaving full screen must bring back the exact earlier frame on the same screen, not just a
  // window of the right size.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(1960, 478, 1000, 562); }, 2000));
  EXPECT_FALSE(window->windowState().testFlag(Qt::WindowFullScreen));
  EXPECT_EQ(reports.calls.back(), std::make_pair(std::optional<QString>(audience->id), false));

  // Full screen on the other screen is a new window there.
  output.show(plainScene(), *output.displayForScreen(operatorScreen), false, std::nullopt, true);
  // Fetched again because the window pointer from before belongs to the window that was replaced.
  window = output.window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->screen(), operatorScreen);
  EXPECT_EQ(window->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_TRUE(window->windowState().testFlag(Qt::WindowFullScreen));
  output.close();
}

#ifdef GLOWMARK_TEST_XCB
// Where the X server has the window: its X screen and its frame on that screen's root.
struct XPlacement {
  // Stays -1 when the window could not be found, which equals no real X screen, so a comparison
  // with an expected placement fails.
  int xScreen = -1;
  QRect frame;
  // Compares both the screen and the frame, since the frame alone is the same on either X screen.
  bool operator==(const XPlacement&) const = default;
};

XPlacement xPlacementOf(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  XPlacement placement;
  if (!connection) return placement;
  // The window handle's id: the widget's own may still name a native window that a change
  // of window flags replaced.
  QWindow* handle = window->windowHandle();
  // A widget has no handle until its native window has been created.
  if (!handle) return placement;
  const auto id = xcb_window_t(handle->winId());
  // Sends the request and waits for the reply, so the answer is the server's own and not what Qt
  // has stored.
  if (xcb_get_geometry_reply_t* geometry =
          xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr)) {
    // The server tells the root window, not a screen number. Walking the roots in order and
    // counting turns it into one: a match on the second root gives 1.
    int index = 0;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem;
         xcb_screen_next(&roots), ++index)
      if (roots.data->root == geometry->root) placement.xScreen = index;
    // Without a window manager the window is a child of the root.
    placement.frame = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    // xcb hands over its replies allocated with malloc, and the caller has to free them.
    std::free(geometry);
  }
  return placement;
}
#endif

TEST(ProgrammeWindowXvfb, OpensOnTheSecondXScreenMovableAndFullScreen) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    if (qEnvironmentVariableIsSet("GLOWMARK_EXPECT_XVFB")) FAIL() << "expected the xcb platform under Xvfb";
    GTEST_SKIP() << "not on an X server";
  }
  platform::SystemDisplayProvider displays;
  const QList<DisplayInfo> list = displays.displays();
  ASSERT_EQ(list.size(), 2);
  // Found by X screen number because the two displays cannot be told apart by name or frame.
  const auto second =
      std::find_if(list.begin(), list.end(), [](const DisplayInfo& d) { return d.xScreen == 1; });
  ASSERT_NE(second, list.end());
  // Starts at 0,0 and not at 1920, as each X screen has its own coordinates.
  ASSERT_EQ(second->frame, QRect(0, 0, 1920, 1080));

  AudienceOutput output(AudienceOutputOptions{.displays = &displays, .karaokeAudio = test::noSoundDevice()});
  Reports reports;
  reports.attach(output);
  // With no presentation given, true here opens the movable window, while false in the last part
  // of this test opens full screen.
  output.show(plainScene(), *second, true, std::nullopt, true);
  ProgrammeWindow* window = output.window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const QRect movable = programme_window::movableFrame(second->visibleFrame);
  EXPECT_EQ(movable, QRect(40, 478, 1000, 562));
  EXPECT_EQ(window->screen(), second->screen.data());
  // This would hold on the first X screen too, so it does not show where the window is. The check
  // with the server below does.
  EXPECT_EQ(window->geometry(), movable);
  EXPECT_EQ(output.displayID(), second->id);
#ifdef GLOWMARK_TEST_XCB
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Asked anew on each poll, because the server may place the window some time after Qt has
        // reported it exposed.
        return xPlacementOf(window) == XPlacement{1, movable};
      },
      3000))
      << "X screen " << xPlacementOf(window).xScreen;
#endif

  ASSERT_TRUE(output.toggleFullScreen());
  EXPECT_TRUE(output.isFullScreen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == second->frame; }, 3000));
  EXPECT_EQ(window->screen(), second->screen.data());
  EXPECT_TRUE(window->windowState().testFlag(Qt::WindowFullScreen));
  EXPECT_EQ(reports.calls.back(), std::make_pair(std::optional<QString>(second->id), true));
#ifdef GLOWMARK_TEST_XCB
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Full screen must cover the second X screen itself. A window that jumped to the first
        // would have the same frame but the number 0.
        return xPlacementOf(window) == XPlacement{1, second->frame};
      },
      3000))
      << "the whole of the second screen";
#endif

  QTest::keyClick(output.root(), Qt::Key_Escape);
  EXPECT_FALSE(output.isFullScreen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == movable; }, 3000));
  EXPECT_EQ(reports.calls.back(), std::make_pair(std::optional<QString>(second->id), false));
#ifdef GLOWMARK_TEST_XCB
  EXPECT_TRUE(QTest::qWaitFor([&] { return xPlacementOf(window) == XPlacement{1, movable}; }, 3000));
#endif

  // Full screen straight away, on the first X screen this time.
  const auto first =
      std::find_if(list.begin(), list.end(), [](const DisplayInfo& d) { return d.xScreen == 0; });
  output.show(plainScene(), *first, false, std::nullopt, true);
  // The output is asked for its window again, since showing on another display may have replaced
  // it.
  window = output.window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->screen(), first->screen.data());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == first->frame; }, 3000));
#ifdef GLOWMARK_TEST_XCB
  EXPECT_TRUE(QTest::qWaitFor([&] { return xPlacementOf(window) == XPlacement{0, first->frame}; }, 3000));
#endif
  output.close();
}

}  // namespace
