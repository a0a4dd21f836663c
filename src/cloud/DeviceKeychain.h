#pragma once

// The computer's one cloud pairing, kept as a secret item of the user's
// keyring so that it survives a restart. The store checks nothing; the
// companion validates what it reads before using it.

#include <optional>

#include "cloud/CloudRecords.h"
#include "platform/keychain/KeychainStore.h"

namespace glowmark {

class DeviceKeychain {
 public:
  static inline const QString service = QStringLiteral("digital.brindlework.tessaloom.device.v1");
  static inline const QString account = QStringLiteral("paired-device");
  static platform::KeychainItem query() { return {service, account}; }

  explicit DeviceKeychain(platform::KeychainStore& store) : store_(store) {}

  // The stored credential; none when there is no item, the store fails, or
  // the data is not a credential (the item is then left for the next write).
  std::optional<CloudCredential> read() const;
  // Throws CloudFailure::invalid: "Could not update device credential in the keyring"
  // when an item was there, "Could not store device credential in the keyring" when not.
  void write(const CloudCredential& credential) const;
  // Succeeds also when there is nothing to remove. Throws
  // CloudFailure::invalid("Could not remove credential from the keyring").
  void clear() const;

 private:
  platform::KeychainStore& store_;
};

}  // namespace glowmark
