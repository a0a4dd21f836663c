#pragma once

#include <QPointer>
#include <memory>

#include "workspace/ports/OperatorWindowsPort.h"

class QMainWindow;
class QMenu;

namespace glowmark {

class AppUpdater;
class Workspace;

// The operator windows of a build without the operator console: a main window
// that says so and shows the workspace's status and the update note, and
// small Window and Help menus.
class PlaceholderOperatorWindows final : public OperatorWindowsPort {
  Q_OBJECT

 public:
  PlaceholderOperatorWindows(Workspace& workspace, AppUpdater* updater, QObject* parent = nullptr);
  ~PlaceholderOperatorWindows() override;

  QMainWindow* prepareMain() override;
  void showMain() override;
  QMenu* windowMenu() override;
  QMenu* helpMenu() override;
  void shutdown() override;

  bool closing() const { return closing_; }

 private:
  QPointer<Workspace> workspace_;
  QPointer<AppUpdater> updater_;
  std::unique_ptr<QMainWindow> window_;
  QMenu* windowMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  bool closing_ = false;
};

}  // namespace glowmark
