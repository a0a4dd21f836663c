// Command polling and acknowledgement: the pending acknowledgement, the
// command list with its lease renewal, the decision per command against the
// scope's receipt, and the hand-over of a prepared scene.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>

#include "cloud/CloudCompanion.h"
#include "cloud/DeviceKeychain.h"
#include "cloud/ScopeFiles.h"
#include "requests/CloudDate.h"
#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"

namespace glowmark {

namespace {

const QString kInvalidResponse = QStringLiteral("Invalid device response");
const QString kPrepared = QStringLiteral("prepared");
const QString kSuperseded = QStringLiteral("superseded");
const QString kFailed = QStringLiteral("failed");
constexpr qint64 kCommandsAnswerLimit = 524'288;
constexpr qint64 kAcknowledgementLimit = 65'536;
constexpr int kMaxCommands = 32;
constexpr qint64 kLeaseHorizonSeconds = 86'460;

qint64 sortKey(const QJsonValue& element) {
  const QJsonValue sequence = element.toObject().value(QLatin1String("sequence"));
  if (!element.isObject() || !sequence.isDouble()) return 0;
  const double number = sequence.toDouble();
  if (!(std::fabs(number) <= 9007199254740992.0) || std::trunc(number) != number) return 0;
  return qint64(number);
}

// The answer's JSON object; a text that is not JSON fails with the parser's words.
QJsonObject answerObject(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError)
    throw json::DecodeError(
        QStringLiteral("not valid JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset));
  if (!document.isObject()) throw CloudFailure::invalid(kInvalidResponse);
  return document.object();
}

}  // namespace

void CloudCompanion::poll() {
  if (working_ || !credential_ || !paired_) return;
  setWorking(true);
  track(pollTask(generation_, *credential_));
}

cloud_task::MainTask CloudCompanion::pollTask(qint64 generation, CloudCredential captured) {
  const TaskHandle task = co_await cloud_task::ThisTask{};
  std::exception_ptr failure;
  try {
    // 1. An acknowledgement that an earlier poll could not deliver.
    if (receipt_.commandId && receipt_.pendingStatus) {
      try {
        Async<void> delivery = acknowledge(*receipt_.commandId, *receipt_.pendingStatus, captured);
        co_await delivery;
      } catch (const CloudFailure& error) {
        // The service no longer knows the command, or has already settled it.
        const bool settled =
            error.kind() == CloudFailure::Case::http && (error.status() == 404 || error.status() == 409);
        if (!settled) throw;
      }
      assertCurrent(generation, captured, task);
      CloudReceipt delivered = receipt_;
      delivered.pendingStatus.reset();
      saveReceipt(delivered);
      receipt_ = delivered;
    }

    // 2. The command list.
    Async<CloudHTTPResponse> fetch = send(
        request(QStringLiteral("api/device/commands"), "GET", std::nullopt, captured), kCommandsAnswerLimit);
    const CloudHTTPResponse answer = co_await fetch;
    assertCurrent(generation, captured, task);

    const QJsonObject object = answerObject(answer.body);
    const QJsonValue commandsValue = object.value(QLatin1String("commands"));
    if (!commandsValue.isArray() || commandsValue.toArray().size() > kMaxCommands)
      throw CloudFailure::invalid(kInvalidResponse);
    if (!object.contains(QLatin1String("device"))) throw CloudFailure::invalid(kInvalidResponse);
    const QJsonValue leaseValue = object.value(QLatin1String("leaseExpiresAt"));
    if (!leaseValue.isString()) throw CloudFailure::invalid(kInvalidResponse);
    const auto lease = cloudDate(leaseValue.toString());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!lease || !(*lease > now) || now.msecsTo(*lease) > kLeaseHorizonSeconds * 1000)
      throw CloudFailure::invalid(kInvalidResponse);

    // 3. The answer must still be about this device.
    const CloudDevice device =
        CloudDevice::fromJson(json::asObject(object.value(QLatin1String("device")), "device"));
    if (device.id != captured.device.id || device.workspaceId != captured.device.workspaceId ||
        device.venueId != captured.device.venueId)
      throw CloudFailure::invalid(QStringLiteral("Device scope changed"));

    // 4. Lease renewal, on every accepted answer.
    CloudCredential renewed = captured;
    renewed.leaseExpiresAt = leaseValue.toString();
    if (persistent_) {
      // While the keyring waits on a prompt, each poll's renewal gives way to
      // the next one's instead of queueing behind it.
      cloud_task::CallbackWait<platform::KeychainEntry::Outcome> stored = storeInKeychain(renewed);
      const platform::KeychainEntry::Outcome outcome = co_await stored;
      assertCurrent(generation, captured, task);
      if (outcome != platform::KeychainEntry::Outcome::success)
        throw CloudFailure::invalid(DeviceKeychain::writeFailure(keychain()));
    }
    credential_ = renewed;

    // 5. Newest first; equal sequences keep the service's order.
    QJsonArray commands = commandsValue.toArray();
    std::vector<QJsonValue> ordered(commands.begin(), commands.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QJsonValue& a, const QJsonValue& b) { return sortKey(a) > sortKey(b); });

