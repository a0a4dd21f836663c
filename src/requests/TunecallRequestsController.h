#pragma once

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "platform/keychain/KeychainEntry.h"
#include "platform/keychain/KeychainStore.h"
#include "requests/CloudHTTP.h"
#include "requests/TunecallRecords.h"
#include "requests/TunecallServiceAnswer.h"
#include "scene/RequestDisplaySettings.h"
#include "scene/RequestVisual.h"

namespace glowmark {

class OutputView;

// The song-request client: binds the workspace to one guest event of the
// request service with a one-use connection code, keeps the event credential
// in the keychain, polls the event's requests every five seconds, relays the
// DJ's status changes and, with the service's display permit, shows one
// request as a timed banner on every programme canvas. Main thread only; every
// asynchronous operation applies its answer only while the connection it was
// asked for is still the current one.
class TunecallRequestsController : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void()>;
  static inline const QString kConnectPrompt =
      QStringLiteral("Connect a Tunecall event to receive song requests and shoutouts.");
  using Clock = std::function<QDateTime()>;

  // Seams for tests and check modes; production passes none of them.
  struct Seams {
    // The secret store of a persisting controller (the system's when none).
    std::shared_ptr<platform::KeychainStore> keychain;
    // The wall clock that expiry and the layer's deadlines are read against.
    Clock now;
    // For a test origin only: shorter limits and a test certificate authority.
    std::optional<CloudHTTP::TestSeams> transport;
    // The longest wait for the keyring to store the connection (20 s when
    // none); what it does later still happens, in order.
    std::optional<std::chrono::milliseconds> keychainPatience;
  };

  // `persistent`: the keychain keeps the connection. `testOrigin`: plain http
  // on 127.0.0.1 or localhost, for a controller that does not persist;
  // anything else throws std::invalid_argument and makes no controller.
  explicit TunecallRequestsController(bool persistent, std::optional<QUrl> testOrigin = std::nullopt,
                                      Seams seams = {}, QObject* parent = nullptr);
  ~TunecallRequestsController() override;

  // The test origins a controller accepts (checked before constructing one).
  static bool acceptableTestOrigin(const QUrl& origin);
  // The service origin this build talks to, when the setting is a valid
  // https origin (no user, password, query or fragment); otherwise none, and
  // the controller never reaches the network.
  static std::optional<QUrl> configuredOrigin();

  // --- published state --------------------------------------------------
  const QString& code() const { return code_; }
  void setCode(const QString& code);
  const RequestDisplaySettings& settings() const { return settings_; }
  // Redraws the private preview 0.12 s after the last change.
  void setSettings(const RequestDisplaySettings& settings);
  const std::optional<QImage>& previewImage() const { return previewImage_; }
  const QList<TunecallRequestItem>& items() const { return items_; }
  const std::optional<TunecallCredential>& credential() const { return credential_; }
  const QString& status() const { return status_; }
  bool busy() const { return busy_; }
  bool connected() const { return connected_; }
  bool showing() const { return showing_; }
  // restore() waits for the keyring (busy meanwhile); a stored connection is
  // taken once the client has its first context to validate it against.
  bool restoring() const { return restoring_; }
  const std::optional<TunecallRequestItem>& selected() const { return selected_; }

  // --- read-only --------------------------------------------------------
  const QString& contextHash() const { return contextHash_; }
  const QUrl& origin() const { return origin_; }
  bool persistent() const { return persistent_; }
  bool networkAllowed() const { return networkAllowed_; }
  const std::shared_ptr<const RequestVisual>& liveVisual() const { return liveVisual_; }
  const std::optional<TunecallRequestItem>& liveItem() const { return liveItem_; }
  int newCount() const;
  bool canShow() const;
  // The service's browser pages, built from the origin alone.
  QUrl djPage() const;
  std::optional<QUrl> guestPage() const;

