#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrl>
#include <optional>

namespace glowmark::test {

// The loopback stand-in for the song-request service (a Python program in
// tools/), started for one test on 127.0.0.1 with an ephemeral port and
// stopped by its process id when the test ends.
class ServiceEmulator {
 public:
  struct Tls {
    QString certificateFile;
    QString keyFile;
    QSslCertificate certificate;
  };

  explicit ServiceEmulator(const QJsonObject& config = {}, std::optional<Tls> tls = std::nullopt);
  ~ServiceEmulator();
  ServiceEmulator(const ServiceEmulator&) = delete;
  ServiceEmulator& operator=(const ServiceEmulator&) = delete;

  // Empty when the emulator runs; otherwise why it could not start.
  const QString& failure() const { return failure_; }
  QUrl origin() const { return origin_; }
  QUrl url(const QString& path) const;

  // POST /_control/<what> with a JSON body, or GET without one; the answer's JSON.
  QJsonValue control(const QString& what, const std::optional<QJsonValue>& body = std::nullopt);
  // Every later request to `path` gets this canned answer (`times` limits it).
  void fault(const QString& path, const QJsonObject& answer);
  void clearFault(const QString& path);
  // What the client sent, oldest first: method, path, headers (lower-case names), body.
  QJsonArray log();
  QJsonArray requestsTo(const QString& path);

  static QString python();

 private:
  QTemporaryDir folder_;
  QProcess process_;
  QUrl origin_;
  std::optional<Tls> tls_;
  QString failure_;
};

// Makes a private folder with a fresh self-signed certificate for 127.0.0.1
// and its key, for an emulator that speaks TLS.
std::optional<ServiceEmulator::Tls> makeLoopbackTls(const QString& folder);

// Waits, turning the event loop, until `done` holds (at most a generous bound
// that only keeps a broken test from hanging).
bool waitUntil(const std::function<bool()>& done, int boundMs = 30000);

}  // namespace glowmark::test
