#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <memory>

// Key material made fresh for each test run, never checked in.
namespace glowmark::test {

// A self-signed certificate for 127.0.0.1 and its private key.
struct TlsIdentity {
  QSslCertificate certificate;
  QSslKey key;
};
TlsIdentity makeLoopbackTlsIdentity();

// An Ed25519 key pair that signs like a release manager would.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  QByteArray publicKey() const;                      // raw 32 bytes
  QByteArray sign(const QByteArray& message) const;  // 64 bytes

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace glowmark::test
