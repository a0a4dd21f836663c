#include "cloud/DeviceKeychain.h"

#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"

namespace glowmark {

using platform::KeychainStatus;

std::optional<CloudCredential> DeviceKeychain::read() const {
  const platform::KeychainRead stored = store_.read(query());
  if (stored.status != KeychainStatus::success || stored.data.isEmpty()) return std::nullopt;
  try {
    return CloudCredential::fromJson(json::parseObject(stored.data));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

void DeviceKeychain::write(const CloudCredential& credential) const {
  if (store_.write(query(), json::compact(credential.toJson())) == KeychainStatus::success) return;
  // The store replaces or adds in one call; whether an item was there tells
  // the two failures apart.
  const bool existed = store_.read(query()).status == KeychainStatus::success;
  throw CloudFailure::invalid(existed ? QStringLiteral("Could not update device credential in the keyring")
                                      : QStringLiteral("Could not store device credential in the keyring"));
}

void DeviceKeychain::clear() const {
  const KeychainStatus status = store_.remove(query());
  if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) return;
  throw CloudFailure::invalid(QStringLiteral("Could not remove credential from the keyring"));
}

}  // namespace glowmark
