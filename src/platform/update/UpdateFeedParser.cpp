/*
 * Turns the feed's JSON bytes into a list of releases, stopping at the first thing it cannot
 * accept. parseUpdateFeed checks the outer object and its array, then hands each element with its
 * index to readItem, which checks field after field and fills one UpdateItem. A failed check on an
 * item ends in refuse, which throws, so the code after a check can rely on its having passed.
 * Signatures are only checked for form here, not verified against a key.
 */
#include "platform/update/UpdateFeedParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "platform/update/UpdateError.h"
#include "platform/update/VersionOrder.h"

namespace glowmark::platform {

namespace {

// Counts from 1 for the reader: array index 0 is reported as item 1.
[[noreturn]] void refuse(qsizetype index, const QString& why) {
  throw UpdateError(QStringLiteral("The update feed is not valid: item %1 %2.").arg(index + 1).arg(why));
}

QString requiredString(const QJsonObject& item, const char* key, qsizetype index) {
  const QJsonValue value = item.value(QLatin1String(key));
  if (!value.isString()) refuse(index, QStringLiteral("has no text “%1”").arg(QLatin1String(key)));
  return value.toString();
}

// Format characters count too, because invisible ones such as direction overrides could change how
// a version reads on screen.
bool hasControlCharacter(const QString& text) {
  for (QChar c : text) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return true;
  }
  return false;
}

UpdateItem readItem(const QJsonValue& value, qsizetype index) {
  if (!value.isObject()) refuse(index, QStringLiteral("is not an object"));
  const QJsonObject object = value.toObject();
  UpdateItem item;

  item.versionString = requiredString(object, "versionString", index);
  if (!isWellFormedVersion(item.versionString)) refuse(index, QStringLiteral("has a malformed version"));

  const QJsonValue display = object.value(QLatin1String("displayVersionString"));
  // JSON null counts as absent, while an empty text is refused below.
  if (display.isUndefined() || display.isNull()) {
    item.displayVersionString = item.versionString;
  } else {
    if (!display.isString()) refuse(index, QStringLiteral("has a display version that is not text"));
    item.displayVersionString = display.toString();
    if (item.displayVersionString.isEmpty() || item.displayVersionString.size() > 64 ||
        hasControlCharacter(item.displayVersionString)) {
      refuse(index, QStringLiteral("has an unusable display version"));
    }
  }

  item.url = QUrl(requiredString(object, "url", index), QUrl::StrictMode);
  if (!item.url.isValid() || item.url.isRelative() || item.url.host().isEmpty()) {
    refuse(index, QStringLiteral("has no usable address"));
  }

  const QJsonValue length = object.value(QLatin1String("length"));
  const double bytes = length.toDouble(-1);
  // JSON numbers arrive as doubles. The upper bound stays below 2^53, where every whole number is
  // exact, so the cast to qint64 loses nothing; 1024.5 fails the floor test.
  if (!length.isDouble() || !std::isfinite(bytes) || bytes < 1 || bytes > 9.0e15 ||
      std::floor(bytes) != bytes) {
    refuse(index, QStringLiteral("has no usable length"));
  }
  item.length = qint64(bytes);

  const auto signature = QByteArray::fromBase64Encoding(
      requiredString(object, "edSignature", index).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // 64 bytes take 88 base64 characters, padding included.
  if (!signature || signature.decoded.size() != 64) refuse(index, QStringLiteral("has no usable signature"));
  item.edSignature = signature.decoded;
  return item;
}

}  // namespace

UpdateFeed parseUpdateFeed(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    throw UpdateError(QStringLiteral("The update feed is not valid JSON."));
  }
  const QJsonValue items = document.object().value(QLatin1String("items"));
  if (!items.isArray()) throw UpdateError(QStringLiteral("The update feed lists no items."));

  UpdateFeed feed;
  const QJsonArray array = items.toArray();
  for (qsizetype i = 0; i < array.size(); ++i) feed.items.append(readItem(array.at(i), i));
  return feed;
}

}  // namespace glowmark::platform
