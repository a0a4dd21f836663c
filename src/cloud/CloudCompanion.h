#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/CloudRecords.h"
#include "cloud/CloudScene.h"
#include "cloud/CloudTask.h"
#include "platform/keychain/KeychainEntry.h"
#include "platform/keychain/KeychainStore.h"
#include "requests/CloudHTTP.h"
#include "scene/SavedWorkspace.h"
#include "scene/Scene.h"

namespace glowmark {

struct CloudCompanionSeams {
  // The keyring of a persisting companion; the user's own when none is given.
  platform::KeychainStore* keychain = nullptr;
  // The computer's user-visible name sent with a pairing.
  std::function<QString()> computerName;
  // The longest wait for a video poster; a movie that takes longer fails its preparation.
  std::chrono::milliseconds posterTimeLimit = std::chrono::seconds(20);
  // The longest wait for the keyring to store or remove the credential; what it
  // does later still happens, in order.
  std::chrono::milliseconds keychainPatience = std::chrono::seconds(20);
};

// The client of the companion web service. It pairs this computer as a device
// of a cloud workspace, polls for scene-preparation commands every four
// seconds, prepares each commanded scene's verified media in a private scope
// folder, hands the scene to its owner as the private draft, acknowledges
// every command and uploads locally made cut-outs. It never shows anything to
// the audience; its owner asks canShowPrepared() before anything may reach
// it. Main thread only; its operations run as tasks on the main thread and
// report only through the status line.
class CloudCompanion : public QObject {
  Q_OBJECT

 public:
  using Seams = CloudCompanionSeams;

  static constexpr int kPollIntervalMs = 4000;
  static inline const QString kDefaultServer = QStringLiteral("http://127.0.0.1:4178");

  // `persistent` false: no keyring and no poll timer. `testDirectory` holds the
  // scope folders in place of the user's data folder.
  explicit CloudCompanion(bool persistent, std::optional<QString> testDirectory = std::nullopt,
                          Seams seams = {}, QObject* parent = nullptr);
  ~CloudCompanion() override;

  const QString& server() const { return server_; }
  void setServer(const QString& text);
  const QString& pairingCode() const { return pairingCode_; }
  void setPairingCode(const QString& text);
  const QString& status() const { return status_; }
  bool paired() const { return paired_; }
  bool working() const { return working_; }
  bool allowsLocalPersistence() const { return allowsLocalPersistence_; }
  // The stored pairing may still decide the scope: the keyring has not answered
  // the read at construction yet, or answered that it is locked. Meanwhile no
  // credential is held and local persistence is not allowed.
  bool restoring() const { return restore_ != Restore::settled; }
  bool storedPairingLocked() const { return restore_ == Restore::locked; }
  // The keyring has carried out everything asked of it (a removal that follows
  // a write it had not confirmed included).
  bool keyringCaughtUp() const { return !keychain_ || !keychain_->pending(); }
  const std::optional<CloudCredential>& credential() const { return credential_; }

  // The scope folder of the held credential (also while a cleanup is pending).
  std::optional<QString> scopeDirectory() const;
  bool hasCleanupPending() const { return credential_.has_value() && !paired_; }
  // True with no credential; with one, only while paired and the lease lasts.
  bool canShowPrepared() const;
  bool pollTimerActive() const { return timer_.isActive(); }

  // The location of a server origin. Throws CloudFailure::invalid.
  static QUrl origin(const QString& text);

  void pair();
  void unpair();
  void poll();
  bool canUploadCutout(const std::optional<QString>& path) const;
  void uploadCutout(const QByteArray& png, const QString& originalPath);

  // Installed by the owner; each is called only when set.
  std::function<QStringList()> pinnedPaths;
  std::function<SavedWorkspace(const Scene&)> workspaceSnapshot;
  std::function<void(const Scene&)> onPrepared;
  std::function<void(bool reload)> onScopeCleared;
  // Called before the companion writes into or removes the scope folder, so that
  // what the owner still has to write there lands first.
  std::function<void()> beforeScopeWrite;

 Q_SIGNALS:
  void serverChanged();
  void pairingCodeChanged();
  void statusChanged();
  void pairedChanged();
  void workingChanged();
  void restoringChanged();

 private:
  using MainTask = cloud_task::MainTask;
  template <class T>
  using Async = cloud_task::Async<T>;
  using TaskHandle = cloud_task::TaskHandle;

  void setStatus(const QString& text);
  void setPaired(bool value);
  void setWorking(bool value);
  void track(const MainTask& task);

  QString scopeURL(const CloudCredential& credential) const;
  void ensureScope();
  void saveReceipt(const CloudReceipt& receipt);
  void assertCurrent(qint64 generation, const CloudCredential& credential, const TaskHandle& task) const;
  void startPolling();
  void restore();
  void restored(qint64 generation, const platform::KeychainEntry::Read& answer);
  void settleRestore(bool allowLocal);
  void invalidate(bool revoked);
  void finishInvalidate(bool revoked, bool keychainCleared);
  // The end of a poll or upload task: a revocation ends the pairing; another
  // failure sets the status from its text; either way the task stops working.
  void endTask(qint64 generation, const std::exception_ptr& failure, const QString& before,
               const QString& after);
  void settleOwnerWrites();
  std::optional<CloudReceipt> readReceipt(const QString& scope) const;
  platform::KeychainEntry& keychain();
  // Waits for the keyring to store the credential (or for the patience to run out).
  cloud_task::CallbackWait<platform::KeychainEntry::Outcome> storeInKeychain(const CloudCredential& credential);

  CloudHTTPRequest request(const QString& path, const QByteArray& method,
                           const std::optional<QJsonObject>& json,
                           const std::optional<CloudCredential>& credential) const;
  Async<CloudHTTPResponse> send(CloudHTTPRequest request, qint64 limit);

  MainTask pairTask(qint64 generation, QString code);
  MainTask pollTask(qint64 generation, CloudCredential captured);
  Async<void> handOver(CloudManifest manifest, CloudCredential captured, qint64 generation, TaskHandle task);
  Async<void> acknowledge(QString commandId, QString status, CloudCredential value);
  Async<Scene> prepare(CloudManifest manifest, CloudCredential value, qint64 generation, TaskHandle task);
  Async<QByteArray> poster(QString moviePath);
  MainTask uploadTask(qint64 generation, CloudCredential captured, QByteArray png, QString sourceAssetId);

  QString server_ = kDefaultServer;
  QString pairingCode_;
  QString status_;
  bool paired_ = false;
  bool working_ = false;
  bool allowsLocalPersistence_ = true;
  enum class Restore { settled, reading, locked };
  Restore restore_ = Restore::settled;
  // An unpair or revocation waits for the keyring to remove the credential.
  bool clearing_ = false;
  std::optional<CloudCredential> credential_;
  CloudReceipt receipt_;
  QMap<QString, QString> sourceImages_;
  qint64 generation_ = 0;
  QTimer timer_;
  TaskHandle task_;
  std::vector<std::weak_ptr<cloud_task::TaskState>> liveTasks_;
  bool persistent_;
  QString base_;
  Seams seams_;
  std::unique_ptr<platform::KeychainEntry> keychain_;
  CloudHTTP http_;
};

}  // namespace glowmark
