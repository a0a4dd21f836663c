#pragma once

#include "platform/keychain/KeychainStore.h"
#include "requests/TunecallRecords.h"

namespace glowmark::TunecallRequestKeychain {

// The one item that keeps the event connection: the token lives only there
// and in memory, never in a file.
platform::KeychainItem query();

// Stores the credential's JSON form, replacing any stored connection; throws
// TunecallRequestError "Unable to save this event connection in the keyring".
void write(platform::KeychainStore& store, const TunecallCredential& credential);

}  // namespace glowmark::TunecallRequestKeychain
