#pragma once

// The companion's own small records: the device scope that pairing assigns,
// the credential kept in the keyring, and the per-scope receipt. Plain values
// with their checks and their JSON form; reading is strict (every required key
// present with its type, unknown keys ignored) and fails with json::DecodeError.

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace glowmark {

// The canonical 36-character UUID text (8-4-4-4-12 hexadecimal digits of
// either case, hyphens between); nothing else is an identifier.
bool validID(const QString& text);

// True when the text has more than `limit` user-perceived characters.
bool exceedsCharacters(const QString& text, int limit);

struct CloudDevice {
  QString id;
  QString workspaceId;
  std::optional<QString> workspaceName;
  QString venueId;
  QString name;

  // Throws CloudFailure::invalid("Invalid device scope").
  void validate() const;

  QJsonObject toJson() const;
  static CloudDevice fromJson(const QJsonObject& object);
  friend bool operator==(const CloudDevice&, const CloudDevice&) = default;
};

struct CloudCredential {
  QString server;
  QString token;
  CloudDevice device;
  QString leaseExpiresAt;

  QJsonObject toJson() const;
  static CloudCredential fromJson(const QJsonObject& object);
  friend bool operator==(const CloudCredential&, const CloudCredential&) = default;
};

struct CloudReceipt {
  qint64 sequence = 0;
  std::optional<QString> commandId;
  QMap<QString, qint64> sceneRevisions;
  std::optional<QString> pendingStatus;

  QJsonObject toJson() const;
  static CloudReceipt fromJson(const QJsonObject& object);
  friend bool operator==(const CloudReceipt&, const CloudReceipt&) = default;
};

}  // namespace glowmark
