#pragma once

#include <QObject>
#include <functional>

#include "platform/update/UpdateItem.h"

namespace glowmark::platform {

// What the update back-end tells the application, and the one question it
// asks. All calls come on the main thread.
class UpdateBackEndDelegate {
 public:
  // The feed was read (by a check the operator asked for, or an automatic one).
  virtual void updaterDidFinishLoading(const UpdateFeed& feed) = 0;
  // The feed lists a version newer than the installed one.
  virtual void updaterDidFindValidUpdate(const UpdateItem& item) = 0;
  // A verified update is about to be installed, which ends with a relaunch.
  // Answer true to hold that back: the back-end then waits until `proceed` is
  // called. `proceed` may be kept and called later, once; dropping it uncalled
  // abandons this installation. Answer false to go on at once.
  virtual bool updaterShouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) = 0;
  // The last moment before the installation relaunches the application.
  virtual void updaterWillRelaunchApplication() = 0;

 protected:
  ~UpdateBackEndDelegate() = default;
};

// The software-update service the application's update wrapper drives.
class UpdateBackEnd : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The delegate is not owned and must outlive the back-end's use of it.
  void setDelegate(UpdateBackEndDelegate* delegate) { delegate_ = delegate; }

  // Once, after the delegate is set: reads the stored preferences and begins
  // automatic checks when they are on.
  virtual void start() = 0;

  // A check the operator asked for, with the back-end's own dialogs. Does
  // nothing while canCheckForUpdates() is false.
  virtual void checkForUpdates() = 0;

  // False before start() and while a check or download is under way.
  virtual bool canCheckForUpdates() const = 0;

  // The stored switch for automatic checks; setting it stores it.
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

 Q_SIGNALS:
  void canCheckForUpdatesChanged();

 protected:
  UpdateBackEndDelegate* delegate() const { return delegate_; }

 private:
  UpdateBackEndDelegate* delegate_ = nullptr;
};

}  // namespace glowmark::platform