    for (const QJsonValue& element : ordered) {
      assertCurrent(generation, captured, task);
      const CloudManifest manifest = CloudManifest::parse(element, captured, QDateTime::currentDateTimeUtc());
      const bool again = receipt_.commandId == manifest.commandId;
      const bool older = receipt_.sequence >= manifest.sequence ||
                         receipt_.sceneRevisions.value(manifest.sceneId, 0) > manifest.revision;
      Async<void> step = again   ? acknowledge(manifest.commandId, kPrepared, captured)
                         : older ? acknowledge(manifest.commandId, kSuperseded, captured)
                                 : handOver(manifest, captured, generation, task);
      co_await step;
    }
    if (commands.isEmpty()) setStatus(QStringLiteral("Connected · waiting for private scene preparation"));
  } catch (...) {
    failure = std::current_exception();
  }

  endTask(generation, failure, QStringLiteral("Connection / preparation: "),
          QStringLiteral(". Current audience remains under local control."));
}

cloud_task::Async<void> CloudCompanion::handOver(CloudManifest manifest, CloudCredential captured,
                                                 qint64 generation, TaskHandle task) {
  std::exception_ptr failure;
  try {
    Async<Scene> preparation = prepare(manifest, captured, generation, task);
    const Scene scene = co_await preparation;
    assertCurrent(generation, captured, task);
    if (!(manifest.expires > QDateTime::currentDateTimeUtc()))
      throw CloudFailure::invalid(QStringLiteral("Command expired while downloading"));

    // The new receipt holds only once both files are written: until then the
    // command counts as not prepared, and a failure is acknowledged as such,
    // so the service is never told "prepared" for a scene the operator never got.
    const CloudReceipt prepared{
        manifest.sequence, manifest.commandId, {{manifest.sceneId, manifest.revision}}, kPrepared};
    if (!credential_) throw CloudFailure::disconnected();
    const QString scope = scopeURL(*credential_);
    SavedWorkspace record;
    if (workspaceSnapshot) {
      record = workspaceSnapshot(scene);
    } else {
      record.draft = scene;
    }
    settleOwnerWrites();
    scope_files::writeAtomically(scope, QStringLiteral("workspace.json"), record.encode());
    saveReceipt(prepared);
    receipt_ = prepared;

    sourceImages_.clear();
    if (scene.imagePath && manifest.scene.imageAssetId)
      sourceImages_.insert(*scene.imagePath, *manifest.scene.imageAssetId);
    if (onPrepared) onPrepared(scene);

    Async<void> delivery = acknowledge(manifest.commandId, kPrepared, captured);
    co_await delivery;
    assertCurrent(generation, captured, task);
    CloudReceipt delivered = receipt_;
    delivered.pendingStatus.reset();
    saveReceipt(delivered);
    receipt_ = delivered;
    setStatus(QStringLiteral("Prepared revision ") + QString::number(manifest.revision) +
              QStringLiteral(" privately · press Show locally to display"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;

  assertCurrent(generation, captured, task);  // a pairing that changed meanwhile wins
  if (receipt_.commandId == manifest.commandId && receipt_.pendingStatus) std::rethrow_exception(failure);
  try {
    Async<void> delivery = acknowledge(manifest.commandId, kFailed, captured);
    co_await delivery;
  } catch (...) {
    // The preparation's own failure is what the poll reports.
  }
  std::rethrow_exception(failure);
}

cloud_task::Async<void> CloudCompanion::acknowledge(QString commandId, QString status,
                                                    CloudCredential value) {
  // The id comes from the service or from the scope's receipt file; only an
  // identifier goes into the address.
  if (!validID(commandId))
    throw CloudFailure::invalid(QStringLiteral("Expired, unordered or mismatched command"));
  QJsonObject body{{"status", status}};
  if (status == kFailed) body.insert("errorCode", QStringLiteral("NATIVE_PREPARE"));
  const QString path = QStringLiteral("api/device/commands/") + commandId + QStringLiteral("/ack");
  Async<CloudHTTPResponse> exchange = send(request(path, "POST", body, value), kAcknowledgementLimit);
  co_await exchange;
}

}  // namespace glowmark
