/*
 * Checks an Ed25519 signature with OpenSSL, answering false for a mismatch and for any failure on
 * the way.
 */
#include "platform/update/Ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace glowmark::platform {

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
  // The fixed lengths 32 and 64 are passed to OpenSSL below, so a shorter array would be read past
  // its end.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
      &EVP_PKEY_free);
  if (!key) return false;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context) return false;
  // Ed25519 hashes internally: no digest is named, and the whole message is
  // verified in one call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for an error, so
  // the result is compared with 1 and not used as a truth value.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          size_t(message.size())) == 1;
}

}  // namespace glowmark::platform
