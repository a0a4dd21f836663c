/*
 * Turns the permission record, its bookmarks and the authority record into JSON text and back.
 * Encoding builds the object tree with toJson and then writes it; decoding parses the text and
 * hands the tree to fromJson, which returns a value only after its required keys were read. A
 * fault in a nested bookmark or identity therefore throws out of the whole decode, and no
 * half-filled record is returned.
 */
#include "serato/SeratoMediaRecords.h"

#include <QJsonArray>
#include <limits>

#include "scene/JsonCodec.h"

namespace glowmark {

QJsonObject SeratoMediaBookmark::toJson() const {
  return QJsonObject{{QStringLiteral("data"), json::bytes(data)},
                     {QStringLiteral("securityScoped"), securityScoped},
                     {QStringLiteral("identity"), identity.toJson()}};
}

SeratoMediaBookmark SeratoMediaBookmark::fromJson(const QJsonObject& object) {
  return SeratoMediaBookmark{
      .data = json::requiredBytes(object, "data"),
      .securityScoped = json::requiredBool(object, "securityScoped"),
      .identity = SeratoMediaIdentity::fromJson(json::requiredObject(object, "identity"))};
}

QJsonObject SeratoMediaPermissionRecord::toJson() const {
  QJsonArray stored;
  // The array keeps the list's order, which fromJson restores by appending.
  for (const SeratoMediaBookmark& bookmark : bookmarks) stored.append(bookmark.toJson());
  QJsonObject object{{QStringLiteral("schema"), schema},
                     {QStringLiteral("scope"), scope},
                     {QStringLiteral("bookmarks"), stored},
                     {QStringLiteral("revision"), revision}};
  if (preferredMode) object.insert(QStringLiteral("preferredMode"), *preferredMode);
  if (fallbackIdentity) object.insert(QStringLiteral("fallbackIdentity"), fallbackIdentity->toJson());
  return object;
}

SeratoMediaPermissionRecord SeratoMediaPermissionRecord::fromJson(const QJsonObject& object) {
  const qint64 schema = json::requiredInteger(object, "schema");
  // Checked at 64 bits before narrowing: 4294967297 would otherwise become 1 and pass for the
  // default schema.
  if (schema < std::numeric_limits<int>::min() || schema > std::numeric_limits<int>::max())
    throw json::DecodeError(QStringLiteral("\"schema\" is out of range"));
  SeratoMediaPermissionRecord record;
  record.schema = int(schema);
  record.scope = json::requiredString(object, "scope");
  const QJsonArray stored = json::requiredArray(object, "bookmarks");
  // One entry that does not decode fails the whole record; none is skipped. An empty array gives a
  // record without bookmarks.
  for (const QJsonValue& value : stored)
    record.bookmarks.append(SeratoMediaBookmark::fromJson(json::asObject(value, "bookmarks")));
  record.preferredMode = json::optionalString(object, "preferredMode");
  record.revision = json::requiredString(object, "revision");
  if (const auto fallback = json::optionalObject(object, "fallbackIdentity"))
    record.fallbackIdentity = SeratoMediaIdentity::fromJson(*fallback);
  return record;
}

QByteArray SeratoMediaPermissionRecord::encode() const {
  // Identities hold unsigned 64-bit numbers such as 18446744073709551615, which a double cannot
  // carry exactly. This writer and parseObjectExact belong together: swapping either for the plain
  // codec could alter an inode and make a granted item look replaced.
  return json::compactExact(toJson());
}

SeratoMediaPermissionRecord SeratoMediaPermissionRecord::decode(const QByteArray& text) {
  return fromJson(json::parseObjectExact(text));
}

QJsonObject SeratoMediaAuthority::toJson() const {
  QJsonObject object{{QStringLiteral("revision"), revision}, {QStringLiteral("revoked"), revoked}};
  if (preferredMode) object.insert(QStringLiteral("preferredMode"), *preferredMode);
  return object;
}

SeratoMediaAuthority SeratoMediaAuthority::fromJson(const QJsonObject& object) {
  return SeratoMediaAuthority{.revision = json::requiredString(object, "revision"),
                              .revoked = json::requiredBool(object, "revoked"),
                              .preferredMode = json::optionalString(object, "preferredMode")};
}

QByteArray SeratoMediaAuthority::encode() const {
  // Strings and a flag are all this record holds, so the plain codec is enough on both sides.
  return json::compact(toJson());
}

SeratoMediaAuthority SeratoMediaAuthority::decode(const QByteArray& text) {
  return fromJson(json::parseObject(text));
}

}  // namespace glowmark
