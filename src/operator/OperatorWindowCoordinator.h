#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "operator/OperatorModule.h"
#include "workspace/ports/OperatorWindowsPort.h"

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace glowmark {

class AppUpdater;
class Workspace;

// The owner of the operator's windows: the main console window "Glowmark ·
// Performance" and one floating tool panel per module, each made on first use
// and kept until shutdown; the Window and Help menus; the pin and strip
// switches; and the routing of guide requests to the How to panel. Apart from
// window bookkeeping it never changes the show. Nothing of it is stored: every
// start begins unpinned, out of strip mode, and places panels anew.
//
// Main thread only.
class OperatorWindowCoordinator final : public OperatorWindowsPort {
  Q_OBJECT

 public:
  // The visible area (without panels and docks, Qt's desktop coordinates) of
  // the screen that holds a window frame, or of the main screen for none; none
  // when there is no such screen. The default asks the screens Qt knows.
  using VisibleArea = std::function<std::optional<QRect>(const std::optional<QRect>& windowFrame)>;

  OperatorWindowCoordinator(Workspace& workspace, AppUpdater* updater, VisibleArea visibleArea = {},
                            QObject* parent = nullptr);
  ~OperatorWindowCoordinator() override;

  Workspace& workspace() const { return workspace_; }
  AppUpdater* updater() const;
  bool mini() const { return mini_; }
  bool pinned() const { return pinned_; }
  const QSet<OperatorModule>& visibleModules() const { return visibleModules_; }
  QMainWindow* mainWindow() const { return mainWindow_.get(); }
  // The module's panel if it was made; none otherwise.
  QWidget* panel(OperatorModule module) const;
  const QString& guideChapter() const { return guideChapter_; }
  const QUuid& guideInstance() const { return guideInstance_; }
  bool closing() const { return closing_; }
  QAction* pinItem() const;
  QAction* stripItem() const;

  // Makes the main window on the first call (hidden), later answers it again.
  QMainWindow* prepareMain() override;
  // Shows the main window (restoring it when minimised) and brings it to the front.
  void showMain() override;
  // The module's panel, made, sized and placed on first use. With `present`
  // the module is presented: marked visible, shown and brought to the front;
  // without, an existing panel is left as it is and a new one stays hidden.
  QWidget* prepareModule(OperatorModule module, bool present);
  // Hides a visible panel, presents any other.
  void toggle(OperatorModule module);
  // Hides the panel; hiding the Camera panel ends a private camera preview,
  // while a camera on the programme keeps running.
  void hide(OperatorModule module);
  // Operator windows stay above other windows while pinned, hidden ones included.
  void togglePin();
  // The main window shrinks to a strip 140 points high from a fixed top edge;
  // leaving restores 310.
  void toggleMini();
  // Routes a guide request: the chapter is kept, the guide's identity renewed
  // (so its panel starts afresh even at the same chapter), the panel made.
  void showGuide(const QString& chapter = QStringLiteral("start"), bool present = true);
  // A new Window menu; its pin and strip items become the ones kept in step.
  QMenu* windowMenu() override;
  QMenu* helpMenu() override;
  // Detaches and closes every window; the coordinator is not used again.
  void shutdown() override;

 Q_SIGNALS:
  void miniChanged();
  void pinnedChanged();
  void visibleModulesChanged();
  void guideChanged();

 protected:
  // The close questions of the main window and the panels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void present(OperatorModule module);
  void moduleAction(QAction* item);
  void cameraRule(OperatorModule module);
  void placePanel(QWidget* panel, QSize content);
  QRect sizingArea() const;
  std::optional<QRect> mainFrame() const;
  void attachWindowActions(QWidget* window);
  void setStaysOnTop(QWidget* window);

  Workspace& workspace_;
  QPointer<AppUpdater> updater_;
  VisibleArea visibleArea_;
  bool mini_ = false;
  bool pinned_ = false;
  QSet<OperatorModule> visibleModules_;
  std::unique_ptr<QMainWindow> mainWindow_;
  std::map<OperatorModule, std::unique_ptr<QWidget>> panels_;
  QString guideChapter_ = QStringLiteral("start");
  QUuid guideInstance_ = QUuid::createUuid();
  bool closing_ = false;
  QPointer<QAction> pinItem_;
  QPointer<QAction> stripItem_;
  // The menus made so far, and the items of the newest Window menu, which
  // every operator window carries so that their keys work from each of them.
  std::vector<std::unique_ptr<QMenu>> menus_;
  QList<QPointer<QAction>> windowActions_;
};

}  // namespace glowmark
