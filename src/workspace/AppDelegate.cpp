/*
 * Builds the application's objects at launch and takes them down in a fixed order at the end. The
 * Quit command, the quit signals and a confirmed close of the main window meet in terminate(),
 * which either finishes at once or first stops an active recording and polls it with a timer. Both
 * ways lead through finishTermination() to applicationWillTerminate() and then the end of the
 * event loop. Two flags guard this path: terminating_ is set once quitting has begun, terminated_
 * once the shutdown steps have been entered.
 */
#include "workspace/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "workspace/QuitSignals.h"

namespace glowmark {

namespace {

constexpr int kRecorderWaitMs = 100;

// The edit commands go to the widget with the keyboard focus, when it has them.
void sendToFocusWidget(const char* slot) {
  QWidget* target = QApplication::focusWidget();
  if (!target) return;
  // The method lookup needs the full signature, such as "undo()", while invokeMethod takes the
  // bare name. Testing first means that a focused widget without the command is passed over
  // silently.
  const QByteArray signature = QByteArray(slot) + "()";
  if (target->metaObject()->indexOfMethod(signature.constData()) < 0) return;
  QMetaObject::invokeMethod(target, slot);
}

}  // namespace

AppDelegate::AppDelegate(Seams seams, QObject* parent) : QObject(parent), seams_(std::move(seams)) {
  // Defaults are filled in only where the caller left a function empty. makeOperatorWindows gets
  // none, so it must be set before applicationDidFinishLaunching() calls it.
  if (!seams_.makeWorkspace) seams_.makeWorkspace = [] { return std::make_unique<Workspace>(true); };
  if (!seams_.makeUpdater)
    seams_.makeUpdater = [](Workspace& workspace) { return std::make_unique<AppUpdater>(&workspace); };
  if (!seams_.endEventLoop) seams_.endEventLoop = [] { QCoreApplication::exit(0); };
  if (!seams_.confirmClose)
    seams_.confirmClose = [](const ConfirmationRequest& request) {
      return makeMessageBoxPrompt()->confirm(request);
    };

  recorderWait_.setInterval(kRecorderWaitMs);
  // A quit that did not come through terminate() (the session ending the
  // application) still saves and shuts down.
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate() {
  if (window_) window_->removeEventFilter(this);
}

int AppDelegate::runApplication(Seams seams) {
  QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
  AppDelegate delegate(std::move(seams));
  QuitSignals signals_;
  QObject::connect(&signals_, &QuitSignals::quitRequested, &delegate, &AppDelegate::terminate);
  delegate.applicationDidFinishLaunching();
  return QApplication::exec();
}

void AppDelegate::applicationDidFinishLaunching() {
  // The order matters: the updater is given the workspace, and the operator windows are given
  // both. The menu, built later, uses the updater and the windows.
  model_ = seams_.makeWorkspace();
  updater_ = seams_.makeUpdater(*model_);
  operatorWindows_ = seams_.makeOperatorWindows(*model_, updater_.get());
  window_ = operatorWindows_->prepareMain();
  if (window_) {
    window_->installEventFilter(this);
    // On Linux the menu bar is part of the window, above the console: it is added
    // before the window is first shown, and the console keeps the size the window
    // was given, so the window appears once, at its final size.
    const QWidget* console = window_->centralWidget();
    const int consoleHeight = console ? console->height() : 0;
    buildMainMenu(window_->menuBar());
    if (console && window_->layout()) {
      // Activating the layout applies the menu bar's height now, so that console->height() below
      // is the reduced one. If the console shrinks from 800 to 770, the window grows by 800 - 770
      // = 30 and the console can regain its height.
      window_->layout()->activate();
      window_->resize(window_->width(), window_->height() + consoleHeight - console->height());
    }
  }
  operatorWindows_->showMain();
  if (window_) {
    window_->raise();
    window_->activateWindow();
  }
}

void AppDelegate::buildMainMenu(QMenuBar* bar) {
  bar->clear();

  auto* application = new QMenu(QStringLiteral("Glowmark"), bar);
  auto* quit = new QAction(QStringLiteral("Quit Glowmark"), application);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setMenuRole(QAction::NoRole);
  connect(quit, &QAction::triggered, this, &AppDelegate::terminate);
  application->addAction(quit);
  auto* checkForUpdates = new QAction(QStringLiteral("Check for Updates…"), application);
  checkForUpdates->setMenuRole(QAction::NoRole);
  if (updater_) updater_->attachMenuItem(checkForUpdates);
  // Both insertions go in front of Quit, which gives the order Check for Updates, separator, Quit.
  application->insertAction(quit, checkForUpdates);
  application->insertSeparator(quit);
  bar->addMenu(application);

  auto* edit = new QMenu(QStringLiteral("Edit"), bar);
  const auto addEditItem = [edit](const QString& title, const char* slot, Qt::Key key) {
    auto* action = new QAction(title, edit);
    action->setShortcut(QKeySequence(Qt::CTRL | key));
    connect(action, &QAction::triggered, edit, [slot] { sendToFocusWidget(slot); });
    edit->addAction(action);
  };
  addEditItem(QStringLiteral("Undo"), "undo", Qt::Key_Z);
  edit->addSeparator();
  addEditItem(QStringLiteral("Cut"), "cut", Qt::Key_X);
  addEditItem(QStringLiteral("Copy"), "copy", Qt::Key_C);
  addEditItem(QStringLiteral("Paste"), "paste", Qt::Key_V);
  addEditItem(QStringLiteral("Select All"), "selectAll", Qt::Key_A);
  bar->addMenu(edit);

  if (QMenu* windowMenu = operatorWindows_->windowMenu()) bar->addMenu(windowMenu);
  if (QMenu* helpMenu = operatorWindows_->helpMenu()) bar->addMenu(helpMenu);
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
  if (operatorWindows_) operatorWindows_->showMain();
  return false;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
  // Without a workspace or an active recording there is nothing to wait for, and the caller
  // finishes termination itself.
  if (!model_) return TerminateReply::terminateNow;
  ProgrammeRecorderPort& recorder = model_->recorder();
  if (!recorder.isActive()) return TerminateReply::terminateNow;

  model_->stopRecording();
  // Checked between steps of 100 ms on the main thread, so the event loop
  // keeps turning while the movie is finished.
  const QPointer<ProgrammeRecorderPort> watched(&recorder);
  // Drops the connection of an earlier call, so that asking again does not leave two handlers that
  // each reply.
  recorderWait_.disconnect(this);
  connect(&recorderWait_, &QTimer::timeout, this, [this, watched] {
    // A recorder that has been destroyed leaves the pointer null and counts as finished, so
    // quitting cannot hang on it.
    if (watched && watched->isActive()) return;
    recorderWait_.stop();
    replyToApplicationShouldTerminate(true);
  });
  recorderWait_.start();
  return TerminateReply::terminateLater;
}

void AppDelegate::replyToApplicationShouldTerminate(bool proceed) {
  // A refusal clears the flag, since terminate() would otherwise return early on every later
  // request.
  if (proceed)
    finishTermination();
  else
    terminating_ = false;
}

void AppDelegate::terminate() {
  if (terminating_) return;  // already waiting for the recording, or ending
  terminating_ = true;
  if (applicationShouldTerminate() == TerminateReply::terminateNow) finishTermination();
}

std::optional<ConfirmationRequest> AppDelegate::closeQuestion() const {
  if (!model_) return std::nullopt;
  // The question depends on running(), whereas applicationShouldTerminate() waits on isActive(). A
  // recorder that is active but not running can therefore delay the quit without causing a
  // question.
  const bool recording = model_->recorder().running();
  if (!model_->outputOpen() && !recording) return std::nullopt;
  return ConfirmationRequest{
      .message = QStringLiteral("Quit Glowmark?"),
      .informativeText = recording
                             ? QStringLiteral("The audience output will close and the recording will stop.")
                             : QStringLiteral("The audience output will close."),
      .confirmButton = QStringLiteral("Quit"),
      .cancelButton = QStringLiteral("Cancel")};
}

bool AppDelegate::closeMainWindow() {
  // Once quitting has begun, another close neither asks again nor starts a second termination.
  if (terminating_) return true;
  if (const std::optional<ConfirmationRequest> question = closeQuestion())
    if (!seams_.confirmClose(*question)) return false;
  terminate();
  return true;
}

void AppDelegate::finishTermination() {
  applicationWillTerminate();
  seams_.endEventLoop();
}

void AppDelegate::applicationWillTerminate() {
  // finishTermination() calls this before the event loop ends, and aboutToQuit then calls it
  // again; the flag turns the second call into a no-op.
  if (terminated_) return;
  terminated_ = true;
  terminating_ = true;
  recorderWait_.stop();
  if (model_) {
    model_->save();
    model_->flushSaves();  // the last state is on disk before anything closes
  }
  // Follows the save above, so whatever these steps change in the workspace is not part of the
  // state saved there.
  if (model_) model_->follow().disconnect(false);
  if (model_) model_->returnToDJ();
  if (operatorWindows_) operatorWindows_->shutdown();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  // A close is swallowed and sent through closeMainWindow(), so the window stays while the
  // operator is asked or a recording is being finished. After terminated_ is set, close events
  // pass through, which lets shutdown() close the window.
  if (watched == window_ && event->type() == QEvent::Close && !terminated_) {
    event->ignore();
    closeMainWindow();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace glowmark
