#include "requests/TunecallRequestKeychain.h"

#include <QJsonDocument>

#include "requests/TunecallRequestError.h"

namespace glowmark::TunecallRequestKeychain {

platform::KeychainItem query() {
  return {QStringLiteral("digital.brindlework.glowmark.tunecall.v1"), QStringLiteral("event-device")};
}

void write(platform::KeychainStore& store, const TunecallCredential& credential) {
  const QByteArray data = QJsonDocument(credential.toJson()).toJson(QJsonDocument::Compact);
  if (store.write(query(), data) != platform::KeychainStatus::success)
    throw TunecallRequestError::invalid(tunecall_text::kKeychainWrite);
}

}  // namespace glowmark::TunecallRequestKeychain
