#pragma once

// Strict keyed JSON for the value records: a required field that is missing,
// null or of the wrong JSON type fails the whole read; optional fields may be
// missing or null; unknown keys are ignored; nothing is defaulted or clamped.
// Writing refuses non-finite numbers, because Qt would silently write null.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace glowmark::json {

// A JSON text or value that does not have the record's shape.
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// A record that cannot be written (a non-finite number).
class EncodeError : public std::runtime_error {
 public:
  explicit EncodeError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// --- reading -------------------------------------------------------------

// Parses a whole JSON text whose root must be an object.
QJsonObject parseObject(const QByteArray& text);

// The value itself must be an object.
QJsonObject asObject(const QJsonValue& value, const char* what);

// True when the key is missing or null: both read as absent.
bool isAbsent(const QJsonObject& object, const char* key);

QString requiredString(const QJsonObject& object, const char* key);
std::optional<QString> optionalString(const QJsonObject& object, const char* key);
bool requiredBool(const QJsonObject& object, const char* key);
std::optional<bool> optionalBool(const QJsonObject& object, const char* key);
double requiredNumber(const QJsonObject& object, const char* key);
std::optional<double> optionalNumber(const QJsonObject& object, const char* key);
qint64 requiredInteger(const QJsonObject& object, const char* key);
QJsonObject requiredObject(const QJsonObject& object, const char* key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key);
QJsonArray requiredArray(const QJsonObject& object, const char* key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const char* key);
QByteArray requiredBytes(const QJsonObject& object, const char* key);
std::optional<QByteArray> optionalBytes(const QJsonObject& object, const char* key);
QUuid requiredUuid(const QJsonObject& object, const char* key);

// Standard base64 with padding; anything else is refused.
std::optional<QByteArray> decodeBase64(const QString& text);

// The 36-character 8-4-4-4-12 form, in either letter case; anything else is refused.
std::optional<QUuid> parseUuid(const QString& text);

// --- writing -------------------------------------------------------------

// Upper-case hyphenated text, as the workspace file stores identifiers.
QString formatUuid(const QUuid& uuid);

// A JSON number, or EncodeError for an infinity or NaN.
QJsonValue number(double value, const char* key);
QJsonValue bytes(const QByteArray& data);

// Compact text of an object (no indentation).
QByteArray compact(const QJsonObject& object);

// --- comparing -----------------------------------------------------------

// Unicode text equality: canonically equivalent texts are equal.
bool textEqual(const QString& a, const QString& b);
bool textEqual(const std::optional<QString>& a, const std::optional<QString>& b);

// --- unsigned 64-bit integers ----------------------------------------------
// Qt's JSON keeps integers exactly only up to 2^63 - 1 and reads larger ones as
// doubles. A record with unsigned 64-bit numbers is read with parseObjectExact
// and written with compactExact: in the file such a number is plain integer
// text; in the parsed object, one above 2^63 - 1 is a one-key object that only
// unsignedInteger makes and only requiredUnsigned reads, so every other reader
// meets a value of the wrong type and refuses it.

QJsonObject parseObjectExact(const QByteArray& text);
QByteArray compactExact(const QJsonObject& object);
QJsonValue unsignedInteger(std::uint64_t value);
// A whole number from 0 to 2^64 - 1; a fraction, a sign or anything larger is refused.
std::uint64_t requiredUnsigned(const QJsonObject& object, const char* key);

}  // namespace glowmark::json
