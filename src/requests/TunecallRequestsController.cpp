/*
 * Keeps the link between the operator's workspace and one song-request event: it pairs with a
 * code, restores a stored connection from the keyring, and drops both on a disconnect or a change
 * of workspace. A new connection is decoded, validated and, for a persistent controller, stored
 * before it becomes credential_ and the timer and first poll start. Keyring and service answers
 * arrive later, so each operation remembers generation_ and ignores its answer once invalidate()
 * has renewed it. setContext() must have run before pair() can succeed, since a connection is
 * bound to the context hash.
 */
#include "requests/TunecallRequestsController.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRegularExpression>
#include <stdexcept>

#include "output/OutputView.h"
#include "platform/keychain/SystemKeychain.h"
#include "requests/ServiceAddress.h"
#include "requests/TunecallRequestError.h"
#include "requests/TunecallRequestKeychain.h"

namespace glowmark {

namespace {

const QString kPasteCode = QStringLiteral("Paste the private connection code from your Tunecall event.");
const QString kDisconnected = QStringLiteral("Tunecall disconnected · request layer removed");
const QString kContextChanged = QStringLiteral("Event connection cleared for workspace change");
const QString kRestoring = QStringLiteral("Restoring the stored event connection from the keyring…");
const QString kStoredConnectionLocked =
    QStringLiteral("Stored event connection not read · the keyring is locked. Unlock it and start Glowmark "
                   "again to reconnect, or connect again.");
// The service shows this name for the connection in the DJ's event page.
const QString kDeviceName = QStringLiteral("Glowmark Linux");

}  // namespace

TunecallRequestsController::TunecallRequestsController(bool persistent, std::optional<QUrl> testOrigin,
                                                       Seams seams, QObject* parent)
    : QObject(parent), persistent_(persistent) {
  if (testOrigin) {
    // A test origin that breaks the rules is the caller's mistake: no
    // controller exists for it, and none falls back to the real service.
    if (persistent || !acceptableTestOrigin(*testOrigin))
      throw std::invalid_argument("refused test origin for the song-request client");
    origin_ = *testOrigin;
    networkAllowed_ = true;
  } else {
    // Without a configured origin the address stays empty and networkAllowed_ false. A controller
    // that is not persistent gets no network here either; only a test origin gives it one.
    const std::optional<QUrl> configured = configuredOrigin();
    origin_ = configured.value_or(QUrl());
    networkAllowed_ = persistent && configured.has_value();
  }
  // A substitute transport counts only together with a test origin; otherwise it is ignored and
  // the default client is used.
  http_ = testOrigin && seams.transport ? std::make_unique<CloudHTTP>(*seams.transport)
                                        : std::make_unique<CloudHTTP>();
  // Only a persistent controller has a keyring entry; for others storedConnection_ stays null.
  // Without a seam the entry is given 20 seconds of patience.
  if (persistent_)
    storedConnection_ = std::make_unique<platform::KeychainEntry>(
        seams.keychain ? std::move(seams.keychain) : std::make_shared<platform::SystemKeychain>(),
        TunecallRequestKeychain::query(), seams.keychainPatience.value_or(std::chrono::seconds(20)));
  now_ = seams.now ? std::move(seams.now) : [] { return QDateTime::currentDateTimeUtc(); };

  // Each start() begins the 120 ms again: changes at 0, 50 and 100 ms give one redraw at 220 ms.
  previewWork_.setSingleShot(true);
  previewWork_.setInterval(120);
  connect(&previewWork_, &QTimer::timeout, this, &TunecallRequestsController::refreshPreview);
  // Only the interval is set here; ticking begins with start(), once there is a connection.
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &TunecallRequestsController::tick);
}

TunecallRequestsController::~TunecallRequestsController() = default;

