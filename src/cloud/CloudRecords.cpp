/*
 * Checks the identifiers and name of a device scope and converts the companion's records to and
 * from JSON. A credential nests its device, so its conversion runs through the device's own.
 * Reading checks presence and type only: a device read from JSON has not passed validate, which is
 * a separate call.
 */
#include "cloud/CloudRecords.h"

#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"
#include "scene/SceneText.h"

namespace glowmark {

namespace {

bool isHexDigit(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The length test comes first and keeps every at(i) in range. Positions 8, 13, 18 and 23 must hold
// a hyphen and the other 32 an ASCII hexadecimal digit, so braces or surrounding spaces fail.
bool validID(const QString& text) {
  if (text.size() != 36) return false;
  for (qsizetype i = 0; i < 36; ++i) {
    const char16_t c = text.at(i).unicode();
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !isHexDigit(c)) return false;
  }
  return true;
}

// Cuts the text to the limit and sees whether anything was lost. The sizes count UTF-16 units, but
// only their equality matters: 200 emoji of two units each keep all 400 units at a limit of 200
// and do not exceed it.
bool exceedsCharacters(const QString& text, int limit) {
  return scenetext::firstCharacters(text, limit).size() != text.size();
}

void CloudDevice::validate() const {
  if (!validID(id) || !validID(workspaceId) || !validID(venueId) || exceedsCharacters(name, 200))
    throw CloudFailure::invalid(QStringLiteral("Invalid device scope"));
}

QJsonObject CloudDevice::toJson() const {
  QJsonObject object{{"id", id}, {"workspaceId", workspaceId}, {"venueId", venueId}, {"name", name}};
  // An absent name leaves the key out instead of writing null.
  if (workspaceName) object.insert("workspaceName", *workspaceName);
  return object;
}

CloudDevice CloudDevice::fromJson(const QJsonObject& object) {
  CloudDevice device;
  device.id = json::requiredString(object, "id");
  device.workspaceId = json::requiredString(object, "workspaceId");
  device.workspaceName = json::optionalString(object, "workspaceName");
  device.venueId = json::requiredString(object, "venueId");
  device.name = json::requiredString(object, "name");
  return device;
}

QJsonObject CloudCredential::toJson() const {
  return QJsonObject{
      {"server", server}, {"token", token}, {"device", device.toJson()}, {"leaseExpiresAt", leaseExpiresAt}};
}

CloudCredential CloudCredential::fromJson(const QJsonObject& object) {
  CloudCredential credential;
  credential.server = json::requiredString(object, "server");
  credential.token = json::requiredString(object, "token");
  credential.device = CloudDevice::fromJson(json::requiredObject(object, "device"));
  credential.leaseExpiresAt = json::requiredString(object, "leaseExpiresAt");
  return credential;
}

// The revisions object is written even when empty, because fromJson requires it; the two optional
// members are left out when absent.
QJsonObject CloudReceipt::toJson() const {
  QJsonObject revisions;
  for (auto it = sceneRevisions.cbegin(); it != sceneRevisions.cend(); ++it)
    revisions.insert(it.key(), QJsonValue(it.value()));
  QJsonObject object{{"sequence", QJsonValue(sequence)}, {"sceneRevisions", revisions}};
  if (commandId) object.insert("commandId", *commandId);
  if (pendingStatus) object.insert("pendingStatus", *pendingStatus);
  return object;
}

CloudReceipt CloudReceipt::fromJson(const QJsonObject& object) {
  CloudReceipt receipt;
  receipt.sequence = json::requiredInteger(object, "sequence");
  receipt.commandId = json::optionalString(object, "commandId");
  const QJsonObject revisions = json::requiredObject(object, "sceneRevisions");
  for (auto it = revisions.constBegin(); it != revisions.constEnd(); ++it) {
    // The pointer passed below points into this array, so it has to live through the call. A
    // revision that is not an integer makes the whole receipt fail.
    const QByteArray key = it.key().toUtf8();
    receipt.sceneRevisions.insert(it.key(), json::requiredInteger(revisions, key.constData()));
  }
  receipt.pendingStatus = json::optionalString(object, "pendingStatus");
  return receipt;
}

}  // namespace glowmark
