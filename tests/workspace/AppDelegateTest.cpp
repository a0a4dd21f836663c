/*
 * Tests the application delegate from launch to quit, with doubles for the ports, the update back
 * end, the operator windows, the event loop's end and the closing question. Each test creates a
 * Rig, launches its delegate, and then drives it through terminate(), a window close or the
 * updater. The doubles append to one shared log, so a test can check the order of steps across
 * components. The recorder double's running and busy states are what hold back a quit or an
 * install.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include "FakePorts.h"
#include "workspace/AppDelegate.h"

namespace glowmark {
namespace {

using test::FakePorts;
using testing::_;
using testing::Invoke;

// Counts the checks that get through to it and always reports that it can check, so a refusal in a
// test must come from the code above it.
class FakeBackEnd : public platform::UpdateBackEnd {
 public:
  int checks = 0;
  void start() override {}
  void checkForUpdates() override { ++checks; }
  bool canCheckForUpdates() const override { return true; }
  bool automaticallyChecksForUpdates() const override { return false; }
  void setAutomaticallyChecksForUpdates(bool) override {}
  // Opens up the delegate so that a test can play the update framework and call back into the
  // updater.
  platform::UpdateBackEndDelegate& target() const { return *delegate(); }
};

// Records what the delegate asks of the operator windows, in one log shared
// with the other doubles.
class LoggingWindows : public OperatorWindowsPort {
 public:
  explicit LoggingWindows(QStringList& log) : log_(log) {}
  QMainWindow* prepareMain() override {
    // Created on first use and then kept, so repeated calls give the same window. The menus below
    // take it as their parent, and shutdown() dereferences it, so prepareMain() has to come first.
    if (!window_) window_ = std::make_unique<QMainWindow>();
    return window_.get();
  }
  void showMain() override { log_.append("showMain"); }
  QMenu* windowMenu() override { return new QMenu("Window", window_.get()); }
  QMenu* helpMenu() override { return new QMenu("Help", window_.get()); }
  void shutdown() override {
    log_.append("shutdown");
    window_->close();
  }

 private:
  QStringList& log_;
  std::unique_ptr<QMainWindow> window_;
};

// The seams capture `this`, so a Rig must stay where it was built. The delegate is declared last
// and therefore destroyed first, while the log, the ports and the folder that its callbacks use
// still exist.
struct Rig {
  FakePorts ports;
  QTemporaryDir root;
  QStringList log;
  // Owned by the updater; null until the delegate has called makeUpdater.
  FakeBackEnd* backEnd = nullptr;
  int loopsEnded = 0;
  // What closing the console asked, and the operator's answer.
  std::vector<ConfirmationRequest> questions;
  bool quitChosen = true;
  std::unique_ptr<AppDelegate> delegate;

  QString file() const { return root.filePath("Parlovane/workspace.json"); }

  Rig() {
    ON_CALL(*ports.follow, restorePermissions(_, _)).WillByDefault(testing::Return(QString("Standalone")));
    // Notes whether the workspace file exists at the moment of disconnecting, so "saved=1" in the
    // log proves that the save came earlier.
    ON_CALL(*ports.follow, disconnect(_)).WillByDefault(Invoke([this](bool keep) {
      log.append(QString("disconnect keepFrame=%1 saved=%2").arg(keep).arg(QFile::exists(file())));
    }));
    ON_CALL(*ports.output, close()).WillByDefault(Invoke([this] { log.append("close output"); }));
    AppDelegate::Seams seams;
    seams.makeWorkspace = [this] { return std::make_unique<Workspace>(true, ports.take(), file()); };
    seams.makeUpdater = [this](Workspace& workspace) {
      auto owned = std::make_unique<FakeBackEnd>();
      backEnd = owned.get();
      return std::make_unique<AppUpdater>(&workspace, std::move(owned));
    };
    seams.makeOperatorWindows = [this](Workspace&, AppUpdater*) {
      return std::make_unique<LoggingWindows>(log);
    };
    // Counts instead of ending a loop, so terminate() returns to the test, which can see whether
    // the quit went through and how often.
    seams.endEventLoop = [this] { ++loopsEnded; };
    seams.confirmClose = [this](const ConfirmationRequest& request) {
      questions.push_back(request);
      return quitChosen;
    };
    delegate = std::make_unique<AppDelegate>(std::move(seams));
  }
};

// Each entry is the text, a space and the shortcut, so an action without a shortcut keeps a
// trailing space, as in "Check for Updates… ".
QStringList titles(const QMenu* menu) {
  QStringList out;
  for (const QAction* action : menu->actions())
    out.append(action->isSeparator() ? "---" : action->text() + " " + action->shortcut().toString());
  return out;
}

TEST(AppDelegate, LaunchBuildsTheGraphAndTheMainMenu) {
  Rig rig;
  EXPECT_EQ(rig.delegate->model(), nullptr);
  rig.delegate->applicationDidFinishLaunching();
  // These two are assertions because the rest of the test dereferences both pointers.
  ASSERT_NE(rig.delegate->model(), nullptr);
  ASSERT_NE(rig.delegate->window(), nullptr);
  EXPECT_EQ(rig.log, QStringList{"showMain"});

  const QList<QAction*> top = rig.delegate->window()->menuBar()->actions();
  ASSERT_EQ(top.size(), 4);
  EXPECT_EQ(titles(top[0]->menu()), (QStringList{"Check for Updates… ", "---", "Quit Glowmark Ctrl+Q"}));
  EXPECT_EQ(top[1]->menu()->title(), "Edit");
  EXPECT_EQ(titles(top[1]->menu()), (QStringList{"Undo Ctrl+Z", "---", "Cut Ctrl+X", "Copy Ctrl+C",
                                                 "Paste Ctrl+V", "Select All Ctrl+A"}));
  EXPECT_EQ(top[2]->menu()->title(), "Window");
  EXPECT_EQ(top[3]->menu()->title(), "Help");

  // The reopen request answers false, yet it still has to bring the main window up again, as the
  // next line checks.
  EXPECT_FALSE(rig.delegate->applicationShouldHandleReopen(false));
  EXPECT_EQ(rig.log.last(), "showMain");
  EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, QuittingWhileIdleSavesDisconnectsReturnsAndClosesInOrder) {
  Rig rig;
  rig.delegate->applicationDidFinishLaunching();
  rig.log.clear();
  // Asking for the reply must not begin the shutdown: the log compared below has room for just one
  // run of the three steps.
  EXPECT_EQ(rig.delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
  rig.delegate->terminate();
  EXPECT_EQ(rig.loopsEnded, 1);
  EXPECT_EQ(rig.log, (QStringList{"disconnect keepFrame=0 saved=1", "close output", "shutdown"}));
  rig.delegate->applicationWillTerminate();  // once only
  EXPECT_EQ(rig.log.size(), 3);
}

TEST(AppDelegate, QuittingWaitsForTheRecordingToFinish) {
  Rig rig;
  rig.delegate->applicationDidFinishLaunching();
  test::FakeRecorder* recorder = rig.ports.recorder;
  recorder->isRunning = true;
  // Stopping leaves the recorder not running but busy, so the quit has to wait for both states to
  // clear. WillOnce also makes a second stop() fail the test, which covers the repeated
  // terminate() below.
  EXPECT_CALL(*recorder, stop()).WillOnce(Invoke([recorder] {
    recorder->setRunning(false);
    recorder->setBusy(true);  // finishing the movie
  }));
  rig.delegate->terminate();
  EXPECT_EQ(rig.loopsEnded, 0);
  rig.delegate->terminate();  // asked again while waiting: still one wait
  // Turns the event loop for a while, so that a quit which overlooked the busy state would have
  // time to show itself.
  QTest::qWait(350);
  EXPECT_EQ(rig.loopsEnded, 0);
  EXPECT_FALSE(rig.log.contains("shutdown"));

  recorder->setBusy(false);
  QTRY_COMPARE_WITH_TIMEOUT(rig.loopsEnded, 1, 3000);
  EXPECT_TRUE(rig.log.contains("shutdown"));
}

TEST(AppDelegate, ClosingTheMainWindowQuits) {
  Rig rig;
  rig.delegate->applicationDidFinishLaunching();
  QMainWindow* window = rig.delegate->window();
  window->show();
  rig.ports.recorder->isRunning = true;
  // The operator's answer is already "quit" here, since quitChosen starts as true; what refuses
  // the close is the recording that is still running.
  EXPECT_FALSE(window->close());  // held while the recording finishes
  EXPECT_EQ(rig.questions.size(), 1u);
  EXPECT_EQ(rig.loopsEnded, 0);
  rig.ports.recorder->setRunning(false);
  QTRY_COMPARE_WITH_TIMEOUT(rig.loopsEnded, 1, 3000);
  EXPECT_FALSE(window->isVisible());

  // With nothing live, closing quits without a question.
  Rig idle;
  // A second rig is needed because the first delegate has already quit.
  idle.delegate->applicationDidFinishLaunching();
  idle.delegate->window()->show();
  idle.delegate->window()->close();
  EXPECT_TRUE(idle.questions.empty());
  EXPECT_EQ(idle.loopsEnded, 1);
}

TEST(AppDelegate, ClosingTheConsoleWhileLiveAsksAndCancelChangesNothing) {
  struct Case {
    const char* what;
    bool recording;
    QString informative;
  } cases[] = {
      {"audience output open", false, "The audience output will close."},
      {"recording as well", true, "The audience output will close and the recording will stop."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.delegate->applicationDidFinishLaunching();
    QMainWindow* window = rig.delegate->window();
    window->show();
    Workspace& workspace = *rig.delegate->model();
    workspace.setOutputOpen(true);
    rig.ports.recorder->isRunning = c.recording;
    // Cancelling must not touch the recorder. This holds only for the first half of the case and
    // is lifted before the quit further down.
    EXPECT_CALL(*rig.ports.recorder, stop()).Times(0);
    // Drops the entry from launching, so that the log must still be empty after the cancel.
    rig.log.clear();

    rig.quitChosen = false;
    EXPECT_FALSE(window->close());
    ASSERT_EQ(rig.questions.size(), 1u);
    EXPECT_EQ(rig.questions[0].message, "Quit Glowmark?");
    EXPECT_EQ(rig.questions[0].informativeText, c.informative);
    EXPECT_EQ(rig.questions[0].confirmButton, "Quit");
    EXPECT_EQ(rig.questions[0].cancelButton, "Cancel");
    // Cancel: the console, the output and the recording stay as they were.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(workspace.outputOpen());
    EXPECT_EQ(rig.ports.recorder->running(), c.recording);
    EXPECT_EQ(rig.loopsEnded, 0);
    EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(", ").toStdString();
    // Checks the ban on stop() now and removes it, because the quit that follows may stop the
    // recorder.
    testing::Mock::VerifyAndClearExpectations(rig.ports.recorder);

    // Quit: the application ends as "Quit Glowmark" would.
    rig.quitChosen = true;
    // A default action rather than an expectation, since in the case without a recording stop()
    // need not be called at all.
    ON_CALL(*rig.ports.recorder, stop()).WillByDefault(Invoke([&rig] {
      rig.ports.recorder->setRunning(false);
    }));
    window->close();
    // The earlier cancel is not remembered: closing again asks again.
    EXPECT_EQ(rig.questions.size(), 2u);
    QTRY_COMPARE_WITH_TIMEOUT(rig.loopsEnded, 1, 3000);
    EXPECT_TRUE(rig.log.contains("close output"));
  }
}

TEST(AppDelegate, TheUpdateGateFollowsTheWorkspace) {
  Rig rig;
  rig.delegate->applicationDidFinishLaunching();
  Workspace& workspace = *rig.delegate->model();
  AppUpdater& updater = *rig.delegate->updater();
  QAction* check = rig.delegate->window()->menuBar()->actions()[0]->menu()->actions()[0];
  EXPECT_TRUE(check->isEnabled());

  workspace.setOutputOpen(true);
  EXPECT_FALSE(check->isEnabled());
  check->trigger();           // a disabled item sends nothing
  updater.checkForUpdates();  // and a direct call is refused
  // One count covers both attempts, the disabled menu item and the direct call.
  EXPECT_EQ(rig.backEnd->checks, 0);
  EXPECT_EQ(updater.note(), "Close audience output before checking for updates.");

  int installs = 0;
  // True means that the relaunch is put off; the updater keeps the handler and has to run it once
  // nothing holds it back.
  EXPECT_TRUE(rig.backEnd->target().updaterShouldPostponeRelaunch({}, [&installs] { ++installs; }));
  // The recording starts before the output closes, so there is no moment in between when the
  // install would be free to run.
  rig.ports.recorder->setRunning(true);
  workspace.setOutputOpen(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(installs, 0);  // the recording still holds it
  rig.ports.recorder->setRunning(false);
  // Lets queued calls run before the count is read. The total must be exactly 1, so the kept
  // handler may not run twice.
  QCoreApplication::processEvents();
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(check->isEnabled());

  rig.backEnd->target().updaterWillRelaunchApplication();
  workspace.flushSaves();
  EXPECT_TRUE(QFile::exists(rig.file()));
}

}  // namespace
}  // namespace glowmark
