#pragma once

// The stored form of the operator's video grants: the permission record
// ("serato-access.json" beside the workspace file) and the authority record
// that vouches for it. Decoding checks shape only; schema, limits, scope and
// revision rules belong to whoever restores them.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "serato/SeratoMediaIdentity.h"

namespace glowmark {

// One stored grant: the bookmark bytes (platform/files/FileIdentityBookmark.h)
// and the item's identity when it was stored.
struct SeratoMediaBookmark {
  QByteArray data;
  bool securityScoped = false;
  SeratoMediaIdentity identity;

  bool operator==(const SeratoMediaBookmark&) const = default;

  QJsonObject toJson() const;
  static SeratoMediaBookmark fromJson(const QJsonObject& object);
};

struct SeratoMediaPermissionRecord {
  int schema = 1;
  QString scope;
  QList<SeratoMediaBookmark> bookmarks;
  std::optional<QString> preferredMode;
  // A new UUID string for every save.
  QString revision;
  std::optional<SeratoMediaIdentity> fallbackIdentity;

  bool operator==(const SeratoMediaPermissionRecord&) const = default;

  QJsonObject toJson() const;
  static SeratoMediaPermissionRecord fromJson(const QJsonObject& object);
  // Compact JSON text; decode throws json::DecodeError for an unreadable file.
  QByteArray encode() const;
  static SeratoMediaPermissionRecord decode(const QByteArray& text);
};

struct SeratoMediaAuthority {
  QString revision;
  bool revoked = false;
  std::optional<QString> preferredMode;

  bool operator==(const SeratoMediaAuthority&) const = default;

  QJsonObject toJson() const;
  static SeratoMediaAuthority fromJson(const QJsonObject& object);
  QByteArray encode() const;
  static SeratoMediaAuthority decode(const QByteArray& text);
};

}  // namespace glowmark
