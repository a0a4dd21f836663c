#pragma once

// The computer's one cloud pairing, kept as a secret item of the user's
// keyring so that it survives a restart. The store checks nothing; the
// companion validates what it reads before using it. The keyring's calls run
// through a KeychainEntry of this item, never on the main thread.

#include <QByteArray>
#include <optional>

#include "cloud/CloudRecords.h"
#include "platform/keychain/KeychainEntry.h"

namespace glowmark::DeviceKeychain {

inline const QString service = QStringLiteral("digital.brindlework.tessaloom.device.v1");
inline const QString account = QStringLiteral("paired-device");
inline platform::KeychainItem query() {
  return {service, account};
}

QByteArray encode(const CloudCredential& credential);
// The stored credential; none when the data is not a credential (the item is
// then left for the next write).
std::optional<CloudCredential> decode(const QByteArray& data);

// Why a write did not store the credential: "Could not update device
// credential in the keyring" when an item was there before, "Could not store
// device credential in the keyring" when not (or when that is not known).
QString writeFailure(const platform::KeychainEntry& entry);
inline const QString removeFailure = QStringLiteral("Could not remove credential from the keyring");

}  // namespace glowmark::DeviceKeychain