  // --- the owner's callbacks --------------------------------------------
  std::function<bool()> canPresent = [] { return false; };
  std::function<void(const std::shared_ptr<const RequestVisual>&)> onVisual;
  // Called by the request panel, never by the controller itself.
  std::function<void()> onSettingsChanged;

  // --- connection -------------------------------------------------------
  void setContext(const QString& label);
  void restore();
  // Each asynchronous operation reports through `status`; `done` (optional)
  // runs once the operation has ended, whatever it came to.
  void pair(Done done = {});
  void disconnect(Done done = {});
  void invalidate(const QString& message, bool clearCredential);

  // --- polling and status changes ---------------------------------------
  // The 1 s timer's work; tests call it directly.
  void tick();
  void poll(Done done = {});
  void update(const TunecallRequestItem& request, const QString& newStatus, Done done = {});

  // --- preview and the request layer ------------------------------------
  void preview(const TunecallRequestItem& request);
  void show(Done done = {});
  void hide();
  // A programme canvas that gets the request layer from now on (held weakly).
  void registerProgramme(OutputView* canvas);

 Q_SIGNALS:
  void codeChanged();
  void settingsChanged();
  void previewImageChanged();
  void itemsChanged();
  void credentialChanged();
  void statusChanged();
  void busyChanged();
  void connectedChanged();
  void showingChanged();
  void selectedChanged();

 private:
  using Answered = std::function<void(const tunecall::Answer&)>;

  void serviceCall(const QString& path, const QByteArray& method, const std::optional<QJsonObject>& body,
                   const std::optional<TunecallCredential>& credential, Answered answered);

  void start();
  bool current(const QUuid& token, const TunecallCredential& credential) const;
  void apply(const QList<TunecallRequestItem>& items);
  void refreshPreview();
  void publish(const std::shared_ptr<const RequestVisual>& visual);
  void deleteStoredCredential();
  void restored(const QUuid& token, const platform::KeychainEntry::Read& answer);
  void applyRestore(const platform::KeychainEntry::Read& answer);
  void connectWith(const TunecallCredential& credential, const QUuid& token, Done finished);
  QDateTime now() const;

  void setStatus(const QString& status);
  void setBusy(bool busy);
  void setConnected(bool connected);
  void setItems(const QList<TunecallRequestItem>& items);
  void setCredential(const std::optional<TunecallCredential>& credential);
  void setSelected(const std::optional<TunecallRequestItem>& selected);
  void setPreviewImage(const std::optional<QImage>& image);

  // Published.
  QString code_;
  RequestDisplaySettings settings_;
  std::optional<QImage> previewImage_;
  QList<TunecallRequestItem> items_;
  std::optional<TunecallCredential> credential_;
  QString status_ = kConnectPrompt;
  bool busy_ = false;
  bool connected_ = false;
  bool showing_ = false;
  std::optional<TunecallRequestItem> selected_;

  // Not published.
  QTimer previewWork_;
  std::shared_ptr<const RequestVisual> liveVisual_;
  std::optional<TunecallRequestItem> liveItem_;
  std::optional<QDateTime> permitDeadline_;
  std::optional<QDateTime> liveDeadline_;
  QList<QPointer<OutputView>> views_;
  QTimer timer_;
  QUuid generation_ = QUuid::createUuid();
  QUuid displayGeneration_ = QUuid::createUuid();
  bool working_ = false;
  std::optional<QDateTime> lastPoll_;  // none: the distant past
  QString contextHash_;
  QUrl origin_;
  bool persistent_ = false;
  bool networkAllowed_ = false;
  std::unique_ptr<CloudHTTP> http_;
  std::unique_ptr<platform::KeychainEntry> storedConnection_;
  bool restoring_ = false;
  // The keyring's answer to restore(), while no context is set yet.
  std::optional<platform::KeychainEntry::Read> heldRestore_;
  Clock now_;
};

}  // namespace glowmark
