/*
 * Names the one keyring item for the event connection and turns a connection into the compact JSON
 * bytes stored under it.
 */
#include "requests/TunecallRequestKeychain.h"

#include <QJsonDocument>

namespace glowmark::TunecallRequestKeychain {

platform::KeychainItem query() {
  return {QStringLiteral("digital.brindlework.glowmark.tunecall.v1"), QStringLiteral("event-device")};
}

QByteArray encode(const TunecallCredential& credential) {
  return QJsonDocument(credential.toJson()).toJson(QJsonDocument::Compact);
}

}  // namespace glowmark::TunecallRequestKeychain
