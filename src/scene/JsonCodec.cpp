/*
 * Reads typed values out of JSON objects and throws DecodeError, naming the key, as soon as one
 * does not fit. The required readers share presentValue for the missing check and then test the
 * type; the optional ones test for absence first and hand everything else to their required twin.
 * Base64 and UUID texts are checked character by character before Qt converts them, because Qt's
 * own parsers accept more forms. The writing helpers produce forms that these readers take back.
 */
#include "scene/JsonCodec.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace glowmark::json {
namespace {

QString keyText(const char* key) { return QString::fromLatin1(key); }

// Does not return, so the code after a failed check may rely on that check. Both texts go into one
// arg call, which keeps a "%2" inside a key from being replaced.
[[noreturn]] void fail(const char* key, const char* problem) {
  throw DecodeError(QStringLiteral("\"%1\" %2").arg(keyText(key), QString::fromLatin1(problem)));
}

// Null is reported as missing here, so the type checks in the callers only see a real value and
// their messages stay accurate.
QJsonValue presentValue(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) fail(key, "is missing");
  return value;
}

}  // namespace

QJsonObject parseObject(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError)
    throw DecodeError(QStringLiteral("not valid JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset));
  // A root array is valid JSON and passes the parse check, so it has to be turned away separately.
  if (!document.isObject()) throw DecodeError(QStringLiteral("the top level is not a JSON object"));
  return document.object();
}

QJsonObject asObject(const QJsonValue& value, const char* what) {
  if (!value.isObject()) fail(what, "is not an object");
  return value.toObject();
}

bool isAbsent(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  return value.isUndefined() || value.isNull();
}

QString requiredString(const QJsonObject& object, const char* key) {
  const QJsonValue value = presentValue(object, key);
  if (!value.isString()) fail(key, "is not a string");
  return value.toString();
}

// Only a missing or null key gives nullopt. A value of the wrong type still throws through
// requiredString, and the other optional readers follow the same pattern.
std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
  if (isAbsent(object, key)) return std::nullopt;
  return requiredString(object, key);
}

bool requiredBool(const QJsonObject& object, const char* key) {
  const QJsonValue value = presentValue(object, key);
  if (!value.isBool()) fail(key, "is not a Boolean");
  return value.toBool();
}

std::optional<bool> optionalBool(const QJsonObject& object, const char* key) {
  if (isAbsent(object, key)) return std::nullopt;
  return requiredBool(object, key);
}

double requiredNumber(const QJsonObject& object, const char* key) {
  const QJsonValue value = presentValue(object, key);
  if (!value.isDouble()) fail(key, "is not a number");
  return value.toDouble();
}

std::optional<double> optionalNumber(const QJsonObject& object, const char* key) {
  if (isAbsent(object, key)) return std::nullopt;
  return requiredNumber(object, key);
}

qint64 requiredInteger(const QJsonObject& object, const char* key) {
  const double value = requiredNumber(object, key);
  // Only integers that a double holds exactly, and no fractions.
  if (!(std::fabs(value) <= 9007199254740992.0) || std::trunc(value) != value) fail(key, "is not an integer");
  // The checks above make this cast exact: 3.0 gives 3, while 3.5 has already failed because trunc
  // gives 3. The range test is written as a negated "<=" so that a NaN would fail it too.
  return static_cast<qint64>(value);
}

QJsonObject requiredObject(const QJsonObject& object, const char* key) {
  const QJsonValue value = presentValue(object, key);
  if (!value.isObject()) fail(key, "is not an object");
  return value.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key) {
  if (isAbsent(object, key)) return std::nullopt;
  return requiredObject(object, key);
}

QJsonArray requiredArray(const QJsonObject& object, const char* key) {
  const QJsonValue value = presentValue(object, key);
  if (!value.isArray()) fail(key, "is not an array");
  return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const char* key) {
  if (isAbsent(object, key)) return std::nullopt;
  return requiredArray(object, key);
}

QByteArray requiredBytes(const QJsonObject& object, const char* key) {
  const auto decoded = decodeBase64(requiredString(object, key));
  if (!decoded) fail(key, "is not base64 text");
  return *decoded;
}

std::optional<QByteArray> optionalBytes(const QJsonObject& object, const char* key) {
  if (isAbsent(object, key)) return std::nullopt;
  return requiredBytes(object, key);
}

QUuid requiredUuid(const QJsonObject& object, const char* key) {
  const auto uuid = parseUuid(requiredString(object, key));
  if (!uuid) fail(key, "is not a UUID");
  return *uuid;
}

// With padding, "TWE=" has four characters and decodes to two bytes; the same text as "TWE" has
// three and is refused.
std::optional<QByteArray> decodeBase64(const QString& text) {
  // Padding is part of the standard form; Qt's strict mode alone accepts unpadded text.
  if (text.size() % 4 != 0) return std::nullopt;
  // Checked on the UTF-16 text, before toLatin1 can replace characters it cannot represent.
  // Spaces, line breaks and the URL-safe "-" and "_" are refused here.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                    u == '/' || u == '=';
    if (!ok) return std::nullopt;
  }
  // The loop accepts "=" at any position, so misplaced padding is left to the decoder. Without the
  // abort flag Qt would skip invalid characters and still return data.
  auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
  return result.decoded;
}

std::optional<QUuid> parseUuid(const QString& text) {
  // This keeps text[i] in range below and refuses the 38-character form with braces, which
  // QUuid::fromString would accept.
  if (text.size() != 36) return std::nullopt;
  for (int i = 0; i < 36; ++i) {
    const char16_t u = text[i].unicode();
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash) {
      if (u != '-') return std::nullopt;
    } else if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) {
      return std::nullopt;
    }
  }
  const QUuid uuid = QUuid::fromString(text);
  // A null UUID is what fromString returns on failure, but also the correct result for the
  // all-zero text, so only the text can tell the two apart.
  if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")) return std::nullopt;
  return uuid;
}

// Qt writes lower-case digits, hence toUpper. parseUuid takes either case, so the text reads back
// to the same UUID.
QString formatUuid(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

// The key is used only in the error message; the caller still inserts the value under its own key.
QJsonValue number(double value, const char* key) {
  if (!std::isfinite(value))
    throw EncodeError(QStringLiteral("\"%1\" is not a finite number").arg(keyText(key)));
  return QJsonValue(value);
}

// toBase64 pads by default, which decodeBase64 requires.
QJsonValue bytes(const QByteArray& data) { return QString::fromLatin1(data.toBase64()); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

bool textEqual(const QString& a, const QString& b) {
  // Identical texts skip the costlier normalisation. Otherwise "é" as one code point equals "e"
  // followed by a combining acute accent; letter case still counts.
  if (a == b) return true;
  return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool textEqual(const std::optional<QString>& a, const std::optional<QString>& b) {
  // Absent equals absent, but absent and empty text differ. After this test a engaged means b is
  // engaged too, so both can be dereferenced below.
  if (a.has_value() != b.has_value()) return false;
  return !a || textEqual(*a, *b);
}

}  // namespace glowmark::json
