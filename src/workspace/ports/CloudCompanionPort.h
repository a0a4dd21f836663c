#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "scene/SavedWorkspace.h"
#include "scene/Scene.h"

namespace glowmark {

// The cloud companion, owned by the workspace for its whole life. Main
// thread only.
class CloudCompanionPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool paired() const = 0;
  // The private folder of the current device credential; none while unpaired.
  virtual std::optional<QString> scopeDirectory() const = 0;
  // True when the workspace may keep and write its own local files.
  virtual bool allowsLocalPersistence() const = 0;
  // True when a prepared scene may be shown.
  virtual bool canShowPrepared() const = 0;
  // True while a pairing stored in the keyring may still decide the scope (the
  // keyring has not answered, or is locked); restoringChanged() tells when that changes.
  virtual bool restoring() const { return false; }
  virtual QString status() const = 0;
  // True only while paired, not busy, and the photo is one the companion sent.
  virtual bool canUploadCutout(const QString& photoPath) const {
    (void)photoPath;
    return false;
  }
  // Sends a locally made cut-out (PNG) as a private asset linked to the photo it was cut from.
  virtual void uploadCutout(const QByteArray& png, const QString& originalPath) {
    (void)png;
    (void)originalPath;
  }

  // The pairing panel's share: the server origin and the one-use code the
  // operator types, whether a pairing, poll or upload runs, whether a failed
  // cleanup waits for a retry, and the three operations it starts.
  virtual QString server() const { return {}; }
  virtual void setServer(const QString& text) { (void)text; }
  virtual QString pairingCode() const { return {}; }
  virtual void setPairingCode(const QString& text) { (void)text; }
  virtual bool working() const { return false; }
  virtual bool hasCleanupPending() const { return false; }
  virtual void pair() {}
  virtual void unpair() {}
  virtual void poll() {}

  // Media paths the companion must keep in its private cache.
  std::function<QStringList()> pinnedPaths;
  // The record to write as the scope's workspace file, with the scene as its draft.
  std::function<SavedWorkspace(const Scene&)> workspaceSnapshot;
  // A scene was prepared (after workspaceSnapshot was asked).
  std::function<void(const Scene&)> onPrepared;
  // The scope changed: true after pairing or unpairing, false after revocation.
  std::function<void(bool reload)> onScopeCleared;
  // Asked before the companion writes into or removes its scope folder, so
  // that the workspace's pending saves there are written first.
  std::function<void()> beforeScopeWrite;

 Q_SIGNALS:
  void pairedChanged();
  void statusChanged();
  void serverChanged();
  void pairingCodeChanged();
  void workingChanged();
  void restoringChanged();
};

}  // namespace glowmark
