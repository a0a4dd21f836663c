#pragma once

#include <QObject>

class QMainWindow;
class QMenu;

namespace glowmark {

// What the application delegate needs of the operator windows: the main
// console window (made once), its Window and Help menus, and closing them all.
class OperatorWindowsPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Creates the main console window on the first call; later calls answer it again.
  virtual QMainWindow* prepareMain() = 0;
  // Shows the main console window and brings it to the front.
  virtual void showMain() = 0;
  virtual QMenu* windowMenu() = 0;
  virtual QMenu* helpMenu() = 0;
  // Marks the coordinator as closing and closes every window it made.
  virtual void shutdown() = 0;
};

}  // namespace glowmark
