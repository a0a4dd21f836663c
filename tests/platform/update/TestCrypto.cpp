/*
 * Makes throwaway keys with OpenSSL and hands the results out as Qt types. The certificate is
 * built and signed as OpenSSL objects, written as PEM to memory and parsed again by Qt, so nothing
 * touches the disk. A SigningKey owns one Ed25519 key from constructor to destructor; publicKey
 * and sign both read it, so a signature matches the public key of the same instance.
 */
#include "TestCrypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace glowmark::test {

namespace {

// The BIO still owns the bytes behind the pointer; the QByteArray copies them, so the result
// outlives BIO_free.
QByteArray drain(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, int(size));
}

void addExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) throw std::runtime_error("certificate extension");
  // X509_add_ext appends a copy (-1 means at the end), so the extension made here is still ours to
  // free.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

}  // namespace

TlsIdentity makeLoopbackTlsIdentity() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* certificate = X509_new();
  if (!key || !certificate) throw std::runtime_error("key generation");
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // Copies the name, so the CN has to be in it by now. An issuer equal to the subject makes the
  // certificate self-issued.
  X509_set_issuer_name(certificate, name);
  addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(certificate, NID_ext_key_usage, "serverAuth");
  addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
  // Signing comes last: the signature covers the fields set above, and a later change to them
  // would break it.
  X509_sign(certificate, key, EVP_sha256());

  BIO* certificatePem = BIO_new(BIO_s_mem());
  BIO* keyPem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(certificatePem, certificate);
  PEM_write_bio_PrivateKey(keyPem, key, nullptr, nullptr, 0, nullptr, nullptr);
  TlsIdentity identity{QSslCertificate(drain(certificatePem), QSsl::Pem),
                       QSslKey(drain(keyPem), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey)};
  BIO_free(certificatePem);
  BIO_free(keyPem);
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (identity.certificate.isNull() || identity.key.isNull()) throw std::runtime_error("PEM round trip");
  return identity;
}

struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
};

SigningKey::SigningKey() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key_->pkey) throw std::runtime_error("Ed25519 key generation");
}

SigningKey::~SigningKey() {
  EVP_PKEY_free(key_->pkey);
}

QByteArray SigningKey::publicKey() const {
  unsigned char raw[32];
  size_t size = sizeof raw;
  EVP_PKEY_get_raw_public_key(key_->pkey, raw, &size);
  return QByteArray(reinterpret_cast<const char*>(raw), int(size));
}

QByteArray SigningKey::sign(const QByteArray& message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t size = sizeof signature;
  // Ed25519 does its own hashing, so no digest is named and the message goes in whole, in a single
  // EVP_DigestSign call.
  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey);
  EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(message.constData()),
                 size_t(message.size()));
  EVP_MD_CTX_free(context);
  return QByteArray(reinterpret_cast<const char*>(signature), int(size));
}

}  // namespace glowmark::test