bool TunecallRequestsController::acceptableTestOrigin(const QUrl& origin) {
  // Only plain http to this machine is accepted, without user name, password or query. The host is
  // compared as text, so other spellings of loopback are refused.
  const QString host = origin.host();
  return origin.isValid() && origin.scheme() == QLatin1String("http") &&
         (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")) &&
         origin.userName().isEmpty() && origin.password().isEmpty() && !origin.hasQuery();
}

QDateTime TunecallRequestsController::now() const {
  return now_();
}

// --- published state ---------------------------------------------------------

void TunecallRequestsController::setCode(const QString& code) {
  code_ = code;
  Q_EMIT codeChanged();
}

void TunecallRequestsController::setSettings(const RequestDisplaySettings& settings) {
  // Only the preview is redrawn from here; liveVisual_ is not touched. A later show() draws with
  // the settings in force when its permit arrives.
  settings_ = settings;
  Q_EMIT settingsChanged();
  // A run of changes redraws the preview once, after the last of them.
  previewWork_.start();
}

void TunecallRequestsController::setStatus(const QString& status) {
  // Like the setters below, this emits even when the value is unchanged.
  status_ = status;
  Q_EMIT statusChanged();
}

void TunecallRequestsController::setBusy(bool busy) {
  busy_ = busy;
  Q_EMIT busyChanged();
}

void TunecallRequestsController::setConnected(bool connected) {
  connected_ = connected;
  Q_EMIT connectedChanged();
}

void TunecallRequestsController::setItems(const QList<TunecallRequestItem>& items) {
  items_ = items;
  Q_EMIT itemsChanged();
}

void TunecallRequestsController::setCredential(const std::optional<TunecallCredential>& credential) {
  credential_ = credential;
  Q_EMIT credentialChanged();
}

void TunecallRequestsController::setSelected(const std::optional<TunecallRequestItem>& selected) {
  selected_ = selected;
  Q_EMIT selectedChanged();
}

void TunecallRequestsController::setPreviewImage(const std::optional<QImage>& image) {
  previewImage_ = image;
  Q_EMIT previewImageChanged();
}

int TunecallRequestsController::newCount() const {
  return int(std::count_if(items_.begin(), items_.end(), [](const TunecallRequestItem& item) {
    return item.status == QLatin1String("pending");
  }));
}

bool TunecallRequestsController::canShow() const {
  // canPresent is a callback supplied from outside; while none is set, nothing can be shown.
  return connected_ && !busy_ && selected_ && selected_->canDisplay && canPresent && canPresent();
}

QUrl TunecallRequestsController::djPage() const {
  return serviceAddress(origin_, QStringList{QStringLiteral("dj")}).value_or(QUrl());
}

std::optional<QUrl> TunecallRequestsController::guestPage() const {
  if (!credential_) return std::nullopt;
  return serviceAddress(origin_,
                        QStringList{QStringLiteral("dj"), QStringLiteral("session"), credential_->sessionId});
}

// --- connection --------------------------------------------------------------

void TunecallRequestsController::setContext(const QString& label) {
  // The label itself is not kept, only its SHA-256 in hex. That is never empty, so an empty
  // contextHash_ means no context has been set yet.
  const QString hash =
      QString::fromLatin1(QCryptographicHash::hash(label.toUtf8(), QCryptographicHash::Sha256).toHex());
  if (hash == contextHash_) return;
  if (contextHash_.isEmpty()) {
    // The first context keeps whatever is stored, so that restore() can bring it back.
    contextHash_ = hash;
    if (heldRestore_) applyRestore(*heldRestore_);
    return;
  }
  // A real change of workspace ends the connection and asks for its stored copy to be removed,
  // since it was validated against the old hash.
  invalidate(kContextChanged, true);
  contextHash_ = hash;
}

void TunecallRequestsController::restore() {
  if (!persistent_ || credential_ || !storedConnection_ || restoring_) return;
  // The keyring may wait on an unlock prompt for as long as the user likes;
  // until it answers, no pairing starts over what may be stored.
  restoring_ = true;
  setBusy(true);
  setStatus(kRestoring);
  const QUuid token = generation_;
  // The keyring may answer after this object is gone; the QPointer is null then and the answer is
  // dropped.
  const QPointer<TunecallRequestsController> self(this);
  storedConnection_->read([self, token](const platform::KeychainEntry::Read& answer) {
    if (self) self->restored(token, answer);
  });
}

void TunecallRequestsController::restored(const QUuid& token, const platform::KeychainEntry::Read& answer) {
  // A disconnect or context change during the read has renewed generation_, so the late answer
  // must not revive the connection.
  if (generation_ != token || !restoring_) return;
  // Only a stored connection needs the context, to be validated against it.
  if (contextHash_.isEmpty() && answer.outcome == platform::KeychainEntry::Outcome::success) {
    // restoring_ and busy_ stay set while the answer is held, so pair() still turns back until a
    // context arrives.
    heldRestore_ = answer;
    return;
  }
  applyRestore(answer);
}

void TunecallRequestsController::applyRestore(const platform::KeychainEntry::Read& answer) {
  restoring_ = false;
  heldRestore_.reset();
  setBusy(false);
  using Outcome = platform::KeychainEntry::Outcome;
  if (answer.outcome == Outcome::locked) return setStatus(kStoredConnectionLocked);
  setStatus(kConnectPrompt);
  if (answer.outcome != Outcome::success) return;
  TunecallCredential credential;
  try {
    credential = TunecallCredential::fromJson(json::parseObject(answer.data));
  } catch (const json::DecodeError&) {
    // Not a connection of ours: left in place for the next pairing to replace.
    return;
  }
  try {
    // A readable connection that fails the check, such as an expired one, is removed from the
    // keyring, unlike unreadable data, which stays.
    credential.validate(origin_, contextHash_, now());
  } catch (const TunecallRequestError&) {
    deleteStoredCredential();
    return;
  }
  setCredential(credential);
  start();
}

void TunecallRequestsController::pair(Done done) {
  // Exactly 32 letters, digits, underscores or hyphens. Anchoring matters: an unanchored pattern
  // would also find a match inside a code of 33.
  static const QRegularExpression codeForm(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{32}")));
  const auto finished = [done] {
    if (done) done();
  };
  // Whatever the keyring holds decides first; the status keeps saying so.
  if (restoring_) return finished();
  // All these refusals share one status text, including a pairing tried while already connected or
  // before a context is set.
  if (busy_ || credential_ || !codeForm.match(code_).hasMatch() || contextHash_.isEmpty()) {
    setStatus(kPasteCode);
    return finished();
  }
  setBusy(true);
  const QUuid token = generation_;
  const QString context = contextHash_;
  const QJsonObject body{{"code", code_}, {"contextHash", context}, {"deviceName", kDeviceName}};
  serviceCall(QStringLiteral("pairings/consume"), "POST", body, std::nullopt,
              [this, token, context, finished](const tunecall::Answer& answer) {
                // The code was sent with the old context, so its answer cannot be used after a
                // change. busy_ is released only if no newer generation owns it.
                if (generation_ != token || contextHash_ != context) {
                  if (generation_ == token) setBusy(false);
                  return finished();
                }
                tunecall::CallFailure failure;
                std::optional<TunecallCredential> credential =
                    tunecall::decode<TunecallCredential>(answer, failure);
                // Checked before anything is stored, so a connection that fails never reaches the
                // keyring. The reset joins this failure with a failed decode in the one exit
                // below.
                try {
                  if (credential) credential->validate(origin_, context, now());
                } catch (const TunecallRequestError& error) {
                  credential.reset();
                  failure = {error.errorDescription(), 0};
                }
                if (!credential) {
                  setStatus(failure.description);
                  setBusy(false);
                  return finished();
                }
                if (!persistent_) return connectWith(*credential, token, finished);
                const QPointer<TunecallRequestsController> self(this);
                // credential_ is set only after the keyring confirms the write, so a persistent
                // connection in use has also been stored. The callback holds its own copy because
                // the decoded one is gone by then.
                storedConnection_->store(
                    TunecallRequestKeychain::encode(*credential),
                    [self, token, context, held = *credential, finished](platform::KeychainEntry::Outcome outcome) {
                      if (!self) return;
                      // A disconnect or a context change meanwhile has asked for the removal itself.
                      if (self->generation_ != token || self->contextHash_ != context) {
                        if (self->generation_ == token) self->setBusy(false);
                        return finished();
                      }
                      if (outcome != platform::KeychainEntry::Outcome::success) {
                        // A write the keyring did not confirm may still land (a
                        // prompt answered later): the removal runs after it.
                        self->deleteStoredCredential();
                        self->setStatus(tunecall_text::kKeychainWrite);
                        self->setBusy(false);
                        return finished();
                      }
                      self->connectWith(held, token, finished);
                    });
              });
}

void TunecallRequestsController::connectWith(const TunecallCredential& credential, const QUuid& token,
                                             Done finished) {
  setCredential(credential);
  // The used code is cleared from the field once the connection is held.
  setCode(QString());
  start();
  // busy_ lasts until the first poll has finished, and only then does the pairing report
  // completion.
  poll([this, token, finished] {
    if (generation_ == token) setBusy(false);
    finished();
  });
}

void TunecallRequestsController::disconnect(Done done) {
  // Copied first, because invalidate() clears credential_ and the service call below still needs
  // it.
  const std::optional<TunecallCredential> held = credential_;
  invalidate(kDisconnected, true);
  // With no connection or no network there is nobody to tell, so done runs at once instead of
  // after the service's answer.
  if (!held || !networkAllowed_) {
    if (done) done();
    return;
  }
  // The local disconnect has happened; what the service answers changes nothing.
  serviceCall(QStringLiteral("disconnect"), "POST", QJsonObject{}, held, [done](const tunecall::Answer&) {
    if (done) done();
  });
}

void TunecallRequestsController::invalidate(const QString& message, bool clearCredential) {
  // Renewed before anything else, so that answers still under way are already stale when the
  // signals below are emitted.
  generation_ = QUuid::createUuid();
  restoring_ = false;
  heldRestore_.reset();
  working_ = false;
  setBusy(false);
  setConnected(false);
  timer_.stop();
  setItems({});
  setSelected(std::nullopt);
  setPreviewImage(std::nullopt);
  previewWork_.stop();
  // Takes the banner off every registered view and also renews displayGeneration_, which stops a
  // pending show().
  hide();
  // With false, credential_ and its stored copy both survive and only the running state is reset.
  if (clearCredential) {
    setCredential(std::nullopt);
    deleteStoredCredential();
  }
  setStatus(message);
}

void TunecallRequestsController::deleteStoredCredential() {
  // What the store answers is not looked at: nothing more could be done about
  // it. The removal runs after any write still waiting on the keyring.
  if (persistent_ && storedConnection_) storedConnection_->clear();
}

void TunecallRequestsController::start() {
  // Starting a running QTimer restarts its interval, so calling this twice does not double the
  // ticks.
  timer_.start();
}

bool TunecallRequestsController::current(const QUuid& token, const TunecallCredential& credential) const {
  // The test for answers that depend on a connection: same generation, an equal credential still
  // held, and the context it was made for. With no credential held it is false.
  return generation_ == token && credential_ && *credential_ == credential &&
         credential.contextHash == contextHash_;
}

}  // namespace glowmark
