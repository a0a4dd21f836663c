// The application as an operator meets it, on a real X server with a window
// manager: the main console and the Text panel, a name typed on the keyboard,
// Show pressed with the mouse, and the audience window read back from the
// screen and compared with a drawing of the scene made by the scene renderer.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cmath>

#include "operator/ConsoleView.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorFactory.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "output/OutputView.h"
#include "output/ProgrammeWindow.h"
#include "scene/SceneRenderer.h"
#include "workspace/AppDelegate.h"

namespace glowmark {
namespace {

constexpr int kWaitMs = 10000;

// Runs xdotool while the event loop keeps turning, so that the application
// answers the window manager meanwhile.
bool xdotool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("xdotool"), arguments);
  if (!process.waitForStarted(kWaitMs)) return false;
  QElapsedTimer clock;
  clock.start();
  while (process.state() != QProcess::NotRunning && clock.elapsed() < kWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    process.waitForFinished(10);
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A press of the left button in the middle of a widget, through the X server.
bool click(const QWidget* widget, QPoint at = {}) {
  const QPoint global = widget->mapToGlobal(at.isNull() ? widget->rect().center() : at);
  return xdotool(
      {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

template <class W>
W* named(QWidget* root, const QString& name) {
  for (W* widget : root->findChildren<W*>())
    if (widget->accessibleName() == name) return widget;
  return nullptr;
}

ProgrammeWindow* programmeWindow() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<ProgrammeWindow*>(top); window && window->isVisible()) return window;
  return nullptr;
}

// Mean difference per channel (0 … 255) of two pictures of one size inside a rectangle.
double meanDifference(const QImage& a, const QImage& b, const QRect& area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * area.width() * area.height());
}

TEST(DesktopShow, TheNameTypedInTheTextPanelIsWhatTheAudienceSees) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  AppDelegate delegate({.makeOperatorWindows = makeOperatorWindows, .endEventLoop = [] {}});
  delegate.applicationDidFinishLaunching();
  QMainWindow* main = delegate.window();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kWaitMs));
  auto* windows = dynamic_cast<OperatorWindowCoordinator*>(delegate.operatorWindows());
  ASSERT_NE(windows, nullptr);
  Workspace& model = *delegate.model();
  auto* console = qobject_cast<ConsoleView*>(main->findChild<OperatorView*>()->content());
  ASSERT_NE(console, nullptr);

  // The standalone mode, picked from the mode pop-up.
  QComboBox* modes = console->modePicker()->combo();
  ASSERT_TRUE(click(modes));
  ASSERT_TRUE(QTest::qWaitFor([&] { return modes->view()->isVisible(); }, kWaitMs));
  QAbstractItemView* list = modes->view();
  ASSERT_TRUE(click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.mode() == PerformanceMode::standalone; }, kWaitMs));

  // The Text panel, opened from the module strip.
  ASSERT_TRUE(click(console->moduleButton(OperatorModule::text)->button()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return windows->panel(OperatorModule::text) != nullptr; }, kWaitMs));
  QWidget* panel = windows->panel(OperatorModule::text);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, kWaitMs));
  QLineEdit* name = named<QLineEdit>(panel, QStringLiteral("MESSAGE / BIRTHDAY NAME"));
  ASSERT_NE(name, nullptr);

  // The name, typed on the keyboard into the focused field.
  const QString typed = QStringLiteral("Ottilie Brandt");
  ASSERT_TRUE(click(name));
  ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, kWaitMs));
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "15", typed}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.draft().name == typed; }, kWaitMs))
      << model.draft().name.toStdString();
  EXPECT_FALSE(model.outputOpen());

  // Show, pressed in the console.
  ASSERT_TRUE(click(console->showButton()->button()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.outputOpen(); }, kWaitMs)) << model.status().toStdString();
  ProgrammeWindow* programme = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (programme = programmeWindow()) != nullptr; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(programme, kWaitMs));
  // Nothing of the operator's windows in front of it, as on the audience's screen.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(programme->winId())}));
  OutputView* canvas = programme->findChild<OutputView*>();
  ASSERT_NE(canvas, nullptr);
  QTest::qWait(500);

  // What the screen shows of the programme, where the canvas letterboxes it.
  const double scale = canvas->programmeScale();
  const QSize shown(qRound(1920 * scale), qRound(1080 * scale));
  const QPoint corner = canvas->mapToGlobal(
      QPoint((canvas->width() - shown.width()) / 2, (canvas->height() - shown.height()) / 2));
  const QImage screen = programme->screen()
                            ->grabWindow(0, corner.x(), corner.y(), shown.width(), shown.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(screen.size(), shown);

  ASSERT_TRUE(model.live());
  EXPECT_EQ(model.live()->name, typed);
  const auto drawn = [&](const QString& text) {
    Scene scene = *model.live();
    scene.name = text;
    return SceneRenderer::render(scene, false, true, true, 0)
        .scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
  };
  // The main message's band across the middle of the picture.
  const QRect band(shown.width() / 8, shown.height() * 2 / 5, shown.width() * 3 / 4, shown.height() / 5);
  const double toTyped = meanDifference(screen, drawn(typed), band);
  const double toOther = meanDifference(screen, drawn(QStringLiteral("Your name here")), band);
  EXPECT_LT(toTyped, 12.0) << "against the typed name";
  EXPECT_LT(toTyped * 2, toOther) << toTyped << " against the typed name, " << toOther << " against another";

  // Close in the console returns to the DJ and takes the audience window away.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(main->winId())}));
  ASSERT_TRUE(click(console->closeButton()->button()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.outputOpen() && !programmeWindow(); }, kWaitMs));
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace glowmark
