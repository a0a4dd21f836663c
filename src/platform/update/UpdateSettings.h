#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>

namespace glowmark::platform {

// Everything the update back-end is told from outside. The caller reads these
// (defaults() gives the build's own); nothing here is fixed in the back-end.
struct UpdateSettings {
  QUrl feedUrl{};                                     // HTTPS only
  QByteArray publicKey{};                             // raw 32-byte Ed25519 key; empty refuses every update
  QString installedVersion{};                         // compared with the feed's versions
  QString downloadFolder{};                           // verified archives are handed over here (made private)
  QString preferencesFile{};                          // where the automatic-check switch is kept
  std::chrono::milliseconds transferTimeout{60'000};  // no data for this long ends a transfer
  std::chrono::milliseconds automaticCheckInterval{24 * 60 * 60 * 1000};
  qint64 maxFeedBytes = qint64(1) << 20;
  qint64 maxDownloadBytes = qint64(1) << 30;
  // Certificates to trust instead of the system's; empty: the system's. Tests
  // give a certificate they made for their loopback server.
  QList<QSslCertificate> trustedCertificates{};

  // This build's values: the feed address and key chosen when it was
  // configured, the application's version, "Glowmark/Updates" in the cache
  // folder and "Glowmark/update-preferences.json" in the data folder.
  static UpdateSettings defaults();
};

// The raw key from its standard base64 form, or empty unless that is exactly 32 bytes.
QByteArray decodeUpdatePublicKey(const QString& base64);

}  // namespace glowmark::platform
