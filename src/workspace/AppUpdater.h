#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/update/UpdateBackEnd.h"
#include "workspace/WorkspaceShowState.h"

class QAction;

namespace glowmark {

// The one object that talks to the update back-end. It publishes a one-line
// note about the installed and the offered versions, decides whether a manual
// check may start, and holds back an update's install-and-relaunch while the
// show is on air (audience output open, frame sharing running, or a recording
// starting, running or finishing), letting it go on by itself once all four
// have ended. Before an update relaunches, it saves the workspace.
// Main thread only.
class AppUpdater : public QObject, private platform::UpdateBackEndDelegate {
  Q_OBJECT
  Q_PROPERTY(QString note READ note NOTIFY noteChanged)
  Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
  Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY
                 automaticallyChecksChanged)

 public:
  // The workspace is held weakly. Without `backEnd` the wrapper makes the
  // signed-feed back-end with this build's settings and its dialogs.
  explicit AppUpdater(WorkspaceShowState* workspace,
                      std::unique_ptr<platform::UpdateBackEnd> backEnd = nullptr, QObject* parent = nullptr);
  ~AppUpdater() override;

  const QString& note() const { return note_; }

  // False while the workspace exists and the show is on air; otherwise what
  // the back-end says.
  bool canCheck() const;

  bool automaticallyChecks() const;
  void setAutomaticallyChecks(bool on);

  // The menu's question for an item that targets the wrapper.
  bool validateMenuItem(const QAction* item) const;

  // Makes `item` send checkForUpdates() and keeps it enabled exactly while
  // validateMenuItem() would answer true.
  void attachMenuItem(QAction* item);

 public Q_SLOTS:
  // Starts the back-end's check with its own dialogs, or, while canCheck is
  // false, only says why not in the note.
  void checkForUpdates(QObject* sender = nullptr);

 Q_SIGNALS:
  void noteChanged();
  void canCheckChanged();
  void automaticallyChecksChanged();

 private:
  void updaterDidFinishLoading(const platform::UpdateFeed& feed) override;
  void updaterDidFindValidUpdate(const platform::UpdateItem& item) override;
  bool updaterShouldPostponeRelaunch(const platform::UpdateItem& item,
                                     std::function<void()> proceed) override;
  void updaterWillRelaunchApplication() override;

  static QString installedVersion();
  bool showOnAir() const;
  void gateChanged();
  void setNote(const QString& note);

  QPointer<WorkspaceShowState> workspace_;
  QList<QMetaObject::Connection> observation_;
  std::function<void()> pendingInstall_;
  QString note_;
  // Last, so that it goes first: the back-end never calls into a wrapper
  // that is being taken apart.
  std::unique_ptr<platform::UpdateBackEnd> controller_;
};

}  // namespace glowmark
