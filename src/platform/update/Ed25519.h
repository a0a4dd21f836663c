#pragma once

#include <QByteArray>

namespace glowmark::platform {

// True only when `signature` (64 bytes) is a valid Ed25519 signature by the
// raw 32-byte `publicKey` over exactly `message`. Keys or signatures of the
// wrong size are refused, never padded or cut.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

}  // namespace glowmark::platform
