#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "workspace/AppUpdater.h"
#include "workspace/ConfirmationPrompt.h"
#include "workspace/Workspace.h"
#include "workspace/ports/OperatorWindowsPort.h"

class QMenuBar;

namespace glowmark {

// The windowed application: builds the running object graph when launching
// has finished (the workspace, the update wrapper, the operator windows and
// the main console window), builds the main menu, and answers the reopen, quit
// and terminate questions; a running recording is finished before the process
// may end. Main thread only.
//
// Linux has no Dock from which a closed main window could be reopened, so
// closing the main window goes the way of "Quit Glowmark": no process is ever
// left running that the operator cannot reach. Because that also closes the
// audience output, closing asks first while anything is live.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  enum class TerminateReply { terminateNow, terminateLater };

  // What the delegate makes at launch; each empty one gets this build's own,
  // except the operator windows, which belong to the layer above and are
  // always given.
  struct Seams {
    std::function<std::unique_ptr<Workspace>()> makeWorkspace;
    std::function<std::unique_ptr<AppUpdater>(Workspace&)> makeUpdater;
    std::function<std::unique_ptr<OperatorWindowsPort>(Workspace&, AppUpdater*)> makeOperatorWindows;
    // Ends the event loop once termination has run.
    std::function<void()> endEventLoop;
    // Asks the operator before closing the console ends a live show; true goes on.
    std::function<bool(const ConfirmationRequest&)> confirmClose;
  };

  // Holds nothing until launching has finished.
  explicit AppDelegate(Seams seams = {}, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Makes the delegate, launches and turns the event loop until the application terminates.
  static int runApplication(Seams seams);

  void applicationDidFinishLaunching();
  // Shows the main console window again; always false.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  TerminateReply applicationShouldTerminate();
  static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
  // Saves and shuts down, once.
  void applicationWillTerminate();
  // The answer to a terminateLater: true goes on with termination.
  void replyToApplicationShouldTerminate(bool proceed);

  // "Quit Glowmark", closing the main window, and the termination signals.
  void terminate();
  // Closing the main window: while the audience output is open or a recording
  // runs, the operator is asked first, and Cancel leaves everything as it was.
  // Answers whether the application goes on to terminate.
  bool closeMainWindow();
  // The question closing asks, or none when nothing is live.
  std::optional<ConfirmationRequest> closeQuestion() const;

  QMainWindow* window() const { return window_; }
  Workspace* model() const { return model_.get(); }
  AppUpdater* updater() const { return updater_.get(); }
  OperatorWindowsPort* operatorWindows() const { return operatorWindows_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMainMenu(QMenuBar* bar);
  void finishTermination();

  Seams seams_;
  // Declared so that they go in the reverse order: the windows, then the
  // wrapper, then the workspace they observe.
  std::unique_ptr<Workspace> model_;
  std::unique_ptr<AppUpdater> updater_;
  std::unique_ptr<OperatorWindowsPort> operatorWindows_;
  QPointer<QMainWindow> window_;
  QTimer recorderWait_;
  bool terminating_ = false;
  bool terminated_ = false;
};

}  // namespace glowmark
