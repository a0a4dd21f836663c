#include "cloud/DeviceKeychain.h"

#include "scene/JsonCodec.h"

namespace glowmark::DeviceKeychain {

QByteArray encode(const CloudCredential& credential) {
  return json::compact(credential.toJson());
}

std::optional<CloudCredential> decode(const QByteArray& data) {
  if (data.isEmpty()) return std::nullopt;
  try {
    return CloudCredential::fromJson(json::parseObject(data));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

QString writeFailure(const platform::KeychainEntry& entry) {
  // The store replaces or adds in one call: what it last said of the item tells
  // the two failures apart, without asking it again.
  return entry.present().value_or(false) ? QStringLiteral("Could not update device credential in the keyring")
                                         : QStringLiteral("Could not store device credential in the keyring");
}

}  // namespace glowmark::DeviceKeychain
