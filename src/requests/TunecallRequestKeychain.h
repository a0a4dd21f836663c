#pragma once

#include <QByteArray>

#include "platform/keychain/KeychainStore.h"
#include "requests/TunecallRecords.h"

namespace glowmark::TunecallRequestKeychain {

// The one item that keeps the event connection: the token lives only there
// and in memory, never in a file. The controller stores, reads and removes it
// through a KeychainEntry, never on the main thread.
platform::KeychainItem query();

// The stored form of a connection: its JSON.
QByteArray encode(const TunecallCredential& credential);

}  // namespace glowmark::TunecallRequestKeychain
