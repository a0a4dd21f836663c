#pragma once

#include <QObject>

namespace glowmark {

// What the update wrapper needs of the workspace: the four flags that say the
// show is on air, each with its change signal, and the save. The workspace
// derives from this class (it is its QObject base) and emits each signal
// after every write of the flag, also of an unchanged value, so that a
// receiver reading the four getters sees the new state.
class WorkspaceShowState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool outputOpen() const = 0;       // the audience output is open
  virtual bool syphonRunning() const = 0;    // the frame-sharing publisher runs
  virtual bool recorderBusy() const = 0;     // a recording is starting or finishing
  virtual bool recorderRunning() const = 0;  // a recording runs

  // The recorder is active while a recording runs, starts or finishes.
  bool recorderActive() const { return recorderBusy() || recorderRunning(); }

  // Writes the workspace file now; a failure shows in the workspace's status.
  virtual void save() = 0;

 Q_SIGNALS:
  void outputOpenChanged();
  void syphonRunningChanged();
  void recorderBusyChanged();
  void recorderRunningChanged();
};

}  // namespace glowmark
