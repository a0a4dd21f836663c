// The companion's state: construction and restore, the server origin, the
// request builder, the scope folder and its receipt, the guards, and the
// pairing, unpairing and revocation that begin and end a pairing.

#include "cloud/CloudCompanion.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QJsonDocument>
#include <QStandardPaths>

#include "cloud/CloudFailureText.h"
#include "cloud/ComputerName.h"
#include "cloud/DeviceKeychain.h"
#include "cloud/ScopeFiles.h"
#include "cloud/ServerOrigin.h"
#include "platform/files/FileError.h"
#include "platform/keychain/SystemKeychain.h"
#include "requests/CloudDate.h"
#include "requests/CloudFailure.h"
#include "requests/ServiceAddress.h"
#include "requests/StatusText.h"
#include "scene/JsonCodec.h"
#include "scene/SceneText.h"

namespace glowmark {

namespace {

const QString kUnpaired = QStringLiteral("Unpaired · cloud connection independent of Serato / Syphon");
const QString kOriginRefused =
    QStringLiteral("Use an HTTPS server origin (HTTP is allowed only on this computer)");
const QString kInvalidLease = QStringLiteral("Invalid credential lease");
const QString kRestoring = QStringLiteral("Restoring the stored pairing from the keyring…");
const QString kStoredPairingLocked =
    QStringLiteral("Stored pairing not read · the keyring is locked. Unlock it and start Glowmark again to "
                   "reconnect, or pair again.");

constexpr qint64 kPairingAnswerLimit = 65'536;
constexpr int kNameLimit = 100;
constexpr int kMinTokenLength = 24;
constexpr int kMaxTokenLength = 512;
constexpr qint64 kLeaseHorizonSeconds = 86'460;
// A receipt is a few hundred bytes; anything much larger is not one of ours.
constexpr qint64 kMaxReceiptBytes = 1 << 20;

ServerOrigin checkedOrigin(const QString& text) {
  const auto origin = parseServerOrigin(text);
  if (!origin) throw CloudFailure::invalid(kOriginRefused);
  return *origin;
}

QString workspaceNameOf(const CloudDevice& device) {
  return device.workspaceName.value_or(QStringLiteral("workspace"));
}

// The token goes into a header of every call: only visible ASCII, within the
// length the service promises.
bool usableToken(const QString& token) {
  if (token.size() < kMinTokenLength || token.size() > kMaxTokenLength) return false;
  for (const QChar c : token) {
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  }
  return true;
}

bool usableLease(const QString& text) {
  const auto lease = cloudDate(text);
  if (!lease) return false;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  return *lease > now && now.msecsTo(*lease) <= kLeaseHorizonSeconds * 1000;
}

}  // namespace

CloudCompanion::CloudCompanion(bool persistent, std::optional<QString> testDirectory, Seams seams,
                               QObject* parent)
    : QObject(parent), status_(kUnpaired), persistent_(persistent), seams_(std::move(seams)) {
  if (!seams_.computerName) seams_.computerName = computerName;
  base_ = testDirectory ? *testDirectory
                        : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QStringLiteral("/Tessaloom Companion/scopes");
  timer_.setInterval(kPollIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &CloudCompanion::poll);
  if (persistent_) restore();
}

CloudCompanion::~CloudCompanion() {
  timer_.stop();
  // Frames still waiting go now, while the transport they wait on exists.
  for (const auto& weak : liveTasks_) cloud_task::destroyWaiting(weak.lock());
}

platform::KeychainEntry& CloudCompanion::keychain() {
  if (!keychain_) {
    // A store given by the caller stays the caller's.
    std::shared_ptr<platform::KeychainStore> store =
        seams_.keychain ? std::shared_ptr<platform::KeychainStore>(std::shared_ptr<void>(), seams_.keychain)
                        : std::make_shared<platform::SystemKeychain>();
    keychain_ = std::make_unique<platform::KeychainEntry>(std::move(store), DeviceKeychain::query(),
                                                          seams_.keychainPatience);
  }
  return *keychain_;
}

cloud_task::CallbackWait<platform::KeychainEntry::Outcome> CloudCompanion::storeInKeychain(
    const CloudCredential& credential) {
  using Wait = cloud_task::CallbackWait<platform::KeychainEntry::Outcome>;
  const QPointer<CloudCompanion> self(this);
  const QByteArray data = DeviceKeychain::encode(credential);
  return Wait([self, data](Wait::Deliver deliver) {
    if (!self) return;
    self->keychain().store(data, [deliver](platform::KeychainEntry::Outcome outcome) { deliver(outcome); });
  });
}

void CloudCompanion::setServer(const QString& text) {
  server_ = text;
  Q_EMIT serverChanged();
}

void CloudCompanion::setPairingCode(const QString& text) {
  pairingCode_ = text;
  Q_EMIT pairingCodeChanged();
}

void CloudCompanion::setStatus(const QString& text) {
  status_ = text;
  Q_EMIT statusChanged();
}

void CloudCompanion::setPaired(bool value) {
  paired_ = value;
  Q_EMIT pairedChanged();
}

void CloudCompanion::setWorking(bool value) {
  working_ = value;
  Q_EMIT workingChanged();
}

void CloudCompanion::track(const MainTask& task) {
  std::erase_if(liveTasks_, [](const auto& weak) {
    const auto state = weak.lock();
    return !state || !state->frame;
  });
  if (task.handle()->frame) liveTasks_.push_back(task.handle());
  task_ = task.handle();
}

QUrl CloudCompanion::origin(const QString& text) {
  return checkedOrigin(text).url();
}

std::optional<QString> CloudCompanion::scopeDirectory() const {
  if (!credential_) return std::nullopt;
  return scopeURL(*credential_);
}

QString CloudCompanion::scopeURL(const CloudCredential& credential) const {
  const QString joined = QStringList{credential.server, credential.device.workspaceId,
                                     credential.device.venueId, credential.device.id}
                             .join(QLatin1Char('|'));
  const QByteArray digest = QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex();
  return base_ + QLatin1Char('/') + QString::fromLatin1(digest);
}

bool CloudCompanion::canShowPrepared() const {
  if (!credential_) return true;
  if (!paired_) return false;
  const auto lease = cloudDate(credential_->leaseExpiresAt);
  return lease && *lease > QDateTime::currentDateTimeUtc();
}

void CloudCompanion::settleOwnerWrites() {
  if (beforeScopeWrite) beforeScopeWrite();
}

void CloudCompanion::ensureScope() {
  if (!credential_) throw CloudFailure::disconnected();
  scope_files::ensureFolder(scopeURL(*credential_));
}

void CloudCompanion::saveReceipt(const CloudReceipt& receipt) {
  ensureScope();
  if (!credential_) throw CloudFailure::disconnected();
  settleOwnerWrites();
  scope_files::writeAtomically(scopeURL(*credential_), QStringLiteral("receipt.json"),
                               json::compact(receipt.toJson()));
}

std::optional<CloudReceipt> CloudCompanion::readReceipt(const QString& scope) const {
  try {
    CloudReceipt receipt = CloudReceipt::fromJson(json::parseObject(
        scope_files::readRegular(scope + QStringLiteral("/receipt.json"), kMaxReceiptBytes)));
    // The command id goes into an address later; a file that was changed by
    // hand must not put anything else there.
    if (receipt.commandId && !validID(*receipt.commandId)) return std::nullopt;
    return receipt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void CloudCompanion::assertCurrent(qint64 generation, const CloudCredential& credential,
                                   const TaskHandle& task) const {
  const bool current = generation == generation_ && credential_ && credential_->device == credential.device &&
                       !(task && task->cancelled);
  if (!current) throw CloudFailure::disconnected();
}

void CloudCompanion::restore() {
  // The keyring may wait on an unlock prompt for as long as the user likes:
  // until it answers, the scope is not known, so nothing unscoped is written.
  restore_ = Restore::reading;
  allowsLocalPersistence_ = false;
  setWorking(true);
  setStatus(kRestoring);
  const QPointer<CloudCompanion> self(this);
  const qint64 generation = generation_;
  keychain().read([self, generation](const platform::KeychainEntry::Read& answer) {
    if (self) self->restored(generation, answer);
  });
}

void CloudCompanion::restored(qint64 generation, const platform::KeychainEntry::Read& answer) {
  // An unpair or a pairing has decided meanwhile.
  if (generation != generation_ || restore_ != Restore::reading) return;
  setWorking(false);
  if (answer.outcome == platform::KeychainEntry::Outcome::locked) {
    // A pairing is stored but cannot be read: not "unpaired". It stays unknown
    // until the keyring answers again, at the next start or with a new pairing.
    restore_ = Restore::locked;
    setStatus(kStoredPairingLocked);
    Q_EMIT restoringChanged();
    return;
  }

  std::optional<CloudCredential> stored;
  if (answer.outcome == platform::KeychainEntry::Outcome::success) stored = DeviceKeychain::decode(answer.data);
  try {
    if (stored) {
      stored->device.validate();
      checkedOrigin(stored->server);
    }
  } catch (const CloudFailure&) {
    stored.reset();
  }
  if (!stored || !usableToken(stored->token)) {
    setStatus(kUnpaired);
    return settleRestore(true);
  }

  credential_ = stored;
  setServer(stored->server);
  setPaired(true);
  setStatus(QStringLiteral("Paired to ") + workspaceNameOf(stored->device) +
            QStringLiteral(" · reconnecting"));
  if (const auto receipt = readReceipt(scopeURL(*stored))) receipt_ = *receipt;
  settleRestore(false);
  startPolling();
}

void CloudCompanion::settleRestore(bool allowLocal) {
  if (restore_ == Restore::settled) return;
  restore_ = Restore::settled;
  allowsLocalPersistence_ = allowLocal;
  Q_EMIT restoringChanged();
}

void CloudCompanion::startPolling() {
  if (!persistent_) return;
  timer_.start();  // restarts a running timer
  poll();
}

CloudHTTPRequest CloudCompanion::request(const QString& path, const QByteArray& method,
                                         const std::optional<QJsonObject>& json,
                                         const std::optional<CloudCredential>& credential) const {
  const auto url = serviceAddress(checkedOrigin(credential ? credential->server : server_).url(), path);
  if (!url) throw CloudFailure::invalid(kOriginRefused);

  CloudHTTPRequest built;
  built.url = *url;
  built.method = method;
  built.timeout = std::chrono::seconds(60);
  if (method != "GET" && method != "HEAD") built.headers.emplace_back("X-Tessaloom-Request", "1");
  if (credential) built.headers.emplace_back("Authorization", "Bearer " + credential->token.toLatin1());
  if (json) {
    built.headers.emplace_back("Content-Type", "application/json");
    built.body = QJsonDocument(*json).toJson(QJsonDocument::Compact);
  }
  return built;
}

cloud_task::Async<CloudHTTPResponse> CloudCompanion::send(CloudHTTPRequest prepared, qint64 limit) {
  auto exchange = std::make_shared<CloudHTTP::Exchange>(0);
  cloud_task::CallbackWait<CloudHTTPResult> exchanged(
      [this, prepared, limit, exchange](cloud_task::CallbackWait<CloudHTTPResult>::Deliver deliver) {
        *exchange = http_.request(prepared, limit, false,
                                  [deliver](const CloudHTTPResult& answer) { deliver(answer); });
      },
      [this, exchange] { http_.cancel(*exchange); });
  const CloudHTTPResult result = co_await exchanged;
  if (const CloudFailure* failure = result.failure()) throw *failure;
  if (const NetworkError* error = result.networkError()) throw *error;
  co_return *result.response();
}

// --- pairing, unpairing and revocation ---------------------------------------

void CloudCompanion::pair() {
  if (working_ || clearing_ || paired_ || credential_ || pairingCode_.isEmpty()) return;
  if (restore_ == Restore::reading) return;
  setWorking(true);
  track(pairTask(generation_, pairingCode_));
}

cloud_task::MainTask CloudCompanion::pairTask(qint64 generation, QString code) {
  std::exception_ptr failure;
  try {
    const ServerOrigin accepted = checkedOrigin(server_);
    const QString name = scenetext::firstCharacters(seams_.computerName(), kNameLimit);
    const QJsonObject body{{"code", code},
                           {"name", name.isEmpty() ? QStringLiteral("Linux companion") : name}};
    Async<CloudHTTPResponse> exchange =
        send(request(QStringLiteral("api/device/pair"), "POST", body, std::nullopt), kPairingAnswerLimit);
    const CloudHTTPResponse answer = co_await exchange;
    if (generation != generation_) throw CloudFailure::disconnected();

    const QJsonObject response = json::parseObject(answer.body);
    const QString token = json::requiredString(response, "token");
    const CloudDevice device = CloudDevice::fromJson(json::requiredObject(response, "device"));
    const QString lease = json::requiredString(response, "leaseExpiresAt");
    device.validate();
    if (!usableToken(token) || !usableLease(lease)) throw CloudFailure::invalid(kInvalidLease);

    const CloudCredential credential{accepted.text(), token, device, lease};
    // The private folder exists before anything of the pairing is stored, so
    // that a pairing is never kept without the place its files belong in.
    const QString scope = scopeURL(credential);
    scope_files::ensureFolder(scope);
    if (persistent_) {
      cloud_task::CallbackWait<platform::KeychainEntry::Outcome> stored = storeInKeychain(credential);
      const platform::KeychainEntry::Outcome outcome = co_await stored;
      const bool current = generation == generation_;
      if (outcome != platform::KeychainEntry::Outcome::success || !current) {
        // The keyring may still carry out a write it did not confirm (a prompt
        // answered after the pairing gave up): the removal asked now runs after
        // it, so no credential of a failed pairing stays behind. An unpair
        // meanwhile has asked for that removal itself.
        if (current) keychain().clear();
        try {
          scope_files::removeTree(scope);
        } catch (const platform::FileError&) {
          // An empty folder left behind holds nothing of the pairing.
        }
        if (!current) throw CloudFailure::disconnected();
        throw CloudFailure::invalid(DeviceKeychain::writeFailure(keychain()));
      }
    }

    allowsLocalPersistence_ = false;
    credential_ = credential;
    setPaired(true);
    setPairingCode(QString());
    receipt_ = CloudReceipt{};
    settleRestore(false);
    if (onScopeCleared) onScopeCleared(true);
    setStatus(QStringLiteral("Paired to ") + workspaceNameOf(device) + QStringLiteral(" / ") + device.name +
              QStringLiteral(" · draft-only commands"));
    startPolling();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && generation == generation_)
    setStatus(QStringLiteral("Pairing failed: ") + cloud_failure::describe(failure));
  if (generation == generation_) setWorking(false);
}

void CloudCompanion::endTask(qint64 generation, const std::exception_ptr& failure, const QString& before,
                             const QString& after) {
  // A task overtaken by an unpair or a revocation leaves what those set.
  if (generation != generation_) return;
  if (failure && cloud_failure::isRevoked(failure)) return invalidate(true);
  if (failure) setStatus(status_text::thenSentence(before + cloud_failure::describe(failure), after));
  setWorking(false);
}

void CloudCompanion::unpair() {
  invalidate(false);
}

void CloudCompanion::invalidate(bool revoked) {
  // One removal at a time: a second unpair while the keyring has not answered
  // the first changes nothing; the retry is offered once it has.
  if (clearing_) return;
  ++generation_;
  if (task_) task_->cancelled = true;
  task_.reset();
  http_.cancelAll();
  timer_.stop();
  setWorking(false);
  // A read still waiting decides nothing any more.
  settleRestore(false);

  if (!persistent_) return finishInvalidate(revoked, true);
  // Nothing of the old pairing reaches the audience while the keyring removes it.
  clearing_ = true;
  setWorking(true);
  if (credential_) setPaired(false);
  const QPointer<CloudCompanion> self(this);
  keychain().clear([self, revoked](platform::KeychainEntry::Outcome outcome) {
    if (!self) return;
    self->clearing_ = false;
    self->setWorking(false);
    self->finishInvalidate(revoked, outcome == platform::KeychainEntry::Outcome::success);
  });
}

void CloudCompanion::finishInvalidate(bool revoked, bool keychainCleared) {
  const std::optional<QString> scope = scopeDirectory();
  try {
    if (!keychainCleared) throw CloudFailure::invalid(DeviceKeychain::removeFailure);
    if (scope) {
      settleOwnerWrites();
      // A folder that is already gone holds nothing to clear.
      scope_files::removeTree(*scope);
    }
  } catch (...) {
    setStatus(QStringLiteral("Disconnected; cleanup needs retry: ") +
              cloud_failure::describe(std::current_exception()));
    setPaired(false);
    return;
  }

  credential_.reset();
  setPaired(false);
  receipt_ = CloudReceipt{};
  sourceImages_.clear();
  if (onScopeCleared) onScopeCleared(!revoked);
  setStatus(revoked ? QStringLiteral("Device revoked · private cached scope cleared. Pair again.")
                    : QStringLiteral("Unpaired · old workspace and private cache cleared"));
}

}  // namespace glowmark
