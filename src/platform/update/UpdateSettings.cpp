/*
 * Gathers the build's feed address and key, the application's version and the user's standard
 * folders into one settings value; limits and timeouts keep the defaults of the struct.
 */
#include "platform/update/UpdateSettings.h"

#include <QCoreApplication>
#include <QStandardPaths>

#ifndef GLOWMARK_UPDATE_FEED_URL
// Goes into QStringLiteral below, so a build that defines it must give a quoted string literal.
#define GLOWMARK_UPDATE_FEED_URL ""
#endif
#ifndef GLOWMARK_UPDATE_PUBLIC_KEY
#define GLOWMARK_UPDATE_PUBLIC_KEY ""
#endif

namespace glowmark::platform {

QByteArray decodeUpdatePublicKey(const QString& base64) {
  const auto decoded =
      QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // 32 bytes take 44 base64 characters; surrounding white space was trimmed before decoding.
  if (!decoded || decoded.decoded.size() != 32) return {};
  return decoded.decoded;
}

UpdateSettings UpdateSettings::defaults() {
  UpdateSettings settings;
  settings.feedUrl = QUrl(QStringLiteral(GLOWMARK_UPDATE_FEED_URL));
  settings.publicKey = decodeUpdatePublicKey(QStringLiteral(GLOWMARK_UPDATE_PUBLIC_KEY));
  // Read once, so the application must set its version before calling this.
  settings.installedVersion = QCoreApplication::applicationVersion();
  settings.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                            QStringLiteral("/Glowmark/Updates");
  settings.preferencesFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/Glowmark/update-preferences.json");
  return settings;
}

}  // namespace glowmark::platform
