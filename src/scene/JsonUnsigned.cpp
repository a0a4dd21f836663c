// Unsigned 64-bit integers in JSON text, exactly: see JsonCodec.h.

#include <QJsonDocument>
#include <algorithm>
#include <limits>

#include "scene/JsonCodec.h"

namespace glowmark::json {
namespace {

// A key no record names: a NUL cannot be typed into a key by accident.
const QString& markerKey() {
  static const QString key = QStringLiteral("\u0000u64");
  return key;
}

// How the writer spells the start of a marker object, up to its digits.
const QByteArray& markerOpening() {
  static const QByteArray opening = [] {
    const QByteArray text =
        QJsonDocument(QJsonObject{{markerKey(), QStringLiteral("#")}}).toJson(QJsonDocument::Compact);
    return text.left(text.indexOf('#'));
  }();
  return opening;
}
constexpr char kMarkerClosing[] = "\"}";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Integer text larger than a signed 64-bit number but within an unsigned one.
bool beyondSigned(const QByteArray& digits) {
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok);
  return ok && value > qulonglong(std::numeric_limits<qint64>::max());
}

}  // namespace

QJsonObject parseObjectExact(const QByteArray& text) {
  // Outside strings, each integer literal that Qt would read as a double becomes
  // a marker object holding its digits; everything else passes unchanged.
  QByteArray prepared;
  prepared.reserve(text.size());
  bool inString = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      prepared.append(c);
      if (c == '\\' && i + 1 < text.size()) {
        prepared.append(text[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') inString = true;
    if (!isDigit(c) && c != '-') {
      prepared.append(c);
      continue;
    }
    // The whole number, sign, fraction and exponent included.
    qsizetype end = i;
    while (end < text.size() && (isDigit(text[end]) || QByteArrayView("-+.eE").contains(text[end]))) ++end;
    const QByteArray number = text.mid(i, end - i);
    const bool plainInteger = std::all_of(number.begin(), number.end(), isDigit) && number.front() != '0';
    if (plainInteger && beyondSigned(number))
      prepared += markerOpening() + number + kMarkerClosing;
    else
      prepared += number;
    i = end - 1;
  }
  return parseObject(prepared);
}

QByteArray compactExact(const QJsonObject& object) {
  const QByteArray text = compact(object);
  const QByteArray& opening = markerOpening();
  // A marker's opening brace and quote cannot occur inside a string, where the
  // quote would be escaped, so every match is a marker object.
  QByteArray out;
  out.reserve(text.size());
  qsizetype from = 0;
  for (qsizetype at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, from)) {
    const qsizetype digits = at + opening.size();
    const qsizetype closing = text.indexOf(kMarkerClosing, digits);
    if (closing < 0) break;
    out += text.mid(from, at - from);
    out += text.mid(digits, closing - digits);
    from = closing + qsizetype(sizeof(kMarkerClosing) - 1);
  }
  out += text.mid(from);
  return out;
}

QJsonValue unsignedInteger(std::uint64_t value) {
  if (value <= std::uint64_t(std::numeric_limits<qint64>::max())) return QJsonValue(qint64(value));
  return QJsonObject{{markerKey(), QString::number(qulonglong(value))}};
}

std::uint64_t requiredUnsigned(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  const QString name = QString::fromLatin1(key);
  if (value.isUndefined() || value.isNull()) throw DecodeError(QStringLiteral("\"%1\" is missing").arg(name));
  if (value.isObject()) {
    const QJsonObject marker = value.toObject();
    bool ok = false;
    const qulonglong number = marker.value(markerKey()).toString().toULongLong(&ok);
    if (marker.size() == 1 && ok) return number;
  } else if (value.isDouble()) {
    // Integers up to 2^63 - 1 are kept exactly; a fraction or a negative number is refused.
    const qint64 number = value.toInteger(-1);
    if (number >= 0) return std::uint64_t(number);
  }
  throw DecodeError(QStringLiteral("\"%1\" is not an unsigned integer").arg(name));
}

}  // namespace glowmark::json
