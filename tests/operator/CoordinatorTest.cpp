/*
 * Exercises the operator windows, from the table of modules up to a full application launch. The
 * first tests check plain functions: names, sizes and shortcuts of the modules, the arithmetic for
 * a panel's size and place, and the y-axis flip. The coordinator tests build an OperatorRig, ask
 * its coordinator for windows, menus or the guide, and read the outcome back from the widgets.
 * Steps within such a test depend on their order, because windows come into being on request and
 * keep their state for later steps. The last test goes through AppDelegate instead of the rig.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <map>

#include "OperatorRig.h"
#include "operator/OperatorFactory.h"
#include "operator/OperatorModule.h"
#include "operator/ScreenSpace.h"
#include "operator/UserGuideView.h"
#include "workspace/AppDelegate.h"

namespace glowmark {
namespace {

using test::OperatorRig;

// A screen whose visible area is `area` (Qt's coordinates) for every window.
OperatorWindowCoordinator::VisibleArea screenOf(QRect area) {
  // The rectangle is captured by value because the returned function outlives this call. Its
  // argument is ignored, so the answer is the same with or without a window to ask about.
  return [area](const std::optional<QRect>&) { return std::optional<QRect>(area); };
}

// The rows stand in the order of allOperatorModules and are compared index by index, so a module
// that is added, removed or moved fails here until the table follows.
TEST(OperatorModule, TableOfModules) {
  struct Row {
    OperatorModule module;
    QString raw;
    QSize size;
    QString key;
  } rows[] = {
      {OperatorModule::requests, "Requests", {430, 760}, "Ctrl+Shift+R"},
      {OperatorModule::text, "Text", {380, 720}, "Ctrl+2"},
      {OperatorModule::images, "Images", {400, 470}, "Ctrl+3"},
      {OperatorModule::designs, "Designs", {380, 620}, "Ctrl+4"},
      {OperatorModule::karaoke, "Karaoke", {430, 480}, "Ctrl+5"},
      {OperatorModule::output, "Output", {450, 450}, "Ctrl+6"},
      {OperatorModule::setup, "Setup", {460, 620}, "Ctrl+7"},
      {OperatorModule::mix, "Mix FX", {380, 520}, "Ctrl+9"},
      {OperatorModule::video, "Guest video", {420, 520}, "Ctrl+0"},
      {OperatorModule::help, "How to", {700, 700}, "Ctrl+?"},
      {OperatorModule::camera, "Camera", {440, 730}, "Ctrl+Shift+C"},
  };
  // This must stop the test: the loop indexes allOperatorModules by the number of rows, and a
  // longer table would read past its end.
  ASSERT_EQ(std::size(rows), allOperatorModules.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].raw.toStdString());
    EXPECT_EQ(allOperatorModules[i], rows[i].module);
    EXPECT_EQ(rawValue(rows[i].module), rows[i].raw);
    // The name has to survive the way back, because the Window menu stores it as the data of its
    // module items.
    EXPECT_EQ(operatorModuleFromRawValue(rows[i].raw), rows[i].module);
    EXPECT_EQ(preferredSize(rows[i].module), rows[i].size);
    // toString gives the portable form by default, so "Ctrl" is expected on every platform,
    // whatever the key is called there.
    EXPECT_EQ(windowMenuShortcut(rows[i].module).toString(), rows[i].key);
  }
  // The lookup is exact: another case, a blank at either end or an empty string is not forgiven.
  // "Performance" heads the Window menu but belongs to the main window, so it names no module
  // either.
  for (const char* other : {"text", "Text ", " Text", "Mix fx", "", "Performance"})
    EXPECT_EQ(operatorModuleFromRawValue(QString::fromUtf8(other)), std::nullopt) << other;

  QStringList strip;
  // The strip keeps the order of allOperatorModules but leaves out Guest video and How to, which
  // makes nine of the eleven.
  for (OperatorModule module : toolstripOperatorModules) strip.append(rawValue(module));
  EXPECT_EQ(strip, (QStringList{"Requests", "Text", "Images", "Designs", "Karaoke", "Output", "Setup",
                                "Mix FX", "Camera"}));
}

// Width and height are limited separately, and the floor is applied last.
TEST(PanelPlacement, SizesShrinkToSmallScreensButNotBelowTheFloor) {
  using panel_placement::contentSize;
  // A 900 × 600 area caps the height at 540: the 760 and 700 of the first two panels both end
  // there, while the 470 of Images fits and stays. No width here reaches its limit.
  EXPECT_EQ(contentSize(preferredSize(OperatorModule::requests), QRectF(0, 0, 900, 600)), QSize(430, 540));
  EXPECT_EQ(contentSize(preferredSize(OperatorModule::help), QRectF(0, 0, 900, 600)), QSize(700, 540));
  EXPECT_EQ(contentSize(preferredSize(OperatorModule::images), QRectF(0, 0, 900, 600)), QSize(400, 470));
  // With a 300 × 200 area the floor of 340 × 250 wins, even though the panel is then larger than
  // the area itself.
  for (OperatorModule module : allOperatorModules)
    EXPECT_EQ(contentSize(preferredSize(module), QRectF(0, 0, 300, 200)), QSize(340, 250))
        << rawValue(module).toStdString();
}

TEST(PanelPlacement, BesideTheMainWindowAndInsideTheVisibleArea) {
  using panel_placement::origin;
  // y-up rectangles: (x, bottom, width, height).
  const QRectF area(0, 0, 1440, 875);
  // At 748 high in an area of 875, the panel's bottom edge can lie only between 12 and 875 − 748 −
  // 12 = 115, so the cases below can run into either limit.
  const QSizeF panel(380, 748);
  struct Case {
    const char* what;
    QRectF main;
    // The panel's bottom-left corner. In the first case the main window's right edge 100 + 640
    // plus 8 gives x = 748, and its top edge 500 + 338 less the panel's 748 gives y = 90.
    QPointF expected;
  } cases[] = {
      // 8 points to the right, top edges level.
      {"room to the right", QRectF(100, 500, 640, 338), QPointF(748, 90)},
      // Moved left until 12 points inside the right edge, overlapping the main window.
      {"main near the right edge", QRectF(900, 500, 500, 338), QPointF(1440 - 380 - 12, 90)},
      // The bottom margin wins over the level top edges.
      {"main near the bottom", QRectF(100, 20, 640, 338), QPointF(748, 12)},
      // Above the area's top the panel comes down to 12 points under it.
      {"main above the top", QRectF(100, 700, 640, 338), QPointF(748, 875 - 748 - 12)},
  };
  // In the third case level top edges would put the panel at 20 + 338 − 748 = −390, so the margin
  // lifts it to 12. In the fourth they would put it at 290, above the limit of 115.
  for (const Case& c : cases) EXPECT_EQ(origin(area, c.main, panel), c.expected) << c.what;
  // Too large for the margins on both axes: the left and bottom margins win.
  EXPECT_EQ(origin(QRectF(50, 40, 300, 200), QRectF(60, 100, 200, 100), QSizeF(400, 300)), QPointF(62, 52));
}

TEST(ScreenSpace, FlipsAboutThePrimaryScreensBottomEdge) {
  // A rectangle's new y is 1080 − y − height, because the origin moves from its top-left to its
  // bottom-left corner: 1080 − 100 − 300 = 680. The same sum gives 1080 − 1080 − 600 = −600 for
  // the screen below.
  const ScreenSpace space(1080);
  // A window 100 points under the top of a 1080-point screen, 300 high.
  EXPECT_EQ(space.toYUp(QRectF(40, 100, 640, 300)), QRectF(40, 680, 640, 300));
  // Going there and back must give the input again, or a frame would drift each time it is
  // converted.
  EXPECT_EQ(space.toYDown(space.toYUp(QRectF(40, 100, 640, 300))), QRectF(40, 100, 640, 300));
  // A screen below the primary one lies at negative y.
  EXPECT_EQ(space.toYUp(QRectF(0, 1080, 800, 600)), QRectF(0, -600, 800, 600));
}

TEST(OperatorWindowCoordinator, MakesNoWindowUntilAskedAndTheMainWindowOnce) {
  // The first block reads the coordinator before any request, so a window made early, in the
  // constructor for example, would show up here.
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  EXPECT_EQ(w.mainWindow(), nullptr);
  for (OperatorModule module : allOperatorModules) EXPECT_EQ(w.panel(module), nullptr);
  EXPECT_FALSE(w.mini());
  EXPECT_FALSE(w.pinned());
  EXPECT_TRUE(w.visibleModules().isEmpty());
  EXPECT_EQ(w.guideChapter(), "start");

  // Preparing makes the window but leaves it hidden. That gives the caller time to add menus
  // before showMain, as a later test does.
  QMainWindow* main = w.prepareMain();
  EXPECT_EQ(main->windowTitle(), "Glowmark · Performance");
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(w.prepareMain(), main);
  EXPECT_EQ(main->centralWidget()->size(), QSize(640, 310));
  // At least the floor, and more where the console's rows need it.
  EXPECT_GE(main->centralWidget()->minimumSizeHint().width(), 560);
  EXPECT_GE(main->centralWidget()->minimumSizeHint().height(), 265);
  auto* view = qobject_cast<OperatorView*>(main->centralWidget());
  ASSERT_NE(view, nullptr);
  // The main console is an OperatorView too. What tells it apart from a panel's view is that it
  // has no module.
  EXPECT_EQ(view->module(), std::nullopt);
  w.showMain();
  EXPECT_TRUE(main->isVisible());
  // Showing the main window must not create panels as a side effect.
  for (OperatorModule module : allOperatorModules) EXPECT_EQ(w.panel(module), nullptr);
}

TEST(OperatorWindowCoordinator, PanelsAreMadeOncePlacedBesideTheMainWindowAndKeepTheirFrame) {
  // The area begins 25 below the screen's top and is only 900 × 600, small enough for the height
  // limit and the right margin both to take effect.
  OperatorRig rig(screenOf(QRect(0, 25, 900, 600)));
  OperatorWindowCoordinator& w = *rig.windows;
  QMainWindow* main = w.prepareMain();
  main->move(60, 40);

  // With false the panel is built, sized and placed but not presented, so it exists without
  // counting as visible.
  QWidget* requests = w.prepareModule(OperatorModule::requests, false);
  EXPECT_FALSE(requests->isVisible());
  EXPECT_TRUE(w.visibleModules().isEmpty());
  EXPECT_EQ(requests->windowTitle(), "Glowmark · Requests");
  EXPECT_TRUE(requests->windowFlags().testFlag(Qt::Tool));
  // Requests prefers 430 × 760, and the area's height of 600 brings that down to 540.
  EXPECT_EQ(requests->size(), QSize(430, 540));
  EXPECT_EQ(requests->minimumSize(), QSize(340, 250));
  // The main window spans x 60…700; 8 to its right would leave the panel's
  // right edge past the area, so it comes back to 12 inside: x = 900 − 430 − 12.
  // Its top is level with the main window's top edge.
  EXPECT_EQ(requests->pos(), QPoint(458, 40));
  auto* view = requests->findChild<OperatorView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->module(), OperatorModule::requests);

  // The smallest size depends on the module: Designs may shrink to 280 wide where Requests stops
  // at 340.
  EXPECT_EQ(w.prepareModule(OperatorModule::designs, false)->minimumSize(), QSize(280, 250));

  // This frame differs from the computed one in both place and size. If presenting the panel
  // placed it again, the checks below would see 458, 40 and 430 × 540.
  requests->move(5, 200);
  requests->resize(360, 300);
  EXPECT_EQ(w.prepareModule(OperatorModule::requests, true), requests);
  EXPECT_TRUE(requests->isVisible());
  EXPECT_EQ(requests->pos(), QPoint(5, 200));
  EXPECT_EQ(requests->size(), QSize(360, 300));
  EXPECT_EQ(w.visibleModules(), QSet<OperatorModule>{OperatorModule::requests});
}

TEST(OperatorWindowCoordinator, WithoutAMainWindowAPanelIsCentredOnItsScreen) {
  OperatorRig rig(screenOf(QRect(0, 0, 1000, 800)));
  QWidget* mix = rig.windows->prepareModule(OperatorModule::mix, false);
  EXPECT_EQ(mix->size(), QSize(380, 520));
  // Half of what the panel leaves free on each axis: (1000 − 380) / 2 = 310 and (800 − 520) / 2 =
  // 140.
  EXPECT_EQ(mix->pos(), QPoint(310, 140));
}

TEST(OperatorWindowCoordinator, ToggleHideAndCloseKeepTheBookkeeping) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  // The first toggle has no panel to work on, so it has to make one as well as show it.
  w.toggle(OperatorModule::text);
  QWidget* text = w.panel(OperatorModule::text);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_TRUE(w.visibleModules().contains(OperatorModule::text));
  w.toggle(OperatorModule::text);
  EXPECT_FALSE(text->isVisible());
  EXPECT_FALSE(w.visibleModules().contains(OperatorModule::text));

  w.toggle(OperatorModule::text);
  // Closing goes past toggle and hide, so the set of visible modules has to be corrected from the
  // window's own close event.
  text->close();  // its close button
  EXPECT_FALSE(text->isVisible());
  EXPECT_FALSE(w.visibleModules().contains(OperatorModule::text));
  EXPECT_EQ(w.panel(OperatorModule::text), text);  // kept for the next present
  w.toggle(OperatorModule::text);
  EXPECT_TRUE(text->isVisible());
}

TEST(OperatorWindowCoordinator, HidingTheCameraPanelStopsOnlyAPrivatePreview) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  // The panel can be put away by hide() or by its close button, and each way must stop the preview
  // exactly once: the count goes to 1, then to 2.
  w.prepareModule(OperatorModule::camera, true);
  w.hide(OperatorModule::camera);
  EXPECT_EQ(rig.camera->stops, 1);
  w.prepareModule(OperatorModule::camera, true);
  w.panel(OperatorModule::camera)->close();
  EXPECT_EQ(rig.camera->stops, 2);

  // From here on the camera is part of the programme, and stopping it would take it away from the
  // audience. Both ways of putting the panel away must therefore leave the count at 2.
  rig.workspace->setCameraOnProgramme(true);
  w.prepareModule(OperatorModule::camera, true);
  w.hide(OperatorModule::camera);
  w.prepareModule(OperatorModule::camera, true);
  w.panel(OperatorModule::camera)->close();
  EXPECT_EQ(rig.camera->stops, 2);
  // Other panels never touch the camera.
  w.prepareModule(OperatorModule::text, true);
  // The camera is private again at this point, so a stop would be allowed. Only the fact that Text
  // is not the camera panel keeps the count unchanged.
  rig.workspace->setCameraOnProgramme(false);
  w.hide(OperatorModule::text);
  EXPECT_EQ(rig.camera->stops, 2);
}

TEST(OperatorWindowCoordinator, PinFloatsEveryWindowHiddenOnesAndNewOnesToo) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  // The menu is built first because the check mark read below belongs to one of its items.
  w.windowMenu();
  w.showMain();
  QWidget* shown = w.prepareModule(OperatorModule::text, true);
  QWidget* hidden = w.prepareModule(OperatorModule::mix, false);
  shown->move(200, 150);

  // Qt hides a window whose flags change through setWindowFlags, so pinning has to show the
  // visible ones again. That is why visibility, position and the Tool flag are all checked
  // afterwards.
  w.togglePin();
  EXPECT_TRUE(w.pinned());
  EXPECT_TRUE(w.pinItem()->isChecked());
  // The cast gives the braced list a single element type, as mainWindow() returns a QMainWindow
  // pointer and the other two are plain widgets.
  for (QWidget* window : {static_cast<QWidget*>(w.mainWindow()), shown, hidden})
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(shown->isVisible());
  EXPECT_TRUE(w.mainWindow()->isVisible());
  // Showing windows again after the change of flags must not bring up one that was hidden before.
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(shown->pos(), QPoint(200, 150));
  EXPECT_TRUE(shown->windowFlags().testFlag(Qt::Tool));
  // A panel made while the pin is on has to start with the flag, since no later toggle would give
  // it one.
  EXPECT_TRUE(
      w.prepareModule(OperatorModule::images, false)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  w.togglePin();
  EXPECT_FALSE(w.pinItem()->isChecked());
  EXPECT_FALSE(hidden->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(w.mainWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(OperatorWindowCoordinator, StripModeChangesHeightFromAFixedTopEdge) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  w.windowMenu();
  QMainWindow* main = w.prepareMain();
  w.showMain();
  // The extra width makes the content differ from its default of 640, so a mode change that reset
  // the width would be noticed.
  main->resize(main->size() + QSize(160, 0));  // content 800 wide
  main->move(30, 70);
  // The layout passes the new size on to the central widget while events are handled. Without this
  // the width read next could still be the old one.
  QApplication::processEvents();
  ASSERT_EQ(main->centralWidget()->width(), 800);

  w.toggleMini();
  EXPECT_TRUE(w.mini());
  EXPECT_TRUE(w.stripItem()->isChecked());
  // Only the height changes. The width of 800 stays, and so does the window's top-left corner,
  // which means the strip shrinks from below.
  EXPECT_EQ(main->centralWidget()->size(), QSize(800, 140));
  EXPECT_EQ(main->centralWidget()->minimumSizeHint().height(), 140);
  EXPECT_EQ(main->pos(), QPoint(30, 70));

  // The strip is now 230 high. Leaving strip mode must still give the console's 310, neither
  // carrying the extra 90 over nor keeping 230.
  main->resize(main->width(), main->height() + 90);  // the operator made the strip taller
  w.toggleMini();
  EXPECT_FALSE(w.stripItem()->isChecked());
  EXPECT_EQ(main->centralWidget()->size(), QSize(800, 310));
  EXPECT_EQ(main->centralWidget()->minimumSizeHint().height(), 265);
  EXPECT_EQ(main->pos(), QPoint(30, 70));
}

TEST(OperatorWindowCoordinator, ClosingTheMainWindowHidesItAndPerformanceBringsItBack) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  QMenu* menu = w.windowMenu();
  w.showMain();
  w.toggleMini();
  QWidget* content = w.mainWindow()->centralWidget();
  // QWidget::close returns false when the close event was ignored: the main window refuses to
  // close and hides itself instead.
  EXPECT_FALSE(w.mainWindow()->close());
  EXPECT_FALSE(w.mainWindow()->isVisible());
  menu->actions().first()->trigger();  // "Performance"
  EXPECT_TRUE(w.mainWindow()->isVisible());
  // The same content widget and the strip mode still being on show that the window was only
  // hidden, not built anew.
  EXPECT_EQ(w.mainWindow()->centralWidget(), content);
  EXPECT_TRUE(w.mini());
}

QStringList menuRows(const QMenu* menu) {
  // A row reads "text shortcut data", with "---" for a separator. Trimming removes the blanks left
  // by missing parts, so an item without shortcut or data is just its text. Module items end in
  // their raw name, hence "Text Ctrl+2 Text".
  QStringList out;
  for (const QAction* action : menu->actions())
    out.append(action->isSeparator()
                   ? "---"
                   : (action->text() + " " + action->shortcut().toString() + " " + action->data().toString())
                         .trimmed());
  return out;
}

TEST(OperatorWindowCoordinator, WindowAndHelpMenus) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  QMenu* window = w.windowMenu();
  EXPECT_EQ(window->title(), "Window");
  EXPECT_EQ(
      menuRows(window),
      (QStringList{"Performance Ctrl+1", "Requests Ctrl+Shift+R Requests", "Text Ctrl+2 Text",
                   "Images Ctrl+3 Images", "Designs Ctrl+4 Designs", "Karaoke Ctrl+5 Karaoke",
                   "Output Ctrl+6 Output", "Setup Ctrl+7 Setup", "Mix FX Ctrl+9 Mix FX",
                   "Guest video Ctrl+0 Guest video", "How to Ctrl+? How to", "Camera Ctrl+Shift+C Camera",
                   "Programme window Ctrl+8", "---", "Pin operator windows", "Strip mode"}));
  // The separator takes index 13, which puts the two items with a check mark at 14 and 15. The
  // steps below rely on these positions, and on Guest video being at 9.
  EXPECT_EQ(w.pinItem(), window->actions()[14]);
  EXPECT_EQ(w.stripItem(), window->actions()[15]);
  EXPECT_FALSE(w.pinItem()->isChecked());
  EXPECT_FALSE(w.stripItem()->isChecked());

  QMenu* help = w.helpMenu();
  EXPECT_EQ(help->title(), "Help");
  EXPECT_EQ(menuRows(help), (QStringList{"Glowmark How-to Guide", "Guest video controls"}));

  // A module item toggles; "Guest video controls" only ever shows.
  window->actions()[9]->trigger();
  QWidget* guest = w.panel(OperatorModule::video);
  ASSERT_NE(guest, nullptr);
  EXPECT_TRUE(guest->isVisible());
  // The panel is already open here, so an item that toggled would hide it.
  help->actions()[1]->trigger();
  EXPECT_TRUE(guest->isVisible());
  window->actions()[9]->trigger();
  EXPECT_FALSE(guest->isVisible());
  help->actions()[1]->trigger();
  EXPECT_TRUE(guest->isVisible());

  // Set off from the menu this time, not by calling the coordinator: the mode and the check mark
  // have to agree on this way as well.
  window->actions()[15]->trigger();
  EXPECT_TRUE(w.mini());
  EXPECT_TRUE(w.stripItem()->isChecked());
  window->actions()[14]->trigger();
  EXPECT_TRUE(w.pinned());
  EXPECT_TRUE(w.pinItem()->isChecked());
}

TEST(OperatorWindowCoordinator, AMenuItemThatNamesNoModuleDoesNothing) {
  OperatorRig rig;
  QMenu* window = rig.windows->windowMenu();
  QAction* text = window->actions()[2];
  // A name in the wrong case, a number and an empty variant: three kinds of data that cannot be
  // turned into a module.
  for (const QVariant& represented : {QVariant(QString("text")), QVariant(3), QVariant()}) {
    // Only the data is exchanged and the action stays connected, so the trigger still reaches its
    // handler, which must ignore it without falling back on the item's text.
    text->setData(represented);
    text->trigger();
  }
  for (OperatorModule module : allOperatorModules) EXPECT_EQ(rig.windows->panel(module), nullptr);
}

// Every key bound in the operator windows, with the actions bound to it.
std::map<QString, QStringList> keysOf(const QWidget* window) {
  std::map<QString, QStringList> keys;
  // The window's own actions are gathered together with the items of menus beneath it, as a key
  // can be bound in either place.
  QList<QAction*> actions = window->actions();
  for (const QMenu* menu : window->findChildren<QMenu*>()) actions += menu->actions();
  // An action may be listed by the window and by a menu at once. Counting it once keeps that from
  // looking like a key bound twice, while two separate actions on one key still give two names.
  QSet<QAction*> seen;
  for (QAction* action : actions) {
    if (seen.contains(action)) continue;
    seen.insert(action);
    for (const QKeySequence& key : action->shortcuts()) keys[key.toString()].append(action->text());
  }
  return keys;
}

TEST(OperatorWindowCoordinator, NoKeyIsBoundTwiceAndTheKeysWorkFromEveryPanel) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  QMainWindow* main = w.prepareMain();
  main->menuBar()->addMenu(w.windowMenu());
  main->menuBar()->addMenu(w.helpMenu());
  w.showMain();
  // The panels stay hidden, since their keys must be in place before they are first shown.
  for (OperatorModule module : allOperatorModules) w.prepareModule(module, false);

  // Within each window every key has one action, and the window keys are the same everywhere.
  const std::map<QString, QStringList> mainKeys = keysOf(main);
  for (const auto& [key, names] : mainKeys) EXPECT_EQ(names.size(), 1) << key.toStdString();
  // Ctrl+1 for Performance, eleven module keys and Ctrl+8 for the programme window. Pin and strip
  // mode have no key.
  EXPECT_EQ(mainKeys.size(), 13u);
  for (OperatorModule module : allOperatorModules) {
    const std::map<QString, QStringList> panelKeys = keysOf(w.panel(module));
    for (const auto& [key, names] : panelKeys) EXPECT_EQ(names.size(), 1) << key.toStdString();
    // Comparing whole maps also compares the action texts, so a key that named another action in
    // one panel would fail too.
    EXPECT_EQ(panelKeys, mainKeys) << rawValue(module).toStdString();
  }
  // Across the whole application no two distinct actions share a key in one window.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Sets of pointers let one action be listed by several widgets of a window. Two different
    // actions on a key would be ambiguous to Qt, which then triggers neither.
    std::map<QString, QSet<QAction*>> bound;
    QList<QAction*> actions = top->actions();
    for (QWidget* child : top->findChildren<QWidget*>()) actions += child->actions();
    for (QAction* action : actions)
      for (const QKeySequence& key : action->shortcuts()) bound[key.toString()].insert(action);
    for (const auto& [key, owners] : bound) EXPECT_EQ(owners.size(), 1) << key.toStdString();
  }

  // From the Mix FX panel: Ctrl+2 shows the Text panel, Ctrl+1 the hidden main window.
  QWidget* mix = w.prepareModule(OperatorModule::mix, true);
  // Hidden so that Ctrl+1 has something to do, and so that the keys are shown to work without the
  // main window on screen.
  main->hide();
  // Window shortcuts are matched against the active window. A key press below may show another
  // window that takes over activation, so Mix FX is activated again before each one.
  QApplication::setActiveWindow(mix);
  QTest::keyClick(mix, Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(w.panel(OperatorModule::text)->isVisible());
  QApplication::setActiveWindow(mix);
  QTest::keyClick(mix, Qt::Key_1, Qt::ControlModifier);
  EXPECT_TRUE(main->isVisible());
  QApplication::setActiveWindow(mix);
  QTest::keyClick(mix, Qt::Key_Question, Qt::ControlModifier);
  EXPECT_TRUE(w.panel(OperatorModule::help)->isVisible());
  QApplication::setActiveWindow(mix);
  QTest::keyClick(mix, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(w.panel(OperatorModule::camera)->isVisible());
}

TEST(OperatorWindowCoordinator, EveryGuideRequestStartsTheHowToPanelAfresh) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  // The id changes with every request for the guide, including one for the chapter already open,
  // where the chapter name alone would show no difference.
  const QUuid first = w.guideInstance();
  w.showGuide();
  EXPECT_EQ(w.guideChapter(), "start");
  EXPECT_NE(w.guideInstance(), first);
  QWidget* help = w.panel(OperatorModule::help);
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(w.visibleModules().contains(OperatorModule::help));
  auto* view = help->findChild<OperatorView*>();
  EXPECT_EQ(view->scrollArea(), nullptr);
  EXPECT_EQ(view->frameStatusStrip(), nullptr);
  // A QPointer turns null when its widget is destroyed. A plain pointer could not prove the
  // rebuild, because a new widget may get the old one's address.
  const QPointer<QWidget> content = view->content();
  auto* guide = qobject_cast<UserGuideView*>(content.data());
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->selected(), "start");

  const QUuid second = w.guideInstance();
  w.showGuide("start");
  EXPECT_NE(w.guideInstance(), second);
  EXPECT_TRUE(content.isNull());  // rebuilt, also for the chapter already shown
  EXPECT_NE(view->content(), nullptr);

  w.hide(OperatorModule::help);
  // With false the chapter changes and the hidden panel's content is rebuilt for it, but the panel
  // stays hidden.
  w.showGuide("live-camera", false);
  EXPECT_EQ(w.guideChapter(), "live-camera");
  EXPECT_FALSE(help->isVisible());
  EXPECT_EQ(qobject_cast<UserGuideView*>(view->content())->selected(), "live-camera");
  // The first Help item takes no chapter: it returns to "start" from "live-camera" and shows the
  // panel again.
  w.helpMenu()->actions()[0]->trigger();
  EXPECT_EQ(w.guideChapter(), "start");
  EXPECT_TRUE(help->isVisible());
}

TEST(OperatorWindowCoordinator, ShutdownClosesEveryWindowWithoutBookkeeping) {
  OperatorRig rig;
  OperatorWindowCoordinator& w = *rig.windows;
  w.windowMenu();
  w.showMain();
  w.prepareModule(OperatorModule::camera, true);
  w.prepareModule(OperatorModule::text, true);
  w.prepareModule(OperatorModule::mix, false);
  // Guarded pointers are taken before the shutdown, because afterwards the coordinator hands out
  // null and could no longer say what became of the widgets.
  const QPointer<QWidget> main = w.mainWindow();
  const QPointer<QWidget> camera = w.panel(OperatorModule::camera);
  const QPointer<QWidget> text = w.panel(OperatorModule::text);
  const QPointer<QWidget> mainView = w.mainWindow()->centralWidget();
  const QPointer<QWidget> textView = text->findChild<OperatorView*>();

  w.shutdown();
  EXPECT_TRUE(w.closing());
  EXPECT_EQ(rig.camera->stops, 0);  // delegates were cleared before closing
  EXPECT_EQ(w.mainWindow(), nullptr);
  for (OperatorModule module : allOperatorModules) EXPECT_EQ(w.panel(module), nullptr);
  EXPECT_TRUE(w.visibleModules().isEmpty());
  EXPECT_EQ(w.pinItem(), nullptr);
  EXPECT_EQ(w.stripItem(), nullptr);
  // The views are gone as soon as shutdown returns, whereas their windows may still wait for a
  // deferred delete.
  EXPECT_TRUE(mainView.isNull());
  EXPECT_TRUE(textView.isNull());
  // At this point a window may be destroyed already or still be waiting, and both are fine as long
  // as none is on screen.
  for (const QPointer<QWidget>& window : {main, camera, text}) EXPECT_FALSE(window && window->isVisible());
  // No event loop runs in the test, so deferred deletes are delivered by hand before the windows
  // are expected to be gone.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(main.isNull());
  EXPECT_TRUE(camera.isNull());
  EXPECT_TRUE(text.isNull());
}

}  // namespace
}  // namespace glowmark

namespace glowmark {
namespace {

TEST(OperatorWindowCoordinator, TheApplicationLaunchesWithItsWindowsAndMenus) {
  int loopsEnded = 0;
  // The workspace and the operator windows are made for real. The updater is left out, and ending
  // the event loop only counts, so that terminate() does not end the test program.
  AppDelegate delegate({
      .makeWorkspace = [] { return std::make_unique<Workspace>(false); },
      .makeUpdater = [](Workspace&) { return std::unique_ptr<AppUpdater>(); },
      .makeOperatorWindows = makeOperatorWindows,
      .endEventLoop = [&loopsEnded] { ++loopsEnded; },
  });
  delegate.applicationDidFinishLaunching();
  auto* windows = qobject_cast<OperatorWindowCoordinator*>(delegate.operatorWindows());
  ASSERT_NE(windows, nullptr);
  QMainWindow* main = delegate.window();
  ASSERT_EQ(main, windows->mainWindow());
  EXPECT_EQ(main->windowTitle(), "Glowmark · Performance");
  EXPECT_TRUE(main->isVisible());
  const QList<QAction*> top = main->menuBar()->actions();
  // Stops the test if the count is off, since the entries at 2 and 3 are used by index below.
  ASSERT_EQ(top.size(), 4);
  EXPECT_EQ(top[2]->menu()->title(), "Window");
  EXPECT_EQ(top[2]->menu()->actions().size(), 16);
  EXPECT_EQ(top[3]->menu()->title(), "Help");

  // The console is 640×310 below the menu bar, and strip mode on and off comes back to it.
  QApplication::processEvents();  // the menu bar has taken its place
  EXPECT_EQ(main->centralWidget()->size(), QSize(640, 310));
  // The menu bar takes part of the window's height, so resizing the window itself to 140 or 310
  // would leave the console too low. The sizes are therefore read from the central widget.
  windows->toggleMini();
  EXPECT_EQ(main->centralWidget()->size(), QSize(640, 140));
  windows->toggleMini();
  EXPECT_EQ(main->centralWidget()->size(), QSize(640, 310));

  top[2]->menu()->actions()[2]->trigger();  // "Text"
  const QPointer<QWidget> text = windows->panel(OperatorModule::text);
  ASSERT_FALSE(text.isNull());
  EXPECT_TRUE(text->isVisible());

  delegate.terminate();
  EXPECT_EQ(loopsEnded, 1);
  // The coordinator itself is still there after terminate(). It is shut down and has let go of its
  // windows, but can still be asked.
  EXPECT_TRUE(windows->closing());
  EXPECT_EQ(windows->mainWindow(), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(text.isNull());
}

}  // namespace
}  // namespace glowmark
